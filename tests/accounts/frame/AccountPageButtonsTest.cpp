// The account pages' buttons in the console, working locally and on a
// server behind the fake control program: the user page's file and date
// buttons, the executable's application picker, the static route's and the
// notification's one-filter files, the mailing list's database connection
// and test query, and the tab shortcuts of the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/AccountTreeRules.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "support/MainWindow.h"
#include "console/forms/ConnectForm.h"
#include "console/forms/ConsoleMain.h"
#include "contentfilter/ContentFilterUnit.h"
#include "foundation/FileUnit.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "accounts/pages/AccountPageKit.h"
#include "pages/tools/ODBCForm.h"
#include "pages/tools/PageDialogs.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DataAccess.h"
#include "store/data/DatabaseLibrary.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"

namespace {

constexpr char kPageButtonsKey[] = "the key of the account page buttons tests";
constexpr char kPageButtonsAdmin[] = "admin";
constexpr char kPageButtonsPassword[] = "page buttons pass";

// The editor as the buttons reach it: what was opened, how.
class PageButtonsEditor : public IServerFileEditor {
 public:
  struct Opened {
    std::string path, example;
    TEditorOptions options;
    std::string text;  // the file's text when it was local and opened
  };
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) override {
    Opened o{path, example, options, {}};
    if (options.LocalOnly) o.text = testsupport::TempDir::read(NativePath(path));
    opened.push_back(o);
    return true;
  }
  std::vector<Opened> opened;
};

void SavePageButtonsAccount(TAccountRecord record) {
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", record, number, "")) << record.Aliases();
}

enum class Where { Local, Remote };

class AccountPageButtons : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    TAccountRecord alice = accounttest::MakeAccount(TAccountType::User, "alice", "alice", "pw");
    alice.SetMailboxFolder("example.com\\alice\\");
    alice.SetRespondMode(1);
    alice.SetExpiresOn(true);
    alice.SetNotifyBeforeExpiration(true);
    alice.SetSpamAdmin(true);
    alice.SetValidityWarningFile("notice.txt");
    SavePageButtonsAccount(alice);
    TAccountRecord list = accounttest::MakeAccount(TAccountType::MailingList, "news");
    list.SetMembersFrom(5);  // members from a database
    list.SetMembersSource("listdsn,ann,secret,SELECT email FROM members;;dbhost,3");
    SavePageButtonsAccount(list);
    SavePageButtonsAccount(accounttest::MakeAccount(TAccountType::Executable, "run"));
    for (const char* alias : {"route", "route2"}) {
      TAccountRecord route = accounttest::MakeAccount(TAccountType::StaticRoute, alias);
      route.SetRouteFilterMode(0);  // "Filter"
      SavePageButtonsAccount(route);
    }
    TAccountRecord pager = accounttest::MakeAccount(TAccountType::Notification, "pager");
    pager.SetNotifyFilterMode(2);  // "Filter"
    SavePageButtonsAccount(pager);
    ASSERT_TRUE(SaveServerSettings());
    install_->CopyFixture("../../data/xml/menu.xml", "xml/menu.xml");
    if (GetParam() == Where::Remote) StartServer();

    SetConsolePreferenceStore(&preferences_);
    ShellServices() = TShellServices{};
    ShellServices().SetDialogs(&PageDialogs());
    RemoteMode = false;
    ConsoleConnected = false;
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    RegisterAccountsFrame();
    ConsoleForms().Register(ODBCFormRow());
    ConsoleForms().CreateForms(*app_);
    main_ = app_->MainForm();
    ASSERT_NE(main_, nullptr);
    PageHost().HostServices().SetEditor(&editor_);
    PageHost().HostServices().SetDialogs(&PageDialogs());
    ShellServices().SetEditor(&editor_);
    main_->Show();
    app_->ProcessMessages();
    if (GetParam() == Where::Remote) {
      SetCommandWaitPump([this] { app_->ProcessMessages(); });
      SetCommandAbort(false);
      SetConnectSSL(false);
      NetworkTimeout = 5000;
      ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
      ASSERT_EQ(RemoteLogin(kPageButtonsAdmin, kPageButtonsPassword), 0u);
      RemoteMode = true;
      AfterRemoteLogin("127.0.0.1", process_->port());
      ASSERT_TRUE(RemoteMode);
    }
    testsupport::SelectNavigationNode(*main_, "AccountsPanel");
    Settle();
    Frame()->FindDomainNode(0)->Expand(false);
    Settle();
  }

  void StartServer() {
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    testsupport::FakeControlProcess::Options options;
    options.root = copy_;
    options.channelKey = kPageButtonsKey;
    options.administrator = kPageButtonsAdmin;
    options.password = kPageButtonsPassword;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    preferences_.WriteString(kConsolePreferencesKey, kChannelKeyValue, kPageButtonsKey);
  }

  void TearDown() override {
    if (app_) {
      prompts_.reset();
      FreeConsoleForms(*app_);
      app_.reset();
    }
    RemoteMode = false;
    ConsoleConnected = false;
    if (process_) {
      DisconnectServer();
      SetCommandWaitPump({});
      NetworkTimeout = 300000;
      process_.reset();
    }
    ConsoleForms().SetAccountsFrameFactory(nullptr);
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    install_.reset();
  }

  TFrameAccounts* Frame() const { return dynamic_cast<TFrameAccounts*>(&PageHost().HostServices().Accounts()); }
  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return Frame()->Loading(); }))
        << "the frame did not finish loading";
  }
  bool Remote() const { return GetParam() == Where::Remote; }
  // The file as the server holds it: the fake server's copy when remote.
  std::string ServerFile(const std::string& relative) const {
    return Remote() ? copy_ + relative : install_->Native(relative);
  }
  void Open(int category, const std::string& address) {
    ui::TTreeNode* parent = Frame()->FindDomainNode(0)->Item(category);
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Item(i)->Text() == address) {
        Frame()->UserPanelBox->Select(parent->Item(i));
        ASSERT_FALSE(Frame()->PageModified()) << address;
        return;
      }
    FAIL() << "no node " << address;
  }
  ui::TButton* Button(const char* name) const {
    auto* button = Frame()->Find<ui::TButton>(name);
    EXPECT_NE(button, nullptr) << name;
    if (button) {
      EXPECT_TRUE(button->Enabled()) << name;
    }
    return button;
  }
  ui::TEdit* Edit(const char* name) const { return Frame()->Find<ui::TEdit>(name); }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  MemoryPreferenceStore preferences_;
  PageButtonsEditor editor_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* main_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Where, AccountPageButtons, ::testing::Values(Where::Local, Where::Remote),
                         [](const auto& info) { return info.param == Where::Local ? "Local" : "Remote"; });

