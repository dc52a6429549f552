// The connect dialog, the connection manager and the console login on the
// form model, against a stand-in control service on the loop-back address:
// login, the switch into remote mode and back, a dropped connection, Cancel
// while the server is silent, TLS with a certificate nobody vouches for, and
// the saved connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/ConnectionList.h"
#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ConfigLoginForm.h"
#include "console/forms/ConnMgrForm.h"
#include "console/forms/ConnectForm.h"
#include "foundation/TextFormat.h"
#include "foundation/crypto/Digest.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/Authentication.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlProcess.h"
#include "support/FakeControlService.h"
#include "support/TestCertificate.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

constexpr char kChannelKey[] = "the key of the remote connect tests";
constexpr char kAdmin[] = "admin";
constexpr char kPassword[] = "right password";
constexpr char kChallenge[] = "0123456789abcdef";
const std::string kCertificates = std::string(kConsolePreferencesKey) + "\\" + kAcceptedCertificatesKey;

uint32_t Dword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (bytes.size() >= offset + 4) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
void PutDword(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }
std::string ShortString(const std::string& bytes, size_t offset) {
  if (bytes.size() <= offset) return {};
  const size_t length = std::min<size_t>(static_cast<unsigned char>(bytes[offset]), bytes.size() - offset - 1);
  return bytes.substr(offset + 1, length);
}
void PutShortString(std::string& bytes, size_t offset, const std::string& text) {
  bytes[offset] = static_cast<char>(text.size());
  std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
}

// The control service of a remote server named "remote.example.org": a
// version that has the challenge login, the one administrator, no domains.
class RemoteServer {
 public:
  explicit RemoteServer(bool tls = false) {
    testsupport::FakeControlService::Options options;
    options.channelKey = kChannelKey;
    options.tls = tls ? &testsupport::TestCertificate::Shared().serverContext : nullptr;
    service = std::make_unique<testsupport::FakeControlService>(
        [this](const std::string& request) { return Answer(request); }, options);
    record.SetHostName("remote.example.org");
    record.SetDomainCount(0);
  }
  std::vector<uint32_t> Commands() const {
    std::vector<uint32_t> commands;
    for (const std::string& request : service->Requests()) commands.push_back(Dword(request, 0));
    return commands;
  }
  // The proof forms of the logins received (1 challenge, 0 digest).
  std::vector<int> LoginForms() {
    std::lock_guard<std::mutex> hold(lock);
    return forms;
  }

  TServerSettings record = TServerSettings::BuiltIn();
  std::unique_ptr<testsupport::FakeControlService> service;

 private:
  std::string Answer(const std::string& request) {
    std::string reply = request;
    switch (Dword(request, 0)) {
      case 4148:
        reply.assign(260, '\0');
        PutShortString(reply, 4, "8.5.0-8");
        PutShortString(reply, 132, kChallenge);
        return reply;
      case 4096: {
        const std::string name = ShortString(request, 4);
        const std::string proof = ShortString(request, 260);
        const int form = static_cast<unsigned char>(request.size() > 388 ? request[388] : 0);
        const std::string expected = form == 1 ? Md5OfString(std::string(kChallenge) + kPassword, true)
                                               : Md5OfString(kPassword, true);
        {
          std::lock_guard<std::mutex> hold(lock);
          forms.push_back(form);
        }
        PutDword(reply, 0, name == kAdmin && proof == expected ? 0 : 1);
        return reply;
      }
      case 4097:
        reply.assign(28108, '\0');
        std::memcpy(reply.data() + 24, record.data(), TServerSettings::kSize);
        return reply;
      case 4123:
        reply.assign(12, '\0');
        return reply;
      case 4115:
        PutDword(reply, 0, 0);
        return reply;
      default:
        PutDword(reply, 0, 0);
        return reply;
    }
  }

  std::mutex lock;
  std::vector<int> forms;
};

