// The anti-spam page in the main window: its working copies of spam.dat and
// local.cf, locally and on a remote server, its enabling rules, Apply, and
// its buttons ("Update Now", the access modes, the message, the editors).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PagesFixture.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/forms/SpamEngineForm.h"
#include "console/forms/AccessModeForm.h"
#include "console/forms/ConsoleMain.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "platform/PreferenceStore.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "ui/components/AdvancedEdit.h"

namespace {

using pagestest::PagesFixture;
using remotetest::Le32;

// Records every OpenFile call as "path|example" and whether its options were both Modal and
// LocalOnly. A non-empty replacement is written over the file and the call reports true, which
// acts as the user saving in the editor. With an empty replacement the call reports false and the
// file stays as it was.
class SpamEnginePageFakeEditor : public IServerFileEditor {
 public:
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) override {
    opened.push_back(path + "|" + example);
    modal.push_back(options.Modal && options.LocalOnly);
    if (!replacement.empty()) {
      // The file is written in binary so the "\r\n" endings in replacement reach the disk
      // unchanged. The temporary stream closes at the end of the statement, so the page reads the
      // whole text afterwards.
      std::ofstream(NativePath(path), std::ios::binary) << replacement;
      return true;
    }
    return false;
  }
  std::string replacement;
  std::vector<std::string> opened;
  std::vector<bool> modal;
};

// Records the use argument of each ShowDatabase call. An empty answer acts as a cancelled dialog:
// it returns false and leaves connection unchanged. Otherwise answer becomes the connection that
// the page reads back through GetConnectionString.
class FakeDialogs : public IToolDialogs {
 public:
  bool ShowDatabase(int use) override {
    uses.push_back(use);
    if (answer.empty()) return false;
    connection = answer;
    return true;
  }
  std::string GetConnectionString() const override { return connection; }
  void SetConnectionString(const std::string& text) override { connection = text; }
  std::vector<int> uses;
  std::string connection;
  std::string answer;
};

// The reply of 4139: the word database's version and date as short strings.
std::string DatabaseInfoReply(const std::string& version, const std::string& date) {
  // Builds a 516-byte reply of zeros holding two length-prefixed strings: the version's length
  // byte goes at offset 4 with its text from 5, and the date's length byte at 260 with its text
  // from 261. For example "2.0" puts 3 at offset 4 and the three characters at 5..7. Bytes 0..3
  // stay zero.
  std::string reply(516, '\0');
  reply[4] = static_cast<char>(version.size());
  reply.replace(5, version.size(), version);
  reply[260] = static_cast<char>(date.size());
  reply.replace(261, date.size(), date);
  return reply;
}

// The reply of 4156: the request with status 0 and the service's answer.
std::string ServiceAnswerReply(const std::string& request, std::int32_t answer) {
  // Keeps the first 24 bytes of the request, padding a shorter one with zeros, so the reply echoes
  // the request's fields at 4..19. It then puts Le32(0) over bytes 0..3 and the answer over bytes
  // 20..23.
  std::string reply = request.substr(0, 24);
  reply.resize(24, '\0');
  reply.replace(0, 4, Le32(0));
  reply.replace(20, 4, Le32(answer));
  return reply;
}