// Each file button opens its file of the user shown; the responder file of
// an empty "Respond with" takes the first alias, and that counts as an edit.
TEST_P(AccountPageButtons, TheUserPagesFileButtonsOpenTheUsersFiles) {
  Open(0, "alice@example.com");
  std::string mailbox;
  MailboxPath("example.com\\alice\\", false, "", mailbox);
  const std::string config = ConfigFolder();
  struct Case {
    const char* button;
    int tag;
    std::string path, example;
  } cases[] = {
      {"RespondButView", 3, config + "example.com\\autoresp\\alice.txt", "variables.dat"},
      {"NoRespondFor", 23, mailbox + "norespond.dat", ""},
      {"ValidityButtonView", 4, config + "notice.txt", ""},
      {"SpamAdminUsers", 54, mailbox + "spamadmin.dat", "spamadmin.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    editor_.opened.clear();
    ui::TButton* button = Button(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Tag, c.tag);
    button->Click();
    ASSERT_EQ(editor_.opened.size(), 1u);
    EXPECT_EQ(editor_.opened[0].path, c.path);
    EXPECT_EQ(editor_.opened[0].example, c.example);
    EXPECT_FALSE(editor_.opened[0].options.LocalOnly);
  }
  EXPECT_EQ(Edit("RespondWithEdit")->Text(), "alice.txt");
  EXPECT_TRUE(Frame()->PageModified());

  // A responder name that climbs out of its folder opens nothing.
  Edit("RespondWithEdit")->SetText("..\\x");
  editor_.opened.clear();
  Button("RespondButView")->Click();
  EXPECT_TRUE(editor_.opened.empty());
  prompts_->Verify();
}

TEST_P(AccountPageButtons, TheDateButtonsFillTheirDates) {
  Open(0, "alice@example.com");
  struct Case {
    const char* button;
    const char* edit;
    int day;
  } cases[] = {{"ValidTillDate", "ValidTill", 3}, {"RespondFromBut", "RespondPeriodFrom", 4},
               {"RespondToBut", "RespondPeriodTo", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    prompts_->ExpectModal("TDateForm", [&c](ui::TForm& dialog) {
      dialog.Find<ui::TMonthCalendar>("Calendar")->DateFromUser(std::chrono::year{2031} / 3 / c.day);
      dialog.Find<ui::TButton>("OKButton")->Click();
    });
    ui::TButton* button = Button(c.button);
    ASSERT_NE(button, nullptr);
    button->Click();
    EXPECT_EQ(Edit(c.edit)->Text(), "2031/03/0" + std::to_string(c.day));
  }
  EXPECT_TRUE(Frame()->PageModified());
  prompts_->Verify();
}

TEST_P(AccountPageButtons, TheApplicationButtonPicksTheApplication) {
  Open(4, "run@example.com");
  prompts_->ExpectOpenFile(std::nullopt);
  Button("ApplicationButton")->Click();
  EXPECT_EQ(Edit("ApplicationEdit")->Text(), "");
  EXPECT_FALSE(Frame()->PageModified());
  prompts_->ExpectOpenFile("/opt/filters/run.sh");
  Button("ApplicationButton")->Click();
  EXPECT_EQ(Edit("ApplicationEdit")->Text(), "/opt/filters/run.sh");
  EXPECT_TRUE(Frame()->PageModified());
  prompts_->Verify();
}

// "Filters...": a new name is kept only when OK wrote its file; the file
// holds the edited filter alone, on the server that runs the route.
TEST_P(AccountPageButtons, FiltersEditTheRoutesOneFilterFile) {
  Open(6, "route@example.com");
  prompts_->ExpectModal("TContentFilterItemForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TContentFilterItemForm&>(form);
    EXPECT_FALSE(dialog.TitlePanel->Visible());
    EXPECT_FALSE(dialog.ActionPanel->Visible());
    dialog.CancelButton->Click();
  });
  Button("FiltersShowButton")->Click();
  EXPECT_FALSE(Frame()->PageModified());
  ASSERT_TRUE(Frame()->SaveUserButtonClick());

  prompts_->ExpectModal("TContentFilterItemForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TContentFilterItemForm&>(form);
    auto object = std::make_unique<TContentFilterObject>();
    object->Condition.Kind = 1;
    object->Condition.Value = "urgent";
    dialog.ConditionObjects.Add(std::move(object));
    dialog.OKButton->Click();
  });
  Button("FiltersShowButton")->Click();
  EXPECT_TRUE(Frame()->PageModified());
  // The dialog is back in its full mode for the content-filter page.
  EXPECT_EQ(ContentFilterItemForm()->ConditionsOnly, 0);
  ASSERT_TRUE(Frame()->SaveUserButtonClick());
  TContentFilters filters;
  ASSERT_TRUE(LoadContentFilters(ServerFile("config/example.com/00000.sr"), filters));
  ASSERT_EQ(filters.size(), 1u);
  ASSERT_EQ(filters[0].Conditions.size(), 1u);
  EXPECT_EQ(filters[0].Conditions[0].Value, "urgent");
  if (Remote()) {
    EXPECT_FALSE(std::filesystem::exists(install_->Native("config/example.com/00000.sr")));
  }
  TAccountRecord stored;
  ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress("route@example.com", stored));
  EXPECT_EQ(stored.RouteFilterFile(), "example.com\\00000.sr");

  // The second route gets a name of its own.
  Open(6, "route2@example.com");
  prompts_->ExpectModal("TContentFilterItemForm", [](ui::TForm& form) {
    dynamic_cast<TContentFilterItemForm&>(form).OKButton->Click();
  });
  Button("FiltersShowButton")->Click();
  ASSERT_TRUE(Frame()->SaveUserButtonClick());
  ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress("route2@example.com", stored));
  EXPECT_EQ(stored.RouteFilterFile(), "example.com\\00001.sr");
  prompts_->Verify();
}