class RemoteConnect : public ::testing::Test {
 protected:
  RemoteConnect() {
    LoadServerPaths();
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    RemoteMode = false;
    ConsoleConnected = false;
    // The main window keys the channel from its preferences.
    preferences.WriteString(kConsolePreferencesKey, kChannelKeyValue, kChannelKey);
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    SetCommandWaitPump([this] {
      if (pump) pump();
      app->ProcessMessages();
    });
    SetCommandAbort(false);
  }
  ~RemoteConnect() override {
    DisconnectServer();
    SetCommandWaitPump({});
    SetCommandAbort(false);
    SetConnectSSL(false);
    SetConnectSSLFingerprint("");
    prompts.reset();
    app.reset();
    RemoteMode = false;
    ConsoleConnected = false;
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // The main window with its connect dialog and connection manager, as the
  // program makes them.
  void Show() {
    form = app->CreateForm<TConfigForm>();
    dialog = app->CreateForm<TConnectForm>();
    manager = app->CreateForm<TConnMgrForm>();
    form->Show();
  }
  // Types into the connect dialog.
  void Fill(uint16_t port, const std::string& password, bool ssl = false) {
    dialog->HostEdit->SetText("127.0.0.1");
    dialog->PortEdit->SetText(std::to_string(port));
    dialog->AdminEdit->SetText(kAdmin);
    dialog->PasswordEdit->SetText(password);
    dialog->SSLBox->SetChecked(ssl);
  }
  static void Press(TButton* button) {
    ASSERT_TRUE(button->Visible() && button->Enabled()) << button->Name();
    button->Click();
  }
  // File > Connect, then `play` in the connection manager.
  void ThroughManager(std::function<void(TForm&)> play) {
    prompts->ExpectModal("TConnMgrForm", std::move(play));
    ASSERT_TRUE(form->ConnectItem->Enabled());
    form->ConnectItem->Click();
    prompts->Verify();
  }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  std::function<void()> pump;
  TConfigForm* form = nullptr;
  TConnectForm* dialog = nullptr;
  TConnMgrForm* manager = nullptr;
};

}  // namespace

TEST_F(RemoteConnect, AWrongPasswordIsRefusedThenTheRightOneSwitchesTheWindowToTheRemoteServer) {
  RemoteServer server;
  ASSERT_TRUE(server.service->ok());
  Show();
  const std::string title = form->Caption();
  ThroughManager([&](TForm&) {
    prompts->ExpectModal("TConnectForm", [&](TForm&) {
      EXPECT_TRUE(dialog->ConnectButton->Visible());
      EXPECT_FALSE(dialog->OKButton->Visible());
      Fill(server.service->port(), "wrong password");
      prompts->ExpectMessage(MessageTexts::cErrUser, mrOk, "Error");
      Press(dialog->ConnectButton);
      EXPECT_FALSE(RemoteMode);
      EXPECT_EQ(dialog->StatusBar->Panels()[0].Text, MessageTexts::cErrUser);
      EXPECT_EQ(dialog->ModalResult(), mrNone);  // the dialog stays for another try
      dialog->PasswordEdit->SetText(kPassword);
      prompts->ExpectMessage(MessageTexts::cLogonOk, mrOk, "Information");
      Press(dialog->ConnectButton);
    });
    Press(manager->QuickConnectButton);
  });
  EXPECT_TRUE(RemoteMode);
  EXPECT_FALSE(manager->Visible());
  EXPECT_EQ(form->Caption(), title + " [127.0.0.1]");
  EXPECT_EQ(Application().Title(), form->Caption());
  EXPECT_FALSE(form->ConnectItem->Enabled());
  EXPECT_TRUE(form->DisconnectItem->Enabled());
  EXPECT_EQ(form->StatusBar->Panels()[0].Text, "127.0.0.1:" + std::to_string(server.service->port()) + " (8.5.0-8)");
  EXPECT_EQ(form->Find<TEdit>("HostNameEdit")->Text(), "remote.example.org");
  // The challenge form both times; the settings read from the server.
  EXPECT_EQ(server.LoginForms(), (std::vector<int>{1, 1}));
  const std::vector<uint32_t> commands = server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), 4097u), commands.end());
  // Quick connect keeps the values, but no password unless asked to.
  EXPECT_EQ(form->Prefs.Record.QuickHost(), "127.0.0.1");
  EXPECT_EQ(form->Prefs.Record.QuickPassword(), "");
  ASSERT_FALSE(dialog->HostEdit->Items().empty());
  EXPECT_EQ(dialog->HostEdit->Items().front(), "127.0.0.1");

  // Disconnect with unsaved changes asks first; Cancel keeps the connection.
  form->Find<TEdit>("HostNameEdit")->SetText("changed.example.org");
  ASSERT_TRUE(form->ApplyButton->Enabled());
  prompts->ExpectMessage("Save changes in the configuration?", mrCancel);
  form->DisconnectItem->Click();
  prompts->Verify();
  EXPECT_TRUE(RemoteMode);
  EXPECT_TRUE(IsServerConnected());

  // No drops the change: back to the local server, whose settings show.
  prompts->ExpectMessage("Save changes in the configuration?", mrNo);
  prompts->ExpectMessage(MessageTexts::cDisconnected, mrOk, "Information");
  form->DisconnectItem->Click();
  prompts->Verify();
  EXPECT_FALSE(RemoteMode);
  EXPECT_FALSE(IsServerConnected());
  EXPECT_EQ(form->Caption(), title);
  EXPECT_TRUE(form->ConnectItem->Enabled());
  EXPECT_FALSE(form->DisconnectItem->Enabled());
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_EQ(form->StatusBar->Panels()[0].Text, MessageTexts::cLocalServer);
  EXPECT_NE(form->Find<TEdit>("HostNameEdit")->Text(), "remote.example.org");
  EXPECT_NE(form->Find<TEdit>("HostNameEdit")->Text(), "changed.example.org");
}

