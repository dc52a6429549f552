// The backup page: its fields to the settings record and back, the enabling
// rules, a backup and a restore through the page (locally on a worker with
// the progress window, remotely through the control service), a refused
// write, a damaged package, a stop, and the remote size question.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "PagesFixture.h"
#include "console/PageHost.h"
#include "console/forms/ConsoleMain.h"
#include "pages/PageForms.h"
#include "platform/PreferenceStore.h"
#include "platform/SystemUsers.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/DataPackage.h"
#include "pages/tools/BackupForm.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

class BackupPageTest : public PagesFixture {
 protected:
  BackupPageTest() {
    console.Write("config/settings.cfg", "");
    ServerSettings() = TServerSettings::BuiltIn();
    page = app->Make<TBackupForm>("");
  }
  // Clears the loaded mark before showing, so each call fills the controls again from whatever
  // ServerSettings() holds at that moment; tests call it after storing values in the record.
  void Load() {
    page->ResetLoaded();
    page->FormShow();
  }
  // Plays the user of the progress window: waits for the work to end (the
  // window closes itself), clicking "Stop" first when asked.
  void ExpectProgress(bool stop = false) {
    // The handler runs while the progress window is shown modally; the stop is clicked before
    // waiting, so a stopped run is checked from its very start.
    prompts->ExpectModal("TBackupProgressForm", [this, stop](ui::TForm& form) {
      auto& progress = dynamic_cast<TBackupProgressForm&>(form);
      if (stop) progress.StopButton->Click();
      // The wait is bounded at 20 seconds, so a worker that never finishes ends the handler and
      // leaves the failure to the test's checks instead of hanging the run.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (form.ModalResult() == ui::mrNone && std::chrono::steady_clock::now() < until) {
        // Pumps the application's messages so the window can act on what the work reports while
        // this handler holds the modal call; the 1 ms sleep keeps the loop from spinning.
        app->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // Maps a name under out/ to a native path; tests use it both for dialog answers and for checking
  // files on disk.
  std::string Out(const std::string& name) const { return console.Native("out/" + name); }
  TBackupForm* page = nullptr;
};

// A host that records what a page asks of it.
class RecordingPageHost : public IPageHost {
 public:
  // Hands out its own services object, so a test can see what the page registered there.
  TShellServices& HostServices() override { return services; }
  bool SettingsLoading() const override { return loading; }
  // Each call is recorded in order, so a test can check that the flag went on and then off again.
  void SetSettingsLoading(bool on) override {
    loading = on;
    loadingSet.push_back(on);
  }
  // Records the sender of each reported change; loading the page must add nothing here.
  void ConfigChange(ui::TComponent* Sender) override { changes.push_back(Sender); }

  TShellServices services;
  bool loading = false;
  std::vector<bool> loadingSet;
  std::vector<ui::TComponent*> changes;
};

// The page reaches the window only through the page host it finds when it is
// made: it registers there, fills its controls as "loading" without
// reporting a change and puts the flag back, reports a user's change, and
// unregisters from the same host when it goes.
TEST_F(BackupPageTest, ThePageRegistersWithItsHostAndReportsOnlyTheUsersChanges) {
  RecordingPageHost host;
  // The host is set before the page is made, because the page takes the host it finds at that
  // moment.
  SetPageHost(&host);
  auto* hosted = app->Make<TBackupForm>("");
  // Registration is checked by pointer identity: the services must hand back this very page.
  EXPECT_EQ(&host.services.Page(TSettingsPageKind::Backup), hosted);

  hosted->ResetLoaded();
  hosted->FormShow();
  // Exactly two calls, on then off: filling the controls is wrapped in the loading flag.
  EXPECT_EQ(host.loadingSet, (std::vector<bool>{true, false}));
  EXPECT_TRUE(host.changes.empty());

  // Flips the box from whatever was loaded, so the click is a real change whatever the built-in
  // value is.
  hosted->BackupActiveBox->SetChecked(!hosted->BackupActiveBox->Checked());
  EXPECT_EQ(host.changes, std::vector<ui::TComponent*>{hosted->BackupActiveBox});

  // Freeing the page must unregister it from the same host it registered with.
  hosted->Free();
  EXPECT_FALSE(host.services.HasPage(TSettingsPageKind::Backup));
  // Clears the host so later tests do not find this local object.
  SetPageHost(nullptr);
}

TEST_F(BackupPageTest, FieldsGoFromTheRecordToTheControlsAndBackOnApply) {
  struct Case {
    const char* field;
    std::function<void(TServerSettings&)> store;      // a value in the record
    std::function<bool(TBackupForm&)> shown;          // the control shows it
    std::function<void(TBackupForm&)> edit;           // the user changes the control
    std::function<bool(const TServerSettings&)> kept; // the record holds the change after Apply
  };
  // The edits test the page's parsing: the file name is trimmed and cut to 255 characters, "12a"
  // keeps its leading 12, "$10" is read as hexadecimal (0x10 = 16), and the folder list loses only
  // its outer spaces, keeping " ; " inside.
  const Case cases[] = {
      {"BackupActive", [](TServerSettings& s) { s.SetBackupActive(true); },
       [](TBackupForm& p) { return p.BackupActiveBox->Checked(); },
       [](TBackupForm& p) { p.BackupActiveBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.BackupActive(); }},
      {"BackupMailData", [](TServerSettings& s) { s.SetBackupMailData(true); },
       [](TBackupForm& p) { return p.BackupMailDataBox->Checked(); },
       [](TBackupForm& p) { p.BackupMailDataBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.BackupMailData(); }},
      {"BackupFile", [](TServerSettings& s) { s.SetBackupFile("c:\\backup\\\"yyyymmdd\".qbk"); },
       [](TBackupForm& p) { return p.BackupFileEdit->Text() == "c:\\backup\\\"yyyymmdd\".qbk"; },
       [](TBackupForm& p) { p.BackupFileEdit->SetText("  " + std::string(300, 'x') + "  "); },
       [](const TServerSettings& s) { return s.BackupFile() == std::string(255, 'x'); }},
      {"BackupDeleteDays", [](TServerSettings& s) { s.SetBackupDeleteDays(30); },
       [](TBackupForm& p) { return p.BackupDeleteDaysEdit->Text() == "30"; },
       [](TBackupForm& p) { p.BackupDeleteDaysEdit->SetText("12a"); },
       [](const TServerSettings& s) { return s.BackupDeleteDays() == 12; }},
      {"BackupAllMail", [](TServerSettings& s) { s.SetBackupAllMail(true); },
       [](TBackupForm& p) { return p.BackupAllMailBox->Checked(); },
       [](TBackupForm& p) { p.BackupAllMailBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.BackupAllMail(); }},
      {"BackupMailMaxSize", [](TServerSettings& s) { s.SetBackupMailMaxSize(20); },
       [](TBackupForm& p) { return p.BackupMailMaxSizeEdit->Text() == "20"; },
       [](TBackupForm& p) { p.BackupMailMaxSizeEdit->SetText("7"); },
       [](const TServerSettings& s) { return s.BackupMailMaxSize() == 7; }},
      {"BackupMailMaxAge", [](TServerSettings& s) { s.SetBackupMailMaxAge(90); },
       [](TBackupForm& p) { return p.BackupMailMaxAgeEdit->Text() == "90"; },
       [](TBackupForm& p) { p.BackupMailMaxAgeEdit->SetText("$10"); },
       [](const TServerSettings& s) { return s.BackupMailMaxAge() == 16; }},
      {"BackupDirs", [](TServerSettings& s) { s.SetBackupDirs("webmail;c:\\data"); },
       [](TBackupForm& p) { return p.BackupDirsEdit->Text() == "webmail;c:\\data"; },
       [](TBackupForm& p) { p.BackupDirsEdit->SetText(" extra ; more "); },
       [](const TServerSettings& s) { return s.BackupDirs() == "extra ; more"; }},
      {"BackupLogs", [](TServerSettings& s) { s.SetBackupLogs(true); },
       [](TBackupForm& p) { return p.BackupLogsBox->Checked(); },
       [](TBackupForm& p) { p.BackupLogsBox->SetChecked(false); },
       [](const TServerSettings& s) { return !s.BackupLogs(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // A fresh built-in record for each case, so a value stored or applied by an earlier case
    // cannot leak into the next.
    ServerSettings() = TServerSettings::BuiltIn();
    c.store(ServerSettings());
    // A copy taken before any Apply, to prove below that applying an unchanged page writes nothing
    // new.
    const TServerSettings before = ServerSettings();
    Load();
    EXPECT_TRUE(c.shown(*page));
    // Filling the controls from the record must not count as a user's change.
    EXPECT_FALSE(page->Changed);
    // Apply without a change leaves the record as it is.
    page->SaveChanges(false);
    EXPECT_TRUE(ServerSettings() == before);
    c.edit(*page);
    EXPECT_TRUE(page->Changed);
    page->SaveChanges(false);
    // A successful Apply clears the changed mark.
    EXPECT_FALSE(page->Changed);
    EXPECT_TRUE(c.kept(ServerSettings()));
  }
}

TEST_F(BackupPageTest, EnablingFollowsActiveAndAllEmailsAndKeepsTheLimits) {
  // Stored before loading, so the limit's control shows 5 and the end of the test can check that a
  // disabled control keeps it.
  ServerSettings().SetBackupMailMaxSize(5);
  Load();
  struct Case {
    bool active, allMail;
  };
  // The last combination leaves both boxes off, so the checks after the loop run with the limit
  // controls disabled.
  for (const Case& c : {Case{false, true}, Case{true, false}, Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(std::to_string(c.active) + std::to_string(c.allMail));
    page->BackupActiveBox->SetChecked(c.active);
    page->BackupAllMailBox->SetChecked(c.allMail);
    // These eight controls follow only the Active box, whatever the all-mail box holds.
    for (ui::TControl* control : std::initializer_list<ui::TControl*>{
             page->BackupFileEdit, page->BackupFileBrowse, page->BackupDeleteDaysEdit, page->ScheduleButton,
             page->BackupMailDataBox, page->BackupAllMailBox, page->BackupLogsBox, page->BackupDirsEdit})
      EXPECT_EQ(control->Enabled(), c.active) << control->Name();
    EXPECT_EQ(page->BackupMailMaxSizeEdit->Enabled(), c.active && c.allMail);
    EXPECT_EQ(page->BackupMailMaxAgeEdit->Enabled(), c.active && c.allMail);
  }
  // A disabled limit keeps its value, and Apply stores it.
  EXPECT_EQ(page->BackupMailMaxSizeEdit->Text(), "5");
  // Text is set directly on the disabled control; Apply still stores it.
  page->BackupMailMaxSizeEdit->SetText("6");
  page->SaveChanges(false);
  EXPECT_EQ(ServerSettings().BackupMailMaxSize(), 6);
}

TEST_F(BackupPageTest, TheScheduleGoesIntoTheRecordAtOnceAndMarksTheChange) {
  Load();
  // Makes the schedule dialog that the handler below drives when the page shows it.
  app->Make<TScheduleForm>("");
  prompts->ExpectModal("TScheduleForm", [](ui::TForm& form) {
    auto& dialog = dynamic_cast<TScheduleForm&>(form);
    dialog.ForceDialBox->SetChecked(true);
    dialog.OKButton->Click();
  });
  // Taken before the click: the schedule lands in the record without any Apply, unlike the fields
  // in the table test.
  const TScheduleRecord before = ServerSettings().BackupSchedule();
  page->ScheduleButton->Click();
  EXPECT_TRUE(page->Changed);
  EXPECT_FALSE(ServerSettings().BackupSchedule() == before);
}

TEST_F(BackupPageTest, ABackupRestoresTheConfigurationThroughThePage) {
  console.Write("config/domains.cfg", "domain-list");
  console.Write("config/redirect.dat", "a=b;;\r\n");
  console.Write("config/sub/deep.dat", "deep");
  // An older file at the target, which the backup must replace.
  console.Write("out/old.qbk", "the backup before");
  // A backup made before Apply packs what the record held then.
  ServerSettings().SetBackupLogs(false);
  console.Write("logs/today.log", "log");
  Load();
  // Checked on the page but not applied, so the backup still follows the record and leaves the
  // logs out.
  page->BackupLogsBox->SetChecked(true);

  prompts->ExpectSaveFile(Out("old.qbk"));
  // The local path shows the progress window, played by the handler above.
  ExpectProgress();
  prompts->ExpectMessage(MessageTexts::cBackupOk, ui::mrOk, "Information");
  page->BackupNow();
  std::string error;
  std::size_t entries = 0;
  ASSERT_TRUE(CheckDataPackage(Out("old.qbk"), 0, error, &entries)) << error;
  // No temporary .part file is left beside the finished package.
  EXPECT_FALSE(fs::exists(Out("old.qbk.part")));
  TPackageReader reader;
  ASSERT_TRUE(reader.Open(Out("old.qbk"), 0));
  TPackageEntry entry;
  while (reader.Next(entry)) EXPECT_EQ(entry.Name.find("logs"), std::string::npos) << entry.Name;

  // Changed since: restored; a file the package does not carry stays.
  console.Write("config/redirect.dat", "changed");
  // A file deleted since the backup must come back from the package.
  fs::remove(console.Native("config/sub/deep.dat"));
  // A file the package does not carry, which the restore must leave alone.
  console.Write("config/new.dat", "new");
  prompts->ExpectOpenFile(Out("old.qbk"));
  ExpectProgress();
  prompts->ExpectMessage(MessageTexts::cRestoreOk, ui::mrOk, "Information");
  page->RestoreBackup();
  EXPECT_EQ(console.Read("config/redirect.dat"), "a=b;;\r\n");
  EXPECT_EQ(console.Read("config/sub/deep.dat"), "deep");
  EXPECT_EQ(console.Read("config/domains.cfg"), "domain-list");
  EXPECT_EQ(console.Read("config/new.dat"), "new");
  // Both dialogs start in the home folder, never in the working folder.
  ASSERT_FALSE(HomeFolder().empty());
  // Exactly two file dialogs were asked for: the save for the backup and the open for the restore.
  ASSERT_EQ(prompts->FileRequests().size(), 2u);
  for (const ui::TFileDialogRequest& request : prompts->FileRequests()) EXPECT_EQ(request.InitialDir, HomeFolder());
}

TEST_F(BackupPageTest, FailuresAreReportedAndLoseNothing) {
  console.Write("config/redirect.dat", "a=b;;\r\n");
  console.Write("config/domains.cfg", "domain-list");
  Load();
  // A target that cannot be written: its folder is a file.
  console.Write("out/file", "a file");
  // No progress window is expected here, unlike the target under /proc below, so this failure is
  // reported before any work starts.
  prompts->ExpectSaveFile(Out("file/backup.qbk"));
  prompts->ExpectMessage(MessageTexts::cBackupError, ui::mrOk, "Error");
  page->BackupNow();
  // A target on a file system that takes no new files.
  prompts->ExpectSaveFile("/proc/corvane-backup.qbk");
  ExpectProgress();
  prompts->ExpectMessage(MessageTexts::cBackupError, ui::mrOk, "Error");
  page->BackupNow();
  // The failed write must not leave a file at the target.
  EXPECT_FALSE(fs::exists("/proc/corvane-backup.qbk"));

  // A damaged package writes nothing and keeps the domain list.
  console.Write("out/good.qbk", "");
  // Builds a valid package of the config folder directly, without going through the page.
  ASSERT_TRUE(CreateDataPackage(Out("good.qbk"), console.Native("config"), false, "", true, "", true, 0, 0, false));
  std::string bytes = console.Read("out/good.qbk");
  // Cutting the last 3 bytes gives a damaged copy of a package known to be good.
  console.Write("out/cut.qbk", bytes.substr(0, bytes.size() - 3));
  console.Write("config/redirect.dat", "changed");
  // A truncated package and one that does not exist must both fail the same way.
  for (const char* package : {"out/cut.qbk", "out/missing.qbk"}) {
    SCOPED_TRACE(package);
    prompts->ExpectOpenFile(console.Native(package));
    ExpectProgress();
    prompts->ExpectMessage(MessageTexts::cRestoreError, ui::mrOk, "Error");
    page->RestoreBackup();
    // The edit made after the package was built survives, so nothing from the package was written.
    EXPECT_EQ(console.Read("config/redirect.dat"), "changed");
    EXPECT_EQ(console.Read("config/domains.cfg"), "domain-list");
  }
}

TEST_F(BackupPageTest, AStopBetweenFilesKeepsWhatWasThereAndSaysNothing) {
  // Enough files that the stop comes long before the last of them.
  for (int i = 0; i < 200; ++i) console.Write("config/many/f" + std::to_string(i) + ".dat", std::string(2000, 'a' + i % 26));
  console.Write("out/kept.qbk", "the backup before");
  Load();
  prompts->ExpectSaveFile(Out("kept.qbk"));
  // Stop is clicked as soon as the window shows; no message is expected afterwards, so a stop ends
  // quietly.
  ExpectProgress(true);
  page->BackupNow();
  // The older backup at the target is untouched by the stopped run.
  EXPECT_EQ(console.Read("out/kept.qbk"), "the backup before");
  EXPECT_FALSE(fs::exists(Out("kept.qbk.part")));

  // A restore stopped while its package is checked writes nothing.
  ASSERT_TRUE(CreateDataPackage(Out("all.qbk"), console.Native("config"), false, "", true, "", true, 0, 0, false));
  // Changed after the package was made, so any file written by the stopped restore would show
  // here.
  console.Write("config/many/f0.dat", "changed");
  prompts->ExpectOpenFile(Out("all.qbk"));
  ExpectProgress(true);
  page->RestoreBackup();
  EXPECT_EQ(console.Read("config/many/f0.dat"), "changed");
}

// Copies the four bytes of the value as it sits in memory; on a little-endian host this is the
// little-endian form the fake server replies with.
std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

TEST_F(BackupPageTest, ARemoteBackupAsksAboutLargePackagesAndARemoteRestoreSendsTheFile) {
  // Commands now go to the fake control service instead of running on a local worker, so no
  // progress window is expected in this test.
  UseRemote(true);
  const std::string package = "QPKG-the-server's-package";
  std::uint32_t reported = 0;
  // The reply is status 0 followed by the package size, which each case sets through reported.
  server.On(kCmdCreateBackup, [&](const std::string&) { return Le32(0) + Le32(reported); });
  server.On(kCmdGetFile, [&](const std::string& request) {
    // The fetch succeeds only for a request naming the backup package path; any other request gets
    // status 1.
    return request.find(kBackupPackagePath) != std::string::npos ? Le32(0) + package : Le32(1);
  });
  struct Case {
    std::uint32_t size;
    bool asks;
    ui::TModalResult answer;
    bool fetched;
  };
  // 262144 is 256 × 1024, the first size that is questioned and is shown as 256.00kB; one byte
  // less downloads without asking, and answering No fetches nothing.
  for (const Case& c : {Case{262143, false, ui::mrNone, true}, Case{262144, true, ui::mrNo, false},
                        Case{262144, true, ui::mrYes, true}}) {
    SCOPED_TRACE(c.size);
    reported = c.size;
    // The target is reset each case, so "before" can prove that nothing was written.
    console.Write("out/remote.qbk", "before");
    prompts->ExpectSaveFile(Out("remote.qbk"));
    if (c.asks)
      prompts->ExpectMessage(
          "The size of the remote backup to download is 256.00kB.\r\nAre you sure you want to continue?", c.answer,
          "Question");
    if (c.fetched) prompts->ExpectMessage(MessageTexts::cBackupOk, ui::mrOk, "Information");
    page->BackupNow();
    // Checks that every expected prompt was used, so a question that never appeared fails this
    // case.
    prompts->Verify();
    EXPECT_EQ(console.Read("out/remote.qbk"), c.fetched ? package : "before");
  }
  // A fetch the server refuses is a failure, and the old file stays.
  server.On(kCmdGetFile, [](const std::string&) { return Le32(1); });
  // Small enough that no question comes before the refused fetch.
  reported = 10;
  prompts->ExpectSaveFile(Out("remote.qbk"));
  prompts->ExpectMessage(MessageTexts::cBackupError, ui::mrOk, "Error");
  page->BackupNow();
  // The target still holds the package from the last successful case.
  EXPECT_EQ(console.Read("out/remote.qbk"), package);

  std::string sent;
  // Captures the request so the test can check both the path and the file's contents in it.
  server.On(kCmdPutFile, [&](const std::string& request) {
    sent = request;
    return Le32(0);
  });
  console.Write("out/restore.qbk", "QPKG-a-package-to-restore");
  prompts->ExpectOpenFile(Out("restore.qbk"));
  prompts->ExpectMessage(MessageTexts::cRestoreOk, ui::mrOk, "Information");
  page->RestoreBackup();
  EXPECT_NE(sent.find(kBackupPackagePath), std::string::npos);
  EXPECT_NE(sent.find("QPKG-a-package-to-restore"), std::string::npos);

  // A nonzero status from the server makes the restore report an error.
  server.On(kCmdPutFile, [](const std::string&) { return Le32(1); });
  prompts->ExpectOpenFile(Out("restore.qbk"));
  prompts->ExpectMessage(MessageTexts::cRestoreError, ui::mrOk, "Error");
  page->RestoreBackup();
}

// The page in the main window: its panel, its load on entering it, Apply,
// and the File menu's two commands.
class BackupMainWindowTest : public PagesFixture {
 protected:
  BackupMainWindowTest() {
    console.Write("config/settings.cfg", "");
    // The window's preferences are held in memory by this fixture.
    SetConsolePreferenceStore(&preferences);
    // Services start empty, so the registrations seen come only from the forms made next.
    ShellServices() = TShellServices{};
    // Builds the program's forms; the backup page is found among them.
    main = pagestest::MakeProgramForms(*app);
    page = BackupForm();
  }
  // The forms go first, while the services they unregister from and the preference store are still
  // set; only then are both cleared.
  ~BackupMainWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TBackupForm* page = nullptr;
};

TEST_F(BackupMainWindowTest, ThePageSitsInItsPanelAndTheFileMenuReachesIt) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Backup), page);
  // The page's content is placed in the main window's panel named "BackupPanel".
  EXPECT_EQ(page->ContentPanel->Parent(), PageHost().ContentPanelNamed("BackupPanel"));
  main->Show();
  ServerSettings().SetBackupDeleteDays(44);
  // Entering the panel loads the page from the record.
  PageHost().ShowPanel("BackupPanel", nullptr, false);
  EXPECT_TRUE(page->Loaded);
  EXPECT_EQ(page->BackupDeleteDaysEdit->Text(), "44");
  // Apply stays off right after a load, since loading is not a change.
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  page->BackupDeleteDaysEdit->SetText("45");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  // Applying through the host clears the change, so the button goes off again.
  PageHost().ApplySettings(false, false);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  // The in-memory value is zeroed and then read back from disk, so 45 proves that Apply wrote the
  // file.
  ServerSettings().SetBackupDeleteDays(0);
  ASSERT_TRUE(LoadServerSettings(false, true));
  EXPECT_EQ(ServerSettings().BackupDeleteDays(), 45);

  // The two commands, from the menu and from the page's own buttons, ask
  // for their file first; Cancel ends them quietly.
  ASSERT_NE(main->Find<ui::TMenuItem>("BackupItem"), nullptr);
  // A null entry stands for the menu path; the second runs the same commands through the page's
  // buttons.
  for (ui::TControl* backup : std::initializer_list<ui::TControl*>{nullptr, page->BackupNowButton}) {
    SCOPED_TRACE(backup ? "buttons" : "menu");
    // No file chosen stands for Cancel; no message is expected after it.
    prompts->ExpectSaveFile(std::nullopt);
    if (backup) {
      ASSERT_TRUE(page->BackupNowButton->Showing() && page->BackupNowButton->Enabled());
      // The button and the menu item share a caption.
      EXPECT_EQ(page->BackupNowButton->Caption(), main->Find<ui::TMenuItem>("BackupItem")->Caption());
      page->BackupNowButton->Click();
    } else {
      main->Find<ui::TMenuItem>("BackupItem")->Click();
    }
    prompts->ExpectOpenFile(std::nullopt);
    if (backup) {
      ASSERT_TRUE(page->RestoreBackupButton->Showing() && page->RestoreBackupButton->Enabled());
      EXPECT_EQ(page->RestoreBackupButton->Caption(), main->Find<ui::TMenuItem>("RestoreItem")->Caption());
      page->RestoreBackupButton->Click();
    } else {
      main->Find<ui::TMenuItem>("RestoreItem")->Click();
    }
    // Every expected dialog must have been shown once per path.
    prompts->Verify();
  }

}

}  // namespace
