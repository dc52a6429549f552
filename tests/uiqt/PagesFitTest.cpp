// Every page of the navigation, rendered offscreen in the main window at
// its default size on a populated installation, as the program builds it,
// and every dialog at its own size: no visible control may lie outside the
// part of its page that shows, no caption may be wider than its control,
// and no control may cover a sibling's caption, or the administrator sees
// it cut. Each page's and dialog's picture is saved beside the build for a
// look.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QtFixture.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "antispam/forms/BWForm.h"
#include "antispam/forms/SpamEngineForm.h"
#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/NavigationTree.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/PageRowCheck.h"
#include "console/forms/MainWindowSize.h"
#include "pages/PageForms.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

// Every visible control under `parent` in the part of it that shows: none
// may lie outside it, show its caption cut, or have its caption covered by
// a sibling (QtFixture.h).
void Check(ui::TWinControl* parent, int visibleWidth, int visibleHeight, const std::string& where,
           std::vector<std::string>& problems) {
  qtfixture::CollectLayoutProblems(parent, visibleWidth, visibleHeight, where, problems);
}

// The page controls on a shown form or page, outermost first.
std::vector<ui::TPageControl*> ShownPageControls(ui::TWinControl* content) {
  std::vector<ui::TPageControl*> controls;
  std::vector<ui::TWinControl*> walk = {content};
  while (!walk.empty()) {
    ui::TWinControl* w = walk.back();
    walk.pop_back();
    if (auto* pages = dynamic_cast<ui::TPageControl*>(w); pages && pages->Showing()) controls.push_back(pages);
    for (int i = 0; i < w->ControlCount(); ++i)
      if (auto* child = dynamic_cast<ui::TWinControl*>(w->Controls(i)); child && child->Visible()) walk.push_back(child);
  }
  return controls;
}

// Checks `content` as it shows, then with each other sheet of each of its
// page controls in front, one at a time.
template <class Settle>
void CheckEverySheet(ui::TWinControl* content, const std::string& where, std::vector<std::string>& problems,
                     Settle settle) {
  Check(content, content->Width(), content->Height(), where, problems);
  for (ui::TPageControl* pages : ShownPageControls(content)) {
    const int active = pages->ActivePageIndex();
    for (int i = 0; i < pages->PageCount(); ++i) {
      // Only the active sheet is visible; each other one whose tab shows is
      // brought to the front in turn.
      if (i == active || !pages->Pages(i)->TabVisible()) continue;
      pages->SetActivePageIndex(i);
      settle();
      Check(content, content->Width(), content->Height(), where + "/" + pages->Pages(i)->Caption(), problems);
    }
    pages->SetActivePageIndex(active);
  }
}

// Counts the stores of the preferences.
class CountingPreferences : public MemoryPreferenceStore {
 public:
  int writes = 0;

 protected:
  bool Commit() override {
    ++writes;
    return MemoryPreferenceStore::Commit();
  }
};

std::string PictureName(std::string name) {
  for (char& ch : name)
    if (ch == ' ' || ch == '/') ch = '_';
  return name;
}