TEST_F(RemoteConnect, AServerThatDropsTheConnectionSendsTheConsoleBackToLocalModeWithoutWritingLocally) {
  auto server = std::make_unique<RemoteServer>();
  Show();
  dialog->HostEdit->SetText("127.0.0.1");
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(server->service->port(), kPassword);
    prompts->ExpectMessage(MessageTexts::cLogonOk, mrOk);
    Press(dialog->ConnectButton);
  });
  ASSERT_TRUE(dialog->ShowForConnect(false));
  prompts->Verify();
  ASSERT_TRUE(RemoteMode);
  const std::string localSettings = install.file("config/settings.cfg");
  const std::string before = testsupport::TempDir::read(localSettings);

  server.reset();  // the server goes away
  form->Find<TEdit>("HostNameEdit")->SetText("edited.example.org");
  // The Apply that notices fails as a remote one: nothing goes to the local files.
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, mrOk);
  form->OKButtonClick(form);
  EXPECT_TRUE(form->OperationFailed);
  EXPECT_EQ(testsupport::TempDir::read(localSettings), before);
  prompts->ExpectMessage(MessageTexts::cDisconnected, mrOk, "Information");
  app->ProcessMessages();
  prompts->Verify();
  EXPECT_FALSE(RemoteMode);
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_TRUE(form->ConnectItem->Enabled());
  EXPECT_NE(ServerSettings().HostName(), "edited.example.org");
  EXPECT_NE(ServerSettings().HostName(), "remote.example.org");
}

TEST_F(RemoteConnect, CancelWhileTheServerIsSilentEndsTheWaitAtOnceAndShowsNothing) {
  RemoteServer server;
  server.service->SetFault(testsupport::FakeControlService::Fault::Silence);
  Show();
  int steps = 0;
  pump = [&] {
    if (++steps == 20) dialog->CloseButton->Click();
  };
  const auto start = std::chrono::steady_clock::now();
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(server.service->port(), kPassword);
    Press(dialog->ConnectButton);
  });
  EXPECT_FALSE(dialog->ShowForConnect(false));
  prompts->Verify();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(prompts->Messages().empty());
  EXPECT_FALSE(RemoteMode);
  EXPECT_FALSE(IsServerConnected());
  EXPECT_TRUE(dialog->Silent());
}

