// The anti-virus page in the main window: the record fields it shows and
// stores (the inverted ones among them), its enabling rules, the two list
// files locally and on a remote server, the external scanner dialog, the
// mails it sends (the EICAR test and the update-list subscription) to a
// loop-back SMTP receiver, and "Update Now".
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PagesFixture.h"
#include "antispam/AntiVirusEngines.h"
#include "antispam/EicarTestFile.h"
#include "antispam/ScanFilters.h"
#include "antispam/forms/AVExternalForm.h"
#include "antispam/forms/AntivirusSettingForm.h"
#include "antispam/forms/SpamEngineForm.h"
#include "console/PageHost.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/EditForm.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/mime/Base64.h"
#include "pages/services/ProxyForm.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/TDomainRecord.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/AntiVirusInstall.h"
#include "support/LoopbackServer.h"
#include "ui/components/AdvancedEdit.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;
using remotetest::Le32;

// An SMTP receiver on 127.0.0.1 that takes every message and keeps, per
// message, the envelope sender and the text up to the line ".". The reply
// to the end of the data is settable.
class AntiVirusSmtpReceiver {
 public:
  struct Mail {
    std::string Sender, Recipient, Text;
  };
  AntiVirusSmtpReceiver() {
    server_ = std::make_unique<testsupport::LoopbackServer>("127.0.0.1", [this](int h) { Serve(h); });
  }
  std::uint16_t port() const { return server_->port(); }
  std::vector<Mail> mails() {
    std::lock_guard<std::mutex> hold(lock_);
    return mails_;
  }
  void SetDataReply(const std::string& reply) {
    std::lock_guard<std::mutex> hold(lock_);
    dataReply_ = reply;
  }