// Gives each test a console with a menu holding the Anti-Spam panel, in-memory preferences, the
// fake editor and dialogs, and the created anti-spam forms. main and page point at forms the table
// created and are not owned here.
class SpamEnginePageTest : public PagesFixture {
 protected:
  SpamEnginePageTest() {
    // Spam settings are global, so they are cleared before and after each test to keep one test's
    // values out of the next.
    SetSpamSettings(TSpamSettings{});
    std::filesystem::create_directories(console.Native("xml/interface"));
    // The menu needs a node with ID AntiSpamPanel because the tests look up and show that content
    // panel by this name.
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Security\" TITLE=\"Security\">\n"
           "<NODE ID=\"AntiSpamPanel\" TITLE=\"Anti-Spam\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetEditor(&editor);
    ShellServices().SetDialogs(&dialogs);
    // The main window's data access reads the word database's header
    // through the anti-spam library, as in the program.
    SetDefaultBayesDatabaseInfo(GetBayesDatabaseInfo);
    // The spam folder is resolved from the install folder before the forms are created.
    // WriteSpam(false, ...) writes into this same spam folder.
    SetSpamFolderSources(InstallFolder(), "");
    ResolveSpamFolder();
    // Only the config form row and the anti-spam forms are registered. The host form and the spam
    // engine form can be fetched only after CreateForms has built them on app.
    TConsoleFormTable table;
    table.Register(ConfigFormRow());
    RegisterAntiSpamForms(table);
    table.CreateForms(*app);
    main = PageHost().HostForm();
    page = SpamEngineForm();
  }
  // The prompts and the application are released before the shell services, preference store, spam
  // settings, database-info hook and folder sources go back to empty.
  ~SpamEnginePageTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    SetSpamSettings(TSpamSettings{});
    SetDefaultBayesDatabaseInfo(nullptr);
    SetSpamFolderSources("", "");
  }

  // The spam folder's files: the console's locally, the sandbox's remotely.
  void WriteSpam(bool remote, const std::string& name, const std::string& bytes) {
    if (remote)
      sandbox.write("spam/" + name, bytes);
    else
      console.Write("spam/" + name, bytes);
  }
  std::string ReadSpam(bool remote, const std::string& name) const {
    return remote ? testsupport::TempDir::read(sandbox.file("spam/" + name)) : console.Read("spam/" + name);
  }
  bool SpamExists(bool remote, const std::string& name) const {
    return std::filesystem::exists(remote ? sandbox.file("spam/" + name) : console.Native("spam/" + name));
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // The preference store, editor and dialogs are registered by address in the constructor. As
  // fixture members they outlive app, which the destructor body releases first.
  MemoryPreferenceStore preferences;
  SpamEnginePageFakeEditor editor;
  FakeDialogs dialogs;
  ui::TForm* main = nullptr;
  TSpamEngineForm* page = nullptr;
};

TEST_F(SpamEnginePageTest, ThePageSitsInItsPanelAndReadsItsFilesOnceUntilReset) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  // The host finds the page under the SpamEngine kind, and the page's panel is moved into the
  // AntiSpamPanel content panel.
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::SpamEngine), page);
  EXPECT_EQ(page->SpamEnginePanel->Parent(), PageHost().ContentPanelNamed("AntiSpamPanel"));
  std::vector<std::string> tabs;
  for (int i = 0; i < page->PageControl->PageCount(); ++i) tabs.push_back(page->PageControl->Pages(i)->Caption());
  EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Action", "SpamAssassin", "Greylisting",
                                            "Challenge Response", "Bayesian Filters", "Content", "Other"}));

  // The files are written before the panel shows because the page reads them only on its first
  // show.
  WriteSpam(false, "spam.dat", "AddSubjectString=[One]\r\nSpamUpdateDays=2\r\nWordStopList=fw;re;xx\r\n");
  WriteSpam(false, "rules/local.cf", "required_hits 5\r\nreport_safe 1\r\n");
  main->Show();
  PageHost().ShowPanel("AntiSpamPanel", nullptr, false);
  ASSERT_TRUE(page->Loaded);
  EXPECT_EQ(page->SubjectEdit->Text(), "[One]");
  // SpamUpdateDays=2 is binary 10, so only bit 1 (Monday) is set. A set bit unticks that day's
  // box, which leaves Days[1] off and Days[0] on.
  EXPECT_FALSE(page->Days[1]->Checked());  // Monday's bit is set: no update on Mondays
  EXPECT_TRUE(page->Days[0]->Checked());
  EXPECT_EQ(page->StopWordsList->Lines(), (std::vector<std::string>{"fw", "re", "xx"}));
  // The value required_hits 5 from local.cf is shown with two decimals.
  EXPECT_EQ(page->SAScore->Text(), "5.00");
  EXPECT_TRUE(page->SAReport[1]->Checked());
  EXPECT_EQ(page->SAVersion->Caption(), "3.1 (1.5)");
  // Filling the controls from the files does not count as a change, so Apply stays disabled.
  EXPECT_FALSE(page->Modified);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // A second show reads nothing.
  WriteSpam(false, "spam.dat", "AddSubjectString=[Two]\r\n");
  // With Loaded already set, FormShow ignores the changed spam.dat and keeps "[One]".
  page->FormShow();
  EXPECT_EQ(page->SubjectEdit->Text(), "[One]");
  // A reset forgets the copies; the next show reads the files again.
  const std::string copy = page->SpamDatTemp;
  ASSERT_TRUE(std::filesystem::exists(NativePath(copy)));
  page->ResetLoaded();
  EXPECT_FALSE(std::filesystem::exists(NativePath(copy)));
  page->FormShow();
  EXPECT_EQ(page->SubjectEdit->Text(), "[Two]");
}