// The control service keyed with another text than the console's channel
// key: every reply deciphers to noise, so the server's version is unknown
// and only the plain password could go. The question names the password as
// it was given (typed here, saved in the manager's test) and the likely
// cause; a refused login keeps its box and adds the cause on a line of its own.
TEST_F(RemoteConnect, AServerWithAnotherChannelKeyIsToldApartFromAWrongPassword) {
  testsupport::FakeControlProcess::Options options;
  options.root = install.Install();
  options.channelKey = "not the console's channel key";
  options.administrator = kAdmin;
  options.password = kPassword;
  testsupport::FakeControlProcess program(options);
  ASSERT_TRUE(program.ok());
  Show();
  const std::string typedQuestion = WeakProofQuestion(false, false);
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(program.port(), kPassword);
    // Declined: nothing more is said.
    prompts->ExpectMessage(typedQuestion, mrNo, "Question");
    Press(dialog->ConnectButton);
    prompts->Verify();
    EXPECT_EQ(dialog->StatusBar->Panels()[0].Text, "");
    // Sent anyway: refused, and the box says why that may be.
    prompts->ExpectMessage(typedQuestion, mrYes, "Question");
    prompts->ExpectMessage(std::string(MessageTexts::cErrUser) + "\r\n\r\n" + kNoServerVersionHint, mrOk, "Error");
    Press(dialog->ConnectButton);
    prompts->Verify();
    EXPECT_EQ(dialog->StatusBar->Panels()[0].Text, MessageTexts::cErrUser);
    dialog->CloseButton->Click();
  });
  EXPECT_FALSE(dialog->ShowForConnect(false));
  prompts->Verify();
  EXPECT_FALSE(RemoteMode);
  EXPECT_FALSE(ConnectedServerToldVersion());
  // The question speaks of the password typed, not of a saved one, and
  // names the channel keys.
  EXPECT_EQ(typedQuestion.find("saved password"), std::string::npos) << typedQuestion;
  EXPECT_NE(typedQuestion.find("password you typed"), std::string::npos) << typedQuestion;
  EXPECT_NE(typedQuestion.find("channel keys"), std::string::npos) << typedQuestion;
  EXPECT_EQ(WeakProofQuestion(true, true).find("channel keys"), std::string::npos);

  // The same server keyed alike: the version is told, and a wrong password
  // gets the box alone.
  testsupport::FakeControlProcess::Options alike = options;
  alike.channelKey = kChannelKey;
  testsupport::FakeControlProcess same(alike);
  ASSERT_TRUE(same.ok());
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(same.port(), "wrong password");
    prompts->ExpectMessage(MessageTexts::cErrUser, mrOk, "Error");
    Press(dialog->ConnectButton);
    prompts->Verify();
    EXPECT_TRUE(ConnectedServerToldVersion());
    dialog->CloseButton->Click();
  });
  EXPECT_FALSE(dialog->ShowForConnect(false));
  prompts->Verify();
}

// Why the transport refuses the server's certificate when `accepted` is the
// fingerprint accepted for it (the library's own words).
std::string RefusalReason(uint16_t port, const std::string& accepted) {
  SetConnectSSL(true);
  SetConnectSSLFingerprint(accepted);
  EXPECT_FALSE(ConnectServer("127.0.0.1", port, false, 0, ""));
  SetConnectSSL(false);
  SetConnectSSLFingerprint("");
  return LastConnectFailure().TLS.Text;
}

TEST_F(RemoteConnect, AServerCertificateNobodyVouchesForIsRefusedUntilItsFingerprintIsAccepted) {
  RemoteServer server(true);
  const std::string fingerprint = testsupport::TestCertificate::Shared().fingerprint;
  const uint16_t port = server.service->port();
  const std::string valueName = "127.0.0.1:" + std::to_string(port);
  const std::string other(fingerprint.size(), 'A');
  const std::string untrusted = RefusalReason(port, "");
  const std::string changed = RefusalReason(port, other);
  auto question = [&](const std::string& reason) {
    return FormatText(kAcceptCertificateQuestion, {"127.0.0.1", reason, fingerprint});
  };
  Show();
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(port, kPassword, true);
    // Refused: the status bar names the certificate; no plain channel, no
    // further box.
    prompts->ExpectMessage(question(untrusted), mrNo, "Warning");
    Press(dialog->ConnectButton);
    EXPECT_FALSE(IsServerConnected());
    EXPECT_FALSE(RemoteMode);
    EXPECT_EQ(dialog->StatusBar->Panels()[0].Text, FormatText(kUntrustedCertificateStatus, {untrusted, fingerprint}));
    EXPECT_FALSE(preferences.ReadValue(kCertificates, valueName));
    // Accepted: kept for this server, and the login goes on under TLS.
    prompts->ExpectMessage(question(untrusted), mrYes, "Warning");
    prompts->ExpectMessage(MessageTexts::cLogonOk, mrOk);
    Press(dialog->ConnectButton);
  });
  EXPECT_TRUE(dialog->ShowForConnect(false));
  prompts->Verify();
  EXPECT_TRUE(ServerChannelVerified());
  const auto stored = preferences.ReadValue(kCertificates, valueName);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Data, fingerprint);
  EXPECT_EQ(server.LoginForms(), (std::vector<int>{1}));

  // Back in local mode; then the server presents another certificate than
  // the one accepted: refused again.
  prompts->ExpectMessage(MessageTexts::cDisconnected, mrOk);
  form->DisconnectItem->Click();
  preferences.WriteString(kCertificates, valueName, other);
  prompts->ExpectModal("TConnectForm", [&](TForm&) {
    Fill(port, kPassword, true);
    prompts->ExpectMessage(question(changed), mrNo, "Warning");
    Press(dialog->ConnectButton);
    EXPECT_FALSE(IsServerConnected());
    dialog->CloseButton->Click();
  });
  EXPECT_FALSE(dialog->ShowForConnect(false));
  prompts->Verify();
  EXPECT_FALSE(RemoteMode);
}

