// The main window's navigation on the form model: the tree built from the
// installation's "menu.xml" when the window shows, what selecting a node
// shows or runs, panels opened by commands, the expand state kept between
// runs, and the shipped menu against the window's panels.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/NavigationTree.h"
#include "console/ShellFixture.h"
#include "console/StandInPageRows.h"
#include "console/ShellPartsFake.h"
#include "console/forms/ConfigForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"
#include "support/FrameFields.h"

using namespace ui;

namespace {

// Counts how often a panel's enter step showed this page.
class CountingPage : public ISettingsPage {
 public:
  void FormShow() override { ++shown; }
  int shown = 0;
};

// Records each accounts command as a string. TreeLoaded and Form return the fields below, and
// DomainIndex is always -1.
class ConfigFormNavigationRecordingAccounts : public testsupport::TEditFieldsFrame {
 public:
  void AddDomainItemClick() override { calls.push_back("new domain"); }
  void NewUserItemClick(int kind) override { calls.push_back("new account " + std::to_string(kind)); }
  void BWDomainSheetShow() override { calls.push_back("sheet"); }
  void ReloadAccountsTree() override { calls.push_back("reload"); }
  bool TreeLoaded() const override { return loaded; }
  TComponent* Form() const override { return form; }
  int DomainIndex() const override { return -1; }
  std::vector<std::string> calls;
  bool loaded = false;
  TComponent* form = nullptr;
};

// Records session and volume requests. Form lets the window reach the monitor's form.
class RecordingMonitor : public IMonitor {
 public:
  TComponent* Form() const override { return form; }
  void ActivateSessions() override { calls.push_back("sessions"); }
  void ShowVolumeOf(int kind, const std::string& name) override {
    calls.push_back("volume " + std::to_string(kind) + " " + name);
  }
  std::vector<std::string> calls;
  TComponent* form = nullptr;
};

// Copies the navigation test data into the installation before any window exists, so the first
// show reads that menu.xml. Points the console at an in-memory preference store and clears shell
// services, so no test sees another's state.
class MainWindowNavigation : public ::testing::Test {
 protected:
  MainWindowNavigation() {
    std::filesystem::copy(testsupport::DataPath("console/navigation"), install.path(),
                          std::filesystem::copy_options::recursive);
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  }
  // The application ends before the preference store is detached, so anything written on shutdown
  // still lands in preferences.
  ~MainWindowNavigation() override {
    EndApplication();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // Page rows and services are set before Show, because the first show builds the tree and selects
  // a node, which can already enter a panel and call these pages.
  TConfigForm* ShowMainWindow() {
    form = app->CreateForm<TConfigForm>();
    consoletest::AddStandInPageRows(form->PageRows);
    form->Services.SetAccounts(&accounts);
    form->Services.SetMonitor(&monitor);
    form->Services.SetPage(TSettingsPageKind::Backup, &backup);
    form->Services.SetPage(TSettingsPageKind::SIPRules, &sipRules);
    form->Services.SetPage(TSettingsPageKind::SIPGateways, &sipGateways);
    form->Show();
    return form;
  }
  // Prompts are built on app, so they go first. The form belonged to app, so its pointer is
  // cleared.
  void EndApplication() {
    prompts.reset();
    app.reset();
    form = nullptr;
  }
  // Selects the way a user click does, so the window's selection handling runs.
  void Select(const std::string& id) {
    TTreeNode* node = form->FindNodeById(id);
    ASSERT_NE(node, nullptr) << id;
    form->NodeMenu->SelectFromUser(node);
  }
  // Reads "(none)" when no node is selected or the node carries no navigation record.
  std::string SelectedId() const {
    const TNavigationNode* record = NavigationRecord(form->NodeMenu->Selected());
    return record ? record->ID : "(none)";
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  TConfigForm* form = nullptr;
  ConfigFormNavigationRecordingAccounts accounts;
  RecordingMonitor monitor;
  CountingPage backup, sipRules, sipGateways;
};

TEST_F(MainWindowNavigation, TheFirstShowBuildsTheTreeAndShowsTheFirstNodesChildren) {
  ShowMainWindow();
  ASSERT_EQ(form->NodeMenu->TopCount(), 4);
  EXPECT_EQ(form->NodeMenu->Images(), form->SmallImageList);
  EXPECT_EQ(SelectedId(), "Tools & more");
  EXPECT_EQ(form->CurrentNode, form->NodeMenu->TopNode(0));
  // The caption doubles the ampersand, so the label shows one "&" instead of treating it as an
  // accelerator mark.
  EXPECT_EQ(form->TitleLabel->Caption(), "Tools && more");
  EXPECT_EQ(form->HelpContext, 12);
  EXPECT_EQ(form->StatusBar->Panels()[1].Text, "Tools & more");

  // The children list leaves out the hidden child.
  EXPECT_EQ(form->CurrentContent, form->ChildrenNodes);
  EXPECT_TRUE(form->ChildrenNodes->Visible());
  std::vector<std::string> captions;
  for (int i = 0; i < form->ChildrenNodes->Count(); ++i) captions.push_back(form->ChildrenNodes->Item(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"Backup", "New Notification", "Manual"}));

  // A double click on an item goes to its node.
  form->ChildrenNodes->SetItemIndex(0);
  // Double-clicking the first item selects that child's node and shows its panel.
  form->ChildrenNodes->DblClick();
  EXPECT_EQ(SelectedId(), "BackupPanel");
  EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed("BackupPanel"));
}

TEST_F(MainWindowNavigation, SelectingAPanelNodeShowsThatPanelAloneAndRunsItsEnterStep) {
  ShowMainWindow();
  TPanel* backupPanel = form->ContentPanelNamed("BackupPanel");
  TPanel* sipPanel = form->ContentPanelNamed("SIPPanel");
  Select("BackupPanel");
  EXPECT_TRUE(backupPanel->Visible());
  EXPECT_FALSE(form->ChildrenNodes->Visible());
  EXPECT_EQ(backup.shown, 1);

  Select("SIPPanel");
  EXPECT_TRUE(sipPanel->Visible());
  EXPECT_FALSE(backupPanel->Visible());
  EXPECT_EQ(form->CurrentContent, sipPanel);
  // The SIP panel hosts two pages, and entering it shows each once; Backup's count is unchanged.
  EXPECT_EQ(sipRules.shown, 1);
  EXPECT_EQ(sipGateways.shown, 1);
  EXPECT_EQ(backup.shown, 1);
  EXPECT_EQ(form->TitleLabel->Caption(), "SIP");

  // A folder whose children are all hidden shows an empty list.
  Select("Quiet");
  EXPECT_FALSE(sipPanel->Visible());
  EXPECT_TRUE(form->ChildrenNodes->Visible());
  EXPECT_EQ(form->ChildrenNodes->Count(), 0);
}

TEST_F(MainWindowNavigation, APanelOpenedByNameSelectsItsNodeAndAnUnknownNameShowsNothing) {
  ShowMainWindow();
  form->ShowPanel("BackupPanel", nullptr, false);
  EXPECT_EQ(SelectedId(), "BackupPanel");
  EXPECT_EQ(form->CurrentNode, form->FindNodeById("BackupPanel"));
  // Once for the command, once more when its node was selected.
  EXPECT_EQ(backup.shown, 2);

  // An unknown name hides the current panel and clears both the content and the node.
  form->ShowPanel("NoSuchPanel", nullptr, false);
  EXPECT_EQ(form->CurrentContent, nullptr);
  EXPECT_FALSE(form->ContentPanelNamed("BackupPanel")->Visible());
  EXPECT_EQ(form->CurrentNode, nullptr);

  // A name that finds a control which is not a content panel moves nothing.
  form->ShowPanel("ApplyButton", nullptr, false);
  // ApplyButton is found by name but stays where it was instead of moving into the content panel.
  EXPECT_NE(form->ApplyButton->Parent(), form->ContentPanel);
}

using testsupport::RecordingPage;

// All pages append to one log, so the order in which a panel enters its pages is checked.
TEST_F(MainWindowNavigation, EnteringAHostedPagesPanelLoadsItsPagesInOrder) {
  std::vector<std::string> log;
  RecordingPage filter("ContentFilter", log), blackWhite("BlackWhiteList", log),
      externalFilters("ExternalFilters", log), globalGW("GlobalGW", log), spam("SpamEngine", log),
      antivirus("AntivirusSetting", log), wizard("Wizard", log);
  testsupport::ShellPartsFake commands;
  // Marks the settings as loaded, so the second GroupWare entry skips the load.
  commands.onLoadGroupWareSettings = [&] {
    log.push_back("LoadGroupWare");
    form->GroupWareSettingsLoaded = true;
  };
  ShowMainWindow();
  form->Services.SetCommands(&commands);
  using K = TSettingsPageKind;
  const std::pair<K, RecordingPage*> pages[] = {
      {K::ContentFilter, &filter}, {K::BlackWhite, &blackWhite},      {K::ExternalFilters, &externalFilters},
      {K::GlobalGW, &globalGW},    {K::SpamEngine, &spam},            {K::AntivirusSetting, &antivirus},
      {K::Wizard, &wizard},
  };
  // Each kind is bound to its recording page for this test only.
  for (const auto& [kind, page] : pages) form->Services.SetPage(kind, page);
  // Pages the program does not build yet, placed as their rows will place them.
  form->PageRows.Register(
      consoletest::StandInPageRow("TGlobalGWForm", K::GlobalGW, "GroupWarePanel", 0, TReloadStep::None, 0, 0));
  form->PageRows.Register(consoletest::StandInPageRow("TAntivirusSettingForm", K::AntivirusSetting, "AntiVirusPanel", 0,
                                                      TReloadStep::None, 0, 0));
  // Cleared so the first GroupWare entry must load the settings.
  form->GroupWareSettingsLoaded = false;

  struct Case {
    const char* panel;
    std::vector<std::string> steps;
  } cases[] = {
      {"FilteringPanel", {"ContentFilter.FormShow", "BlackWhiteList.FormShow", "ExternalFilters.FormShow"}},
      {"GroupWarePanel", {"LoadGroupWare", "GlobalGW.FormShow"}},
      {"GroupWarePanel", {"GlobalGW.FormShow"}},  // the settings were read since the last reload
      {"AntiSpamPanel", {"SpamEngine.FormShow"}},
      {"AntiVirusPanel", {"AntivirusSetting.FormShow"}},
      {"WizardPanel", {"Wizard.FormShow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    log.clear();
    form->ShowPanel(c.panel, nullptr, false);
    EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed(c.panel));
    EXPECT_EQ(log, c.steps);
  }

  // Run for another panel's sake, the filtering step leaves the black and
  // white list sheet alone.
  log.clear();
  // The panel's OnEnter is called with the form as sender instead of through ShowPanel.
  form->ContentPanelNamed("FilteringPanel")->OnEnter(form);
  EXPECT_EQ(log, (std::vector<std::string>{"ContentFilter.FormShow", "ExternalFilters.FormShow"}));
  // The pages are locals of this test, so they are detached before they are destroyed while the
  // form lives on.
  for (const auto& [kind, page] : pages) form->Services.SetPage(kind, nullptr);
  form->Services.SetCommands(nullptr);
}

TEST_F(MainWindowNavigation, WebPageNodesLoadTheirAddressOnlyWhenItChanges) {
  std::vector<std::string> opened;
  testsupport::ShellPartsFake wizards;
  wizards.onNavigateUrl = [&](const std::string& url) { opened.push_back(url); };
  ShowMainWindow();
  form->Services.SetWizards(&wizards);
  Select("https://docs.example.test/start.html");
  EXPECT_EQ(form->CurrentContent, form->URLPanel);
  EXPECT_TRUE(form->URLPanel->Visible());
  EXPECT_EQ(form->URLLabel->Caption(), "https://docs.example.test/start.html");
  Select("BackupPanel");
  EXPECT_FALSE(form->URLPanel->Visible());
  Select("https://docs.example.test/start.html");
  EXPECT_TRUE(form->URLPanel->Visible());
  // Only one navigation: selecting the same address again shows the panel without loading it
  // again.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://docs.example.test/start.html"}));
}

TEST_F(MainWindowNavigation, FunctionNodesRunTheirCommandAndKeepTheContent) {
  ShowMainWindow();
  Select("BackupPanel");
  // The ID has spaces and mixed case, yet it still runs as newAccount. Its argument 7 goes to
  // NewUserItemClick and to the form's Tag.
  Select(" newAccount( 7 )");
  EXPECT_EQ(accounts.calls.back(), "new account 7");
  EXPECT_EQ(form->Tag, 7);
  EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed("BackupPanel"));

  // Lower case works here too.
  form->RunNodeFunction("newdomain");
  EXPECT_EQ(accounts.calls.back(), "new domain");
  const size_t before = accounts.calls.size();
  form->RunNodeFunction("DELETEALL(1)");  // unknown commands do nothing
  EXPECT_EQ(accounts.calls.size(), before);
}

TEST_F(MainWindowNavigation, TheVolumeCommandAsksTheMonitorForTheDomainShownAndShowsItsPanel) {
  auto* accountsForm = app->Make<TForm>("FrameAccounts");
  auto* domainName = accountsForm->Make<TEdit>("DomainNameEdit");
  domainName->SetText("example.test");
  accounts.form = accountsForm;
  // The frame's domain name field, where the volume command reads "example.test".
  accounts.fields = {{TFrameField::DomainName, domainName}};
  ShowMainWindow();
  form->StatisticsItem->SetEnabled(true);
  // Tag 1 becomes the kind passed to ShowVolumeOf.
  form->StatisticsItem->Tag = 1;
  form->StatisticsItem->Click();
  EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed("VolumePanel"));
  // The volume panel is opened without any tree node being selected.
  EXPECT_EQ(form->CurrentNode, nullptr);
  EXPECT_EQ(monitor.calls, (std::vector<std::string>{"volume 1 example.test"}));
}