 private:
  static bool Say(int h, const std::string& text) {
    return ::send(h, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  void Serve(int h) {
    if (!Say(h, "220 ready\r\n")) return;
    std::string buffer;
    Mail mail;
    bool data = false;
    for (;;) {
      const std::size_t end = buffer.find("\r\n");
      if (end == std::string::npos) {
        char chunk[512];
        const ssize_t n = ::recv(h, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      if (data) {
        if (line != ".") {
          mail.Text += line + "\r\n";
          continue;
        }
        data = false;
        std::string reply;
        {
          std::lock_guard<std::mutex> hold(lock_);
          mails_.push_back(mail);
          reply = dataReply_;
        }
        mail = Mail{};
        if (!Say(h, reply)) return;
        continue;
      }
      const std::string word = line.substr(0, 4);
      if (word == "MAIL") mail.Sender = line.substr(line.find(':') + 1);
      if (word == "RCPT") mail.Recipient = line.substr(line.find(':') + 1);
      if (word == "DATA") data = true;
      if (!Say(h, word == "DATA" ? "354 go on\r\n" : word == "QUIT" ? "221 bye\r\n" : "250 ok\r\n")) return;
      if (word == "QUIT") return;
    }
  }

  std::mutex lock_;
  std::vector<Mail> mails_;
  std::string dataReply_ = "250 queued\r\n";
  std::unique_ptr<testsupport::LoopbackServer> server_;
};

// The reply of 4156: the request with status 0 and the service's answer.
std::string AntiVirusServiceAnswer(const std::string& request, std::int32_t answer) {
  std::string reply = request.substr(0, 24);
  reply.resize(24, '\0');
  reply.replace(0, 4, Le32(0));
  reply.replace(20, 4, Le32(answer));
  return reply;
}

// The reply of 4132: status and the engine information record.
std::string AntiVirusInfoReply(const std::string& date, const std::string& version) {
  TAntiVirusEngineInfo info;
  info.SetDate(date);
  info.SetVersion(version);
  std::string reply(4, '\0');
  reply.append(reinterpret_cast<const char*>(info.Bytes().data()), info.Bytes().size());
  return reply;
}

bool AntiVirusHas(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How long a test waits for what it waits on before it gives up: only a
// guard against a hang, never what a test relies on.
constexpr auto kAVTestGuard = std::chrono::minutes(2);

class AntiVirusPageTest : public PagesFixture {
 protected:
  AntiVirusPageTest() {
    std::filesystem::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Security\" TITLE=\"Security\">\n"
           "<NODE ID=\"AntiVirusPanel\" TITLE=\"Anti-Virus Settings\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    TConsoleFormTable table;
    table.Register(ConfigFormRow());
    RegisterAntiSpamForms(table);
    table.CreateForms(*app);
    main = PageHost().HostForm();
    page = AntivirusSettingForm();
  }
  ~AntiVirusPageTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // Mail goes to the receiver: the local server's address and SMTP port.
  // The receiver answers at once; the wait for a reply only guards a hang.
  void UseReceiver() {
    ServerSettings().SetBindAddresses("127.0.0.1");
    ServerSettings().SetSMTPPort(receiver.port());
    page->MailWaitMs = static_cast<int>(std::chrono::milliseconds(kAVTestGuard).count());
  }
  // Runs the window's messages until the page's mails are done.
  void WaitForMail() {
    RunMessagesWhile([this] { return page->MailBusy(); });
    ASSERT_FALSE(page->MailBusy());
  }
  void Show() {
    page->ResetLoaded();
    page->FormShow();
  }
  // The main window's local reading of the engine information.
  void UseEngineReading(std::function<bool(TAntiVirusEngineInfo&, std::string&)> read) {
    PageHost().DataAccess()->LocalHooks.GetAntiVirusInfo = std::move(read);
  }
  // A stand-in engine that is ready or not, as the window last read it.
  void UseEngineReady(bool ready) {
    UseEngineReading([ready](TAntiVirusEngineInfo& info, std::string& problem) {
      if (ready) info.SetDate("2026/01/02");
      else problem = "The stand-in engine is not ready";
      return ready;
    });
    testsupport::AntiVirusAvailableOf(*main)[0] = ready;
  }
  // Asks the window for a reading and runs its messages until it is in.
  void ReadEngine() {
    PageHost().HostServices().Commands().ReadAntiVirusInfo();
    WaitForEngineReading();
  }
  void WaitForEngineReading() {
    RunMessagesWhile([this] { return testsupport::AntiVirusInfoReading(*main); });
    ASSERT_FALSE(testsupport::AntiVirusInfoReading(*main));
  }
  // Runs the window's messages while a worker of the window is busy (up to
  // the guard), then once more.
  void RunMessagesWhile(const std::function<bool()>& busy) {
    const auto until = std::chrono::steady_clock::now() + kAVTestGuard;
    while (busy() && std::chrono::steady_clock::now() < until) {
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    app->ProcessMessages();
  }
  // "Setup..." with the editor: the text it opens with, and what is saved.
  void EditSetUpFile(const std::string& opened, const std::string& saved) {
    prompts->ExpectModal("TEditForm", [opened, saved](ui::TForm& shown) {
      auto& form = static_cast<TEditForm&>(shown);
      EXPECT_EQ(form.Memo->Text(), opened);
      form.Memo->TextFromUser(saved);
      form.SaveItem->Click();
      form.SetModalResult(ui::mrOk);
    });
    page->AVSetupButton->Click();
    prompts->Verify();
  }
  // The program's engine selected alone, over the built-in anti-virus
  // settings, read by the engines themselves.
  void UseOwnEngine() {
    TServerSettings& s = ServerSettings();
    const TServerSettings& builtIn = TServerSettings::BuiltIn();
    s.SetAVActive(builtIn.AVActive());
    s.SetAVEnginesActive(builtIn.AVEnginesActive());
    s.SetAVExternalDisabled(builtIn.AVExternalDisabled());
    s.SetAVEngineAvast(0);
    s.SetAVEngineSymantec(0);
    s.SetAVEngineAvg(0);
    s.SetAVEngineDkav(1);
    UseEngineReading(ReadAntiVirusEngineStatus);
  }

  MemoryPreferenceStore preferences;
  AntiVirusSmtpReceiver receiver;
  ui::TForm* main = nullptr;
  TAntivirusSettingForm* page = nullptr;
};

TEST_F(AntiVirusPageTest, ThePageSitsInItsPanelAndShowsTheRecord) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(AVExternalForm(), nullptr);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::AntivirusSetting), page);
  EXPECT_EQ(page->AntivirusPanel->Parent(), PageHost().ContentPanelNamed("AntiVirusPanel"));
  std::vector<std::string> tabs;
  for (int i = 0; i < page->PageControl->PageCount(); ++i) tabs.push_back(page->PageControl->Pages(i)->Caption());
  EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Action", "Filters", "Miscellaneous", "External"}));

  TServerSettings& s = ServerSettings();
  s.SetAVEnginesActive(true);
  s.SetAVActive(false);
  s.SetAVActive2(true);  // either flag turns the page's boxes on
  s.SetAVExternalDisabled(false);
  s.SetAVSkipOutgoing(true);
  s.SetAVUpdateDays(0b0000010);
  s.SetAVUpdateTime(7 * 256 + 30);
  s.SetAVUpdateSchedule(7);  // no choice of the three
  s.SetAVAction(2);
  s.SetAVQuarantineFilesOnly(true);
  s.SetAVLogFlags(kLogSummary);
  s.SetAVTriggerActive(true);
  s.SetAVTriggerText("trigger@example.com");
  WriteConfig(false, "avfilters.dat", "exe\n\n  com \r\nscr\r\n");
  TScanFilter scanner;
  scanner.Application = "/usr/bin/clamscan";
  scanner.Parameters = "--no-summary %s";
  scanner.ReturnValues = "1";
  WriteConfig(false, "scan.dat", ScanFiltersToXML({scanner}));
  main->Show();
  PageHost().ShowPanel("AntiVirusPanel", nullptr, false);
  ASSERT_TRUE(page->Loaded);
  EXPECT_FALSE(page->Modified);
  EXPECT_TRUE(page->UseAVPluginBox->Checked());
  EXPECT_TRUE(page->ExternalAV->Checked());
  EXPECT_FALSE(page->AVOutgoing->Checked());
  EXPECT_TRUE(page->Days[0]->Checked());
  EXPECT_FALSE(page->Days[1]->Checked());
  EXPECT_TRUE(page->Days[6]->Checked());
  EXPECT_EQ(page->AtEdit->Text(), "07:30");
  EXPECT_FALSE(page->DisabledUpdate->Checked() || page->OnceAt->Checked() || page->EveryHour->Checked());
  EXPECT_TRUE(page->RemoveButton->Checked());
  EXPECT_TRUE(page->QuarantineAttachments->Checked());
  EXPECT_FALSE(page->DebugLogging->Checked());
  EXPECT_TRUE(page->SummaryLogging->Checked());
  EXPECT_EQ(page->TriggerEdit->Text(), "trigger@example.com");
  ASSERT_EQ(page->FileList->Count(), 3);
  EXPECT_EQ(page->FileList->Item(1)->Caption(), "com");
  ASSERT_EQ(page->FilterList->Count(), 1);
  EXPECT_EQ(page->FilterList->Item(0)->Caption(), "/usr/bin/clamscan");
  EXPECT_EQ(page->FilterList->Item(0)->SubItems(), std::vector<std::string>{"--no-summary %s"});
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // The action: 2 Remove, 3 Delete, anything else Reject.
  for (const auto& [stored, shown] : std::vector<std::pair<int, ui::TRadioButton*>>{
           {3, page->DeleteButton}, {0, page->RejectButton}, {9, page->RejectButton}}) {
    s.SetAVAction(static_cast<std::uint8_t>(stored));
    Show();
    EXPECT_TRUE(shown->Checked()) << stored;
  }
}

// Apply writes every control back as the record keeps it: the inverted
// boxes, the day mask, the time, numbers that are not numbers.
TEST_F(AntiVirusPageTest, ApplyWritesTheRecordAsItKeepsIt) {
  TServerSettings& s = ServerSettings();
  s.SetAVLogFlags(0xFF);
  s.SetAVActive2(true);
  s.SetAVUpdateSchedule(1);
  struct Case {
    const char* name;
    std::function<void(TAntivirusSettingForm&)> edit;
    std::function<void(const TServerSettings&)> check;
  };
  const Case cases[] = {
      {"logging clears the other bits", [](TAntivirusSettingForm& p) { p.SummaryLogging->SetChecked(false); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVLogFlags(), kLogDebug); }},
      {"no day box checked",
       [](TAntivirusSettingForm& p) {
         for (ui::TCheckBox* day : p.Days) day->SetChecked(false);
       },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVUpdateDays(), 127); }},
      {"every day box checked",
       [](TAntivirusSettingForm& p) {
         for (ui::TCheckBox* day : p.Days) day->SetChecked(true);
       },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVUpdateDays(), 0); }},
      {"half past seven", [](TAntivirusSettingForm& p) { p.AtEdit->SetText("7:30"); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVUpdateTime(), 1822); }},
      {"a time that is none keeps the stored one", [](TAntivirusSettingForm& p) { p.AtEdit->SetText("25:00"); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVUpdateTime(), 1822); }},
      {"outgoing unchecked skips outgoing", [](TAntivirusSettingForm& p) { p.AVOutgoing->SetChecked(false); },
       [](const TServerSettings& r) { EXPECT_TRUE(r.AVSkipOutgoing()); }},
      {"outgoing checked", [](TAntivirusSettingForm& p) { p.AVOutgoing->SetChecked(true); },
       [](const TServerSettings& r) { EXPECT_FALSE(r.AVSkipOutgoing()); }},
      {"delete", [](TAntivirusSettingForm& p) { p.DeleteButton->SetChecked(true); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVAction(), 3); }},
      {"reject", [](TAntivirusSettingForm& p) { p.RejectButton->SetChecked(true); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVAction(), 1); }},
      {"threads that are no number", [](TAntivirusSettingForm& p) { p.MaxThreads->SetText("many"); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVMaxThreads(), 0); }},
      {"only the external scanners",
       [](TAntivirusSettingForm& p) {
         p.UseAVPluginBox->SetChecked(false);
         p.ExternalAV->SetChecked(true);
       },
       [](const TServerSettings& r) {
         EXPECT_FALSE(r.AVEnginesActive());
         EXPECT_TRUE(r.AVActive());
         EXPECT_FALSE(r.AVActive2());
         EXPECT_FALSE(r.AVExternalDisabled());
       }},
      {"neither", [](TAntivirusSettingForm& p) { p.ExternalAV->SetChecked(false); },
       [](const TServerSettings& r) {
         EXPECT_FALSE(r.AVActive());
         EXPECT_TRUE(r.AVExternalDisabled());
       }},
      {"every hour", [](TAntivirusSettingForm& p) { p.EveryHour->SetChecked(true); p.EveryEdit->SetText("6"); },
       [](const TServerSettings& r) {
         EXPECT_EQ(r.AVUpdateSchedule(), 2);
         EXPECT_EQ(r.AVUpdateHours(), 6);
       }},
      {"the quarantine list is cut", [](TAntivirusSettingForm& p) { p.QuarantineEdit->SetText(std::string(200, 'q')); },
       [](const TServerSettings& r) { EXPECT_EQ(r.AVQuarantineList(), std::string(127, 'q')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show();
    c.edit(*page);
    EXPECT_TRUE(page->Modified);
    page->SaveChanges(false);
    EXPECT_FALSE(page->Loaded);
    c.check(ServerSettings());
  }
  // An unchanged page writes nothing.
  Show();
  s.SetAVAction(2);
  page->SaveChanges(false);
  EXPECT_EQ(s.AVAction(), 2);
}

TEST_F(AntiVirusPageTest, TheControlsFollowTheEnginesAndTheScanners) {
  UseEngineReady(true);
  // No plug-in library where the page looks: its button is off.
  page->PopupFolder = console.file("none") + "/";
  ServerSettings().SetAVActive(true);
  ServerSettings().SetAVEnginesActive(true);
  Show();
  EXPECT_TRUE(page->UseAVPluginBox->Enabled());
  EXPECT_TRUE(page->UpdateButton->Enabled());
  const std::vector<ui::TControl*> governed = {
      page->CleanPossible,  page->AllPartsBox,   page->RejectButton,   page->RemoveButton,  page->DeleteButton,
      page->VirusInfoAdmin, page->InfoToRecipient, page->InfoToSenderBox, page->QuarantineBox, page->NotifyButton1,
      page->NotifyButton2,  page->NotifyButton3, page->NotifyBypass1,  page->NotifyBypass2, page->NotifyBypass3,
      page->AVBypassFile,   page->LastAV,        page->AVOutgoing,     page->RejectPassword, page->DebugLogging,
      page->SummaryLogging, page->MaxThreads,    page->BlockFiles,     page->FileList,      page->FilterList,
      page->FileAdd,        page->FilterAdd,     page->ModeButton};
  for (ui::TControl* c : governed) EXPECT_TRUE(c->Enabled()) << c->Name();
  EXPECT_FALSE(page->IntegratedButton->Enabled());
  page->QuarantineBox->SetChecked(true);
  EXPECT_TRUE(page->QuarantineEdit->Enabled());
  EXPECT_TRUE(page->SelectButton->Enabled());

  // Neither the engines nor the scanners: all of it off.
  page->UseAVPluginBox->SetChecked(false);
  page->ExternalAV->SetChecked(false);
  for (ui::TControl* c : governed) EXPECT_FALSE(c->Enabled()) << c->Name();
  for (ui::TControl* c : std::initializer_list<ui::TControl*>{page->QuarantineEdit, page->SelectButton,
                                                               page->QuarantineMessages, page->QuarantineAttachments})
    EXPECT_FALSE(c->Enabled()) << c->Name();
  // The scanners alone: everything but the engines' access mode.
  page->ExternalAV->SetChecked(true);
  EXPECT_TRUE(page->BlockFiles->Enabled());
  EXPECT_FALSE(page->ModeButton->Enabled());
  // The schedule's own boxes.
  page->DisabledUpdate->SetChecked(true);
  EXPECT_FALSE(page->Days[2]->Enabled());
  EXPECT_FALSE(page->AtEdit->Enabled());
  page->OnceAt->SetChecked(true);
  EXPECT_TRUE(page->AtEdit->Enabled());
  EXPECT_FALSE(page->EveryEdit->Enabled());
  EXPECT_TRUE(page->Days[2]->Enabled());
  page->ActiveEnable->SetChecked(false);
  EXPECT_FALSE(page->TriggerEdit->Enabled());
  EXPECT_TRUE(page->Modified);
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // Without a usable engine its box (unchecked), the schedule and "Update
  // Now" are off.
  UseEngineReady(false);
  ReadEngine();
  ServerSettings().SetAVEnginesActive(false);
  Show();
  EXPECT_FALSE(page->UseAVPluginBox->Enabled());
  EXPECT_FALSE(page->OnceAt->Enabled());
  EXPECT_FALSE(page->ActiveEnable->Enabled());
  EXPECT_FALSE(page->UpdateButton->Enabled());
}

// The lists, locally and remotely: rows are written in order with CR LF, an
// empty list deletes its file, and a file that could not be read is never
// written over.
TEST_F(AntiVirusPageTest, TheListsAreStoredAndAnEmptyListDeletesItsFile) {
  ServerSettings().SetAVActive(true);
  ServerSettings().SetAVExternalDisabled(false);
  for (const bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "avfilters.dat", "exe\r\ncom\r\n");
    TScanFilter scanner;
    scanner.Application = "/opt/scan";
    WriteConfig(remote, "scan.dat", ScanFiltersToXML({scanner}));
    Show();
    ASSERT_EQ(page->FileList->Count(), 2);

    // A new extension, through the item dialog.
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Extension");
      d.ItemEdit->SetText(" pif ");
      d.SetModalResult(ui::mrOk);
    });
    page->FileAdd->Click();
    app->ProcessMessages();
    // A new scanner, through its dialog.
    prompts->ExpectModal("TAVExternalForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TAVExternalForm&>(form);
      d.AppEdit->SetText("/usr/bin/clamscan");
      d.ParamEdit->SetText("--infected %s");
      d.ReturnValuesEdit->SetText("1");
      d.SetModalResult(ui::mrOk);
    });
    page->FilterAdd->Click();
    app->ProcessMessages();
    prompts->Verify();
    EXPECT_TRUE(page->Modified);
    page->SaveChanges(false);
    const auto read = [&](const std::string& name) {
      return testsupport::TempDir::read(Config(remote, name));
    };
    EXPECT_EQ(read("avfilters.dat"), "exe\r\ncom\r\npif\r\n");
    bool hasRoot = false;
    const TScanFilterTable stored = ParseScanFilters(read("scan.dat"), hasRoot);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Application, "/opt/scan");
    EXPECT_EQ(stored[1].Application, "/usr/bin/clamscan");
    EXPECT_EQ(stored[1].Parameters, "--infected %s");
    EXPECT_EQ(stored[1].ReturnValues, "1");

    // Empty lists delete both files.
    Show();
    for (int i = 0; i < 3; ++i) {
      page->FileList->SetItemIndex(0);
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->FileDelete->Click();
    }
    for (int i = 0; i < 2; ++i) {
      page->FilterList->SetItemIndex(0);
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->FilterDelete->Click();
    }
    app->ProcessMessages();
    prompts->Verify();
    EXPECT_EQ(page->FileList->Count(), 0);
    EXPECT_TRUE(page->Modified);
    page->SaveChanges(false);
    EXPECT_FALSE(std::filesystem::exists(Config(remote, "avfilters.dat")));
    EXPECT_FALSE(std::filesystem::exists(Config(remote, "scan.dat")));
  }

  // A fetch that failed: the list is not put back, the record still is.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  Show();
  prompts->Verify();
  page->MaxThreads->SetText("3");
  const std::size_t puts = server.RequestsOf(kCmdPutFile).size();
  page->SaveChanges(false);
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), puts);
  EXPECT_EQ(ServerSettings().AVMaxThreads(), 3);
}

