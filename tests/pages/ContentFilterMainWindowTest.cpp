// The content-filter page in the main window: where it sits, how the
// filtering panel and its "Content filtering active" box reach it, the
// services told to reload after each write, and the bypass list button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "contentfilter/ContentFilterUnit.h"
#include "pages/PageForms.h"
#include "pages/contentfilter/ContentFilterForm.h"
#include "platform/PreferenceStore.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;

// Stands in for the shell's file editor: it opens nothing and records each request as "path|name",
// so a test can read back which file was asked for.
class ContentFilterMainWindowFakeEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override {
    opened.push_back(path + "|" + fileName);
    return false;
  }
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions&) override {
    opened.push_back(path + "|" + example);
    return false;
  }
  std::vector<std::string> opened;
};

// Builds two filters titled "first" and "second"; only the first is set active, and the second
// keeps its default Active value.
TContentFilters TwoFilters() {
  TContentFilters filters(2);
  filters[0].Title = "first";
  filters[0].Active = 1;
  filters[1].Title = "second";
  return filters;
}

class ContentFilterMainWindowTest : public PagesFixture {
 protected:
  // Everything the main window needs is put in place before the forms are built: the menu file,
  // the preference store and fresh shell services holding the fake editor.
  ContentFilterMainWindowTest() {
    std::filesystem::create_directories(console.Native("xml/interface"));
    // The menu holds a single Services node with a FilteringPanel node of type PANEL; this is the
    // panel that ShowPanel enters in the tests.
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Services\" TITLE=\"Services\">\n"
           "<NODE ID=\"FilteringPanel\" TITLE=\"Filtering\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetEditor(&editor);
    main = pagestest::MakeProgramForms(*app);
    page = app->Find<TContentFilterForm>("ContentFilterForm");
  }
  // Prompts and forms are destroyed first, while the services and preference store set in the
  // constructor are still registered. Only then are those globals cleared.
  ~ContentFilterMainWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // Looked up on the main window, not on the page, because the box belongs to the filtering
  // panel's own settings.
  ui::TCheckBox* ActiveBox() const { return main->Find<ui::TCheckBox>("ContentFilterActive"); }

  MemoryPreferenceStore preferences;
  ContentFilterMainWindowFakeEditor editor;
  ui::TForm* main = nullptr;
  TContentFilterForm* page = nullptr;
};

TEST_F(ContentFilterMainWindowTest, ThePageSitsOnItsTabAndLoadsWhenThePanelIsEntered) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::ContentFilter), page);
  auto* pages = main->Find<ui::TPageControl>("FilteringPanelPages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(page->ContentFilterSheet->PageControl(), pages);
  EXPECT_EQ(page->ContentFilterSheet->Caption(), "Content Filters");
  EXPECT_EQ(page->ContentPanel->ParentForm(), main);
  // The panel's own settings stay in view above the tabs.
  ui::TCheckBox* active = ActiveBox();
  ASSERT_NE(active, nullptr);
  // The box's grandparent is the settings area. It must reach at least to the bottom of the box's
  // parent, or the box would be cut off by the tabs below.
  ui::TWinControl* settings = active->Parent()->Parent();
  EXPECT_EQ(settings->Align(), ui::alTop);
  EXPECT_GE(settings->Height(), active->Parent()->Top() + active->Parent()->Height());

  console.Write("config/content.xml", ContentFiltersText(TwoFilters()));
  main->Show();
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  ASSERT_TRUE(page->Loaded);
  EXPECT_EQ(page->Filters->Items(), (std::vector<std::string>{"first", "second"}));

  // A second entry does not read the file again; after a reset it does.
  console.Write("config/content.xml", ContentFiltersText({TwoFilters()[1]}));
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  // The count rises on every entry, even though the file is not read again. The list still shows
  // both filters here.
  EXPECT_EQ(page->ShownCount, 2);
  page->ResetLoaded();
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  EXPECT_EQ(page->Filters->Items(), std::vector<std::string>{"second"});
}