TEST_F(MainWindowNavigation, TheExpandStateAndSelectedNodeComeBackAtTheNextStart) {
  ShowMainWindow();
  form->FindNodeById("Voice")->Expand(false);
  form->FindNodeById("Tools & more")->Collapse(false);
  Select("SIPPanel");
  EndApplication();  // the preferences are saved
  // The expand state is stored as one string in which an expanded node appears as ";ID=1;".
  const std::string stored =
      preferences.ReadValue("\\Software\\Pellridge\\Corvane DezaZizuvi", "MenuState").value_or(TPrefValue{}).Data;
  EXPECT_NE(stored.find(";Voice=1;"), std::string::npos) << stored;

  // A new application reads the same in-memory store, as a fresh start would.
  app = std::make_unique<TApplication>();
  ShowMainWindow();
  EXPECT_TRUE(form->FindNodeById("Voice")->Expanded());
  EXPECT_FALSE(form->FindNodeById("Tools & more")->Expanded());
  EXPECT_EQ(SelectedId(), "SIPPanel");
  EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed("SIPPanel"));
}

TEST_F(MainWindowNavigation, HidingAPanelsNodeAlsoDropsItFromTheChildrenList) {
  ShowMainWindow();
  form->SetPanelNodeVisible(form->ContentPanelNamed("BackupPanel"), false);
  EXPECT_FALSE(form->FindNodeById("BackupPanel")->Visible());
  Select("Tools & more");
  form->ShowChildrenList();
  // Of the three visible children, only Backup is dropped.
  EXPECT_EQ(form->ChildrenNodes->Count(), 2);
  form->SetPanelNodeVisible(form->ContentPanelNamed("NoNodePanel"), true);  // no such node: nothing
}