TEST_F(SpamEnginePageTest, TheEnablingRulesFollowActiveAndTheBoxes) {
  page->FormShow();
  // Everything ticked: every control is enabled.
  for (int i = 0; i < page->ComponentCount(); ++i)
    if (auto* box = dynamic_cast<ui::TCheckBox*>(page->Components(i))) box->SetChecked(true);
  // SAReport[0] is set on its own because the loop above only reached TCheckBox components.
  page->SAReport[0]->SetChecked(true);
  std::vector<ui::TControl*> editing;
  // Collects every editing control on the page. The lower bound of more than 80 makes sure the
  // loop found the page's controls rather than an empty list.
  for (int i = 0; i < page->ComponentCount(); ++i) {
    ui::TComponent* c = page->Components(i);
    if (dynamic_cast<ui::TCheckBox*>(c) || dynamic_cast<ui::TRadioButton*>(c) || dynamic_cast<ui::TCustomEdit*>(c) ||
        dynamic_cast<ui::TComboBox*>(c) || dynamic_cast<ui::TButton*>(c))
      editing.push_back(dynamic_cast<ui::TControl*>(c));
  }
  ASSERT_GT(editing.size(), 80u);
  for (ui::TControl* c : editing) EXPECT_TRUE(c->Enabled()) << c->Name();
  // Ticking boxes marks the page modified, and the host enables its Apply button as a result.
  EXPECT_TRUE(page->Modified);
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // Without "Active" only the update schedule, "Update Now" and "B" of
  // greylisting stay.
  page->SpamEngineActive->SetChecked(false);
  // Names are control names; the days of the schedule are named Su through Sa, and Enable and
  // AtEdit govern the update schedule.
  const std::set<std::string> stay = {"SpamEngineActive", "Enable", "AtEdit", "Su", "Mo", "Tu", "We", "Th",
                                      "Fr", "Sa", "UpdateButton", "GRBypass"};
  for (ui::TControl* c : editing) EXPECT_EQ(c->Enabled(), stay.count(c->Name()) == 1) << c->Name();
  // Enable governs AtEdit and the day boxes, while UpdateButton stays enabled without it.
  page->Enable->SetChecked(false);
  EXPECT_FALSE(page->AtEdit->Enabled());
  EXPECT_FALSE(page->Days[3]->Enabled());
  EXPECT_TRUE(page->UpdateButton->Enabled());

  // A box under another: quarantine address follows the quarantine score.
  page->SpamEngineActive->SetChecked(true);
  // With Active back on, the nested rules show: SAQuarantineEnabled governs both QuarantineEdit
  // and SelectButton.
  page->SAQuarantineEnabled->SetChecked(false);
  EXPECT_FALSE(page->QuarantineEdit->Enabled());
  EXPECT_FALSE(page->SelectButton->Enabled());
  // GLActive governs GLMode, but GRBypass stays enabled without it.
  page->GLActive->SetChecked(false);
  EXPECT_FALSE(page->GLMode->Enabled());
  EXPECT_TRUE(page->GRBypass->Enabled());
}

TEST_F(SpamEnginePageTest, SavingAnUnmodifiedPageWritesNothing) {
  WriteSpam(false, "rules/local.cf", "required_hits 5\r\n");
  page->FormShow();
  // Nothing was changed after loading, so SaveChanges creates no spam.dat, leaves local.cf byte
  // for byte and keeps the page loaded.
  page->SaveChanges(false);
  EXPECT_FALSE(SpamExists(false, "spam.dat"));
  EXPECT_EQ(ReadSpam(false, "rules/local.cf"), "required_hits 5\r\n");
  EXPECT_TRUE(page->Loaded);
}