TEST_P(AccountPageButtons, FiltersOfTheNotificationKeepItsOtherFiltersOut) {
  // A file written elsewhere with two filters: the notification uses the
  // first, and after OK the file holds that one alone.
  TContentFilters two(2);
  two[0].Title = "first";
  two[1].Title = "second";
  Open(7, "pager@example.com");
  ASSERT_TRUE(SaveContentFilters(ServerFile("config/example.com/00000.sms"), two));
  prompts_->ExpectModal("TContentFilterItemForm", [](ui::TForm& form) {
    dynamic_cast<TContentFilterItemForm&>(form).OKButton->Click();
  });
  Button("SMSFilterButton")->Click();
  ASSERT_TRUE(Frame()->SaveUserButtonClick());
  TAccountRecord stored;
  ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress("pager@example.com", stored));
  EXPECT_EQ(stored.NotifyFilterFile(), "example.com\\00001.sms");
  TContentFilters filters;
  ASSERT_TRUE(LoadContentFilters(ServerFile("config/example.com/00001.sms"), filters));
  EXPECT_EQ(filters.size(), 1u);

  // The file named now is edited in place: its first filter's title and
  // actions stay, the second is dropped.
  ASSERT_TRUE(SaveContentFilters(ServerFile("config/example.com/00001.sms"), two));
  prompts_->ExpectModal("TContentFilterItemForm", [](ui::TForm& form) {
    dynamic_cast<TContentFilterItemForm&>(form).OKButton->Click();
  });
  Button("SMSFilterButton")->Click();
  EXPECT_FALSE(Frame()->PageModified());
  ASSERT_TRUE(LoadContentFilters(ServerFile("config/example.com/00001.sms"), filters));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].Title, "first");
  prompts_->Verify();
}