TEST_F(MainWindowNavigation, AnEmptyDomainListStartsANewDomainWhenTheAccountsPanelShows) {
  ShowMainWindow();
  form->ShowPanel("AccountsPanel", nullptr, false);
  // With the tree not yet loaded, showing the accounts panel shows the sheet, reloads the tree and
  // starts a new domain.
  EXPECT_EQ(accounts.calls, (std::vector<std::string>{"sheet", "reload", "new domain"}));
  accounts.calls.clear();
  accounts.loaded = true;
  form->ShowPanel("AccountsPanel", nullptr, false);
  // Once TreeLoaded is true, only the sheet is shown.
  EXPECT_EQ(accounts.calls, (std::vector<std::string>{"sheet"}));
}

TEST_F(MainWindowNavigation, TheShippedMenuReachesEveryPanelThroughKnownNodes) {
  // The shipped menu replaces the test menu before the window first shows.
  std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/xml/menu.xml", install.file("xml/menu.xml"),
                             std::filesystem::copy_options::overwrite_existing);
  ShowMainWindow();
  ASSERT_GT(form->NodeMenu->TopCount(), 0);
  std::set<std::string> reached, ids;
  form->NodeMenu->ForEachNode([&](TTreeNode* node) {
    const TNavigationNode* record = NavigationRecord(node);
    // A node ID that repeats fails the insert.
    EXPECT_TRUE(ids.insert(record->ID).second) << "two nodes " << record->ID;
    EXPECT_FALSE(record->Title.empty()) << record->ID;
    // Both image indexes must fall inside their image lists.
    EXPECT_LT(record->SmallImage, form->SmallImageList->Count()) << record->ID;
    EXPECT_LT(record->LargeImage, form->LargeImageList->Count()) << record->ID;
    if (record->Type == "PANEL") {
      EXPECT_NE(form->ContentPanelNamed(record->PanelName), nullptr) << record->ID;
      reached.insert(record->PanelName);
    } else if (record->Type == "URL") {
      EXPECT_FALSE(record->URL.empty());
    } else if (record->Type == "FUNCTION") {
      const std::string name = ParseNodeFunction(record->ID).Name;
      // Function names come back upper case from ParseNodeFunction, so only these two commands are
      // allowed.
      EXPECT_TRUE(name == "NEWDOMAIN" || name == "NEWACCOUNT") << record->ID;
    } else {
      // Any other type is a folder, which must have children.
      EXPECT_TRUE(node->HasChildren()) << "empty folder " << record->ID;
    }
  });
  // Every content panel except URLPanel, which URL nodes use, must be reached by exactly one name
  // in the set.
  for (const char* panel : kContentPanelNames) {
    if (std::string(panel) == "URLPanel") continue;
    EXPECT_EQ(reached.count(panel), 1u) << panel << " has no node";
  }

  // Every node can be selected; each panel node shows its own panel.
  form->NodeMenu->ForEachNode([&](TTreeNode* node) {
    // Selecting each node must never leave a panel node showing another panel.
    form->NodeMenu->SelectFromUser(node);
    const TNavigationNode* record = NavigationRecord(node);
    if (record->Type == "PANEL") {
      EXPECT_EQ(form->CurrentContent, form->ContentPanelNamed(record->PanelName)) << record->ID;
    }
  });
}

}  // namespace
