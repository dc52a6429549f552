// Remote editing from end to end: the console's main window switched to a
// server behind the fake control program (a process of its own), on an
// installation whose domains have no stored record yet, as a fresh server's
// have. Every domain and an account of every kind are opened, changed and
// saved through the accounts frame, with no error box on the way, and the
// server holds the change afterwards. A command the server refuses names
// itself and its status in the log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/AccountTreeRules.h"
#include "accounts/frame/ConfigFormAccounts.h"
#include "console/ConsolePrefs.h"
#include "console/ConsoleStartup.h"
#include "console/forms/ConnectForm.h"
#include "console/forms/ConsoleMain.h"
#include "platform/PreferenceStore.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "foundation/StructureUnit.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/LogCapture.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"

namespace {

constexpr char kKey[] = "the key of the remote editing tests";
constexpr char kAdmin[] = "admin";
constexpr char kPassword[] = "remote editing pass";

void Save(const std::string& domain, TAccountType type, const std::string& aliases) {
  TAccountRecord record =
      accounttest::MakeAccount(type, aliases, type == TAccountType::User ? aliases : "", "pw");
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount(domain, record, number, "")) << aliases;
}

class RemoteEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    // One account of every kind in the primary domain, a user in the
    // second; no domain has a stored record.
    Save("example.com", TAccountType::User, "alice");
    Save("example.com", TAccountType::Group, "staff");
    Save("example.com", TAccountType::MailingList, "news");
    Save("example.com", TAccountType::ListServer, "lists");
    Save("example.com", TAccountType::Executable, "run");
    Save("example.com", TAccountType::StaticRoute, "route");
    Save("example.com", TAccountType::Notification, "pager");
    Save("example.com", TAccountType::Catalog, "files");
    Save("other.org", TAccountType::User, "dave");
    TRemoteAccountRecord remote;
    remote.SetRemoteName("Home mailbox");
    remote.SetRemoteDomain("example.com");
    remote.SetRemoteServer("pop.far.example");
    remote.SetRemoteUser("alice.far");
    remote.SetRemoteForwardTo("alice@example.com");
    // A download account runs on a schedule, its own or the server's.
    TScheduleRecord schedule = remote.Schedule();
    schedule.SetItemCount(1);
    schedule.SetItem(0, NewScheduleItem());
    remote.SetSchedule(schedule);
    ASSERT_TRUE(WriteRemoteAccount(remote.Bytes(), -1));
    ASSERT_TRUE(SaveServerSettings());
    install_->CopyFixture("../../data/xml/menu.xml", "xml/menu.xml");
  }

  // The fake control program on a copy of the installation, and the main
  // window switched to it as the connect dialog switches it.
  void Connect(std::uint32_t status = 0, std::int32_t statusCommand = 0, int statusCount = -1) {
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    testsupport::FakeControlProcess::Options options;
    options.root = copy_;
    options.channelKey = kKey;
    options.administrator = kAdmin;
    options.password = kPassword;
    options.status = status;
    options.statusCommand = statusCommand;
    options.statusCount = statusCount;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());

    preferences_.WriteString(kConsolePreferencesKey, kChannelKeyValue, kKey);
    SetConsolePreferenceStore(&preferences_);
    ShellServices() = TShellServices{};
    RemoteMode = false;
    ConsoleConnected = false;
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetCommandWaitPump([this] { app_->ProcessMessages(); });
    SetCommandAbort(false);
    SetConnectSSL(false);
    NetworkTimeout = 5000;
    RegisterAccountsFrame();
    ConsoleForms().CreateForms(*app_);
    main_ = app_->MainForm();
    ASSERT_NE(main_, nullptr);
    main_->Show();
    app_->ProcessMessages();

    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kAdmin, kPassword), 0u);
    RemoteMode = true;
    AfterRemoteLogin("127.0.0.1", process_->port());
    ASSERT_TRUE(RemoteMode);
    ASSERT_TRUE(testsupport::SelectNavigationNode(*main_, "AccountsPanel"));
    Settle();
  }

  void TearDown() override {
    if (app_) {
      prompts_.reset();
      FreeConsoleForms(*app_);
      app_.reset();
    }
    RemoteMode = false;
    ConsoleConnected = false;
    DisconnectServer();
    SetCommandWaitPump({});
    NetworkTimeout = 300000;
    process_.reset();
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

  void Type(const char* name, const std::string& text) {
    auto* edit = Frame()->Find<ui::TCustomEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    ASSERT_TRUE(edit->Visible()) << name;
    edit->TextFromUser(text);
  }

  ui::TTreeNode* AccountNode(int domain, int category, const std::string& text) const {
    ui::TTreeNode* parent = Frame()->FindDomainNode(domain)->Item(category);
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Item(i)->Text() == text) return parent->Item(i);
    return nullptr;
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  MemoryPreferenceStore preferences_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* main_ = nullptr;
};