// "ODBC Settings...": the held connection in the database dialog with the
// table buttons off; OK brings the new text into the list file.
TEST_P(AccountPageButtons, ODBCSettingsEditTheListsConnection) {
  Open(2, "news@example.com");
  prompts_->ExpectModal("TODBCForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TODBCForm&>(form);
    EXPECT_FALSE(dialog.CreateTablesBut->Enabled());
    EXPECT_FALSE(dialog.DropTablesBut->Enabled());
    EXPECT_EQ(dialog.PNameEdit->Text(), "listdsn");
    EXPECT_EQ(dialog.PPassEdit->Text(), "secret");
    EXPECT_EQ(dialog.PHostEdit->Text(), "dbhost");
    dialog.PUserEdit->SetText("bob");
    // A backup connection has no place in a list file.
    dialog.BNameEdit->SetText("backupdsn");
    dialog.OKButton->Click();
  });
  Button("MailODBCButton")->Click();
  EXPECT_TRUE(Frame()->PageModified());
  ASSERT_TRUE(Frame()->SaveUserButtonClick());
  TAccountRecord stored;
  ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress("news@example.com", stored));
  EXPECT_EQ(stored.MembersSource(), "listdsn,bob,secret,SELECT email FROM members;;dbhost,3");
  prompts_->Verify();
}

// The tab shortcuts work on the page shown, and only with a tab of that
// index; the main window passes them on only while the accounts are shown.
TEST_P(AccountPageButtons, TheTabShortcutsChooseATabOfThePageShown) {
  TFrameAccounts* frame = Frame();
  struct Case {
    int category;  // -1 the domain
    const char* node;
    int kind;
    int tab;
    int expected;  // the active tab afterwards
  } cases[] = {
      {-1, "", kPageDomain, 2, 2},         {-1, "", kPageDomain, 6, 0},
      {0, "alice@example.com", kPageUser, 5, 5},
      {2, "news@example.com", kPageMailingList, 1, 1},
      {4, "run@example.com", kPageExecutable, 1, 1},
      {4, "run@example.com", kPageExecutable, 2, 0},
      {6, "route@example.com", kPageStaticRoute, 3, 0},
      {7, "pager@example.com", kPageNotification, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " tab " + std::to_string(c.tab));
    if (c.category < 0) frame->UserPanelBox->Select(frame->FindDomainNode(0));
    else Open(c.category, c.node);
    ui::TPageControl* pages = frame->PageControlOf(c.kind);
    pages->SetActivePageIndex(0);
    frame->UsersTabExecute(c.tab);
    EXPECT_EQ(pages->ActivePageIndex(), c.expected);
  }
  // The main window's Ctrl+2, on the accounts panel and elsewhere.
  Open(0, "alice@example.com");
  ui::TPageControl* user = frame->PageControlOf(kPageUser);
  user->SetActivePageIndex(0);
  EXPECT_TRUE(main_->IsShortCut(ui::ShortCut('2', ui::ssCtrl)));
  EXPECT_EQ(user->ActivePageIndex(), 1);
  testsupport::SelectNavigationNode(*main_, "ServicesPanel");
  main_->IsShortCut(ui::ShortCut('3', ui::ssCtrl));
  EXPECT_EQ(user->ActivePageIndex(), 1);
  prompts_->Verify();
}