// Apply stores both copies and the record's fields; required_hits goes in
// place of its line, or at the end when the file has none.
TEST_F(SpamEnginePageTest, ApplyStoresTheCopiesAndTheRecordFields) {
  // In the first case the line is "required_hits\t5", and it comes back as "required_hits 6.5" in
  // its own place with the text as typed. In the second case the line is appended after the
  // existing ones. In both cases the use_spf, use_surbl and use_domainkeys lines follow at the
  // end.
  struct Case {
    const char* name;
    std::string localCf;
    std::string want;
  };
  const Case cases[] = {
      {"with the line", "score A 1\r\nrequired_hits\t5\r\nscore B 2\r\n",
       "score A 1\r\nrequired_hits 6.5\r\nscore B 2\r\nuse_spf 0\r\nuse_surbl 1\r\nuse_domainkeys 0\r\n"},
      {"without the line", "score A 1\r\n",
       "score A 1\r\nrequired_hits 6.5\r\nuse_spf 0\r\nuse_surbl 1\r\nuse_domainkeys 0\r\n"},
  };
  main->Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSpam(false, "rules/local.cf", c.localCf);
    // ResetLoaded makes this show read the local.cf just written for the current case.
    page->ResetLoaded();
    PageHost().ShowPanel("AntiSpamPanel", nullptr, false);
    ASSERT_TRUE(page->Loaded);
    page->SAScore->SetText("6.5");
    // Unticking Monday sets bit 1, so spam.dat stores SpamUpdateDays=2 in both rounds.
    page->Days[1]->SetChecked(false);
    page->DebugLogging->SetChecked(true);
    page->SpamEngineActive->SetChecked(false);
    ASSERT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
    // Applying through the host saves the page and disables Apply again.
    PageHost().ApplySettings(false, false);
    EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
    EXPECT_EQ(ReadSpam(false, "rules/local.cf"), c.want);
    const std::string spamDat = ReadSpam(false, "spam.dat");
    EXPECT_TRUE(Has(spamDat, "SpamUpdateDays=2\r\n")) << spamDat;
    EXPECT_TRUE(Has(spamDat, "SAScoreValue=6.50\r\n"));
    // Debug logging and the Active box go into the server settings record rather than spam.dat.
    EXPECT_NE(ServerSettings().AntiSpamLogFlags() & kLogDebug, 0);
    EXPECT_FALSE(ServerSettings().SpamEngineActive());
    // The panel still shows: the page works on fresh copies, unmodified.
    EXPECT_TRUE(page->Loaded);
    // After the store the page reloads its copies, so the score reads back formatted as "6.50" and
    // the page is unmodified.
    EXPECT_FALSE(page->Modified);
    EXPECT_EQ(page->SAScore->Text(), "6.50");
  }
  // The record went to "settings.cfg" with the flags.
  ResetServerSettingsState();
  // Resetting the settings and loading them again from the install folder shows that the record
  // reached the disk.
  SetInstallFolder(console.Install());
  ASSERT_TRUE(LoadServerSettings(true, true));
  EXPECT_FALSE(ServerSettings().SpamEngineActive());
  EXPECT_NE(ServerSettings().AntiSpamLogFlags() & kLogDebug, 0);
}

TEST_F(SpamEnginePageTest, MissingFilesShowTheSettingsInMemoryAndASaveCreatesThem) {
  TSpamSettings memory;
  memory.AddSubjectString = "[Memory]";
  SetSpamSettings(memory);
  // The box is unticked before the show, which proves the load sets it rather than leaving this
  // value behind.
  page->SAUseSURBL->SetChecked(false);
  page->FormShow();
  EXPECT_EQ(page->SubjectEdit->Text(), "[Memory]");
  EXPECT_EQ(page->SAScore->Text(), "3.00");
  // With no local.cf the score shows the default 3.00.
  EXPECT_TRUE(page->SAUseSURBL->Checked());  // a missing use_surbl counts as on
  page->SubjectEdit->SetText("[Saved]");
  page->SaveChanges(false);
  EXPECT_TRUE(Has(ReadSpam(false, "spam.dat"), "AddSubjectString=[Saved]\r\n"));
  // A local.cf built from nothing holds only the formatted required_hits line and the three use_
  // lines.
  EXPECT_EQ(ReadSpam(false, "rules/local.cf"), "required_hits 3.00\r\nuse_spf 0\r\nuse_surbl 1\r\nuse_domainkeys 0\r\n");
}

// A real file that cannot be read is never replaced by the page's view.
TEST_F(SpamEnginePageTest, AnUnreadableFileIsShownAndNeverStored) {
  // A directory at the file's path makes reading fail; the page then shows cCommandErr, which is
  // answered with OK here.
  std::filesystem::create_directories(console.Native("spam/rules/local.cf"));
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk);
  page->FormShow();
  page->SubjectEdit->SetText("[Kept]");
  page->SaveChanges(false);
  // The save skips the unreadable local.cf, so the directory survives, yet spam.dat is still
  // written with the edited subject.
  EXPECT_TRUE(std::filesystem::is_directory(console.Native("spam/rules/local.cf")));
  EXPECT_TRUE(Has(ReadSpam(false, "spam.dat"), "AddSubjectString=[Kept]\r\n"));
}