TEST_F(AntiVirusPageTest, TheScannerDialogEditsOneEntry) {
  TAVExternalForm& dialog = *AVExternalForm();
  dialog.Filter.Application = "/opt/scan";
  dialog.Filter.ExecType = 1;
  dialog.Filter.DeleteCheck = true;
  dialog.FormShow(&dialog);
  EXPECT_EQ(dialog.AppEdit->Text(), "/opt/scan");
  EXPECT_TRUE(dialog.FileDeletedBox->Checked());
  // A library takes no parameters; deletion needs no return values.
  EXPECT_FALSE(dialog.ParamEdit->Enabled());
  EXPECT_FALSE(dialog.VirusParam->Enabled());
  EXPECT_FALSE(dialog.ReturnValuesEdit->Enabled());
  dialog.ExecType->SetItemIndex(0);
  EXPECT_TRUE(dialog.ParamEdit->Enabled());

  // The presets: the first two judge by the exit code, the third by deletion.
  for (int tag = 0; tag < 3; ++tag) {
    SCOPED_TRACE(tag);
    dialog.PresetMenu->Items()->Items(tag)->Click();
    EXPECT_EQ(dialog.ParamEdit->Text(), kScannerPresets[tag].Parameters);
    EXPECT_EQ(dialog.FileDeletedBox->Checked(), tag == 2);
    EXPECT_EQ(dialog.ReturnValuesEdit->Enabled(), tag != 2);
  }

  dialog.ReturnValues->SetChecked(true);
  dialog.ReturnValuesEdit->SetText(std::string(300, '1'));
  dialog.AppEdit->SetText("/usr/bin/clamscan");
  dialog.StoreFilter();
  EXPECT_EQ(dialog.Filter.Application, "/usr/bin/clamscan");
  EXPECT_EQ(dialog.Filter.ExecType, 0);
  EXPECT_FALSE(dialog.Filter.DeleteCheck);
  EXPECT_EQ(dialog.Filter.ReturnValues.size(), 255u);
}

