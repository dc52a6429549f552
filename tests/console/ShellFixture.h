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
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/forms/ConfigForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace testsupport {

// A hosted page that notes every call, in order, into a shared log as its
// name, "." and the operation ("Redirect.FormShow").
class RecordingPage : public ISettingsPage {
 public:
  RecordingPage(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void FormShow() override { log_.push_back(name_ + ".FormShow"); }
  void ResetLoaded() override { log_.push_back(name_ + ".ResetLoaded"); }
  void SaveChanges(bool) override { log_.push_back(name_ + ".SaveChanges"); }
  void AfterApply() override { log_.push_back(name_ + ".AfterApply"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() {
    std::filesystem::create_directories(install.path() / "xml" / "interface");
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    // A small navigation tree for the node rules of the interface files.
    std::ofstream(install.path() / "xml" / "menu.xml")
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Tools\" TITLE=\"Tools\">\n"
           "<NODE ID=\"BackupPanel\" TITLE=\"Backup\" TYPE=\"PANEL\"/>\n"
           "<NODE ID=\"MigrationPanel\" TITLE=\"Migration\" TYPE=\"PANEL\"/>\n"
           "<NODE ID=\"SIPPanel\" TITLE=\"SIP\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    app = std::make_unique<ui::TApplication>();
    prompts = std::make_unique<ScriptedPrompts>(*app);
  }
  ~MainWindowFixture() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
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

  TestInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<ScriptedPrompts> prompts;
  // Whether the navigation node with the ID shows; false when there is none.
  static bool NodeShown(TConfigForm* form, const std::string& id) {
    ui::TTreeNode* node = form->FindNodeById(id);
    return node && node->Visible();
  }
};

}  // namespace testsupport
