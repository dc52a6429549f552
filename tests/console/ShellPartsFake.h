#pragma once
// Stand-ins for the console parts the main window reaches through its shell
// services: each operation runs the function a test gave it, or does nothing.
// Register() puts them into ShellServices(), so that a window made afterwards
// reaches them from its creation on.
#include <functional>
#include <string>

#include "console/ShellServices.h"

namespace testsupport {

class ShellPartsFake : public IRemoteSession,
                       public IServicesList,
                       public ILanguageFiles,
                       public IMainCommands,
                       public IWizards,
                       public IToolDialogs {
 public:
  std::function<void()> onServerDisconnected, onCheckConsoleLogin, onRefreshServiceStates,
      onLoadLanguageList, onLoadGroupWareSettings, onSaveGroupWareSettings;
  std::function<std::string()> remoteServerText;
  std::function<void(const std::string& url)> onNavigateUrl;

  void Register(TShellServices& services = ShellServices()) {
    services.SetRemote(this);
    services.SetServicesList(this);
    services.SetLanguages(this);
    services.SetCommands(this);
    services.SetWizards(this);
    services.SetDialogs(this);
  }

  void ServerDisconnected() override { Run(onServerDisconnected); }
  void CheckConsoleLogin() override { Run(onCheckConsoleLogin); }
  std::string RemoteServerText() const override { return remoteServerText ? remoteServerText() : std::string(); }
  void RefreshServiceStates() override { Run(onRefreshServiceStates); }
  void LoadLanguageList() override { Run(onLoadLanguageList); }
  void LoadGroupWareSettings() override { Run(onLoadGroupWareSettings); }
  void SaveGroupWareSettings() override { Run(onSaveGroupWareSettings); }
  void NavigateUrl(const std::string& url) override {
    if (onNavigateUrl) onNavigateUrl(url);
  }

 private:
  static void Run(const std::function<void()>& f) {
    if (f) f();
  }
};

}  // namespace testsupport