struct PagesFit : ::testing::Test {
  PagesFit() {
    qtfixture::Qt();
    // Test programs run side by side: none of them is a second console.
    app.SetInstanceGuard(nullptr);
    // Two domains with an account of every kind, as the demo has them.
    install.WithSettingsLoaded().WithDomain("example.com").WithDomain("example.org");
    for (int i = 0; i < GetDomainCount(); ++i) SaveDomainRecord(TDomainRecord(), i, true);
    int type = 0;
    for (const char* alias : {"alice", "news", "run", "pager", "route", "files", "lists", "staff"}) {
      TAccountRecord record;
      record.SetU_Type(static_cast<std::uint8_t>(type++));
      record.SetAliases(alias);
      record.SetFullName("A rather long full name of the account");
      if (record.IsUser()) record.SetMailbox(alias);
      std::int32_t number = -1;
      SaveAccount("example.com", record, number, "");
    }
    SaveServerSettings();
    std::filesystem::create_directories(install.path() / "xml");
    std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/xml/menu.xml", install.path() / "xml/menu.xml");
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    RegisterPageForms(ConsoleForms());
    RegisterAntiSpamForms(ConsoleForms());
    RegisterBlackWhiteForms(ConsoleForms());
    RegisterAccountsFrame();
    ConsoleForms().Register(StatisticsFormRow());
  }
  ~PagesFit() override {
    FreeConsoleForms(app);
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  void Settle() { qtfixture::Settle(app, std::chrono::seconds(2)); }

  testsupport::TestInstallation install;
  CountingPreferences preferences;
  ui::TApplication app;
  uiqt::TQtRenderer renderer{app};
  // A page that asks or warns on entry fails the test instead of waiting.
  testsupport::ScriptedPrompts prompts{app};
};

// The program's registration as the main block makes it: the table refused
// no row, every row names a panel that exists, and every page whose form was
// made registered with the window.
TEST_F(PagesFit, EveryRowNamesWhatExistsAndEveryMadePageRegisters) {
  EXPECT_EQ(PageRowFaults(ConsoleForms()), std::vector<std::string>{});
  ConsoleForms().CreateForms(app);
  ASSERT_NE(app.MainForm(), nullptr);
  ASSERT_TRUE(HasPageHost());
  EXPECT_EQ(UnregisteredPageFaults(ConsoleForms(), PageHost().HostServices()), std::vector<std::string>{});
}

// The whole console going at exit: every form, collapsible panel and list
// keeps its state in the preferences, in one write.
TEST_F(PagesFit, TheExitStoresThePreferencesInOneWrite) {
  ConsoleForms().CreateForms(app);
  ASSERT_NE(app.MainForm(), nullptr);
  app.MainForm()->Show();
  Settle();
  const int before = preferences.writes;
  FreeConsoleForms(app);
  EXPECT_EQ(preferences.writes - before, 1);
  const std::string key(kConsolePreferencesKey);
  EXPECT_TRUE(preferences.ReadValue(key, "Settings"));
  EXPECT_TRUE(preferences.ReadValue(key, "ToolbarItems"));
  EXPECT_EQ(preferences.ValueNames(key + "\\DynPanels").size(), 8u);
  for (const char* list : {"QueueList", "ActiveList", "ChallengeList"})
    EXPECT_TRUE(preferences.ReadValue(key + "\\" + list, "Columns")) << list;
  // After the exit a single change is stored when it is made.
  ASSERT_TRUE(preferences.WriteInteger(key, "Splash", 1));
  EXPECT_EQ(preferences.writes - before, 2);
}

// The ranks in the program's rows, spread over the pages' own files, put the
// steps in these orders: a reload resets the web pages before the rest, and
// Apply stores the proxy first and the migration last (it may start on it).
TEST_F(PagesFit, TheProgramsRowsOrderThePagesSteps) {
  const TConsoleFormTable& rows = ConsoleForms();
  const auto names = [&](const std::vector<TSettingsPageKind>& kinds) {
    std::vector<std::string> out;
    for (TSettingsPageKind kind : kinds) out.emplace_back(rows.PageRow(kind)->FormName);
    return out;
  };
  std::vector<TSettingsPageKind> reload;
  for (const TPageRow* row : rows.ReloadSteps()) reload.push_back(*row->Page);
  EXPECT_EQ(names(reload),
            (std::vector<std::string>{"TWebServiceForm", "TProxyForm", "TFTPServicesForm", "TMigrateForm",
                                      "TLoadBalanceForm", "TBackupForm", "TMailArchiveForm", "TSubDomainsForm",
                                      "TSharedFoldersForm", "TRedirectForm", "TIPRelayForm", "TContentFilterForm",
                                      "TBWForm", "TExternalFiltersForm", "TGlobalGWForm", "TSIPRulesForm",
                                      "TSIPGatewaysForm", "TETRNForm", "TRemoteServerForm", "TTaskScheduleForm",
                                      "TDayTimeServersForm", "TSSLTunnelForm", "TPatternsForm",
                                      "TCertificatesForm", "TAntivirusSettingForm", "TSpamEngineForm", "TIMHostForm",
                                      "TIMServiceForm"}));
  EXPECT_EQ(names(rows.ApplyOrder()),
            (std::vector<std::string>{"TProxyForm", "TBackupForm", "TMailArchiveForm", "TRemoteServerForm",
                                      "TAntivirusSettingForm", "TSpamEngineForm", "TWebServiceForm",
                                      "TFTPServicesForm", "TLoadBalanceForm", "TMigrateForm"}));
  const struct {
    const char* panel;
    std::vector<std::string> pages;
  } shared[] = {
      {"WebServicePanel", {"TWebServiceForm", "TProxyForm"}},
      {"FilteringPanel", {"TContentFilterForm", "TBWForm", "TExternalFiltersForm"}},
      {"SecurityPanel", {"TIPRelayForm"}},
      {"AccountGlobalPanel", {"TSubDomainsForm", "TSharedFoldersForm"}},
      {"InstantMessagingPanel", {"TIMHostForm", "TIMServiceForm"}},
      {"SIPPanel", {"TSIPRulesForm", "TSIPGatewaysForm"}},
      {"GroupWarePanel", {"TGlobalGWForm"}},
      {"PatternsPanel", {"TPatternsForm"}},
      {"SSLTLSPanel", {"TCertificatesForm"}},
      {"AdvancedPanel", {"TPatternsForm"}},  // its second panel
      {"RemoteServerWatchdogPanel", {"TRemoteServerForm"}},
      {"TaskSchedulePanel", {"TTaskScheduleForm"}},
      {"AtomicClockPanel", {"TDayTimeServersForm"}},
      {"TCPIPSSLPanel", {"TSSLTunnelForm"}},
      {"ETRNATRNPanel", {"TETRNForm"}},
  };
  for (const auto& c : shared) {
    SCOPED_TRACE(c.panel);
    EXPECT_EQ(names(rows.PanelPages(c.panel)), c.pages);
  }
  // The main window first; the members panel before the accounts frame,
  // which is made after every row.
  ASSERT_FALSE(rows.Rows().empty());
  EXPECT_EQ(rows.Rows().front().FormName, "TConfigForm");
}

TEST_F(PagesFit, EveryPageShowsAllItsControlsAtTheWindowsDefaultSize) {
  ConsoleForms().CreateForms(app);
  ui::TForm* main = app.MainForm();
  ASSERT_NE(main, nullptr);
  auto* tree = main->Find<ui::TTreeView>("NodeMenu");
  ASSERT_NE(tree, nullptr);
  main->Show();
  // As the program's picture takes it: the window's own default size.
  main->SetWindowState(ui::wsNormal);
  main->SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
  const int width = main->Width(), height = main->Height();
  Settle();

  std::vector<ui::TTreeNode*> nodes;
  std::vector<ui::TTreeNode*> open;
  for (int i = 0; i < tree->TopCount(); ++i) open.push_back(tree->TopNode(i));
  while (!open.empty()) {
    ui::TTreeNode* node = open.front();
    open.erase(open.begin());
    // The pages; other nodes run commands or open dialogs.
    if (const TNavigationNode* record = NavigationRecord(node); record && record->Type == "PANEL")
      nodes.push_back(node);
    for (int i = 0; i < node->Count(); ++i) open.push_back(node->Item(i));
  }
  ASSERT_GT(nodes.size(), 30u);

  std::vector<std::string> problems;
  for (ui::TTreeNode* node : nodes) {
    testsupport::SelectNavigationNode(*main, *node);
    Settle();
    auto* content = dynamic_cast<ui::TWinControl*>(PageHost().CurrentContentControl());
    if (!content || !content->Visible()) continue;
    // The accounts page with a user open, as the picture of the demo shows.
    if (content == PageHost().ContentPanelNamed("AccountsPanel") && PageHost().HostServices().HasAccounts()) {
      auto* accounts = PageHost().HostServices().Accounts().Form()->Find<ui::TTreeView>("UserPanelBox");
      accounts->GetFirstNode()->Expand(false);
      Settle();
      accounts->Select(accounts->GetFirstNode()->GetFirstChild()->GetFirstChild());
      Settle();
    }
    ASSERT_EQ(main->Width(), width);
    ASSERT_EQ(main->Height(), height);
    const std::string page = node->Text();
    // Every sheet of every page control on the page, one at a time.
    CheckEverySheet(content, page, problems, [this] { Settle(); });
    uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/page-" + PictureName(page) + ".png");
    // The accounts page of every other kind of node: the domain's own, then
    // an account of each kind.
    if (content == PageHost().ContentPanelNamed("AccountsPanel") && PageHost().HostServices().HasAccounts()) {
      auto* accounts = PageHost().HostServices().Accounts().Form()->Find<ui::TTreeView>("UserPanelBox");
      ui::TTreeNode* domain = accounts->GetFirstNode();
      accounts->Select(domain);
      Settle();
      CheckEverySheet(content, page + "/" + domain->Text(), problems, [this] { Settle(); });
      for (int category = 1; category < domain->Count(); ++category) {
        ui::TTreeNode* kind = domain->Item(category);
        kind->Expand(false);
        Settle();
        if (kind->Count() == 0) continue;
        accounts->Select(kind->Item(0));
        Settle();
        CheckEverySheet(content, page + "/" + kind->Text(), problems, [this] { Settle(); });
      }
    }
  }
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

// Every dialog the program makes, shown at its own size: the same rules.
// (A page's form that moved its controls into the main window shows none
// of its own and is not a dialog.)
TEST_F(PagesFit, EveryDialogShowsAllItsControlsAtItsOwnSize) {
  ConsoleForms().CreateForms(app);
  ui::TForm* main = app.MainForm();
  ASSERT_NE(main, nullptr);
  main->Show();
  Settle();
  std::vector<ui::TForm*> dialogs;
  for (int i = 0; i < app.ComponentCount(); ++i) {
    auto* form = dynamic_cast<ui::TForm*>(app.Components(i));
    if (!form || form == main) continue;
    bool showsControls = false;
    for (int c = 0; c < form->ControlCount() && !showsControls; ++c) showsControls = form->Controls(c)->Visible();
    if (showsControls) dialogs.push_back(form);
  }
  ASSERT_GT(dialogs.size(), 40u);
  std::vector<std::string> problems;
  for (ui::TForm* dialog : dialogs) {
    const std::string name = dialog->Name().empty() ? std::string(dialog->ClassName()) : dialog->Name();
    SCOPED_TRACE(name);
    // Shown without the file a command hands them, these say they cannot
    // read it; the rest show as they are.
    for (const char* needsFile : {"CatalogForm", "IMAPSettingForm", "AccessControlListForm"})
      if (name == needsFile) prompts.ExpectMessage(std::string(kFileOperationErrorText), ui::mrOk, "Error");
    dialog->Show();
    Settle();
    CheckEverySheet(dialog, name, problems, [this] { Settle(); });
    uiqt::SaveScreenshot(*dialog, std::string(CORVANE_BINARY_DIR) + "/dialog-" + PictureName(name) + ".png");
    dialog->Hide();
    Settle();
    prompts.Verify();
  }
  for (const std::string& problem : problems) ADD_FAILURE() << problem;
}

}  // namespace
