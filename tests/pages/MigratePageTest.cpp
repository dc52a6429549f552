// The migration page in the main window: its settings to the controls and
// back through Apply, Start and Stop with the reset question, the Manual
// tab's actions on their worker, "Finish Migration", and the statistics
// asked from the POP3 service every five seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PagesFixture.h"
#include "console/ConsoleStartup.h"
#include "download/Migration.h"
#include "foundation/PipeUnit.h"
#include "pages/tools/MigrateForm.h"
#include "platform/FakeServiceManager.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "support/MainWindow.h"
#include "support/PipeListener.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// The server file editor: remembers what it was asked to open.
class RecordingEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string&) override {
    opened.push_back(path);
    return false;
  }
  std::vector<std::string> opened;
};

// Each test gets a fresh settings record, the fake service manager, an in-memory preference store
// and the full program forms, with the migration page taken from them; only tests that call
// RunPOP3 have anything listening on the POP3 service's socket.
class MigratePageTest : public PagesFixture {
 protected:
  MigratePageTest() {
    // Starts from an empty settings file and the built-in record, so what LoadServerSettings reads
    // back later can only come from an Apply made in the test.
    console.Write("config/settings.cfg", "");
    ServerSettings() = TServerSettings::BuiltIn();
    // The fake manager goes in as the first argument, with nothing as the second; the teardown
    // puts back nothing for both.
    SetServiceManagers(units, nullptr);
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    // After the forms: the console's start-up points the sockets at the
    // installation's own run folder.
    SetServiceRunFolder(run.path().string());
    // The page must be looked up after MakeProgramForms, and the editor set on the host's
    // services, so that Finish Migration's request to open a file reaches RecordingEditor rather
    // than a real editor.
    page = MigrateForm();
    PageHost().HostServices().SetEditor(&editor);
    main->Show();
  }
  // The POP3 listener and the prompt double go before the application. Then every global the
  // constructor set (shell services, preference store, service managers, run folder) goes back to
  // its empty value, so the next test does not inherit this one's.
  ~MigratePageTest() override {
    pop3.reset();
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    SetServiceManagers(nullptr, nullptr);
    SetServiceRunFolder("");
  }

  // Clearing Loaded first makes ShowPanel fill the controls again from the current record, even
  // when the panel was shown before. A failed ASSERT here only returns from this helper; the test
  // goes on.
  void Enter() {
    page->ResetLoaded();
    PageHost().ShowPanel("MigrationPanel", nullptr, false);
    ASSERT_TRUE(page->Loaded);
  }
  // Runs the window's messages until the page's workers are done.
  void Settle() {
    // Polls for up to 20 seconds while either the manual-action worker or the statistics worker
    // runs, pumping messages so that results posted back to the window thread are delivered.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((page->Busy() || page->StatisticsBusy()) && std::chrono::steady_clock::now() < until) {
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more pass delivers whatever the last worker posted just before it finished. Only Busy is
    // asserted, so a statistics request still running after the limit does not fail the test.
    app->ProcessMessages();
    ASSERT_FALSE(page->Busy());
  }
  // The POP3 service's socket: records the requests, answers `reply` after
  // `delay`.
  void RunPOP3(std::string reply = "", std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    // Listens where the page will connect for the POP3 service. Without a reply the listener
    // records each request and answers nothing, which is how the page sees a silent service.
    pop3 = std::make_unique<testsupport::PipeListener>(ServicePipePath(GetServiceName(kServicePOP3, false)));
    ASSERT_TRUE(pop3->ok()) << ServicePipePath(GetServiceName(kServicePOP3, false));
    // Each connection reads at most 64 bytes once. The request is recorded even when the read is
    // empty, and the reply is written only when one was given.
    pop3->Serve([this, reply, delay](int fd) {
      const std::string request = testsupport::ReadOnce(fd, 64);
      // The delay applies only after a real request, so a connection that closed without sending
      // anything is recorded at once.
      if (!request.empty()) std::this_thread::sleep_for(delay);
      {
        // The listener's thread appends here while the test thread reads in MigrationRequests,
        // hence the lock on both sides.
        std::lock_guard<std::mutex> lock(requestsLock);
        requests.push_back(request);
      }
      if (!reply.empty()) testsupport::WriteAll(fd, reply);
    });
  }
  // The migration requests that came (1536 with its first argument; 4100 as -1).
  std::vector<int> MigrationRequests() {
    // A request that is exactly the four bytes of LE32(4100) counts as -1. A 20-byte request with
    // LE32(1536) in bytes 4 to 7 yields byte 8 as an unsigned number, so a first argument of 2
    // shows up as 2. Anything else is ignored. Only the low byte of the argument is read.
    std::lock_guard<std::mutex> lock(requestsLock);
    std::vector<int> out;
    for (const std::string& r : requests) {
      if (r == testsupport::LE32(4100)) out.push_back(-1);
      if (r.size() == 20 && r.substr(4, 4) == testsupport::LE32(1536))
        out.push_back(static_cast<int>(static_cast<unsigned char>(r[8])));
    }
    return out;
  }
  // The condition is tried before any wait, then every 2 ms with messages pumped in between. The
  // helper returns false after 5 seconds instead of failing, so each caller decides between EXPECT
  // and ASSERT.
  bool Eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // migrate.dat and migrate.err are looked for in the console's config folder, where the page
  // creates and removes them.
  bool ConfigExists(const std::string& name) const { return console.Exists("config/" + name); }

