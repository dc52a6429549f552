#pragma once
// A main window on the form model for the tests of its menus and interface
// files: an installation folder with "xml/interface/", a memory preference
// store, recorded navigation-node rules and scripted prompts. The
// application and its forms go first at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "console/ConsoleStartup.h"
#include "console/forms/ConfigForm.h"
#include "platform/PreferenceStore.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace testsupport {

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() {
    ResetServerPaths();
    ResetServerSettingsState();
    SetInstallFolder(install.path().string() + "/");
    std::filesystem::create_directories(install.path() / "xml" / "interface");
    SetConsolePreferenceStore(&preferences);
    ConfigFormHooks() = TConfigFormHooks{};
    ConfigFormHooks().ReloadAll = [](TConfigForm&) {};
    ConfigFormHooks().SetNodeVisible = [this](TConfigForm&, const std::string& id, bool visible) {
      nodes[id] = visible;
    };
    app = std::make_unique<ui::TApplication>();
    prompts = std::make_unique<ScriptedPrompts>(*app);
  }
  ~MainWindowFixture() override {
    prompts.reset();
    app.reset();
    ConfigFormHooks() = TConfigFormHooks{};
    SetConsolePreferenceStore(nullptr);
    ResetServerPaths();
    ResetServerSettingsState();
  }

  // Writes an interface file of the installation.
  void WriteInterface(const std::string& name, const std::string& items) {
    std::ofstream(install.path() / "xml" / "interface" / name) << "<?xml version=\"1.0\"?>\n<INTERFACE>\n"
                                                             << items << "</INTERFACE>\n";
  }
  TConfigForm* ShowMainWindow() {
    TConfigForm* form = app->CreateForm<TConfigForm>();
    form->Show();
    return form;
  }

  TempDir install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<ScriptedPrompts> prompts;
  std::map<std::string, bool> nodes;  // navigation node rules applied, by ID
};

}  // namespace testsupport