// The test message: the administrator of the first domain mails himself
// the test file as a Base64 attachment, which the receiver decodes.
TEST_F(AntiVirusPageTest, TheTestMessageCarriesTheTestFileToTheAdministrator) {
  UseReceiver();
  testsupport::TestInstallation& install = console;
  install.WithDomain("example.com");
  TDomainRecord domain;
  PageHost().DataAccess()->ServerGetDomainRecord(domain, 0, false);
  domain.SetAdministratorEmail(" admin@example.com ;second@example.com");
  PageHost().DataAccess()->ServerPutDomainRecord(domain, 0, true);
  Show();
  prompts->ExpectMessage("EICAR Virus Test message was successfully sent to 'admin@example.com'.", ui::mrOk,
                         "Information");
  page->TestVirusMsg->Click();
  WaitForMail();
  prompts->Verify();
  const auto mails = receiver.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Sender, "<admin@example.com>");
  EXPECT_EQ(mails[0].Recipient, "<admin@example.com>");
  const std::string& text = mails[0].Text;
  EXPECT_TRUE(AntiVirusHas(text, "\r\nSubject: EICAR Virus Test\r\nFrom: admin@example.com\r\nTo: admin@example.com\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: application/octet-stream; name=\"eicar.com\"\r\n"
                                 "Content-Transfer-Encoding: base64\r\n\r\n"))
      << text;
  const std::size_t start = text.find("base64\r\n\r\n") + 10;
  const std::string first = text.substr(start, text.find("\r\n", start) - start);
  const std::size_t next = start + first.size() + 2;
  const std::string second = text.substr(next, text.find("\r\n", next) - next);
  EXPECT_EQ(first.size(), 60u);
  EXPECT_EQ(second.size(), 36u);
  EXPECT_EQ(Base64Decode(first + second), EicarTestFile() + "\r\n\r\n");

  // A refusal comes back as a warning with the server's words.
  receiver.SetDataReply("554 infected\r\n");
  const std::string refused = "EICAR Virus Test message could not be delivered. Mail server responded with: \r\n"
                              "\"554 infected\".";
  prompts->ExpectMessage(refused, ui::mrOk, "Warning");
  page->TestVirusMsg->Click();
  WaitForMail();
  prompts->Verify();
  EXPECT_EQ(page->ResultText, refused);
  // No server: "Could not connect".
  ServerSettings().SetSMTPPort(1);
  prompts->ExpectMessage("Could not connect to mail server '127.0.0.1:1'.", ui::mrOk, "Warning");
  page->TestVirusMsg->Click();
  WaitForMail();
  prompts->Verify();
}

