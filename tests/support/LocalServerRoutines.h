#pragma once
// What the server's side of a remote-administration test runs on, the same
// for the fake control program and for the local side a test compares it
// with:
// - StandInServiceManager: the tests' stand-in for the system's service
//   manager (FakeServiceManager), knowing every service of the server as
//   installed and stopped; starts and stops change its table at once. A
//   service also counts as running while a listener is on its socket in the
//   run folder (ServiceControl.h).
// - UseLocalEngineInformation: the routines the console program installs
//   for its local reading of the anti-virus engines' and the word
//   database's information (app/main.cpp), and the spam folder of the
//   installation in use, which the program's settings load names.
// Process-wide state: call on the thread that owns the installation.
#include <memory>

#include "antispam/AntiVirusEngines.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamSettingsUnit.h"
#include "platform/FakeServiceManager.h"
#include "store/data/DataAccess.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "store/settings/ServerPaths.h"

namespace testsupport {

inline std::shared_ptr<FakeServiceManager> StandInServiceManager() {
  auto manager = std::make_shared<FakeServiceManager>();
  for (int type : {kServiceSMTP, kServicePOP3, kServiceControl, kServiceIM, kServiceGroupWare, kServiceWebMail})
    manager->Add(GetServiceName(type, false));
  return manager;
}

inline void UseLocalEngineInformation() {
  SetSpamFolderSources(InstallFolder(), SpamFolderOverride());
  ResolveSpamFolder();
  SetDefaultBayesDatabaseInfo(GetBayesDatabaseInfo);
  SetDefaultAntiVirusInfo(ReadAntiVirusEngineStatus);
}

// Puts back what UseLocalEngineInformation changed.
inline void ForgetLocalEngineInformation() {
  SetDefaultBayesDatabaseInfo({});
  SetDefaultAntiVirusInfo({});
  SetSpamFolderSources("", "");
  ResolveSpamFolder();
}

}  // namespace testsupport