TEST_F(RemoteEditing, EveryDomainAndEveryKindOfAccountOpensChangesAndSavesWithoutAnError) {
  Connect();
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->UserPanelBox->TopCount(), 3);

  // Domains: the page shows the server's (empty) record, and a change is
  // stored on the server.
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE(GetDomainName(d));
    frame->UserPanelBox->Select(frame->FindDomainNode(d));
    ASSERT_TRUE(frame->DomainPanel->Visible());
    EXPECT_EQ(frame->DomainNameEdit->Text(), GetDomainName(d));
    EXPECT_FALSE(frame->PageModified());
    Type("DescriptionEdit", "Edited remotely " + std::to_string(d));
    if (d == 0) Type("AdminForwardEdit", "postmaster@example.com");  // the primary domain needs one
    ASSERT_TRUE(frame->SaveDomainButtonClick());
    EXPECT_FALSE(frame->PageModified());
    TDomainRecord stored;
    PageHost().DataAccess()->ServerGetDomainRecord(stored, d, true);
    EXPECT_FALSE(PageHost().DataAccess()->OperationFailed);
    EXPECT_EQ(stored.Description(), "Edited remotely " + std::to_string(d));
  }

  // Accounts: one of every kind, each on its own page.
  struct Case {
    int category;
    const char* node;
    const char* edit;
    std::function<std::string(const TAccountRecord&)> stored;
  } cases[] = {
      {0, "alice@example.com", "NameEdit", [](const TAccountRecord& r) { return r.FullName(); }},
      {1, "staff@example.com", "GroupName", [](const TAccountRecord& r) { return r.FullName(); }},
      {2, "news@example.com", "MailDescEdit", [](const TAccountRecord& r) { return r.FullName(); }},
      {3, "lists@example.com", "ListServDesc", [](const TAccountRecord& r) { return r.FullName(); }},
      {4, "run@example.com", "DescExecEdit", [](const TAccountRecord& r) { return r.FullName(); }},
      {6, "route@example.com", "SRDescEdit", [](const TAccountRecord& r) { return r.FullName(); }},
      {7, "pager@example.com", "SMSDescEdit", [](const TAccountRecord& r) { return r.FullName(); }},
      {8, "files@example.com", "CatalogDescription", [](const TAccountRecord& r) { return r.FullName(); }},
  };
  frame->FindDomainNode(0)->Expand(false);
  Settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    ui::TTreeNode* node = AccountNode(0, c.category, c.node);
    ASSERT_NE(node, nullptr);
    frame->UserPanelBox->Select(node);
    const int kind = kAccountCategories[static_cast<std::size_t>(c.category)].PageKind;
    EXPECT_EQ(frame->AccountKind(), kind);
    ASSERT_TRUE(frame->PageControlOf(kind)->Visible());
    EXPECT_FALSE(frame->PageModified());
    Type(c.edit, "Changed remotely");
    ASSERT_TRUE(frame->SaveUserButtonClick());
    EXPECT_FALSE(frame->PageModified());
    TAccountRecord stored;
    ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress(c.node, stored));
    EXPECT_EQ(c.stored(stored).substr(0, 16), "Changed remotely");
  }

  // The remote download account of the domain, on its own page.
  ui::TTreeNode* remote = AccountNode(0, kCategoryRemoteAccounts, "Home mailbox");
  ASSERT_NE(remote, nullptr);
  frame->UserPanelBox->Select(remote);
  EXPECT_EQ(frame->AccountKind(), kPageRemoteAccount);
  EXPECT_EQ(frame->Find<ui::TCustomEdit>("POP3Edit")->Text(), "pop.far.example");
  Type("UserNEdit", "alice.elsewhere");
  ASSERT_TRUE(frame->SaveUserButtonClick());
  TRemoteAccountImage image{};
  EXPECT_EQ(PageHost().DataAccess()->ServerGetRemoteAccount(image, 0), 1);
  EXPECT_EQ(TRemoteAccountRecord(image).RemoteUser(), "alice.elsewhere");

  // The user of the second domain, after the server's domain list was read
  // again.
  testsupport::ReloadAll(*main_);
  Settle();
  frame->FindDomainNode(1)->Expand(false);
  Settle();
  ui::TTreeNode* dave = AccountNode(1, 0, "dave@other.org");
  ASSERT_NE(dave, nullptr);
  frame->UserPanelBox->Select(dave);
  EXPECT_EQ(frame->Find<ui::TCustomEdit>("MailboxEdit")->Text(), "dave");
  Type("NameEdit", "Dave Remote");
  ASSERT_TRUE(frame->SaveUserButtonClick());
  TAccountRecord stored;
  ASSERT_TRUE(PageHost().DataAccess()->ServerGetAccountByAddress("dave@other.org", stored));
  EXPECT_EQ(stored.FullName(), "Dave Remote;");
  // ScriptedPrompts fails the test on any message box; none came.
  prompts_->Verify();
}

TEST_F(RemoteEditing, ARefusedCommandNamesItselfAndItsStatusInTheLog) {
  Connect(5, kCmdSaveAccount);
  testsupport::LogCapture log;
  TFrameAccounts* frame = Frame();
  ASSERT_NE(frame, nullptr);
  frame->FindDomainNode(0)->Expand(false);
  Settle();
  ui::TTreeNode* alice = AccountNode(0, 0, "alice@example.com");
  ASSERT_NE(alice, nullptr);
  frame->UserPanelBox->Select(alice);
  Type("NameEdit", "Refused");
  prompts_->ExpectMessage(std::string(kRemoteOperationErrorText), ui::mrOk, "Error");
  EXPECT_FALSE(frame->SaveUserButtonClick());
  prompts_->Verify();
  EXPECT_TRUE(frame->PageModified());
  EXPECT_TRUE(log.Contains("Remote command 4102 failed with status 5")) << testing::PrintToString(log.Lines());
}

}  // namespace