// The update-list subscription on Apply: LEAVE from the address the page
// was filled with, JOIN from the new one; an empty address sends nothing.
TEST_F(AntiVirusPageTest, ChangingTheTriggerLeavesAndJoinsTheUpdateList) {
  UseReceiver();
  UseEngineReady(true);
  struct Case {
    const char* name;
    bool loadedActive;
    std::string loadedAddress;
    bool active;
    std::string address;
    std::vector<std::string> sent;  // sender and subject of each mail
  };
  const Case cases[] = {
      {"a new address", true, "old@example.com", true, "new@example.com",
       {"old@example.com|LEAVE tarnwicklistserv updates@example.net",
        "new@example.com|JOIN tarnwicklistserv updates@example.net"}},
      {"switched off", true, "old@example.com", false, "old@example.com",
       {"old@example.com|LEAVE tarnwicklistserv updates@example.net"}},
      {"switched on without an address", false, "", true, "", {}},
      {"switched on", false, "", true, "new@example.com",
       {"new@example.com|JOIN tarnwicklistserv updates@example.net"}},
      {"off and a new address", false, "old@example.com", false, "new@example.com", {}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetAVTriggerActive(c.loadedActive);
    ServerSettings().SetAVTriggerText(c.loadedAddress);
    Show();
    page->ListServerAddress = "lists@example.net";
    page->UpdateListAddress = "updates@example.net";
    page->ActiveEnable->SetChecked(c.active);
    page->TriggerEdit->SetText(c.address);
    page->MaxThreads->SetText("4");  // something changed in any case
    page->SaveChanges(false);
    WaitForMail();
    prompts->Verify();
    const auto mails = receiver.mails();
    std::vector<std::string> sent;
    for (std::size_t i = seen; i < mails.size(); ++i) {
      const std::string& text = mails[i].Text;
      const std::size_t subject = text.find("Subject: ") + 9;
      sent.push_back(mails[i].Sender.substr(1, mails[i].Sender.size() - 2) + "|" +
                     text.substr(subject, text.find("\r\n", subject) - subject));
      EXPECT_EQ(mails[i].Recipient, "<lists@example.net>");
      EXPECT_TRUE(AntiVirusHas(text, "\r\nTo: lists@example.net\r\n\r\n")) << text;
    }
    seen = mails.size();
    EXPECT_EQ(sent, c.sent);
  }
}

// "Update Now": locally without a control service the request is refused;
// remotely the request goes out with the count of Shift and Ctrl, and the
// status is asked once a second.
TEST_F(AntiVirusPageTest, UpdateNowAsksTheControlServiceAndPolls) {
  UseEngineReady(true);
  testsupport::AntiVirusAvailableOf(*main)[1] = true;
  Show();
  prompts->ExpectMessage("The update request could not be processed.", ui::mrOk, "Error");
  page->UpdateButton->Click();
  RunMessagesWhile([this] { return page->UpdatePolling(); });
  prompts->Verify();
  EXPECT_FALSE(page->UpdatePolling());

  struct Case {
    const char* name;
    std::vector<std::int32_t> answers;
    std::string newDate;
    std::string message;  // empty: none
    const char* caption;
  };
  const Case cases[] = {
      {"a new update", {4096, 4096 | 1}, "2026/02/03", "New update successfully downloaded:\r\n\r\n2026/02/03\r\n2.1",
       "Information"},
      {"the same date", {4096 | 1}, "2026/01/02", "No new update available.", "Information"},
      {"status unknown", {4096, 0}, "", "The update request could not be processed.", "Error"},
      {"never finished", std::vector<std::int32_t>(30, 4096), "", "", ""},
  };
  UseRemote(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    bool updated = false;
    server.On(kCmdAntiVirusInfo, [&](const std::string&) {
      return updated ? AntiVirusInfoReply(c.newDate, "2.1") : AntiVirusInfoReply("2026/01/02", "2.0");
    });
    server.On(kCmdServiceMessage, [](const std::string& request) { return Le32(0) + request.substr(4); });
    server.On(kCmdServiceMessageResult, [&](const std::string& request) {
      const std::int32_t answer = asked < c.answers.size() ? c.answers[asked] : 4096;
      ++asked;
      if (answer & 1) updated = true;
      return AntiVirusServiceAnswer(request, answer);
    });
    Show();
    EXPECT_EQ(page->UpdateLabelA->Caption(), "2026/01/02");
    app->KeyboardShift = [] { return ui::ssShift | ui::ssCtrl; };
    page->UpdateButton->Click();
    app->KeyboardShift = nullptr;
    ASSERT_TRUE(page->UpdatePolling());
    EXPECT_GT(app->BusyDepth(), 0);
    EXPECT_EQ(asked, 0u);
    if (!c.message.empty()) prompts->ExpectMessage(c.message, ui::mrOk, c.caption);
    for (int second = 0; second < 40 && page->UpdatePolling(); ++second) {
      app->ManualClock().Advance(std::chrono::milliseconds(kAVUpdatePollInterval));
      app->ProcessMessages();
    }
    EXPECT_FALSE(page->UpdatePolling());
    EXPECT_EQ(app->BusyDepth(), 0);
    EXPECT_EQ(asked, std::min<std::size_t>(c.answers.size(), kAVUpdatePollTries));
    prompts->Verify();
  }
  const auto starts = server.RequestsOf(kCmdServiceMessage);
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back().substr(4, 16), std::string("\x02\0\0\0", 4) + Le32(1280) + Le32(3) + Le32(2));
}

