// The main window's life cycle on the form model, without a display: the main
// timer's schedule against a hand-advanced clock, the splash, the close
// question, the preferences kept between runs, the exception handler, the
// order in which the forms are made and the main block as a whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "store/services/ServiceNames.h"
#include "console/forms/ConfigForm.h"
#include "store/settings/ServerLists.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/SplashForm.h"
#include "foundation/crypto/CipherCast256.h"
#include "foundation/LogUnit.h"
#include "platform/FilePreferenceStore.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "console/ShellPartsFake.h"
#include "support/LogCapture.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;
using namespace std::chrono_literals;

namespace {

using testsupport::LogCapture;

const std::string kConfigFormConsoleKey = "\\Software\\Pellridge\\Corvane DezaZizuvi";

// Local noon of a calendar day.
std::chrono::system_clock::time_point LocalNoon(int year, int month, int day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: LocalNoon(2025, 6, 15) sets tm_year 125 and
  // tm_mon 5.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // -1 lets mktime work out whether daylight saving applies, so the result stays at 12 local time
  // on any day of the year; noon also keeps the local date clear of the switch hours.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Each hook is optional: an unset one turns the override into a no-op, so a test sets only the
// calls it records.
class FakeMonitor : public IMonitor {
 public:
  std::function<void()> onAutoRefresh, onShowServiceStatistics;
  void AutoRefresh() override {
    if (onAutoRefresh) onAutoRefresh();
  }
  // Called at the start of every statistics fetch.
  void ShowServiceStatistics() override {
    if (onShowServiceStatistics) onShowServiceStatistics();
  }
};

// Counts the window's save questions to the account page; the answer in `leave` decides whether a
// close may go on, and false keeps the window open.
class FakeAccounts : public IAccountsFrame {
 public:
  bool leave = true;
  int asked = 0;
  bool AskSaveChanges() override {
    ++asked;
    return leave;
  }
};

// An installation folder, a preference store and clean process-wide state
// around every test; the application and its forms go first.
class ConsoleShell : public ::testing::Test {
 protected:
  // The store and the cleared shared state are in place before any form exists, so the window
  // reads this test's values. The fake parts' hooks are set before Register, and the application
  // is made last.
  ConsoleShell() {
    SetConsolePreferenceStore(&preferences);
    SplashSuppressed = false;
    ShellServices() = TShellServices{};
    // Every reload checks the console login; here that only counts.
    parts.onCheckConsoleLogin = [this] { ++reloads; };
    // The service states are refreshed once per timer tick, so this counter numbers the tick now
    // running.
    parts.onRefreshServiceStates = [this] { ++tick; };
    parts.Register();
    app = std::make_unique<TApplication>();
    app->SetTitle("Corvane DezaZizuvi Administration");
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  }
  // The application goes first because freeing the main window writes its preferences into
  // `preferences`, which must still be installed; only after that is the store pointer cleared.
  ~ConsoleShell() override {
    EndApplication();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    SplashSuppressed = false;
  }

  TConfigForm* CreateMainWindow() { return app->CreateForm<TConfigForm>(); }
  TConfigForm* ShowMainWindow() {
    TConfigForm* form = CreateMainWindow();
    form->Show();
    tick = 0;  // the reload refreshed the states once; that was no tick
    return form;
  }
  // Advances the manual clock by n seconds; with the window's 1000 ms interval that fires n ticks,
  // so Ticks(65) leaves tick at 65.
  void Ticks(int n) { app->ManualClock().Advance(std::chrono::milliseconds(1000 * n)); }
  // Frees every form (the main window saves its preferences) and the application.
  void EndApplication() {
    // The prompts are built on *app, so they are freed before the application they refer to.
    prompts.reset();
    app.reset();
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  testsupport::ShellPartsFake parts;
  int reloads = 0;
  int tick = 0;  // the number of the tick running now
};

TEST_F(ConsoleShell, CreatingTheWindowPreparesTheSharedStateAndWaitsForTheFirstShowToStartTheTimer) {
  int disconnected = 0;
  parts.onServerDisconnected = [&] { ++disconnected; };
  // Both flags start true so the checks below show that creating the window clears them.
  RemoteMode = true;
  ConsoleConnected = true;
  TConfigForm* form = CreateMainWindow();

  EXPECT_TRUE(form->Created());
  EXPECT_EQ(app->MainForm(), form);
  EXPECT_EQ(ConfigForm(), form);
  EXPECT_FALSE(RemoteMode);
  EXPECT_FALSE(ConsoleConnected);
  EXPECT_EQ(form->Caption(), "Corvane DezaZizuvi Administration");
  EXPECT_EQ(form->SavedTitle, "Corvane DezaZizuvi Administration");
  for (TMenuItem* item : {form->StatisticsItem, form->UsersMailboxItem, form->UsersSpamFolderItem,
                          form->UsersStatisticsItem, form->CopyItem, form->CutItem, form->MakePrimaryItem,
                          form->PasteItem, form->DeleteItem})
    EXPECT_FALSE(item->Enabled()) << item->Name();
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_NE(form->AccountsPanel, nullptr);
  EXPECT_NE(form->ContentPanelNamed("ChallengePanel"), nullptr);

  // An exchange without a connection ends in the disconnect hook, which
  // reaches the window.
  std::array<uint8_t, 8> request{};
  // With no connection the exchange returns false and the hook set above is reached once.
  EXPECT_FALSE(SendCommand(4097, request, 4));
  EXPECT_EQ(disconnected, 1);

  // Creation alone neither starts the timer nor reloads; the first Show does both: a 1000 ms timer
  // and one login check.
  EXPECT_FALSE(form->Timer->Enabled());
  EXPECT_EQ(reloads, 0);
  form->Show();
  EXPECT_TRUE(form->Timer->Enabled());
  EXPECT_EQ(form->Timer->Interval(), 1000);
  EXPECT_EQ(reloads, 1);
}

// Pages reach the window only as the page host: while the window lives it
// answers with its own state; once it is gone the null host answers
// nothing and keeps no registration, so a page made or freed then touches
// no dead window.
TEST_F(ConsoleShell, TheWindowIsThePageHostWhileItLivesAndTheNullHostAnswersNothingAfter) {
  TConfigForm* form = CreateMainWindow();
  ASSERT_TRUE(HasPageHost());
  IPageHost& host = PageHost();
  EXPECT_EQ(host.HostForm(), form);
  EXPECT_EQ(&host.HostServices(), &form->Services);
  EXPECT_EQ(host.DataAccess(), &form->Data);
  EXPECT_EQ(host.ConsolePreferences(), &form->Prefs.Record);
  EXPECT_EQ(host.ContentPanelNamed("BackupPanel"), form->ContentPanelNamed("BackupPanel"));
  // The host hands out records up to index 6; index 7 is out of range and gives null.
  EXPECT_EQ(host.StatisticsRecord(6), &form->StatisticsRecords[6]);
  EXPECT_EQ(host.StatisticsRecord(7), nullptr);
  host.SetSettingsLoading(true);
  EXPECT_TRUE(form->Loading);
  host.SetSettingsLoading(false);
  EXPECT_FALSE(form->Loading);
  // Remotely the last state query tells which service runs.
  RemoteMode = true;
  // With RemoteMode on, only the im flag set here counts, so IM is seen running and SMTP, whose
  // flag stays false, is not.
  form->ServiceStates.im = true;
  EXPECT_TRUE(host.ServiceSeenRunning(kServiceIM));
  EXPECT_FALSE(host.ServiceSeenRunning(kServiceSMTP));
  RemoteMode = false;

  // Freeing the window unregisters it as host, so PageHost() falls back to the null host.
  form->Free();
  EXPECT_FALSE(HasPageHost());
  IPageHost& none = PageHost();
  EXPECT_EQ(none.HostForm(), nullptr);
  EXPECT_EQ(none.DataAccess(), nullptr);
  EXPECT_EQ(none.ConsolePreferences(), nullptr);
  EXPECT_EQ(none.StatisticsRecord(0), nullptr);
  EXPECT_EQ(none.ContentPanelNamed("BackupPanel"), nullptr);
  // This is the one query in the test that the null host answers with true.
  EXPECT_TRUE(none.CheckConfigFileChanged());
  struct ShownPage : ISettingsPage {
    int shows = 0;
    void FormShow() override { ++shows; }
  } page;
  // The null host stores no page: HasPage stays false, and the page it returns never reaches
  // `page`, so shows stays 0.
  none.HostServices().SetPage(TSettingsPageKind::Backup, &page);
  EXPECT_FALSE(none.HostServices().HasPage(TSettingsPageKind::Backup));
  none.HostServices().Page(TSettingsPageKind::Backup).FormShow();
  EXPECT_EQ(page.shows, 0);
}

TEST_F(ConsoleShell, TheChannelCipherIsKeyedFromTheChannelKeySetting) {
  auto cipherText = [](TCipher& cipher) {
    // The feedback is reset before each encryption so both ciphers start from the same state;
    // without it, earlier calls would change the cipher text even under equal keys.
    cipher.ResetFeedback();
    return cipher.EncryptString("a command record of some length").value_or("");
  };
  TCipher_Cast256 byDefault;
  byDefault.InitKey(kDefaultChannelKey, nullptr);
  TCipher_Cast256 byOwnKey;
  byOwnKey.InitKey("another key both ends share", nullptr);

  // A stored channel key makes the window key ChannelCipher from it instead of the default.
  ASSERT_TRUE(preferences.WriteString(kConfigFormConsoleKey, "ChannelKey", "another key both ends share"));
  CreateMainWindow();
  EXPECT_EQ(cipherText(ChannelCipher()), cipherText(byOwnKey));
  EndApplication();

  // With the value gone, the next window falls back to kDefaultChannelKey.
  ASSERT_TRUE(preferences.DeleteValue(kConfigFormConsoleKey, "ChannelKey"));
  // A fresh application, because EndApplication freed the previous one.
  app = std::make_unique<TApplication>();
  CreateMainWindow();
  EXPECT_EQ(cipherText(ChannelCipher()), cipherText(byDefault));
}

TEST_F(ConsoleShell, StatisticsAreFetchedOnTheFirstTickAndEveryFifthAfterIt) {
  std::vector<int> fetched, refreshed;
  FakeMonitor monitor;
  monitor.onShowServiceStatistics = [&] { fetched.push_back(tick); };
  monitor.onAutoRefresh = [&] { refreshed.push_back(tick); };
  TConfigForm* form = CreateMainWindow();
  form->Services.SetMonitor(&monitor);
  form->Show();
  tick = 0;

  // Fetches come on tick 1 and then every fifth tick: 1, 6, … 61 gives 13 fetches in 65 ticks.
  // Auto refresh comes every thirtieth tick counted from the first, so only on 31 and 61.
  Ticks(65);
  EXPECT_EQ(tick, 65);
  EXPECT_EQ(fetched, (std::vector<int>{1, 6, 11, 16, 21, 26, 31, 36, 41, 46, 51, 56, 61}));
  EXPECT_EQ(refreshed, (std::vector<int>{31, 61}));
}

TEST_F(ConsoleShell, AFailedStatisticsFetchIsRepeatedOnTheNextTick) {
  std::vector<int> fetched;
  FakeMonitor monitor;
  monitor.onShowServiceStatistics = [&] {
    fetched.push_back(tick);
    // The throw on tick 1 marks the fetch as failed, so tick 2 fetches again and the five-tick
    // count restarts there: the next fetch is 2 + 5 = 7.
    if (tick == 1) throw std::runtime_error("service gone");
  };
  ShellServices().SetMonitor(&monitor);
  ShowMainWindow();
  Ticks(8);
  EXPECT_EQ(fetched, (std::vector<int>{1, 2, 7}));
}

TEST_F(ConsoleShell, AStatisticsFetchOnDemandRestartsTheCount) {
  std::vector<int> fetched;
  FakeMonitor monitor;
  monitor.onShowServiceStatistics = [&] { fetched.push_back(tick); };
  ShellServices().SetMonitor(&monitor);
  TConfigForm* form = ShowMainWindow();
  // Tick 1 fetches. The on-demand fetch after tick 3 is recorded as 3 and restarts the count, so
  // the next timed fetch is 3 + 5 = 8, not 6.
  Ticks(3);
  form->RefreshServiceStatistics(true);  // a service was started
  Ticks(6);
  EXPECT_EQ(fetched, (std::vector<int>{1, 3, 8}));
}

TEST_F(ConsoleShell, TheVersionCheckRunsWhenTwoDaysHavePassedUnlessSwitchedOff) {
  struct Case {
    const char* name;
    // A negative value stands for "never checked" and is stored as the date 0.
    double daysSinceCheck;
    bool switchedOff;
    bool expectCheck;
  } cases[] = {
      {"checked yesterday", 1, false, false},
      {"checked two days ago", 2, false, true},
      {"never checked", -1, false, true},
      {"switched off", 5, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh application and window, so one case's stored check date does not
    // carry into the next.
    EndApplication();
    app = std::make_unique<TApplication>();
    // A list address the check refuses at once: no network in the tests.
    SetProductListURL("http://127.0.0.1:9/products.xml");
    // A fixed local noon makes `today` and every difference below whole days.
    app->ManualClock().SetNow(LocalNoon(2025, 6, 15));
    const double today = LocalDateOf(app->Clock().Now());
    TConfigForm* form = CreateMainWindow();
    // The stored date is a local day number: today - 2 counts as due, today - 1 does not, and 0 is
    // always far enough back.
    form->Prefs.Record.SetLastVersionCheck(c.daysSinceCheck < 0 ? 0.0 : today - c.daysSinceCheck);
    form->DoNotCheckInternet->SetChecked(c.switchedOff);
    form->Show();
    Ticks(3);
    // Three ticks are enough for a due check to have started; the box alone stops it in the
    // switched-off case.
    EXPECT_EQ(form->VersionChecksStarted, c.expectCheck ? 1 : 0);
    if (c.expectCheck) {
      // Starting a check stamps today's date, even though the list address is refused.
      EXPECT_EQ(form->Prefs.Record.LastVersionCheck(), today);
    }
  }
}

TEST_F(ConsoleShell, AfterAVersionCheckTheNextOneWaitsTwoDays) {
  SetProductListURL("http://127.0.0.1:9/products.xml");
  app->ManualClock().SetNow(LocalNoon(2025, 6, 15));
  TConfigForm* form = ShowMainWindow();
  // Pumps messages until the background task is idle, so the count is read only after a running
  // check has ended.
  auto waitForCheck = [&] {
    while (form->VersionTask && form->VersionTask->Busy()) app->ProcessMessages();
    return form->VersionChecksStarted;
  };
  Ticks(2);
  EXPECT_EQ(waitForCheck(), 1);
  // One day after the first check the next one is not yet due.
  app->ManualClock().SetNow(LocalNoon(2025, 6, 16));
  Ticks(2);
  EXPECT_EQ(waitForCheck(), 1);
  // Two days after the first check the second one starts.
  app->ManualClock().SetNow(LocalNoon(2025, 6, 17));
  Ticks(2);
  EXPECT_EQ(waitForCheck(), 2);
}

TEST_F(ConsoleShell, TheFirstTickClosesTheSplash) {
  auto* splash = app->Make<TSplashForm>("");
  splash->Show();
  ShowMainWindow();
  // Showing the window leaves the splash up; only the first tick hides it.
  EXPECT_TRUE(splash->Visible());
  Ticks(1);
  EXPECT_FALSE(splash->Visible());
}

TEST_F(ConsoleShell, ClosingWithUnsavedChangesAsksAndSavesOnlyWhenTheUserWants) {
  enum Outcome { Closes, Stays };
  enum Disk { Unchanged, ChangedMeanwhile, Unwritable };
  struct Case {
    const char* name;
    TModalResult answer;
    Disk disk;
    std::string followUp;  // the message that follows Yes; empty: none
    Outcome outcome;
    bool saved;
  } cases[] = {
      {"yes saves and closes", mrYes, Unchanged, "", Closes, true},
      {"a failed save keeps the window open", mrYes, Unwritable, MessageTexts::cCommandErr, Stays, false},
      {"a refused overwrite keeps the window open", mrYes, ChangedMeanwhile, MessageTexts::cConfigChange, Stays,
       false},
      {"no closes without saving", mrNo, Unchanged, "", Closes, false},
      {"cancel stays", mrCancel, Unchanged, "", Stays, false},
  };
  const std::string settingsFile = install.file("config/settings.cfg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndApplication();
    // Removing the config folder and resetting the settings state gives each case an empty disk
    // and no stamp remembered from the case before.
    std::filesystem::remove_all(install.file("config"));
    ResetServerSettingsState();
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    // A file where the config folder belongs makes every save fail.
    if (c.disk == Unwritable) std::ofstream(install.file("config")) << "not a folder";
    TConfigForm* form = ShowMainWindow();
    // Editing a field enables Apply, which the window treats as its mark of unsaved changes.
    form->Find<TEdit>("HostNameEdit")->SetText("mail.example.org");  // something was changed
    ASSERT_TRUE(form->ApplyButton->Enabled());
    // A file written after the window loaded looks changed by another writer, so a save asks
    // before overwriting it.
    if (c.disk == ChangedMeanwhile) {
      std::filesystem::create_directories(install.file("config"));
      std::ofstream(settingsFile) << "another writer";
    }
    // The stamp is taken just before closing; a different stamp afterwards means the close saved.
    const auto before = FileStampOf(settingsFile);
    prompts->ExpectMessage("Save changes in the configuration?", c.answer, "Question");
    // The overwrite question is refused with Cancel; the error message can only be acknowledged
    // with OK.
    if (!c.followUp.empty()) prompts->ExpectMessage(c.followUp, c.disk == ChangedMeanwhile ? mrCancel : mrOk);
    form->ExitItem->Click();
    prompts->Verify();
    EXPECT_EQ(app->Terminated(), c.outcome == Closes);
    // Only Yes with an untouched disk changes the file; the other cases leave the stamp as it was.
    EXPECT_EQ(!(FileStampOf(settingsFile) == before), c.saved);
  }
}

TEST_F(ConsoleShell, ClosingWithoutChangesAsksNothingButTheAccountsPageComesFirst) {
  FakeAccounts accounts;
  accounts.leave = false;  // the open account page was not left
  TConfigForm* form = ShowMainWindow();
  form->Services.SetAccounts(&accounts);
  // Apply on marks changes, but the account page is asked first; its refusal ends the close before
  // any save question, and since none is scripted, none is expected.
  form->ApplyButton->SetEnabled(true);
  form->CancelButtonClick(form);
  EXPECT_EQ(accounts.asked, 1);
  EXPECT_FALSE(app->Terminated());

  accounts.leave = true;
  // With Apply off no save question comes, so the account page alone decides, and its consent lets
  // the systray exit end the application.
  form->ApplyButton->SetEnabled(false);
  form->ExitSystray->Click();
  EXPECT_EQ(accounts.asked, 2);
  EXPECT_TRUE(app->Terminated());
  // `accounts` is a local that dies before the fixture frees the application, so the window's
  // pointer to it is cleared first.
  form->Services.SetAccounts(nullptr);
}

TEST_F(ConsoleShell, PreferencesAreSavedAtTheEndAndReadAtTheNextStart) {
  FilePreferenceStore file(install.file("prefs/preferences.ini"));
  // A file-backed store replaces the memory store, so the values outlive the first application on
  // disk.
  SetConsolePreferenceStore(&file);

  TConfigForm* form = CreateMainWindow();
  // First start: nothing stored yet.
  EXPECT_EQ(form->WindowState(), wsMaximized);
  EXPECT_TRUE(form->ShowSplashScreen->Checked());
  EXPECT_EQ(form->Prefs.Record.QuickPort(), "32000");
  // Each Click toggles a box from its first-start state: the splash goes off, and the other two go
  // on.
  form->ShowSplashScreen->Click();
  form->AutoRefresh->Click();
  form->DoNotCheckInternet->Click();
  form->SetWindowState(wsNormal);
  // SetBounds takes left, top, width and height, so BoundsRect later reads right 30+800=830 and
  // bottom 40+600=640.
  form->SetBounds(30, 40, 800, 600);
  form->LeftPanel->SetWidth(260);
  // Only column 0 is resized by the user; column 1 keeps its default width of 90.
  form->ServicesList->ColumnWidthFromUser(0, 175);
  EndApplication();

  struct stat st{};
  ASSERT_EQ(::stat(file.FileName().c_str(), &st), 0);
  // The preferences file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  app = std::make_unique<TApplication>();
  // The splash choice is read from the store before any window exists; the unchecked box sets
  // SplashSuppressed.
  ShowSplashIfWanted(*app, nullptr, "", &file);
  EXPECT_TRUE(SplashSuppressed);
  form = CreateMainWindow();
  EXPECT_FALSE(form->ShowSplashScreen->Checked());
  EXPECT_TRUE(form->AutoRefresh->Checked());
  EXPECT_TRUE(form->DoNotCheckInternet->Checked());
  EXPECT_EQ(form->WindowState(), wsNormal);
  EXPECT_EQ(form->BoundsRect(), (TRect{30, 40, 830, 640}));
  EXPECT_EQ(form->LeftPanel->Width(), 260);
  EXPECT_EQ(form->ServicesList->Column(0).Width, 175);
  EXPECT_EQ(form->ServicesList->Column(1).Width, 90);
  EndApplication();  // before the store goes
}

TEST_F(ConsoleShell, TheTreeStateAndSelectedNodeAreKeptWithThePreferences) {
  std::filesystem::create_directories(install.path() / "xml");
  // A minimal menu: two groups, each holding one panel node.
  std::ofstream(install.path() / "xml" / "menu.xml")
      << "<?xml version=\"1.0\"?>\n<MENU>\n"
         "<NODE ID=\"Accounts\" TITLE=\"Accounts\">\n<NODE ID=\"AccountsPanel\" TITLE=\"Domains\" TYPE=\"PANEL\"/>\n</NODE>\n"
         "<NODE ID=\"Services\" TITLE=\"Services\">\n<NODE ID=\"ServicesPanel\" TITLE=\"Services\" TYPE=\"PANEL\"/>\n</NODE>\n"
         "</MENU>\n";
  TConfigForm* form = ShowMainWindow();
  form->FindNodeById("Accounts")->SetExpanded(true);
  form->FindNodeById("Services")->SetExpanded(false);
  form->SetCurrentNode(form->FindNodeById("Services"));
  EndApplication();

  app = std::make_unique<TApplication>();
  form = ShowMainWindow();
  // MenuState lists every node id in tree order with 1 for expanded and 0 for collapsed; the panel
  // leaves are never expanded.
  EXPECT_EQ(form->Prefs.MenuState, "Accounts=1;AccountsPanel=0;Services=0;ServicesPanel=0;");
  EXPECT_EQ(form->Prefs.Record.SelectedNode(), "Services");
  EXPECT_TRUE(form->FindNodeById("Accounts")->Expanded());
  EXPECT_FALSE(form->FindNodeById("Services")->Expanded());
  EXPECT_EQ(form->NodeMenu->Selected(), form->FindNodeById("Services"));
}

TEST_F(ConsoleShell, ExceptionsThatReachTheLoopAreLogged) {
  ShowMainWindow();
  LogCapture log;  // after the settings load, which sets the log up anew
  app->HandleException("a handler failed");
  EXPECT_TRUE(log.Contains("a handler failed"));

  // A failing tick is logged too, and the timer runs on.
  int ticks = 0;
  parts.onRefreshServiceStates = [&] {
    // Only the first refresh throws; counting three calls shows that ticks 2 and 3 still ran.
    if (++ticks == 1) throw std::runtime_error("states unavailable");
  };
  Ticks(3);
  EXPECT_TRUE(log.Contains("states unavailable"));
  EXPECT_EQ(ticks, 3);
}

TEST_F(ConsoleShell, AWindowWhoseCreationFailedStoresNothingAtTheEnd) {
  LogCapture log;
  // The language list is read during creation, so this failure leaves Created() false.
  parts.onLoadLanguageList = [] { throw std::runtime_error("language list unreadable"); };
  TConfigForm* form = CreateMainWindow();
  EXPECT_FALSE(form->Created());
  EXPECT_TRUE(log.Contains("language list unreadable"));
  EndApplication();
  // A window whose creation failed writes no "Settings" value when it is freed.
  EXPECT_FALSE(preferences.ReadValue(kConfigFormConsoleKey, "Settings").has_value());
}

// Stand-ins for forms that are built elsewhere: each notes the order and
// whether the main window had finished its creation.
struct Made {
  std::string name;
  // Whether the main window existed and had finished its creation when this form was made.
  bool mainCreated;
};
std::vector<Made>* g_made = nullptr;

class TStandInForm : public TForm {
 public:
  explicit TStandInForm(TComponent* owner) : TForm(owner) {}
  void Note(const std::string& name) {
    SetName(name);
    // ConfigForm() is checked first because it is null until the main window has been made.
    g_made->push_back({name, ConfigForm() && ConfigForm()->Created()});
  }
};

class StandInFrame : public IAccountsFrame {
 public:
  explicit StandInFrame(TConfigForm& main) {
    // The panel is parented to the main window's AccountsPanel; the test checks that parent later.
    panel = Application().Make<TPanel>("Accounts", main.AccountsPanel);
    g_made->push_back({"TFrameAccounts", main.Created()});
  }
  TPanel* panel;
};

TEST_F(ConsoleShell, FormsAreMadeInTheTableOrderWithTheMainWindowFirstAndTheAccountsFrameLast) {
  std::vector<Made> made;
  g_made = &made;
  TConsoleFormTable table;
  // Each factory keeps its row's name, so the form it makes records itself under that name.
  auto standIn = [](const std::string& name) {
    return [name](TApplication& a) {
      auto* f = a.CreateForm<TStandInForm>();
      f->Note(name);
      return f;
    };
  };
  auto row = [&](std::string_view name, int rank) {
    return TPageRow{.FormName = name, .CreationRank = rank, .Factory = standIn(std::string(name))};
  };
  // Registered out of order on purpose; the ranks decide.
  TPageRow archive = row("TMailArchiveForm", 98);
  archive.Page = TSettingsPageKind::MailArchive;
  archive.Panel = "AutoArchivePanel";
  ASSERT_TRUE(table.Register(archive));
  ASSERT_TRUE(table.Register(row("TStatisticsForm", 12)));
  ASSERT_TRUE(table.Register(ConfigFormRow()));
  ASSERT_TRUE(table.Register(row("TConnectForm", 1)));
  // A page kind taken by two forms, or a row without a factory, is refused.
  TPageRow secondArchive = row("TArchiveAgainForm", 3);
  secondArchive.Page = TSettingsPageKind::MailArchive;
  // Refused because the archive row already holds the MailArchive page kind.
  EXPECT_FALSE(table.Register(secondArchive));
  // Refused because the row has no Factory.
  EXPECT_FALSE(table.Register(TPageRow{.FormName = "TNoFactoryForm", .CreationRank = 4}));
  // Refused rows are listed by name in the order they were offered.
  EXPECT_EQ(table.Refused(), (std::vector<std::string>{"TArchiveAgainForm", "TNoFactoryForm"}));
  std::unique_ptr<StandInFrame> frame;
  table.SetAccountsFrameFactory([&](TApplication&, IPageHost& host) {
    // The factory receives the host as IPageHost; this test relies on it being the main window,
    // and a reference dynamic_cast throws if it is not.
    frame = std::make_unique<StandInFrame>(dynamic_cast<TConfigForm&>(host));
    return frame.get();
  });

  std::vector<TForm*> forms = table.CreateForms(*app);
  // Four forms: the main window and the three accepted rows. The accounts frame is not among them.
  ASSERT_EQ(forms.size(), 4u);
  auto* main = dynamic_cast<TConfigForm*>(forms[0]);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(app->MainForm(), main);
  ASSERT_EQ(made.size(), 4u);
  const char* order[] = {"TConnectForm", "TStatisticsForm", "TMailArchiveForm", "TFrameAccounts"};
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].name, order[i]);
    EXPECT_TRUE(made[i].mainCreated) << made[i].name;
  }
  EXPECT_EQ(frame->panel->Parent(), main->AccountsPanel);
  // The window reaches the pages of the rows that made it.
  ASSERT_NE(main->PageRows.PageRow(TSettingsPageKind::MailArchive), nullptr);
  EXPECT_EQ(main->PageRows.PageRow(TSettingsPageKind::MailArchive)->FormName, "TMailArchiveForm");
  EXPECT_TRUE(main->Services.HasAccounts());
  // `frame` dies with this test body, before the fixture frees the application, so the window's
  // pointer to it is cleared first.
  main->Services.SetAccounts(nullptr);
  // The vector it pointed at goes out of scope here.
  g_made = nullptr;
}

TEST_F(ConsoleShell, TheMainBlockShowsTheSplashRunsTheWindowAndSavesThePreferencesAtTheEnd) {
  std::filesystem::create_directories(install.path() / "xml");
  // CORVANE_SOURCE_DIR comes from the build; the copied info.xml is what the block reads for
  // ProductInfo().
  std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/xml/info.xml", install.path() / "xml/info.xml");
  TApplication mainApp;  // the main block brings its own application
  testsupport::ScriptedPrompts mainPrompts(mainApp);
  TMainBlockOptions options;
  options.Preferences = &preferences;
  bool splashSeen = false;
  // InsteadOfLoop runs in place of the message loop; its return value becomes RunMainBlock's
  // result, 7 here.
  options.InsteadOfLoop = [&](TForm& main) {
    EXPECT_EQ(mainApp.Title(), "Corvane DezaZizuvi Administration");
    EXPECT_EQ(main.ClassName(), std::string("TConfigForm"));
    EXPECT_TRUE(main.Visible());
    EXPECT_TRUE(static_cast<TConfigForm&>(main).Timer->Enabled());
    EXPECT_NE(ProductInfo(), nullptr);  // the shipped info.xml was read
    splashSeen = SplashForm() && SplashForm()->Visible();
    // One second is the first tick, which hides the splash.
    mainApp.ManualClock().Advance(1s);
    EXPECT_FALSE(SplashForm()->Visible());
    return 7;
  };
  EXPECT_EQ(RunMainBlock(mainApp, options), 7);
  EXPECT_TRUE(splashSeen);
  // No components are left: the block freed every form before returning.
  EXPECT_EQ(mainApp.ComponentCount(), 0);
  // Both values are written at the end of the block: the window's settings and the splash choice.
  EXPECT_TRUE(preferences.ReadValue(kConfigFormConsoleKey, "Settings").has_value());
  EXPECT_TRUE(preferences.ReadValue(kConfigFormConsoleKey, "Splash").has_value());
  // The account defaults dialog can resolve its labels from the start.
  EXPECT_EQ(GetRegisteredString("AD_GV_Bool"), MessageTexts::AD_GV_Bool);
  EXPECT_EQ(GetRegisteredString("AD_GV_Bool"), "No\r\nYes");
}

// Two copies of the program counted by the guard: the second raises the first.
class SecondCopyGuard : public IInstanceGuard {
 public:
  // Answering 2 reports a second running copy, which makes the block raise the first copy and
  // return without making a window.
  int Register(const std::string& key) override {
    registeredKey = key;
    return 2;
  }
  bool RaiseOther(const std::string& key) override {
    raisedKey = key;
    return true;
  }
  std::string registeredKey, raisedKey;
};

TEST_F(ConsoleShell, ASecondStartBringsTheRunningConsoleToTheFrontAndEndsWithoutTouchingAnything) {
  TApplication mainApp;
  testsupport::ScriptedPrompts mainPrompts(mainApp);
  SecondCopyGuard guard;
  mainApp.SetInstanceGuard(&guard);
  TMainBlockOptions options;
  options.Preferences = &preferences;
  options.FirstParameter = "forceconnect";  // no splash
  bool ran = false;
  options.InsteadOfLoop = [&](TForm&) {
    ran = true;
    return 7;
  };
  // A second copy returns 0 and never reaches the loop.
  EXPECT_EQ(RunMainBlock(mainApp, options), 0);
  EXPECT_FALSE(ran);
  // The guard is keyed by the application title, and the same key is used to raise the other copy.
  EXPECT_EQ(guard.registeredKey, "Corvane DezaZizuvi Administration");
  EXPECT_EQ(guard.raisedKey, guard.registeredKey);
  EXPECT_EQ(mainApp.ComponentCount(), 0);
  // The running copy owns the preferences: the second one wrote nothing.
  EXPECT_FALSE(preferences.ReadValue(kConfigFormConsoleKey, "Settings").has_value());
  mainApp.SetInstanceGuard(nullptr);
}

}  // namespace