  testsupport::TempDir run;
  std::shared_ptr<FakeServiceManager> units = std::make_shared<FakeServiceManager>();
  MemoryPreferenceStore preferences;
  RecordingEditor editor;
  ui::TForm* main = nullptr;
  TMigrateForm* page = nullptr;
  // Held by pointer so that the teardown, and the statistics test mid-way, can close the socket by
  // resetting it.
  std::unique_ptr<testsupport::PipeListener> pop3;
  std::mutex requestsLock;
  std::vector<std::string> requests;
};

TEST_F(MigratePageTest, ThePageSitsInTheMigrationPanel) {
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Migrate), page);
  EXPECT_EQ(page->MigratePanel->Parent(), PageHost().ContentPanelNamed("MigrationPanel"));
  // Counters show 0 and the dates nothing before the first answer.
  EXPECT_EQ(page->MailboxesValue->Caption(), "0");
  EXPECT_EQ(page->ErrorsValue->Caption(), "0");
  EXPECT_EQ(page->StartValue->Caption(), "");
  // The password field masks what is typed.
  EXPECT_EQ(page->PasswordEdit->PasswordChar(), U'*');
}

TEST_F(MigratePageTest, SettingsGoToTheControlsAndBackThroughApply) {
  struct Case {
    const char* field;
    std::function<void(TServerSettings&)> store;
    std::function<bool(TMigrateForm&)> shown;
    std::function<void(TMigrateForm&)> edit;
    std::function<bool(const TServerSettings&)> kept;
  };
  const Case cases[] = {
      {"source host", [](TServerSettings& s) { s.SetMigrationServer("old.example.com:110"); },
       [](TMigrateForm& p) { return p.SourceHostEdit->Text() == "old.example.com:110"; },
       [](TMigrateForm& p) { p.SourceHostEdit->SetText(" [10.0.0.1]:995 "); },
       [](const TServerSettings& s) { return s.MigrationServer() == "[10.0.0.1]:995"; }},
      {"account", [](TServerSettings& s) { s.SetMigrationAccount("admin"); },
       [](TMigrateForm& p) { return p.MigrationAccountEdit->Text() == "admin"; },
       [](TMigrateForm& p) { p.MigrationAccountEdit->SetText("root"); },
       [](const TServerSettings& s) { return s.MigrationAccount() == "root"; }},
      {"log file", [](TServerSettings& s) { s.SetMigrationLogFile("c:\\logs\\migrate.log"); },
       [](TMigrateForm& p) { return p.LogFileEdit->Text() == "c:\\logs\\migrate.log"; },
       [](TMigrateForm& p) { p.LogFileEdit->SetText(std::string(300, 'l')); },
       [](const TServerSettings& s) { return s.MigrationLogFile() == std::string(255, 'l'); }},
      {"stored 0 shows Both", [](TServerSettings& s) { s.SetMigrationProtocol(0); },
       [](TMigrateForm& p) { return p.ServiceCombo->Text() == "Both"; },
       [](TMigrateForm& p) { p.ServiceCombo->SetItemIndex(0); },
       [](const TServerSettings& s) { return s.MigrationProtocol() == 1; }},
      {"stored 2 shows IMAP", [](TServerSettings& s) { s.SetMigrationProtocol(2); },
       [](TMigrateForm& p) { return p.ServiceCombo->Text() == "IMAP"; },
       [](TMigrateForm& p) { p.ServiceCombo->SetItemIndex(2); },
       [](const TServerSettings& s) { return s.MigrationProtocol() == 0; }},
      {"stored 1 shows POP3", [](TServerSettings& s) { s.SetMigrationProtocol(1); },
       [](TMigrateForm& p) { return p.ServiceCombo->Text() == "POP3"; },
       [](TMigrateForm& p) { p.ServiceCombo->SetItemIndex(1); },
       [](const TServerSettings& s) { return s.MigrationProtocol() == 2; }},
      {"extended mode", [](TServerSettings& s) { s.SetMigrationRecipientMode(1); },
       [](TMigrateForm& p) { return p.ExtendedRadio->Checked() && p.NoReceivedBox->Enabled(); },
       [](TMigrateForm& p) { p.UsernameRadio->SetChecked(true); },
       [](const TServerSettings& s) { return s.MigrationRecipientMode() == 2; }},
      {"username mode", [](TServerSettings& s) { s.SetMigrationRecipientMode(2); },
       [](TMigrateForm& p) {
         return p.UsernameRadio->Checked() && !p.NoXEnvelopeToBox->Enabled() && !p.NoReceivedBox->Enabled();
       },
       [](TMigrateForm& p) { p.StandardRadio->SetChecked(true); },
       [](const TServerSettings& s) { return s.MigrationRecipientMode() == 0; }},
      {"no X-Envelope-To", [](TServerSettings& s) { s.SetMigrationNoXEnvelopeTo(true); },
       [](TMigrateForm& p) { return p.NoXEnvelopeToBox->Checked(); },
       [](TMigrateForm& p) { p.NoXEnvelopeToBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.MigrationNoXEnvelopeTo(); }},
      {"no Received", [](TServerSettings& s) { s.SetMigrationNoReceived(false); },
       [](TMigrateForm& p) { return !p.NoReceivedBox->Checked(); },
       [](TMigrateForm& p) { p.NoReceivedBox->SetChecked(true); },
       [](const TServerSettings& s) { return s.MigrationNoReceived(); }},
      {"multi domain", [](TServerSettings& s) { s.SetMigrationMultiDomain(true); },
       [](TMigrateForm& p) { return p.MultiDomainBox->Checked(); },
       [](TMigrateForm& p) { p.MultiDomainBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.MigrationMultiDomain(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Resetting the record first keeps one case's applied value from showing up as the next case's
    // starting state.
    ServerSettings() = TServerSettings::BuiltIn();
    c.store(ServerSettings());
    Enter();
    EXPECT_TRUE(c.shown(*page));
    EXPECT_FALSE(page->Pending);
    // Filling the controls from the record must not count as an edit, or every visit would enable
    // Apply.
    EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled()) << "filling is no change";
    c.edit(*page);
    EXPECT_TRUE(page->Pending);
    EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
    PageHost().ApplySettings(false, false);
    EXPECT_FALSE(page->Pending);
    EXPECT_TRUE(c.kept(ServerSettings()));
    // And it is what the settings file now holds.
    ServerSettings() = TServerSettings::BuiltIn();
    ASSERT_TRUE(LoadServerSettings(false, true));
    EXPECT_TRUE(c.kept(ServerSettings()));
    // No field applied here turns migration on; only Start does that.
    EXPECT_FALSE(ServerSettings().MigrationActive());
  }
}

TEST_F(MigratePageTest, StartAndStopSwitchMigrationAtOnceAndAskAboutEarlierData) {
  RunPOP3();
  Enter();
  EXPECT_TRUE(page->StartButton->Enabled());
  EXPECT_FALSE(page->StopButton->Enabled());

  // Start without a job file: a stale error file goes, a start time is set,
  // and the POP3 service is told.
  console.Write("config/migrate.err", "stale");
  // A start time below anything real, so the greater-than check proves Start stamped a new one.
  ServerSettings().SetMigrationStart(1.0);
  page->StartButton->Click();
  EXPECT_TRUE(ServerSettings().MigrationActive());
  EXPECT_GT(ServerSettings().MigrationStart(), 1.0);
  EXPECT_FALSE(ConfigExists("migrate.err"));
  EXPECT_FALSE(page->StartButton->Enabled());
  EXPECT_TRUE(page->StopButton->Enabled());
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  // Start takes effect without Apply. The POP3 service receives one migration request whose first
  // argument is 1.
  EXPECT_TRUE(Eventually([&] { return MigrationRequests() == std::vector<int>{1}; }));

  // Stop keeps the date and the files.
  ServerSettings().SetMigrationStart(2.0);
  // Only the job file's presence matters here: with migrate.dat on disk, Finish becomes available
  // and the next Start asks the reset question.
  console.Write("config/migrate.dat", std::string(256, '\0'));
  console.Write("config/migrate.err", "errors");
  page->StopButton->Click();
  EXPECT_FALSE(ServerSettings().MigrationActive());
  EXPECT_EQ(ServerSettings().MigrationStart(), 2.0);
  EXPECT_TRUE(page->FinishButton->Enabled()) << "a job file and migration off";

  // Start with a job file: Cancel stores nothing and leaves the page pending.
  prompts->ExpectMessage(MessageTexts::cMigrationNew, ui::mrCancel, "Question");
  page->StartButton->Click();
  EXPECT_FALSE(ServerSettings().MigrationActive());
  EXPECT_EQ(ServerSettings().MigrationStart(), 2.0);
  EXPECT_TRUE(page->Pending);
  EXPECT_TRUE(ConfigExists("migrate.dat"));

  // No keeps the old jobs and errors; a new start time.
  prompts->ExpectMessage(MessageTexts::cMigrationNew, ui::mrNo, "Question");
  PageHost().ApplySettings(true, false);
  EXPECT_TRUE(ServerSettings().MigrationActive());
  EXPECT_GT(ServerSettings().MigrationStart(), 2.0);
  EXPECT_TRUE(ConfigExists("migrate.dat"));
  EXPECT_TRUE(ConfigExists("migrate.err"));
  EXPECT_FALSE(page->FinishButton->Enabled()) << "migration is active";

  // Stop, then Start with Yes: both files go.
  page->StopButton->Click();
  prompts->ExpectMessage(MessageTexts::cMigrationNew, ui::mrYes, "Question");
  page->StartButton->Click();
  EXPECT_TRUE(ServerSettings().MigrationActive());
  EXPECT_FALSE(ConfigExists("migrate.dat"));
  EXPECT_FALSE(ConfigExists("migrate.err"));
  prompts->Verify();
}

TEST_F(MigratePageTest, TheManualTabFollowsMigrationModeAndItsInputs) {
  Enter();
  for (ui::TControl* c : std::initializer_list<ui::TControl*>{
           page->SingleUserRadio, page->BulkUserRadio, page->UsernameEdit, page->PasswordEdit, page->DomainEdit,
           page->BulkFileEdit, page->BulkFileButton, page->MigrateAccountsButton, page->MigrateMessagesButton})
    EXPECT_FALSE(c->Enabled()) << c->Name() << " while migration is off";

  // The Manual tab opens only while migration is on. In single-user mode Migrate Accounts needs a
  // user name, and Migrate Messages needs a domain as well.
  page->StartButton->Click();
  EXPECT_TRUE(page->SingleUserRadio->Enabled());
  EXPECT_TRUE(page->UsernameEdit->Enabled());
  EXPECT_FALSE(page->BulkFileEdit->Enabled());
  EXPECT_FALSE(page->MigrateAccountsButton->Enabled());
  page->UsernameEdit->SetText("ann");
  EXPECT_TRUE(page->MigrateAccountsButton->Enabled());
  EXPECT_FALSE(page->MigrateMessagesButton->Enabled()) << "no domain yet";
  page->DomainEdit->SetText("example.com");
  EXPECT_TRUE(page->MigrateMessagesButton->Enabled());

  page->BulkUserRadio->SetChecked(true);
  EXPECT_FALSE(page->UsernameEdit->Enabled());
  EXPECT_TRUE(page->BulkFileEdit->Enabled());
  EXPECT_TRUE(page->BulkFileButton->Enabled());
  EXPECT_FALSE(page->MigrateAccountsButton->Enabled());
  const std::string list = console.Write("lists/users.txt", "ann:pw\r\n");
  prompts->ExpectOpenFile(list);
  page->BulkFileButton->Click();
  EXPECT_EQ(page->BulkFileEdit->Text(), list);
  EXPECT_TRUE(page->MigrateAccountsButton->Enabled());
  EXPECT_TRUE(page->MigrateMessagesButton->Enabled()) << "a bulk list needs no domain";
  // A file that is not there is not taken.
  prompts->ExpectOpenFile(console.Native("lists/missing.txt"));
  page->BulkFileButton->Click();
  EXPECT_EQ(page->BulkFileEdit->Text(), list);
  prompts->Verify();
}

TEST_F(MigratePageTest, ManualActionsRunTheRoutinesOffTheWindowThread) {
  RunPOP3();
  Enter();
  page->StartButton->Click();
  // Changing the record after Start affects only what the manual workers read. source is kept to
  // prove that the failed account migration leaves the server field alone.
  ServerSettings().SetMigrationProtocol(1);
  const std::string source = ServerSettings().MigrationServer();

  // Migrate Messages, single user: one job for the user at the domain.
  page->UsernameEdit->SetText("ann");
  page->PasswordEdit->SetText("secret-ann");
  page->DomainEdit->SetText("example.com");
  prompts->ExpectMessage(MessageTexts::cMigrationSent, ui::mrOk, "Information");
  page->MigrateMessagesButton->Click();
  // The button goes off as soon as the worker starts and comes back when Settle has let it finish.
  EXPECT_FALSE(page->MigrateMessagesButton->Enabled()) << "one manual action at a time";
  Settle();
  auto jobs = ParseMigrationJobs(console.Read("config/migrate.dat"));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobTarget(), "ann@example.com");
  EXPECT_EQ(jobs[0].JobPassword(), "secret-ann");
  // One request with first argument 2 follows the queued job; counting rather than comparing
  // allows for the request that Start sent.
  EXPECT_TRUE(Eventually([&] {
    auto r = MigrationRequests();
    return std::count(r.begin(), r.end(), 2) == 1;
  }));

  // Migrate Messages, bulk: one job per line.
  page->BulkUserRadio->SetChecked(true);
  // A bulk line is user:password:domain, or a full address as the third field, which is taken as
  // it stands. The jobs append to the single-user one, making three.
  page->BulkFileEdit->SetText(console.Write("lists/jobs.txt", "bob:pw:other.org\r\ncid:pw:cid@third.net\r\n"));
  prompts->ExpectMessage(MessageTexts::cMigrationSent, ui::mrOk, "Information");
  page->MigrateMessagesButton->Click();
  Settle();
  jobs = ParseMigrationJobs(console.Read("config/migrate.dat"));
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].JobTarget(), "bob@other.org");
  EXPECT_EQ(jobs[2].JobTarget(), "cid@third.net");

  // Migrate Accounts: the login checks fail here (nobody answers), which
  // the page reports as the one error message; the settings stay as they were.
  page->BulkFileEdit->SetText(console.Write("lists/logins.txt", "bob:pw\r\ncid:pw\r\n"));
  prompts->ExpectMessage(MessageTexts::cMigrationError, ui::mrOk, "Error");
  page->MigrateAccountsButton->Click();
  Settle();
  // After the failure the progress text is cleared and the button is back, so the user can retry.
  EXPECT_EQ(page->ProgressLabel->Caption(), "");
  EXPECT_TRUE(page->MigrateAccountsButton->Enabled());
  EXPECT_EQ(ServerSettings().MigrationServer(), source);

  // A bulk file that went away is reported at once, by both buttons.
  page->BulkFileEdit->SetText(console.Native("lists/gone.txt"));
  prompts->ExpectMessage(MessageTexts::cMigrationError, ui::mrOk, "Error");
  page->MigrateAccountsButton->Click();
  EXPECT_FALSE(page->Busy());
  prompts->ExpectMessage(MessageTexts::cMigrationError, ui::mrOk, "Error");
  page->MigrateMessagesButton->Click();
  EXPECT_FALSE(page->Busy());
  EXPECT_EQ(ParseMigrationJobs(console.Read("config/migrate.dat")).size(), 3u);
  prompts->Verify();
  // No message shown during the test may contain the typed password.
  for (const auto& m : prompts->Messages()) EXPECT_EQ(m.Text.find("secret"), std::string::npos);
}