TEST_F(SpamEnginePageTest, RemotelyTheCopiesAreFetchedAndPutBack) {
  UseRemote(true);
  // The version and date captions come from the kCmdSpamDatabaseInfo reply, not from a local
  // spam.db.
  server.On(kCmdSpamDatabaseInfo, [](const std::string&) { return DatabaseInfoReply("2.0", "2026/01/02"); });
  WriteSpam(true, "spam.dat", "AddSubjectString=[Remote]\r\n");
  WriteSpam(true, "rules/local.cf", "# mine\r\nrequired_hits 4\r\n");
  page->FormShow();
  EXPECT_TRUE(page->Remote);
  EXPECT_EQ(page->SubjectEdit->Text(), "[Remote]");
  EXPECT_EQ(page->SAScore->Text(), "4.00");
  EXPECT_EQ(page->LUVersion->Caption(), "2.0");
  EXPECT_EQ(page->LUDate->Caption(), "2026/01/02");
  // The remote load leaves the console's spam folder without a spam.dat.
  EXPECT_FALSE(SpamExists(false, "spam.dat"));

  page->SubjectEdit->SetText("[Stored]");
  page->SaveChanges(false);
  EXPECT_TRUE(Has(ReadSpam(true, "spam.dat"), "AddSubjectString=[Stored]\r\n"));
  // The remote local.cf keeps its comment line, and its required_hits line is replaced in place
  // with the formatted score.
  EXPECT_EQ(ReadSpam(true, "rules/local.cf"),
            "# mine\r\nrequired_hits 4.00\r\nuse_spf 0\r\nuse_surbl 1\r\nuse_domainkeys 0\r\n");
  // The page was shown through FormShow rather than through its panel, so the save drops its
  // loaded state.
  EXPECT_FALSE(page->Loaded);  // its panel is not showing
  EXPECT_FALSE(SpamExists(false, "spam.dat"));
}