TEST_F(RemoteConnect, TheManagerSavesItsEntriesBeforeConnectingAndKeepsOnlyASavedPasswordForm) {
  RemoteServer server;
  const uint16_t port = server.service->port();
  Show();
  ThroughManager([&](TForm&) {
    EXPECT_FALSE(manager->ConnectButton->Enabled());  // nothing selected
    // A new entry: both ports 32000, "Save password" off. Saved without a
    // password; OK only.
    prompts->ExpectModal("TConnectForm", [&](TForm&) {
      EXPECT_TRUE(dialog->OKButton->Visible());
      EXPECT_TRUE(dialog->OtherConnectButton->Visible());
      EXPECT_FALSE(dialog->ConnectButton->Visible());
      EXPECT_EQ(dialog->PortEdit->Text(), "32000");
      EXPECT_EQ(dialog->ProxyPortEdit->Text(), "32000");
      EXPECT_FALSE(dialog->SavePass->Checked());
      EXPECT_FALSE(dialog->ProxyEdit->Enabled());
      Fill(port, kPassword);
      dialog->DescEdit->SetText("test; server\nnumber one");
      Press(dialog->OKButton);
    });
    Press(manager->AddButton);
    app->ProcessMessages();
    // A second entry with its password saved, and the second Connect: the
    // list is stored first, then the connection starts with the saved form,
    // which a plain channel sends only when the administrator agrees.
    prompts->ExpectModal("TConnectForm", [&](TForm&) {
      Fill(port, kPassword);
      dialog->HostEdit->SetText("localhost");
      dialog->SavePass->SetChecked(true);
      Press(dialog->OtherConnectButton);
    });
    prompts->ExpectModal("TConnectForm", [&](TForm&) {
      // Stored before the connection started.
      const std::vector<TConnObject> saved = ParseConnections(form->Prefs.ConnMgr);
      ASSERT_EQ(saved.size(), 2u);
      EXPECT_EQ(saved[0].SavedPassword, "");
      EXPECT_EQ(saved[0].Description, "test; server\nnumber one");
      EXPECT_EQ(saved[1].SavedPassword, SavedPasswordForm(kPassword));
      EXPECT_TRUE(dialog->ConnectButton->Visible());
      EXPECT_EQ(dialog->PasswordEdit->Text(), SavedPasswordForm(kPassword));
      // The saved password, to a server that told its version.
      prompts->ExpectMessage(WeakProofQuestion(true, true), mrYes, "Question");
      prompts->ExpectMessage(MessageTexts::cLogonOk, mrOk);
      app->ProcessMessages();  // the automatic start
    });
    Press(manager->AddButton);
    app->ProcessMessages();
  });
  EXPECT_TRUE(RemoteMode);
  EXPECT_EQ(server.LoginForms(), (std::vector<int>{0}));  // the stored digest
  // The preference value holds exactly what the manager wrote.
  const auto stored = preferences.ReadValue(kConsolePreferencesKey, "ConnMgr");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Data, form->Prefs.ConnMgr);
  EXPECT_NE(stored->Data.find(";%ff" + Md5OfString(kPassword, true) + ";"), std::string::npos);
  EXPECT_EQ(stored->Data.find(kPassword), std::string::npos);
  EXPECT_EQ(ConnectionsText(ParseConnections(stored->Data)), stored->Data);

  prompts->ExpectMessage(MessageTexts::cDisconnected, mrOk);
  form->DisconnectItem->Click();
  prompts->Verify();

  // The entry without a password: the automatic start waits for it; typed
  // and Connect pressed, it logs in. Delete asks first.
  ThroughManager([&](TForm&) {
    ASSERT_EQ(manager->ConnList->Count(), 2);
    manager->ConnList->SetItemIndex(0);
    prompts->ExpectModal("TConnectForm", [&](TForm&) {
      app->ProcessMessages();
      EXPECT_FALSE(IsServerConnected());
      dialog->PasswordEdit->SetText(kPassword);
      prompts->ExpectMessage(MessageTexts::cLogonOk, mrOk);
      Press(dialog->ConnectButton);
    });
    Press(manager->ConnectButton);
  });
  EXPECT_TRUE(RemoteMode);
  prompts->ExpectMessage(MessageTexts::cDisconnected, mrOk);
  form->DisconnectItem->Click();

  ThroughManager([&](TForm&) {
    manager->ConnList->SetItemIndex(1);
    prompts->ExpectMessage(kRemoveItemQuestion, mrNo, "Question");
    Press(manager->DeleteButton);
    prompts->ExpectMessage(kRemoveItemQuestion, mrYes, "Question");
    Press(manager->DeleteButton);
    app->ProcessMessages();
    EXPECT_EQ(ParseConnections(form->Prefs.ConnMgr).size(), 1u);
    Press(manager->CloseButton);
  });
  EXPECT_FALSE(RemoteMode);
}