// The engine information is read behind the window: showing the page
// returns at once, and its labels fill when the reading comes back.
TEST_F(AntiVirusPageTest, TheEngineInformationIsReadBehindTheWindow) {
  // The reading holds until the test releases it: a show that waited for
  // it would come back only after the guard, with the reading done.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> entered;
  std::future<std::thread::id> readingThread = entered.get_future();
  std::atomic<bool> enteredOnce{false}, heldToTheEnd{false};
  UseEngineReading([&](TAntiVirusEngineInfo& info, std::string&) {
    if (!enteredOnce.exchange(true)) entered.set_value(std::this_thread::get_id());
    heldToTheEnd = released.wait_for(kAVTestGuard) != std::future_status::ready;
    info.SetDate("2026/03/04");
    info.SetVersion("7.1");
    info.SetSize(2 * 1048576);
    return true;
  });
  testsupport::AntiVirusAvailableOf(*main)[0] = true;
  Show();
  EXPECT_TRUE(testsupport::AntiVirusInfoReading(*main));
  if (readingThread.wait_for(kAVTestGuard) == std::future_status::ready)
    EXPECT_NE(readingThread.get(), std::this_thread::get_id());
  else
    ADD_FAILURE() << "the reading never started";
  app->ProcessMessages();
  EXPECT_EQ(page->UpdateLabelA->Caption(), "");
  release.set_value();
  WaitForEngineReading();
  EXPECT_FALSE(heldToTheEnd);
  EXPECT_EQ(page->UpdateLabelA->Caption(), "2026/03/04");
  EXPECT_EQ(page->UpdateLabelB->Caption(), "2.00MB");
  EXPECT_EQ(page->UpdateLabelC->Caption(), "7.1");
  EXPECT_TRUE(page->UpdateButton->Enabled());

  // A reading that finds the engine gone: the page follows it.
  UseEngineReady(false);
  testsupport::AntiVirusAvailableOf(*main)[0] = true;
  ReadEngine();
  EXPECT_FALSE(page->UpdateButton->Enabled());
  EXPECT_EQ(page->EngineStateLabel->Caption(), "The stand-in engine is not ready");
  EXPECT_FALSE(page->Modified);
}

