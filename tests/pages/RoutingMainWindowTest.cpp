// The routing page in the main window: where it sits, how entering its panel,
// a reload and Apply reach it, and the editor and picker it calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "pages/PageForms.h"
#include "pages/services/RedirectForm.h"
#include "pages/services/RouteForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;

// Stands in for the external editor: records the path and name it was given, runs edit on the file
// as a user would, and returns save as the answer to whether the user saved.
class FakeEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override {
    opened = path;
    name = fileName;
    if (edit) edit(path);
    return save;
  }
  std::string opened, name;
  std::function<void(const std::string&)> edit;
  bool save = false;
};

// Stands in for the account picker: records the starting text, the kinds and the multi flag. An
// empty answer acts as Cancel, returning false with value untouched. multiSelect starts true, so a
// false value proves the caller asked for one item.
class FakePicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string&, std::string& value, bool multi, int kinds) override {
    asked = value;
    this->kinds = kinds;
    multiSelect = multi;
    if (answer.empty()) return false;
    value = answer;
    return true;
  }
  std::string answer, asked;
  int kinds = 0;
  bool multiSelect = true;
};

class RoutingMainWindowTest : public PagesFixture {
 protected:
  RoutingMainWindowTest() {
    // The menu has one Mail node with the SMTPServerPanel panel, whose page control the routing
    // sheet must join.
    std::filesystem::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Mail\" TITLE=\"Mail\">\n"
           "<NODE ID=\"SMTPServerPanel\" TITLE=\"SMTP Server\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    // The fakes are installed before MakeProgramForms so the forms built there use them.
    ShellServices().SetEditor(&editor);
    ShellServices().SetPicker(&picker);
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TRedirectForm>("RedirectForm");
  }
  ~RoutingMainWindowTest() override {
    // The forms go before the editor and picker they were given.
    prompts.reset();
    app.reset();
    // Clears the shell services and the preference store, which point at members of this fixture,
    // before those members are destroyed.
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  MemoryPreferenceStore preferences;
  FakeEditor editor;
  FakePicker picker;
  ui::TForm* main = nullptr;
  TRedirectForm* page = nullptr;
};

TEST_F(RoutingMainWindowTest, SitsOnTheRoutingSheetAndLoadsWhenItsPanelIsEntered) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(RouteForm(), nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Redirect), page);
  ASSERT_NE(page->RoutingSheet, nullptr);
  EXPECT_EQ(page->RoutingSheet->Caption(), "Routing");
  // The page control's name is the panel ID with "Pages" added.
  EXPECT_EQ(page->RoutingSheet->PageControl(), main->Find<ui::TPageControl>("SMTPServerPanelPages"));
  EXPECT_EQ(page->ContentPanel->Parent(), page->RoutingSheet);
  EXPECT_EQ(page->ContentPanel->ParentForm(), main);

  console.Write("config/redirect.dat", "a.example=b.example;;\r\n");
  main->Show();
  // Showing the window does not load the page; entering its panel does.
  EXPECT_FALSE(page->Loaded);
  PageHost().ShowPanel("SMTPServerPanel", nullptr, false);
  EXPECT_TRUE(page->Loaded);
  ASSERT_EQ(page->List->Count(), 1);

  // A change written at once marks the settings changed.
  main->Find<ui::TButton>("ApplyButton")->SetEnabled(false);
  prompts->ExpectModal("TRouteForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TRouteForm&>(form);
    dialog.SourceEdit->SetText("c.example");
    dialog.OKButton->Click();
  });
  page->List->AddItem();
  // The save is posted, so messages must run before the file is read.
  app->ProcessMessages();
  // The dialog set only the source, so the new line has an empty destination and two empty fields.
  EXPECT_EQ(console.Read("config/redirect.dat"), "a.example=b.example;;\r\nc.example=;;\r\n");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A reload while the panel shows reads the file again at once.
  console.Write("config/redirect.dat", "z.example=y.example;;\r\n");
  // The panel is showing, so the reload reads the file at once, and the one row now comes from the
  // new text.
  testsupport::ReloadAll(*main);
  ASSERT_EQ(page->List->Count(), 1);
  EXPECT_EQ(page->List->Objects()[0]->Source, "z.example");
}

TEST_F(RoutingMainWindowTest, EditFileReloadsOnlyWhenTheEditorSaved) {
  console.Write("config/redirect.dat", "a=b;;\r\n");
  main->Show();
  PageHost().ShowPanel("SMTPServerPanel", nullptr, false);
  ASSERT_TRUE(page->FileButton->Enabled());

  editor.edit = [](const std::string& path) { SaveStringToFile("edited=x;;\r\n", path); };
  // The editor rewrites the file but reports no save, so the list keeps the old row although the
  // file now holds the edited line.
  editor.save = false;
  page->FileButton->Click();
  EXPECT_EQ(editor.opened, ConfigFolder() + "redirect.dat");
  EXPECT_EQ(editor.name, "redirect.dat");
  EXPECT_EQ(page->List->Objects()[0]->Source, "a");

  editor.save = true;
  page->FileButton->Click();
  EXPECT_EQ(page->List->Objects()[0]->Source, "edited");
}

TEST_F(RoutingMainWindowTest, PickerPutsTheBareNameIntoTheEdit) {
  main->Show();
  TRouteForm* dialog = RouteForm();
  ASSERT_NE(dialog, nullptr);
  dialog->SourceEdit->SetText("typed");
  picker.answer = "[example.com]";
  dialog->SourceButton->Click();
  // The picker starts from the text typed in the edit and is asked for kinds 3 and a single item.
  EXPECT_EQ(picker.asked, "typed");
  EXPECT_EQ(picker.kinds, 3);
  EXPECT_FALSE(picker.multiSelect);
  // The brackets around the picked name are removed.
  EXPECT_EQ(dialog->SourceEdit->Text(), "example.com");

  picker.answer = "user@example.com";
  dialog->DestButton->Click();
  // A plain address goes in as picked.
  EXPECT_EQ(dialog->DestEdit->Text(), "user@example.com");

  picker.answer.clear();  // Cancel leaves the edit
  dialog->DestButton->Click();
  EXPECT_EQ(dialog->DestEdit->Text(), "user@example.com");
}

TEST_F(RoutingMainWindowTest, ThePageLeavesTheWindowWhenItGoes) {
  ASSERT_TRUE(PageHost().HostServices().HasPage(TSettingsPageKind::Redirect));
  // Freeing the page takes it out of the host's services.
  page->Free();
  EXPECT_FALSE(PageHost().HostServices().HasPage(TSettingsPageKind::Redirect));
}

}  // namespace