TEST_F(MigratePageTest, FinishMigrationActsOnTheThreeAnswers) {
  Enter();
  // No job file: finished, the button goes off.
  prompts->ExpectMessage(MessageTexts::cMigrationFinished, ui::mrOk, "Information");
  // With no job file the page keeps Finish off, so the test enables it by hand to reach the
  // "finished" branch.
  page->FinishButton->SetEnabled(true);
  page->FinishButton->Click();
  Settle();
  EXPECT_FALSE(page->FinishButton->Enabled());
  EXPECT_TRUE(editor.opened.empty());

  // Writes a one-job migrate.dat in the stored form that ScrambledBytes produces, with the status
  // under test.
  auto jobsWith = [&](std::uint8_t status) {
    MigrationJob job;
    job.SetJobUser("ann");
    job.SetJobStatus(status);
    const auto stored = job.ScrambledBytes();
    console.Write("config/migrate.dat", std::string(reinterpret_cast<const char*>(stored.data()), stored.size()));
  };
  // A queued job means migration is still running: a warning, and nothing is opened.
  jobsWith(kJobQueued);
  prompts->ExpectMessage(MessageTexts::cMigrationIsNotReady, ui::mrOk, "Warning");
  page->FinishButton->SetEnabled(true);
  page->FinishButton->Click();
  Settle();

  // An unprocessed job gets the "sent" information message.
  jobsWith(kJobNotProcessed);
  prompts->ExpectMessage(MessageTexts::cMigrationSent, ui::mrOk, "Information");
  page->FinishButton->SetEnabled(true);
  page->FinishButton->Click();
  Settle();

  // Every job done with errors on file: the error file opens in the editor.
  jobsWith(kJobFinished);
  console.Write("config/migrate.err", "Error, 'x@y' cannot be created, alias or mailbox violation\r\n");
  prompts->ExpectMessage(MessageTexts::cMigrationFinished, ui::mrOk, "Information");
  page->FinishButton->SetEnabled(true);
  page->FinishButton->Click();
  Settle();
  EXPECT_EQ(editor.opened, (std::vector<std::string>{"migrate.err"}));
  prompts->Verify();
}