// The proxy page's scanning settings need the engine as well: they follow
// a reading that arrives after the page was shown.
TEST_F(AntiVirusPageTest, TheProxyPageFollowsAReadingThatArrivesLater) {
  auto* proxy = app->Make<TProxyForm>("");
  ASSERT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Proxy), proxy);
  WriteConfig(false, "proxy.dat", "Active=1\r\nAntivirus=1\r\n");
  testsupport::AntiVirusAvailableOf(*main)[0] = false;
  proxy->FormShow();
  EXPECT_FALSE(proxy->AntivirusBox->Enabled());
  UseEngineReady(true);
  testsupport::AntiVirusAvailableOf(*main)[0] = false;
  ReadEngine();
  EXPECT_TRUE(proxy->AntivirusBox->Enabled());
  EXPECT_TRUE(proxy->BypassEdit->Enabled());
  EXPECT_FALSE(proxy->Changed);
}

// Without signatures (the built-in settings, the program's engine) "Active"
// stays checked and can be cleared, the page says why the engine is not
// ready, and checking it again needs the engine.
TEST_F(AntiVirusPageTest, WithoutSignaturesActiveCanBeClearedAndThePageSaysWhy) {
  UseOwnEngine();
  // No library: the loader's own words, with the file it looked for.
  ReadEngine();
  ASSERT_FALSE(testsupport::AntiVirusAvailableOf(*main)[0]);
  Show();
  EXPECT_NE(page->EngineStateLabel->Caption().find(console.file("DKAV.so")), std::string::npos)
      << page->EngineStateLabel->Caption();
  EXPECT_TRUE(page->UseAVPluginBox->Checked());
  EXPECT_TRUE(page->UseAVPluginBox->Enabled());
  EXPECT_FALSE(page->AVSetupButton->Enabled());

  // The library without signatures.
  testsupport::InstallDkavEngine(console);
  console.Write("DKAV.cfg", "DatabaseFolder=nosignatures\n");
  ReadEngine();
  ASSERT_FALSE(testsupport::AntiVirusAvailableOf(*main)[0]);
  Show();
  EXPECT_TRUE(page->UseAVPluginBox->Checked());
  EXPECT_TRUE(page->UseAVPluginBox->Enabled());
  EXPECT_FALSE(page->UpdateButton->Enabled());
  const std::string state = page->EngineStateLabel->Caption();
  EXPECT_EQ(state.rfind("The DKAV engine is not ready: ", 0), 0u) << state;
  EXPECT_NE(state.find("'" + console.file("nosignatures") + "'"), std::string::npos) << state;
  // Its set-up file is the way out: the library is there.
  EXPECT_TRUE(page->AVSetupButton->Enabled());
  page->UseAVPluginBox->SetChecked(false);
  EXPECT_FALSE(page->UseAVPluginBox->Enabled());
  page->SaveChanges(false);
  EXPECT_FALSE(ServerSettings().AVEnginesActive());
  EXPECT_FALSE(ServerSettings().AVActive());
  Show();
  EXPECT_FALSE(page->UseAVPluginBox->Checked());
  EXPECT_FALSE(page->UseAVPluginBox->Enabled());

  // With signatures the engine is ready and the page says nothing.
  testsupport::InstallDkavEngine(console);
  ReadEngine();
  Show();
  EXPECT_EQ(page->EngineStateLabel->Caption(), "");
  EXPECT_TRUE(page->UseAVPluginBox->Enabled());
  EXPECT_TRUE(page->UpdateButton->Enabled());
  EXPECT_TRUE(page->AVSetupButton->Enabled());
}