TEST_F(RemoteConnect, ARefusedOrCancelledConsoleLoginEndsTheProgramWithAFailureStatus) {
  ServerSettings().SetRequireConsoleLogin(true);
  ASSERT_TRUE(SaveServerSettings());
  prompts->ExpectModal("TConfigLoginForm", [&](TForm& login) {
    auto* user = login.Find<TEdit>("UserEdit");
    auto* password = login.Find<TEdit>("PassEdit");
    user->SetText("admin");
    password->SetText("anything");
    // No such account.
    prompts->ExpectMessage(MessageTexts::cErrUser, mrOk, "Error");
    Press(login.Find<TButton>("LoginButton"));
    EXPECT_EQ(login.ModalResult(), mrNone);
    Press(login.Find<TButton>("CancelButton"));
  });
  Show();
  prompts->Verify();
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(app->ExitCode(), 1);
  EXPECT_FALSE(form->ConsoleLoginDone);
}

TEST_F(RemoteConnect, TheConsoleLoginAdmitsAnAdministratorWithItsPasswordOnly) {
  TAuthenticationHooks hooks;
  hooks.Sleep = [](std::uint32_t) {};  // the delays after failed logins
  SetAuthenticationHooks(hooks);
  ASSERT_TRUE(AddDomainToList("example.com"));
  ASSERT_TRUE(NotifyDomainCreated("example.com"));
  std::filesystem::create_directories(install.path() / "config" / "example.com");
  for (const auto& [name, administrator] : {std::pair{"admin", true}, std::pair{"user", false}}) {
    TAccountRecord record = accounttest::MakeAccount(TAccountType::User, name, name, "secret");
    record.SetAdministrator(administrator);
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", record, number, "test"));
  }
  ServerSettings().SetRequireConsoleLogin(true);
  ASSERT_TRUE(SaveServerSettings());

  prompts->ExpectModal("TConfigLoginForm", [&](TForm& login) {
    auto* user = login.Find<TEdit>("UserEdit");
    auto* password = login.Find<TEdit>("PassEdit");
    struct Attempt {
      const char* user;
      const char* password;
    };
    // Not an administrator; a wrong password.
    for (const Attempt& attempt : {Attempt{"user", "secret"}, Attempt{"admin", "wrong"}}) {
      user->SetText(attempt.user);
      password->SetText(attempt.password);
      prompts->ExpectMessage(MessageTexts::cErrUser, mrOk, "Error");
      Press(login.Find<TButton>("LoginButton"));
      EXPECT_EQ(login.ModalResult(), mrNone) << attempt.user;
    }
    user->SetText("admin");
    password->SetText("secret");
    Press(login.Find<TButton>("LoginButton"));
    EXPECT_EQ(login.ModalResult(), mrOk);
  });
  Show();
  prompts->Verify();
  SetAuthenticationHooks({});
  EXPECT_FALSE(app->Terminated());
  EXPECT_TRUE(form->ConsoleLoginDone);
  EXPECT_EQ(form->Prefs.Record.LoginAdmin(), "admin");
}
