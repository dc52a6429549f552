#pragma once
// The installations of the account benchmarks. The benchmarks of every file
// run in one program, so each file's Installation() calls Use() on its own
// one, which points the server's folders, settings and domain list at it
// again when another one was in use.
#include <map>
#include <memory>
#include <string>

#include "support/TestInstallation.h"

// The plain user account the enumeration benchmarks list.
inline void FillPlainUser(TAccountRecord& record, const std::string& n) {
  record.SetAliases("user" + n);
  record.SetFullName("User Number " + n);
  record.SetMailbox("user" + n);
}

// The installation named `name`, made on first use with one domain of
// `accounts` plain users, and put in use.
inline const testsupport::TestInstallation& PlainUserInstallation(const char* name, const char* domain, int accounts) {
  static std::map<std::string, std::unique_ptr<testsupport::TestInstallation>> made;
  std::unique_ptr<testsupport::TestInstallation>& installation = made[name];
  if (!installation) {
    installation = std::make_unique<testsupport::TestInstallation>();
    installation->WithSettingsLoaded().WithDomain(domain).WithAccounts(domain, accounts, FillPlainUser);
  }
  installation->Use();
  return *installation;
}