TEST_P(AccountPageButtons, OpenFileOpensTheChosenFileInTheEditor) {
  prompts_->ExpectOpenFile("/srv/config/relay.dat");
  main_->Find<ui::TMenuItem>("OpenItem")->Click();
  ASSERT_EQ(editor_.opened.size(), 1u);
  EXPECT_EQ(editor_.opened[0].path, "/srv/config/relay.dat");
  // The editor fetches it from the server when remote.
  EXPECT_FALSE(editor_.opened[0].options.LocalOnly);
  prompts_->Verify();
}

// "Test SQL Query..." runs on the console's machine only; a refused
// connection shows the library's error and never writes the password.
class AccountPageTestQuery : public AccountPageButtons {};
INSTANTIATE_TEST_SUITE_P(Where, AccountPageTestQuery, ::testing::Values(Where::Local, Where::Remote),
                         [](const auto& info) { return info.param == Where::Local ? "Local" : "Remote"; });

TEST_P(AccountPageTestQuery, TestSQLQueryShowsTheAddressesOrTheError) {
  Open(2, "news@example.com");
  auto* test = Frame()->Find<ui::TButton>("TestSQL");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->Enabled(), !Remote());
  if (Remote()) return;
  auto* page = dynamic_cast<TMailingListPage*>(Frame()->PageOf(kPageMailingList));
  ASSERT_NE(page, nullptr);

  // Without a loadable library nothing happens.
  UnloadDatabaseLibrary();
  test->Click();
  EXPECT_TRUE(editor_.opened.empty());

  // A query answered by a SQLite database: the addresses open in the
  // editor, from a local file that goes with the editor.
  ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
  std::string whyNot;
  const std::string sqlite =
      testsupport::BackendConnection(testsupport::TBackend::SQLite, install_->Native("members.db"), whyNot);
  ASSERT_FALSE(sqlite.empty()) << whyNot;
  page->Held().Connection = sqlite;
  Frame()->Find<ui::TMemo>("SQLQuery")->SetText("SELECT 'ann@example.com' AS email");
  test->Click();
  ASSERT_EQ(editor_.opened.size(), 1u);
  EXPECT_TRUE(editor_.opened[0].options.LocalOnly);
  EXPECT_TRUE(editor_.opened[0].options.DeleteOnClose);
  EXPECT_NE(editor_.opened[0].text.find("ann@example.com"), std::string::npos) << editor_.opened[0].text;

  // PostgreSQL refusing a wrong password: its error is shown, and the
  // password is in no message and no file of the installation.
  const std::string postgres = testsupport::BackendConnection(testsupport::TBackend::PostgreSQL, "", whyNot);
  if (postgres.empty()) GTEST_SKIP() << "PostgreSQL skipped: " << whyNot;
  const std::string wrong = "Wrong-Pass-7781";
  const std::string connection = postgres.substr(0, postgres.find("PWD=")) + "PWD=" + wrong;
  ASSERT_FALSE(DBEmailFile(connection, "SELECT 1", install_->Native("probe.txt"), ""));
  const std::string error = DBGetErrorString();
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(error.find(wrong), std::string::npos);
  page->Held().Connection = connection;
  editor_.opened.clear();
  prompts_->ExpectMessage(error, ui::mrOk, "Error");
  test->Click();
  prompts_->Verify();
  EXPECT_TRUE(editor_.opened.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(install_->Native(""))) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(testsupport::TempDir::read(entry.path().string()).find(wrong), std::string::npos) << entry.path();
  }
}

}  // namespace
