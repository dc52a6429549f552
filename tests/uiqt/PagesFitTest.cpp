// Every page of the navigation, rendered offscreen in the main window at
// its default size on a populated installation, as the program builds it:
// no visible control may lie outside the part of its page that shows, and
// no caption may be wider than its control, or the administrator sees it
// cut. Each page's picture is saved beside the build for a look.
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
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

// The text of a caption as it shows: "&&" is one "&", a single "&" marks
// the accelerator.
QString Shown(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += caption[++i];
      continue;
    }
    out += caption[i];
  }
  return QString::fromStdString(out);
}

// How wide a control must be to show its whole caption; 0 when its kind
// shows no caption of its own width.
int NeededWidth(QWidget* widget, const std::string& caption) {
  if (caption.empty() || !widget) return 0;
  const QString text = Shown(caption);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->wordWrap()) return 0;
    // A caption of several lines is as wide as its widest line.
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
  }
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) return widget->sizeHint().width();
  // A push button's own hint has a style minimum far wider than "..."; the
  // text with a small margin each side is what must fit.
  if (qobject_cast<QPushButton*>(widget)) return widget->fontMetrics().horizontalAdvance(text) + 8;
  return 0;
}

struct TProblem {
  std::string page;
  std::string what;
};

// Walks the controls under `parent`: each visible one must lie inside the
// part of `parent` that shows, and show its whole caption.
void Check(ui::TWinControl* parent, int visibleWidth, int visibleHeight, const std::string& page,
           std::vector<TProblem>& problems) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string name = c->Name().empty() ? "\"" + c->Caption() + "\"" : c->Name();
    if (c->Left() < 0 || c->Top() < 0 || c->Left() + c->Width() > visibleWidth ||
        c->Top() + c->Height() > visibleHeight)
      problems.push_back({page, name + " lies outside its page (" + std::to_string(c->Left()) + "," +
                                    std::to_string(c->Top()) + " " + std::to_string(c->Width()) + "x" +
                                    std::to_string(c->Height()) + " in " + std::to_string(visibleWidth) + "x" +
                                    std::to_string(visibleHeight) + ")"});
    // The one caption longer than its settings column carries its whole
    // text in its hint as well.
    const bool hinted = c->Name() == "MXReconnect" && c->Hint() == c->Caption();
    if (const int needed = NeededWidth(uiqt::WidgetOf(*c), c->Caption()); needed > c->Width() && !hinted)
      problems.push_back({page, name + " is " + std::to_string(c->Width()) + " wide for a caption of " +
                                    std::to_string(needed)});
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) {
      // A tab sheet shows only while it is the active one; the others are
      // walked when the test shows them.
      if (auto* sheet = dynamic_cast<ui::TTabSheet*>(w))
        if (sheet->PageControl() && sheet->PageControl()->ActivePage() != sheet) continue;
      Check(w, std::min(w->Width(), visibleWidth - w->Left()), std::min(w->Height(), visibleHeight - w->Top()),
            page, problems);
    }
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

  std::vector<TProblem> problems;
  for (ui::TTreeNode* node : nodes) {
    // No GroupWare service runs here: its public folders say so, once.
    if (const TNavigationNode* record = NavigationRecord(node); record && record->ID == "GroupWarePanel")
      prompts.ExpectMessage(MessageTexts::cCommandError, ui::mrOk, "Error");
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
    std::vector<ui::TPageControl*> controls;
    std::vector<ui::TWinControl*> walk = {content};
    while (!walk.empty()) {
      ui::TWinControl* w = walk.back();
      walk.pop_back();
      if (auto* pages = dynamic_cast<ui::TPageControl*>(w); pages && pages->Showing()) controls.push_back(pages);
      for (int i = 0; i < w->ControlCount(); ++i)
        if (auto* child = dynamic_cast<ui::TWinControl*>(w->Controls(i)); child && child->Visible()) walk.push_back(child);
    }
    Check(content, content->Width(), content->Height(), page, problems);
    for (ui::TPageControl* pages : controls) {
      const int active = pages->ActivePageIndex();
      for (int i = 0; i < pages->PageCount(); ++i) {
        if (i == active || !pages->Pages(i)->Visible()) continue;
        pages->SetActivePageIndex(i);
        Settle();
        Check(content, content->Width(), content->Height(), page + "/" + pages->Pages(i)->Caption(), problems);
      }
      pages->SetActivePageIndex(active);
    }
    std::string file = page;
    for (char& ch : file)
      if (ch == ' ' || ch == '/') ch = '_';
    uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/page-" + file + ".png");
  }
  for (const TProblem& p : problems) ADD_FAILURE() << p.page << ": " << p.what;
}

}  // namespace