TEST_F(SpamEnginePageTest, ARemoteFetchThatFailedIsNeverPutBack) {
  UseRemote(true);
  server.On(kCmdSpamDatabaseInfo, [](const std::string&) { return DatabaseInfoReply("", ""); });
  // A GetFile reply of Le32(1) makes every fetch fail, so the page shows cCommandTCPErr.
  server.On(kCmdGetFile, [](const std::string&) { return Le32(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  page->FormShow();
  page->SubjectEdit->SetText("[Nothing]");
  // A page whose fetch failed sends no PutFile, so the server's files are never replaced by the
  // page's defaults.
  page->SaveChanges(false);
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
}

// "Update Now": a refused request, then the status the control service
// gives once a second.
TEST_F(SpamEnginePageTest, UpdateNowPollsTheStatusWithoutWaiting) {
  // Locally no control service runs: the request, sent off the window's
  // thread, is refused.
  page->FormShow();
  // The request runs off the window's thread, so the loop pumps messages for up to ten real
  // seconds until polling ends. Verify then checks that the error message appeared.
  prompts->ExpectMessage("The update request could not be processed.", ui::mrOk, "Error");
  page->UpdateButton->Click();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (page->UpdatePolling() && std::chrono::steady_clock::now() < until) {
    app->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  prompts->Verify();
  EXPECT_FALSE(page->UpdatePolling());

  // answers are the replies to successive status polls. Any answer with bit 2 marks the update as
  // done, and after that the info reply carries version 2.1 and newDate. In "a new update" the
  // second poll sees bit 2 and the date changes, so the message lists the new date and version. In
  // "the same date" the date is unchanged. In "status unknown" the answer 0 leads to the error. In
  // "never finished" no message appears.
  struct Case {
    const char* name;
    std::vector<std::int32_t> answers;
    std::string newDate;
    std::string message;  // empty: none
    const char* caption;
  };
  const Case cases[] = {
      {"a new update", {4096, 4096 | 2}, "2026/02/03", "New update successfully downloaded:\r\n\r\n2026/02/03\r\n2.1",
       "Information"},
      {"the same date", {4096 | 2}, "2026/01/02", "No new update available.", "Information"},
      {"status unknown", {4096, 0}, "", "The update request could not be processed.", "Error"},
      {"never finished", std::vector<std::int32_t>(30, 4096), "", "", ""},
  };
  UseRemote(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    bool updated = false;
    // The info reply depends on updated, so the page reads one date before the update and can
    // compare it with the date after.
    server.On(kCmdSpamDatabaseInfo, [&](const std::string&) {
      return updated ? DatabaseInfoReply("2.1", c.newDate) : DatabaseInfoReply("2.0", "2026/01/02");
    });
    // The start request is echoed back with status Le32(0) in front of the request's remaining
    // bytes.
    server.On(kCmdServiceMessage, [](const std::string& request) { return Le32(0) + request.substr(4); });
    server.On(kCmdServiceMessageResult, [&](const std::string& request) {
      // asked counts the status polls; once the listed answers run out, 4096 is returned.
      const std::int32_t answer = asked < c.answers.size() ? c.answers[asked] : 4096;
      ++asked;
      if (answer & 2) updated = true;
      return ServiceAnswerReply(request, answer);
    });
    // Reloading in each round makes the page record the pre-update version and date afresh.
    page->ResetLoaded();
    page->FormShow();
    page->UpdateButton->Click();
    // The click returns at once with polling started and the application marked busy.
    ASSERT_TRUE(page->UpdatePolling());
    EXPECT_GT(app->BusyDepth(), 0);
    // The first status poll waits for the first interval on the manual clock to pass.
    EXPECT_EQ(asked, 0u);  // nothing is asked before the first second passed
    if (!c.message.empty()) prompts->ExpectMessage(c.message, ui::mrOk, c.caption);
    // Each round advances the manual clock by one poll interval. The loop stops after 40 rounds,
    // so a page that never stops polling fails here instead of hanging.
    for (int second = 0; second < 40 && page->UpdatePolling(); ++second) {
      app->ManualClock().Advance(std::chrono::milliseconds(kUpdatePollInterval));
      app->ProcessMessages();
    }
    EXPECT_FALSE(page->UpdatePolling());
    EXPECT_EQ(app->BusyDepth(), 0);
    // Polling stops at the first final answer or after kUpdatePollTries polls, whichever comes
    // first.
    EXPECT_EQ(asked, std::min<std::size_t>(c.answers.size(), kUpdatePollTries));
    prompts->Verify();
  }
  const auto starts = server.RequestsOf(kCmdServiceMessage);
  ASSERT_FALSE(starts.empty());
  // Checks bytes 4..19 of the last start request, which are four 32-bit fields.
  EXPECT_EQ(starts.back().substr(4, 16), std::string("\x02\0\0\0", 4) + Le32(1280) + Le32(6) + Le32(0));

  // Index Now (1 with Ctrl held) and Compact Database go to the SMTP service.
  page->SpamIndexNow->Click();
  // The first click had no Ctrl and this one has Ctrl held. The two requests differ only in their
  // fourth field, 0 versus 1. KeyboardShift is cleared afterwards so Ctrl does not carry into the
  // Compact click.
  app->KeyboardShift = [] { return ui::ssCtrl; };
  page->SpamIndexNow->Click();
  app->KeyboardShift = nullptr;
  page->CompactButton->Click();
  // The last three start requests are Index Now, Index Now with Ctrl, and Compact. Compact differs
  // from Index Now only in its third field, 3.
  const auto sent = server.RequestsOf(kCmdServiceMessage);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[sent.size() - 3].substr(4, 16), std::string(4, '\0') + Le32(1440) + Le32(0) + Le32(0));
  EXPECT_EQ(sent[sent.size() - 2].substr(4, 16), std::string(4, '\0') + Le32(1440) + Le32(0) + Le32(1));
  EXPECT_EQ(sent.back().substr(4, 16), std::string(4, '\0') + Le32(1440) + Le32(3) + Le32(0));
}

TEST_F(SpamEnginePageTest, LocallyTheWordDatabaseInformationComesFromSpamDb) {
  // Locally the captions come from spam.db's tab-separated line, whose fifth field is the version.
  WriteSpam(false, "spam.db", "4\t5\t7\t2026/12/01\t1.2\r\n");
  page->FormShow();
  EXPECT_EQ(page->LUVersion->Caption(), "1.2");
  // Only the year from the file is checked in the date caption.
  EXPECT_TRUE(Has(page->LUDate->Caption(), "2026")) << page->LUDate->Caption();
}

TEST_F(SpamEnginePageTest, TheChallengeMessageEditsChallengeTxtAndTheSender) {
  // With a file, its first line is the subject and the text after the blank line is the body.
  // Without a file, the dialog opens with the default subject and body.
  struct Case {
    const char* name;
    std::string file;  // empty: none
    std::string subject;
    std::vector<std::string> firstLines;
  };
  const Case cases[] = {
      {"from the file", "Confirm %s\r\n\r\nHello\r\n\r\nthere\r\n", "Confirm %s", {"Hello", "", "there"}},
      {"the defaults without one", "", "[Challenge Response] Confirm your email by visiting %s",
       {"Your message", "", "From: %%sender%%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // challenge.txt is removed in each round so the file from the first case cannot reach the
    // defaults case.
    std::filesystem::remove(console.Native("spam/challenge.txt"));
    if (!c.file.empty()) WriteSpam(false, "challenge.txt", c.file);
    page->ResetLoaded();
    page->FormShow();
    // The handler runs when the dialog opens modally. It checks that the dialog was cut down for
    // this use: To is empty and disabled, and the file button and type panel are hidden.
    prompts->ExpectModal("TContentMessageForm", [&](ui::TForm& form) {
      auto& d = dynamic_cast<TContentMessageForm&>(form);
      EXPECT_EQ(d.FromEdit->Text(), SpamSettings()->SpamChallengeMailFrom);
      EXPECT_EQ(d.SubjectEdit->Text(), c.subject);
      const std::vector<std::string> lines = d.Memo->Lines();
      ASSERT_GE(lines.size(), c.firstLines.size());
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.firstLines.size()), c.firstLines);
      EXPECT_TRUE(d.ToEdit->Text().empty());
      EXPECT_FALSE(d.ToEdit->Enabled());
      EXPECT_FALSE(d.FileNameButton->Visible());
      EXPECT_FALSE(d.TypePanel->Visible());
      d.FromEdit->SetText("Checker <check@example.com>");
      // The subject's surrounding spaces are trimmed on store, and the body's trailing empty line
      // is dropped. So {"Line one", "", "Line two", ""} is written after a blank line as "Line
      // one\r\n\r\nLine two\r\n".
      d.SubjectEdit->SetText("  Please confirm %s ");
      d.Memo->SetLines({"Line one", "", "Line two", ""});
      d.OKButton->Click();
    });
    page->ChallengeText->Click();
    EXPECT_EQ(ReadSpam(false, "challenge.txt"), "Please confirm %s\r\n\r\nLine one\r\n\r\nLine two\r\n");
    // OK also stores the sender into the global spam settings and marks the page modified.
    EXPECT_EQ(SpamSettings()->SpamChallengeMailFrom, "Checker <check@example.com>");
    EXPECT_TRUE(page->Modified);
    // The dialog is whole again for its other users.
    ASSERT_NE(ContentMessageForm(), nullptr);
    // After the dialog closes, its To edit and file button are restored for the other pages that
    // open it.
    EXPECT_TRUE(ContentMessageForm()->ToEdit->Enabled());
    EXPECT_TRUE(ContentMessageForm()->FileNameButton->Visible());
  }
  // Cancel writes nothing.
  prompts->ExpectModal("TContentMessageForm", [](ui::TForm& form) {
    dynamic_cast<TContentMessageForm&>(form).CancelButton->Click();
  });
  // Cancel leaves challenge.txt as the last OK wrote it.
  page->ChallengeText->Click();
  EXPECT_EQ(ReadSpam(false, "challenge.txt"), "Please confirm %s\r\n\r\nLine one\r\n\r\nLine two\r\n");
}

// Remotely challenge.txt is fetched as text and put back; a fetch that
// failed opens no dialog, so the defaults never replace the server's file.
TEST_F(SpamEnginePageTest, RemotelyTheChallengeMessageIsFetchedAndPutBack) {
  UseRemote(true);
  server.On(kCmdSpamDatabaseInfo, [](const std::string&) { return DatabaseInfoReply("", ""); });
  // This file has no blank line between subject and body, yet the first line still becomes the
  // subject. The write-back inserts the blank line.
  WriteSpam(true, "challenge.txt", "Remote subject\r\nRemote body\r\n");
  page->FormShow();
  prompts->ExpectModal("TContentMessageForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TContentMessageForm&>(form);
    EXPECT_EQ(d.SubjectEdit->Text(), "Remote subject");
    EXPECT_EQ(d.Memo->Lines(), std::vector<std::string>{"Remote body"});
    d.SubjectEdit->SetText("Changed");
    d.OKButton->Click();
  });
  page->ChallengeText->Click();
  EXPECT_EQ(ReadSpam(true, "challenge.txt"), "Changed\r\n\r\nRemote body\r\n");

  // From here every fetch fails, so the click shows only cCommandTCPErr and the server's file
  // keeps the text from the first edit.
  server.On(kCmdGetFile, [](const std::string&) { return Le32(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  page->ChallengeText->Click();
  EXPECT_EQ(ReadSpam(true, "challenge.txt"), "Changed\r\n\r\nRemote body\r\n");
}

TEST_F(SpamEnginePageTest, TheAccessModesAndTheConnectionAreTakenOnOK) {
  page->FormShow();
  // OK with list index 1 and a group list is stored as ChallengeModeValue 3 together with that
  // list.
  prompts->ExpectModal("TAccessModeForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TAccessModeForm&>(form);
    d.ModeList->SetItemIndex(1);
    d.GroupEdit->SetText("ann@example.com;bob@example.com");
    d.OKButton->Click();
  });
  page->ChallengeMode->Click();
  prompts->ExpectModal("TAccessModeForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TAccessModeForm&>(form);
    // Cancel leaves AntiSpamModeValue at its starting 0, even though index 2 was picked.
    d.ModeList->SetItemIndex(2);
    d.CancelButton->Click();
  });
  page->ModeButton->Click();
  EXPECT_EQ(page->ChallengeModeValue, 3);
  EXPECT_EQ(page->ChallengeModeList, "ann@example.com;bob@example.com");
  EXPECT_EQ(page->AntiSpamModeValue, 0);

  // GLODBC opens the database dialog with use 3 and copies its answer into the global spam
  // settings, which marks the page modified.
  dialogs.answer = "spamdb;user;secret;;0";
  page->GLODBC->Click();
  EXPECT_EQ(dialogs.uses, std::vector<int>{3});
  EXPECT_EQ(SpamSettings()->SpamChallengeConnection, "spamdb;user;secret;;0");
  ASSERT_TRUE(page->Modified);
  // The save puts the access mode and list into the server settings and the connection string into
  // spam.dat.
  page->SaveChanges(false);
  EXPECT_EQ(ServerSettings().ChallengeAccessMode(), 3);
  EXPECT_EQ(ServerSettings().ChallengeAccessList(), "ann@example.com;bob@example.com");
  EXPECT_TRUE(Has(ReadSpam(false, "spam.dat"), "SpamChallengeConnection=spamdb;user;secret;;0\r\n"));
  // spam.dat holds the connection string and is written without read permission for others.
  EXPECT_EQ(std::filesystem::status(console.Native("spam/spam.dat")).permissions() &
                std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST_F(SpamEnginePageTest, TheFileButtonsOpenTheCopiesAndTheListFiles) {
  page->FormShow();
  // The settings file in the editor; its save shows in the controls.
  editor.replacement = "AddSubjectString=[Edited]\r\n";
  // The editor gets the working copy's path with "spam.dat" as the example. Its replacement text
  // is read back into the controls and marks the page modified.
  page->SpamFileButton->Click();
  ASSERT_EQ(editor.opened.size(), 1u);
  EXPECT_EQ(editor.opened[0], page->SpamDatTemp + "|spam.dat");
  // The settings file is opened modally and local-only.
  EXPECT_TRUE(editor.modal[0]);
  EXPECT_EQ(page->SubjectEdit->Text(), "[Edited]");
  EXPECT_TRUE(page->Modified);
  // The controls go into the copy before the editor opens it.
  editor.replacement.clear();
  // The typed score reaches the copy as "8", as typed, before the editor opens it.
  page->SAScore->SetText("8");
  page->SAConfig->Click();
  EXPECT_EQ(editor.opened.back(), page->LocalCfTemp + "|local.cf");
  EXPECT_TRUE(Has(testsupport::TempDir::read(NativePath(page->LocalCfTemp)), "required_hits 8\r\n"));

  // "Queue Paths...", "B" and "B" open their list files.
  page->SpamQueueFile->Click();
  page->SpamEngineBypass->Click();
  page->GRBypass->Click();
  // The three list buttons open their own files. The editor has no replacement now, so nothing is
  // changed, and the total number of opened files reaches five.
  ASSERT_EQ(editor.opened.size(), 5u);
  EXPECT_TRUE(Has(editor.opened[2], "spamqueue.dat")) << editor.opened[2];
  EXPECT_TRUE(Has(editor.opened[3], "spambypass.dat")) << editor.opened[3];
  EXPECT_TRUE(Has(editor.opened[4], "greylist.dat")) << editor.opened[4];
}

}  // namespace