TEST_F(MigratePageTest, StatisticsComeEveryFiveSecondsWhileMigrationIsActive) {
  TMigrationStatus status;
  status.SetMailboxesMigrated(12);
  status.SetAliasesCreated(11);
  status.SetMessagesMigrated(345);
  status.SetMigrationErrors(1);
  status.SetMigrationStart(46000.5);  // 2025/12/09 12:00
  // A slow service: the window must not wait for it.
  RunPOP3(std::string(reinterpret_cast<const char*>(status.data()), status.size()), std::chrono::milliseconds(200));
  Enter();

  // Off: the service is not asked and nothing changes.
  app->ManualClock().Advance(std::chrono::milliseconds(5000));
  Settle();
  EXPECT_EQ(page->MailboxesValue->Caption(), "0");
  EXPECT_TRUE(MigrationRequests().empty());

  page->StartButton->Click();
  Settle();  // the service might have been asked right away
  // 4999 ms is one short of the period; the extra 1 ms fires the tick. StatisticsBusy being true
  // straight after shows that the tick returned to the window while the worker waited on the slow
  // service.
  app->ManualClock().Advance(std::chrono::milliseconds(4999));
  Settle();
  app->ManualClock().Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(page->StatisticsBusy()) << "the tick returned while the service was still being asked";
  EXPECT_EQ(page->MailboxesValue->Caption(), "0");
  ASSERT_TRUE(Eventually([&] { return page->MailboxesValue->Caption() == "12"; }));
  EXPECT_EQ(page->AliasesValue->Caption(), "11");
  EXPECT_EQ(page->MessagesValue->Caption(), "345");
  EXPECT_EQ(page->ErrorsValue->Caption(), "1");
  EXPECT_EQ(page->StartValue->Caption(), "2025/12/09 12:00");
  EXPECT_EQ(page->LastValue->Caption(), "") << "a zero date is not shown";
  Settle();
  const auto asked = MigrationRequests();
  // One tick, one statistics request; the request from Start is counted as 1, not -1.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), -1), 1);

  // The timer goes on: the next tick asks again.
  app->ManualClock().Advance(std::chrono::milliseconds(5000));
  ASSERT_TRUE(Eventually([&] {
    const auto r = MigrationRequests();
    return std::count(r.begin(), r.end(), -1) == 2;
  }));
  Settle();

  // The service gone: the figures stay as they were.
  pop3.reset();
  app->ManualClock().Advance(std::chrono::milliseconds(5000));
  Settle();
  EXPECT_EQ(page->MailboxesValue->Caption(), "12");
}

}  // namespace