// "Setup..." edits the engine's own set-up file in the install folder,
// locally and on a remote server (a missing file opens empty); a saved
// change is read by the engine at once.
TEST_F(AntiVirusPageTest, SetupEditsTheEnginesSetUpFile) {
  TServerFileEditor editor;
  PageHost().HostServices().SetEditor(&editor);
  testsupport::InstallDkavEngine(console);
  console.Write("DKAV.cfg", "DatabaseFolder=nosignatures\r\n");
  UseOwnEngine();
  ReadEngine();
  Show();
  ASSERT_TRUE(page->AVSetupButton->Enabled());
  EditSetUpFile("DatabaseFolder=nosignatures\r\n", "DatabaseFolder=avdb");
  WaitForEngineReading();
  EXPECT_EQ(console.Read("DKAV.cfg"), "DatabaseFolder=avdb\r\n");
  EXPECT_TRUE(testsupport::AntiVirusAvailableOf(*main)[0]);
  EXPECT_EQ(page->EngineStateLabel->Caption(), "");
  EXPECT_TRUE(page->UseAVPluginBox->Enabled());

  // Remotely the server's file, through the file transfer; the server's
  // engine answers, so the button is on.
  UseRemote(true);
  server.On(kCmdAntiVirusInfo, [](const std::string&) { return AntiVirusInfoReply("2026/01/02", "2.0"); });
  ReadEngine();
  Show();
  ASSERT_TRUE(page->AVSetupButton->Enabled());
  EditSetUpFile("", "MaxFiles=500");
  EXPECT_EQ(testsupport::TempDir::read(sandbox.file("DKAV.cfg")), "MaxFiles=500\r\n");
  // No engine with a set-up file selected: off.
  UseRemote(false);
  ServerSettings().SetAVEngineDkav(0);
  ServerSettings().SetAVEngineAvg(1);
  Show();
  EXPECT_FALSE(page->AVSetupButton->Enabled());
  PageHost().HostServices().SetEditor(nullptr);
}

// A server whose engine is not ready: the page cannot say why, but its
// set-up file is the way out from here too. A missing file opens empty and
// is stored by the save; a fetch that failed opens no editor (an empty
// stand-in would be saved over the server's file) and says so.
TEST_F(AntiVirusPageTest, SetupEditsTheServersSetUpFileWhileItsEngineIsNotReady) {
  TServerFileEditor editor;
  PageHost().HostServices().SetEditor(&editor);
  UseOwnEngine();
  UseRemote(true);
  server.On(kCmdAntiVirusInfo, [](const std::string&) { return AntiVirusInfoReply("", ""); });
  ReadEngine();
  ASSERT_FALSE(testsupport::AntiVirusAvailableOf(*main)[0]);
  Show();
  EXPECT_EQ(page->EngineStateLabel->Caption(), "The server's anti-virus engine is not ready.");
  ASSERT_TRUE(page->AVSetupButton->Enabled());
  const std::size_t fetches = server.RequestsOf(kCmdGetFile).size();
  EditSetUpFile("", "DatabaseFolder=avdb\r\nMaxFileSize=1000000");
  EXPECT_EQ(testsupport::TempDir::read(sandbox.file("DKAV.cfg")), "DatabaseFolder=avdb\r\nMaxFileSize=1000000\r\n");
  EXPECT_EQ(server.RequestsOf(kCmdGetFile).size(), fetches + 1);
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), 1u);

  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(5); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  page->AVSetupButton->Click();
  prompts->Verify();
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), 1u);
  EXPECT_EQ(testsupport::TempDir::read(sandbox.file("DKAV.cfg")), "DatabaseFolder=avdb\r\nMaxFileSize=1000000\r\n");
  PageHost().HostServices().SetEditor(nullptr);
}

// "Antivirus Plug-in Settings...": the program's own "Popup.so", loaded
// from the console's folder, tells the engine's facts when it is ready and
// why it is not otherwise; it runs behind the window.
TEST_F(AntiVirusPageTest, ThePluginButtonShowsTheEnginesFactsOrWhyItIsNotReady) {
  const std::string folder = console.file("program");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(CORVANE_POPUP_PLUGIN, folder + "/Popup.so");
  page->PopupFolder = folder + "/";
  testsupport::InstallDkavEngine(console);
  UseOwnEngine();
  ReadEngine();
  ASSERT_TRUE(testsupport::AntiVirusAvailableOf(*main)[0]);
  Show();
  ASSERT_TRUE(page->IntegratedButton->Enabled());
  auto click = [this] {
    page->IntegratedButton->Click();
    RunMessagesWhile([this] { return page->PluginBusy(); });
    prompts->Verify();
  };
  prompts->ExpectMessage(std::string("Antivirus engine\nClamAV version: ") + cl_retver() + "\nSignature folder: " +
                             console.file("avdb") + "\nSignatures: 2\nDatabase version: 0\nDatabase time: none",
                         ui::mrOk, "Information");
  click();

  std::filesystem::remove(console.file("DKAV.so"));
  ReadEngine();
  Show();
  ASSERT_TRUE(page->IntegratedButton->Enabled());
  prompts->ExpectMessage("The engine library could not be loaded: " + console.file("DKAV.so") +
                             ": cannot open shared object file: No such file or directory",
                         ui::mrOk, "Information");
  click();
  // Remotely the plug-in could only tell of this machine's engine: off.
  UseRemote(true);
  Show();
  EXPECT_FALSE(page->IntegratedButton->Enabled());
}

// A library without the plug-in's entries: the button stays off, and a
// click does nothing.
TEST_F(AntiVirusPageTest, ThePluginButtonIsOffWithoutItsEntry) {
  const std::string folder = console.file("other");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(CORVANE_TEST_SCANNER_LIBRARY, folder + "/Popup.so");
  page->PopupFolder = folder + "/";
  for (const bool ready : {true, false}) {
    SCOPED_TRACE(ready ? "ready" : "not ready");
    UseEngineReady(ready);
    Show();
    EXPECT_FALSE(page->IntegratedButton->Enabled());
    page->IntegratedButton->Click();
    EXPECT_FALSE(page->PluginBusy());
  }
}

}  // namespace
