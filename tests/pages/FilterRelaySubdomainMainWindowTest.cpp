// The external filters, relay addresses and subdomains pages in the main
// window: where each sits, that entering its panel loads it, the bypass
// button of the filters page and the "Closed relay" switch of the relay list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "pages/contentfilter/ExternalFiltersForm.h"
#include "pages/misc/SubDomainsForm.h"
#include "pages/services/IPRelayForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerSettingsState.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;

// Stands in for the file editor: it records the path it is asked to open and reports that nothing
// was opened.
class FilterRelayEditor : public IServerFileEditor {
 public:
  bool OpenFile(const std::string& path, const std::string&, const TEditorOptions&) override {
    opened = path;
    return false;
  }
  std::string opened;
};

class FilterRelaySubdomainMainWindowTest : public PagesFixture {
 protected:
  FilterRelaySubdomainMainWindowTest() {
    // The menu names the three panels that the tests enter, each with its own page control.
    std::filesystem::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Mail\" TITLE=\"Mail\">\n"
           "<NODE ID=\"FilteringPanel\" TITLE=\"Filtering\" TYPE=\"PANEL\"/>\n"
           "<NODE ID=\"SecurityPanel\" TITLE=\"Security\" TYPE=\"PANEL\"/>\n"
           "<NODE ID=\"AccountGlobalPanel\" TITLE=\"Global Settings\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    // The recording editor is installed so the bypass button's open request can be seen.
    ShellServices().SetEditor(&editor);
    main = pagestest::MakeProgramForms(*app);
    filters = app->Find<TExternalFiltersForm>("ExternalFiltersForm");
    relay = app->Find<TIPRelayForm>("IPRelayForm");
    subdomains = app->Find<TSubDomainsForm>("SubDomainsForm");
  }
  ~FilterRelaySubdomainMainWindowTest() override {
    // Prompts and forms are destroyed before the shell services and preference store they use are
    // cleared.
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  MemoryPreferenceStore preferences;
  FilterRelayEditor editor;
  ui::TForm* main = nullptr;
  TExternalFiltersForm* filters = nullptr;
  TIPRelayForm* relay = nullptr;
  TSubDomainsForm* subdomains = nullptr;
};

TEST_F(FilterRelaySubdomainMainWindowTest, EachPageSitsOnItsPanelAndLoadsWhenItIsEntered) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(filters, nullptr);
  ASSERT_NE(relay, nullptr);
  ASSERT_NE(subdomains, nullptr);
  // Each page's content sits on its own sheet or group inside its panel.
  ASSERT_NE(filters->ExternalFiltersSheet, nullptr);
  EXPECT_EQ(filters->ExternalFiltersSheet->Caption(), "External Filters");
  EXPECT_EQ(filters->ExternalFiltersSheet->PageControl(), main->Find<ui::TPageControl>("FilteringPanelPages"));
  EXPECT_EQ(filters->ContentPanel->Parent(), filters->ExternalFiltersSheet);
  EXPECT_EQ(relay->ContentPanel->Parent(), main->Find<ui::TGroupBox>("RelayIPsGroup"));
  EXPECT_EQ(main->Find<ui::TGroupBox>("RelayIPsGroup")->Caption(), "Relay IPs");
  ASSERT_NE(subdomains->SubDomainsSheet, nullptr);
  EXPECT_EQ(subdomains->SubDomainsSheet->Caption(), "Subdomains");
  EXPECT_EQ(subdomains->SubDomainsSheet->PageControl(), main->Find<ui::TPageControl>("AccountGlobalPanelPages"));
  EXPECT_EQ(subdomains->ContentPanel->Parent(), subdomains->SubDomainsSheet);

  // Each file holds one entry: one filter block, one relay address, and one subdomain pair.
  console.Write("config/staticfilters.dat", "Title=One\r\nFilter=one.so\r\n\r\n");
  console.Write("config/relay.dat", "192.0.2.1\r\n");
  console.Write("config/subdomains.dat", "a.example=b.example\r\n");
  // The relay list shows the file's address plus the one from the server settings, giving 2 rows.
  ServerSettings().SetRelayIPs("10.0.0.1;");
  main->Show();
  struct Case {
    const char* panel;
    TCustomDataFilePage* page;
    TCustomExtListViewManagement* list;
    int rows;
  } cases[] = {{"FilteringPanel", filters, filters->List, 1},
               {"SecurityPanel", relay, relay->List, 2},
               {"AccountGlobalPanel", subdomains, subdomains->List, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    // A page is not loaded until its panel is entered, and then it shows the file's rows.
    EXPECT_FALSE(c.page->Loaded);
    PageHost().ShowPanel(c.panel, nullptr, false);
    EXPECT_TRUE(c.page->Loaded);
    EXPECT_EQ(c.list->Count(), c.rows);
  }

  // A reload while the panel shows reads the file again at once.
  console.Write("config/subdomains.dat", "a.example=b.example\r\nc.example=d.example\r\n");
  // With the panel showing, ReloadAll reads the changed file at once, so the list grows to 2.
  testsupport::ReloadAll(*main);
  EXPECT_EQ(subdomains->List->Count(), 2);
}

TEST_F(FilterRelaySubdomainMainWindowTest, BypassButtonOpensTheBypassListInTheEditor) {
  main->Show();
  PageHost().ShowPanel("FilteringPanel", nullptr, false);
  ASSERT_NE(filters->StaticBypassButton, nullptr);
  EXPECT_EQ(filters->StaticBypassButton->Caption(), "B");
  filters->StaticBypassButton->Click();
  // The bypass file is opened by its full path in the configuration folder.
  EXPECT_EQ(editor.opened, ConfigFolder() + "staticbypass.dat");
}

TEST_F(FilterRelaySubdomainMainWindowTest, ClosedRelaySwitchesTheRelayList) {
  main->Show();
  PageHost().ShowPanel("SecurityPanel", nullptr, false);
  auto* closed = main->Find<ui::TRadioButton>("ClosedRelay");
  auto* open = main->Find<ui::TRadioButton>("OpenRelay");
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(open, nullptr);
  // An open relay disables both the list and its file button; a closed relay enables them again.
  open->SetChecked(true);
  EXPECT_FALSE(relay->List->Enabled());
  EXPECT_FALSE(relay->FileButton->Enabled());
  closed->SetChecked(true);
  EXPECT_TRUE(relay->List->Enabled());
  EXPECT_TRUE(relay->FileButton->Enabled());
}

}  // namespace