// With filtering off every button is off and a double click edits nothing;
// the ticks and the Delete key still work. Ticking the box brings them back.
TEST_F(ContentFilterMainWindowTest, TheActiveBoxSwitchesTheButtons) {
  console.Write("config/content.xml", ContentFiltersText(TwoFilters()));
  main->Show();
  ActiveBox()->SetChecked(true);
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  page->Filters->SetItemIndex(1);
  std::vector<ui::TButton*> buttons = {page->AddButton,    page->EditButton,   page->DeleteButton, page->UpButton,
                                       page->ExportButton, page->ImportButton, page->CFBypassBut};
  for (ui::TButton* b : buttons) EXPECT_TRUE(b->Enabled()) << b->Name();
  // Down stays off because index 1 is the last of the two items.
  EXPECT_FALSE(page->DownButton->Enabled());

  ActiveBox()->SetChecked(false);
  for (ui::TButton* b : buttons) EXPECT_FALSE(b->Enabled()) << b->Name();
  int edits = 0;
  // Counts calls into the edit hook, so the test can see whether a double click reached it.
  page->EditFilter = [&](TContentFilterItem&, bool) {
    ++edits;
    return false;
  };
  page->Filters->OnDblClick(page->Filters);
  EXPECT_EQ(edits, 0);
  // A tick from the user is still written while filtering is off. The file then matches the two
  // filters with the second made active.
  page->Filters->CheckedFromUser(1, true);
  EXPECT_EQ(console.Read("config/content.xml"), [] {
    TContentFilters f = TwoFilters();
    f[1].Active = 1;
    return ContentFiltersText(f);
  }());
  // The delete prompt is answered Yes, so the Delete key removes the selected "second" and leaves
  // "first".
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  std::uint16_t key = ui::VK_DELETE;
  page->Filters->OnKeyDown(page->Filters, key, 0);
  EXPECT_EQ(page->Filters->Items(), std::vector<std::string>{"first"});

  ActiveBox()->SetChecked(true);
  EXPECT_TRUE(page->EditButton->Enabled());
  page->Filters->OnDblClick(page->Filters);
  EXPECT_EQ(edits, 1);
}

// Each write tells the services to reload (the server passes it on when
// remote): a move writes twice.
TEST_F(ContentFilterMainWindowTest, EachWriteTellsTheServicesToReload) {
  // Remote mode sends writes through the server, so the requests below can be counted there.
  UseRemote(true);
  WriteConfig(true, "content.xml", ContentFiltersText(TwoFilters()));
  page->ResetLoaded();
  page->FormShow();
  ASSERT_EQ(page->ShownCount, 2);
  page->Filters->CheckedFromUser(1, true);
  // One write from the tick gives 5 service messages.
  EXPECT_EQ(server.RequestsOf(kCmdServiceMessage).size(), 5u);
  page->Filters->SetItemIndex(1);
  page->UpButtonClick(nullptr);
  // The move adds 10 messages, 5 for each of its two writes, for a total of 15.
  EXPECT_EQ(server.RequestsOf(kCmdServiceMessage).size(), 15u);
  // Three puts match one for the tick plus two for the move.
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), 3u);
}

TEST_F(ContentFilterMainWindowTest, TheBypassButtonOpensTheBypassList) {
  main->Show();
  ActiveBox()->SetChecked(true);
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  ASSERT_TRUE(page->CFBypassBut->Enabled());
  page->CFBypassBut->Click();
  ASSERT_EQ(editor.opened.size(), 1u);
  // Only the part before the '|' is compared: the path must be the config folder followed by
  // cfbypass.dat.
  EXPECT_EQ(editor.opened[0].substr(0, editor.opened[0].find('|')), ConfigFolder() + "cfbypass.dat");
}

}  // namespace
