// The accounts tree's commands against an installation, locally and through
// the fake control service: deleting accounts, remote accounts and domains
// with and without their data (what stays on disk), "All", a list that is
// older than the store, a refused delete, making a domain primary, the new
// account commands, copy and paste, and the delete question itself.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/dialogs/AccountDeleteForm.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "accounts/pages/UserAccountPage.h"
#include "console/MessageTexts.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/CommandDispatcher.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

constexpr char kTreeCommandsKey[] = "a channel key of the tree command tests";
constexpr char kTreeCommandsAdmin[] = "admin";
constexpr char kTreeCommandsPassword[] = "tree pass";

enum class TTreeSource { Files, Remote };

// What the main window would do for the frame: store the settings with the
// domain list, and read the list again on a reload.
class TTestHost : public IAccountsFrameHost {
 public:
  TTestHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }
  bool CheckConfigFileChanged() override {
    ++Checks;
    return GoOn;
  }
  bool ApplySettings() override {
    ++Applies;
    if (data_.Remote()) return RemoteWriteSettings(ServerSettings()) == 0;
    return SaveServerSettings();
  }
  void ReloadAll() override {
    ++Reloads;
    if (data_.Remote()) data_.FetchDomainList();
  }
  void ShowUserQueue(const std::string& address, int folder) override {
    QueueAddress = address;
    QueueFolder = folder;
  }
  bool GoOn = true;
  int Checks = 0, Applies = 0, Reloads = 0;
  std::string QueueAddress;
  int QueueFolder = -1;

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

// A page that records what it was opened on.
class TRecordingPage : public IAccountPage {
 public:
  void Open(const TAccountPageTarget& target) override { Opened.push_back(target); }
  std::vector<TAccountPageTarget> Opened;
};

TAccountRecord User(const std::string& alias) {
  TAccountRecord r = MakeAccount(TAccountType::User, alias, alias, "pw");
  r.SetMailboxFolder("example.com\\" + alias + "\\");
  r.SetFullName(alias + " full");
  return r;
}

void Save(const std::string& domain, const TAccountRecord& record) {
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount(domain, record, number, "")) << record.Aliases();
}

TRemoteAccountRecord Remote(const std::string& name, const std::string& domain, const std::string& dataFile) {
  TRemoteAccountRecord r;
  r.SetRemoteName(name);
  r.SetRemoteDomain(domain);
  r.SetRemoteDataFile(dataFile);
  r.SetRemoteServer("pop.far.example");
  return r;
}

class TreeCommandsTest : public ::testing::TestWithParam<TTreeSource> {
 protected:
  void SetUp() override {
    SetChannelKey(kTreeCommandsKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<TAccountInstallation>();
    for (const char* alias : {"alice", "bob", "carol"}) Save("example.com", User(alias));
    TAccountRecord pager = MakeAccount(TAccountType::Notification, "pager");
    pager.SetNotifyFilterFile("example.com\\00001.sms");
    Save("example.com", pager);
    TAccountRecord files = MakeAccount(TAccountType::Catalog, "files");
    files.SetCatalogFile("example.com\\00001.clg");
    Save("example.com", files);
    TAccountRecord dave = MakeAccount(TAccountType::User, "dave", "dave", "pw");
    dave.SetMailboxFolder("other.org\\dave\\");
    Save("other.org", dave);
    // Every domain has its record, which opening an account reads.
    for (int i = 0; i < GetDomainCount(); ++i) ASSERT_TRUE(SaveDomainRecord(TDomainRecord(), i, true, ""));
    for (const char* file : {"mail/example.com/alice/1.eml", "mail/example.com/bob/1.eml",
                             "mail/example.com/carol/1.eml", "mail/other.org/dave/1.eml", "mail/keep.eml",
                             "config/example.com/00001.clg", "config/far1", "config/far1.hdr", "config/far2",
                             "config/far2.rt", "config/far3"})
      install_->Write(file, "x");
    ASSERT_TRUE(WriteRemoteAccount(Remote("far one", "OTHER.org", "far1").Bytes(), -1));
    ASSERT_TRUE(WriteRemoteAccount(Remote("far two", "example.com", "far2").Bytes(), -1));
    ASSERT_TRUE(WriteRemoteAccount(Remote("far three", "other.org", "far3").Bytes(), -1));
    ASSERT_TRUE(SaveServerSettings());
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
  }

  void TearDown() override {
    pages_.clear();
    frame_ = nullptr;
    prompts_.reset();
    app_.reset();
    DisconnectServer();
    process_.reset();
    NetworkTimeout = 300000;
    install_.reset();
  }

  bool Remoted() const { return GetParam() == TTreeSource::Remote; }

  void Connect(testsupport::FakeControlProcess::Options options = {}) {
    if (!Remoted()) return;
    copyDir_ = std::make_unique<testsupport::TempDir>();
    copy_ = copyDir_->path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    options.root = copy_;
    options.channelKey = kTreeCommandsKey;
    options.administrator = kTreeCommandsAdmin;
    options.password = kTreeCommandsPassword;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kTreeCommandsAdmin, kTreeCommandsPassword), 0u);
    remote_ = true;
    // As the console does after a login: the server's settings and list.
    ASSERT_EQ(RemoteReadSettings(ServerSettings()), 0u);
    ASSERT_EQ(FetchDomainList(ServerSettings()), 0u);
  }

  // The frame, its tree read and every domain expanded.
  TFrameAccounts& Frame() {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<TTestHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    frame_->ReloadAccountsTree();
    ExpandAll();
    return *frame_;
  }

  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return frame_->Loading(); })) << "the frame did not finish loading";
  }

  void ExpandAll() {
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) frame_->UserPanelBox->TopNode(i)->Expand(false);
    Settle();
  }

  // The installation the server keeps: the copy behind the fake service.
  std::string Root() const { return Remoted() ? copy_ : install_->Install(); }
  bool OnDisk(const std::string& relative) const { return std::filesystem::exists(Root() + relative); }

  ui::TTreeNode* Category(int domainIndex, int category) const {
    return frame_->FindDomainNode(domainIndex)->Item(category);
  }
  ui::TTreeNode* Node(int domainIndex, int category, const std::string& text) const {
    ui::TTreeNode* c = Category(domainIndex, category);
    for (int i = 0; i < c->Count(); ++i)
      if (c->Item(i)->Text() == text) return c->Item(i);
    return nullptr;
  }
  bool Stored(const std::string& address) {
    TAccountRecord r;
    return data_.ServerGetAccountByAddress(address, r);
  }
  // The stored indexes the tree keeps match the store's records.
  void ExpectIndexesMatchTheStore(int domainIndex) {
    const std::string name = GetDomainName(domainIndex);
    const auto& accounts = frame_->DomainObject(domainIndex)->Accounts;
    for (std::size_t i = 0; i + 1 < accounts.size(); ++i) {  // the last is the spare
      const TUser* user = accounts[i].get();
      TAccountCursor cursor;
      ASSERT_TRUE(data_.ServerOpenAccountList(cursor, name, "", 1, user->StoreIndex));
      ASSERT_FALSE(data_.ServerNextAccount(cursor));
      EXPECT_EQ(cursor.Position, user->StoreIndex);
      EXPECT_EQ(FirstListItem(cursor.Record.Aliases()), FirstListItem(user->Account.Aliases()));
      data_.ServerCloseAccountList(cursor);
    }
  }

  // The delete question, answered; checks the path line it shows.
  void Answer(ui::TModalResult answer, bool deleteData, const std::string& path) {
    prompts_->ExpectModal("TAccountDeleteForm", [=](ui::TForm& f) {
      auto& dialog = dynamic_cast<TAccountDeleteForm&>(f);
      EXPECT_EQ(dialog.Path->Caption(), path);
      dialog.DeleteDataBox->SetChecked(deleteData);
      f.SetModalResult(answer);
    });
  }

  void SelectSeveral(std::vector<ui::TTreeNode*> nodes) {
    frame_->UserPanelBox->Select(nodes.back());
    frame_->UserPanelBox->SelectionFromUser(nodes.back(), nodes);
  }

  std::unique_ptr<TAccountInstallation> install_;
  std::unique_ptr<testsupport::TempDir> copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<TTestHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

TEST_P(TreeCommandsTest, AllDeletesSeveralAccountsWithOrWithoutTheirData) {
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData ? "with data" : "records only");
    if (withData) {
      TearDown();
      SetUp();
    }
    Connect();
    Frame();
    const std::int32_t total = frame_->DomainObject(0)->AccountTotal;
    SelectSeveral({Node(0, 0, "alice@example.com"), Node(0, 0, "bob@example.com")});
    // One question for the last node; "All" takes the first along.
    Answer(ui::mrAll, withData, "example.com\\bob\\");
    frame_->DeleteItemClick();
    prompts_->Verify();
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    EXPECT_FALSE(Stored("alice@example.com"));
    EXPECT_FALSE(Stored("bob@example.com"));
    EXPECT_TRUE(Stored("carol@example.com"));
    EXPECT_EQ(frame_->DomainObject(0)->AccountTotal, total - 2);
    EXPECT_EQ(Category(0, 0)->Count(), 1);
    ExpectIndexesMatchTheStore(0);
    EXPECT_EQ(OnDisk("mail/example.com/alice/1.eml"), !withData);
    EXPECT_EQ(OnDisk("mail/example.com/bob/1.eml"), !withData);
    EXPECT_TRUE(OnDisk("mail/example.com/carol/1.eml"));
    // Whatever else was asked, the selection's page shows again, on a node
    // that still exists.
    EXPECT_NE(frame_->UserPanelBox->Selected(), nullptr);
  }
}

TEST_P(TreeCommandsTest, NoSkipsCancelStopsAndTheBoxCarriesOver) {
  Connect();
  Frame();
  SelectSeveral({Node(0, 0, "alice@example.com"), Node(0, 0, "bob@example.com"), Node(0, 0, "carol@example.com")});
  Answer(ui::mrNo, true, "example.com\\carol\\");
  Answer(ui::mrYes, true, "example.com\\bob\\");
  Answer(ui::mrCancel, false, "example.com\\alice\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_TRUE(Stored("alice@example.com"));
  EXPECT_FALSE(Stored("bob@example.com"));
  EXPECT_TRUE(Stored("carol@example.com"));
  EXPECT_FALSE(OnDisk("mail/example.com/bob/1.eml"));
  EXPECT_TRUE(OnDisk("mail/example.com/carol/1.eml"));
  ExpectIndexesMatchTheStore(0);
  // The last close (Cancel) left the box off, and that is what the next
  // question starts from.
  EXPECT_FALSE(AccountDeleteForm().DeleteData);
  // A category node deletes nothing.
  frame_->UserPanelBox->Select(Category(0, 0));
  frame_->DeleteItemClick();
  prompts_->Verify();
}

TEST_P(TreeCommandsTest, AnAccountListOlderThanTheStoreDeletesNothingWrong) {
  Connect();
  Frame();
  // Another console removes alice after the list was read: bob now sits at
  // alice's old index and carol at bob's.
  TDataAccess other(&remote_);
  other.ServerDeleteAccount("example.com", frame_->DomainObject(0)->Accounts[0]->StoreIndex);
  ASSERT_FALSE(other.OperationFailed);
  ASSERT_FALSE(Stored("alice@example.com"));

  frame_->UserPanelBox->Select(Node(0, 0, "bob@example.com"));
  Answer(ui::mrYes, true, "example.com\\bob\\");
  prompts_->ExpectMessage(kAccountListChangedText, ui::mrOk, "Warning");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_TRUE(Stored("bob@example.com"));
  EXPECT_TRUE(Stored("carol@example.com"));
  EXPECT_TRUE(OnDisk("mail/example.com/bob/1.eml"));
  // The tree was read again and matches the store.
  ExpandAll();
  EXPECT_EQ(Node(0, 0, "alice@example.com"), nullptr);
  ExpectIndexesMatchTheStore(0);
  // Now bob goes.
  frame_->UserPanelBox->Select(Node(0, 0, "bob@example.com"));
  Answer(ui::mrYes, false, "example.com\\bob\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_FALSE(Stored("bob@example.com"));
  EXPECT_TRUE(Stored("carol@example.com"));
}

TEST_P(TreeCommandsTest, ARefusedDeleteShiftsNoStoredIndex) {
  Connect();
  Frame();
  // The store cannot take the lock of the domain's account file.
  const std::string lock = Root() + "config/example.com/users.cfg.lock";
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  const std::int32_t total = frame_->DomainObject(0)->AccountTotal;
  frame_->UserPanelBox->Select(Node(0, 0, "alice@example.com"));
  Answer(ui::mrYes, true, "example.com\\alice\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_EQ(errors_.size(), 1u);
  // Still stored, with its data; the node left the tree until the next read.
  EXPECT_TRUE(Stored("alice@example.com"));
  EXPECT_TRUE(OnDisk("mail/example.com/alice/1.eml"));
  EXPECT_EQ(frame_->DomainObject(0)->AccountTotal, total);
  EXPECT_EQ(Node(0, 0, "alice@example.com"), nullptr);
  ExpectIndexesMatchTheStore(0);
  // The next delete hits the account it names.
  std::filesystem::remove(lock);
  frame_->UserPanelBox->Select(Node(0, 0, "bob@example.com"));
  Answer(ui::mrYes, false, "example.com\\bob\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_FALSE(Stored("bob@example.com"));
  EXPECT_TRUE(Stored("alice@example.com"));
  EXPECT_TRUE(Stored("carol@example.com"));
}

TEST_P(TreeCommandsTest, ARemoteAccountGoesWithItsFilesInsideTheConfigFolder) {
  Connect();
  Frame();
  frame_->UserPanelBox->Select(Node(0, kCategoryRemoteAccounts, "far two"));
  Answer(ui::mrYes, true, "");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_FALSE(OnDisk("config/far2"));
  EXPECT_FALSE(OnDisk("config/far2.rt"));
  EXPECT_TRUE(OnDisk("config/far1"));
  ASSERT_EQ(frame_->RemoteAccounts().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    TRemoteAccountImage image{};
    EXPECT_EQ(data_.ServerGetRemoteAccount(image, static_cast<std::int32_t>(i)), 2);
    EXPECT_EQ(TRemoteAccountRecord(image).RemoteName(),
              frame_->RemoteAccounts()[i]->RemoteAccount.RemoteName());
    EXPECT_EQ(frame_->RemoteAccounts()[i]->StoreIndex, static_cast<std::int32_t>(i));
  }
}

TEST_P(TreeCommandsTest, ConnectNowAsksThePOP3ServiceToCheckTheShownRemoteAccount) {
  Connect();
  // Remotely the fake control service records what it was asked to send;
  // locally no POP3 service runs, so nothing goes out and nothing fails.
  if (Remoted()) std::ofstream(Root() + testsupport::kServiceMessagesLog).flush();
  Frame();
  pages_.push_back(std::make_unique<TRemoteAccountPage>(*frame_));
  auto* page = static_cast<TRemoteAccountPage*>(pages_.back().get());
  frame_->UserPanelBox->Select(Node(0, kCategoryRemoteAccounts, "far two"));
  Settle();
  ASSERT_EQ(frame_->AccountKind(), kPageRemoteAccount);
  ASSERT_TRUE(page->RemoteCheckNowButton->Enabled());
  page->RemoteCheckNowButton->Click();
  EXPECT_TRUE(errors_.empty());
  if (Remoted()) {
    const std::int32_t position = frame_->OpenedPosition();
    EXPECT_GE(position, 0);
    EXPECT_EQ(testsupport::TempDir::read(Root() + testsupport::kServiceMessagesLog),
              "1 1280 1 " + std::to_string(position) + "\n");
  }
  // A new remote account has no position yet: the button is off.
  frame_->UserPanelBox->Select(Category(0, kCategoryRemoteAccounts));
  frame_->NewUserItemClick(5);
  Settle();
  EXPECT_FALSE(page->RemoteCheckNowButton->Enabled());
}

TEST_P(TreeCommandsTest, ADomainGoesWithItsRemoteAccountsAndOnlyItsOwnMail) {
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData ? "with data" : "records only");
    if (withData) {
      TearDown();
      SetUp();
    }
    Connect();
    Frame();
    frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
    Answer(ui::mrYes, withData, "other.org");
    frame_->DeleteItemClick();
    prompts_->Verify();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(host_->Checks, 1);
    EXPECT_EQ(host_->Applies, 1);
    EXPECT_EQ(GetDomainCount(), 2);
    EXPECT_EQ(GetDomainIndex("other.org", true), -1);
    EXPECT_FALSE(OnDisk("config/other.org"));
    // Both of its remote accounts (the stored domain in any letter case),
    // not the other domain's.
    ASSERT_EQ(frame_->RemoteAccounts().size(), 1u);
    EXPECT_EQ(frame_->RemoteAccounts()[0]->RemoteAccount.RemoteName(), "far two");
    EXPECT_FALSE(OnDisk("config/far1"));
    EXPECT_FALSE(OnDisk("config/far3"));
    EXPECT_EQ(OnDisk("mail/other.org/dave/1.eml"), !withData);
    EXPECT_TRUE(OnDisk("mail/keep.eml"));
    EXPECT_TRUE(OnDisk("mail/example.com/alice/1.eml"));
    // The tree lost the node; the domains keep their positions in the list.
    EXPECT_EQ(frame_->UserPanelBox->TopCount(), 2);
    EXPECT_EQ(frame_->FindDomainNode(1)->Text(), "third.net");
    EXPECT_EQ(frame_->DomainObject(1)->Index, 1);
    EXPECT_NE(frame_->UserPanelBox->Selected(), nullptr);
    // The list as stored.
    if (Remoted()) {
      ASSERT_EQ(FetchDomainList(ServerSettings()), 0u);
      EXPECT_EQ(GetDomainCount(), 2);
    } else {
      FreeDomainList();
      ASSERT_TRUE(LoadDomainList());
      EXPECT_EQ(GetDomainIndex("other.org", true), -1);
      EXPECT_EQ(GetDomainCount(), 2);
    }
  }
}

// erin of third.net came in with the mailbox of dave of other.org (an import
// of other.org's export into another domain): "Delete all associated data"
// for dave, and then for his whole domain, leaves her mail where it is.
TEST_P(TreeCommandsTest, DeletedDataNeverTakesAMailboxAnotherAccountNames) {
  TAccountRecord erin = MakeAccount(TAccountType::User, "erin", "erin", "pw");
  erin.SetMailboxFolder("other.org\\dave\\");
  Save("third.net", erin);
  install_->Write("mail/other.org/old/1.eml", "x");
  Connect();
  Frame();
  frame_->UserPanelBox->Select(Node(1, 0, "dave@other.org"));
  Answer(ui::mrYes, true, "other.org\\dave\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(Stored("dave@other.org"));
  EXPECT_TRUE(OnDisk("mail/other.org/dave/1.eml"));

  frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
  Answer(ui::mrYes, true, "other.org");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_EQ(GetDomainIndex("other.org", true), -1);
  EXPECT_TRUE(OnDisk("mail/other.org/dave/1.eml"));
  EXPECT_FALSE(OnDisk("mail/other.org/old"));
  EXPECT_TRUE(Stored("erin@third.net"));
}

// One delete of many accounts with their data reads the account lists once
// for the whole command, not once for each account: the kernel counts the
// opens of a list the delete leaves alone (other.org's). What the lists
// said is kept up to date as the accounts go: carol's folder, which erin
// (deleted too) also named, goes with the last of them; bob's, which dan
// still names, stays.
TEST_P(TreeCommandsTest, ADeleteOfManyAccountsReadsEachAccountListOnce) {
  if (Remoted()) GTEST_SKIP() << "remotely the server reads its own lists, one request an account";
  TAccountRecord erin = MakeAccount(TAccountType::User, "erin", "erin", "pw");
  erin.SetMailboxFolder("example.com\\carol\\");
  Save("example.com", erin);
  TAccountRecord dan = MakeAccount(TAccountType::User, "dan", "dan", "pw");
  dan.SetMailboxFolder("example.com\\bob\\");
  Save("example.com", dan);
  Frame();
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // With the closes watched too, no two events in a row are alike, which
  // the kernel would merge into one.
  ASSERT_GE(inotify_add_watch(watch, (Root() + "config/other.org/users.cfg").c_str(), IN_OPEN | IN_CLOSE), 0);
  SelectSeveral({Node(0, 0, "alice@example.com"), Node(0, 0, "bob@example.com"), Node(0, 0, "carol@example.com"),
                 Node(0, 0, "erin@example.com")});
  Answer(ui::mrAll, true, "example.com\\carol\\");
  frame_->DeleteItemClick();
  prompts_->Verify();
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (char* at = events; at < events + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
  ::close(watch);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(errors_.empty());
  for (const char* address : {"alice@example.com", "bob@example.com", "carol@example.com", "erin@example.com"})
    EXPECT_FALSE(Stored(address)) << address;
  EXPECT_TRUE(Stored("dan@example.com"));
  EXPECT_FALSE(OnDisk("mail/example.com/alice/1.eml"));
  EXPECT_TRUE(OnDisk("mail/example.com/bob/1.eml"));
  EXPECT_FALSE(OnDisk("mail/example.com/carol"));
  EXPECT_TRUE(OnDisk("mail/other.org/dave/1.eml"));
}

// Two domains in one command: the folders read for the first no longer
// keep the mail of the second's own accounts once it is gone.
TEST_P(TreeCommandsTest, TwoDomainsGoInOneCommandWithAllTheirMail) {
  Connect();
  Frame();
  SelectSeveral({frame_->FindDomainNode(1), frame_->FindDomainNode(2)});
  Answer(ui::mrAll, true, "third.net");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(GetDomainCount(), 1);
  EXPECT_FALSE(OnDisk("mail/other.org/dave"));
  EXPECT_TRUE(OnDisk("mail/example.com/bob/1.eml"));
}

TEST_P(TreeCommandsTest, ADomainIsNotDeletedWhenTheSettingsMayNotBeWritten) {
  Connect();
  Frame();
  host_->GoOn = false;
  frame_->UserPanelBox->Select(frame_->FindDomainNode(2));
  Answer(ui::mrYes, true, "third.net");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_TRUE(OnDisk("config/third.net"));
  EXPECT_EQ(host_->Applies, 0);
}

TEST_P(TreeCommandsTest, ADomainTheServerDidNotDeleteKeepsItsMail) {
  if (!Remoted()) GTEST_SKIP() << "the server answers a failure only behind the fake service";
  testsupport::FakeControlProcess::Options options;
  options.status = 5;
  options.statusCommand = kCmdDeleteDomain;
  Connect(options);
  Frame();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
  Answer(ui::mrYes, true, "other.org");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(OnDisk("mail/other.org/dave/1.eml"));
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_EQ(host_->Applies, 0);
  EXPECT_EQ(frame_->UserPanelBox->TopCount(), 3);
}

TEST_P(TreeCommandsTest, SeveralDomainsGoAfterOneAll) {
  Connect();
  Frame();
  SelectSeveral({frame_->FindDomainNode(1), frame_->FindDomainNode(2)});
  Answer(ui::mrAll, false, "third.net");
  frame_->DeleteItemClick();
  prompts_->Verify();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(GetDomainCount(), 1);
  EXPECT_EQ(GetDomainName(0), "example.com");
  EXPECT_FALSE(OnDisk("config/other.org"));
  EXPECT_FALSE(OnDisk("config/third.net"));
  EXPECT_TRUE(OnDisk("config/example.com"));
  EXPECT_EQ(frame_->UserPanelBox->TopCount(), 1);
}

TEST_P(TreeCommandsTest, MakePrimaryNeedsAnAdministratorAddress) {
  Connect();
  Frame();
  TDomainRecord record;
  record.SetAdministratorAlias(kDefaultReservedNames);
  data_.ServerPutDomainRecord(record, 1, false);
  frame_->UserPanelBox->Select(Category(1, 0));
  prompts_->ExpectMessage(MessageTexts::cConfirmPrimary, ui::mrNo, "Question");
  frame_->MakePrimaryItemClick();
  prompts_->ExpectMessage(MessageTexts::cConfirmPrimary, ui::mrYes, "Question");
  prompts_->ExpectMessage(MessageTexts::cPostMasterError, ui::mrOk, "Warning");
  frame_->MakePrimaryItemClick();
  prompts_->Verify();
  EXPECT_EQ(GetDomainName(0), "example.com");
  EXPECT_EQ(host_->Reloads, 0);

  data_.ServerGetDomainRecord(record, 1, true);
  record.SetAdministratorEmail("postmaster@other.org");
  data_.ServerPutDomainRecord(record, 1, false);
  prompts_->ExpectMessage(MessageTexts::cConfirmPrimary, ui::mrYes, "Question");
  frame_->MakePrimaryItemClick();
  prompts_->Verify();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(host_->Reloads, 1);
  EXPECT_EQ(GetDomainName(0), "other.org");
  EXPECT_EQ(frame_->UserPanelBox->TopNode(0)->Text(), "other.org");
  EXPECT_EQ(frame_->UserPanelBox->TopNode(0)->ImageIndex(), kImagePrimaryDomain);
  if (!Remoted()) {
    // Stored with the list.
    FreeDomainList();
    ASSERT_TRUE(LoadDomainList());
    EXPECT_EQ(GetDomainName(0), "other.org");
  }
}

TEST_P(TreeCommandsTest, EveryNewAccountCommandOpensItsKindInTheNodesDomain) {
  Connect();
  Frame();
  std::vector<TRecordingPage*> pages;
  for (int kind = 0; kind < kPageKindCount; ++kind) {
    auto page = std::make_unique<TRecordingPage>();
    pages.push_back(page.get());
    frame_->SetAccountPage(kind, page.get());
    pages_.push_back(std::move(page));
  }
  for (int category = 0; category < kCategoryCount; ++category) {
    SCOPED_TRACE(category);
    // A category of another kind selected: the domain counts, not the kind.
    frame_->UserPanelBox->Select(Category(1, (category + 1) % kCategoryCount));
    frame_->NewUserItemClick(category);
    const int kind = kAccountCategories[std::size_t(category)].PageKind;
    ASSERT_FALSE(pages[std::size_t(kind)]->Opened.empty());
    EXPECT_EQ(pages[std::size_t(kind)]->Opened.back().DomainIndex, 1);
    EXPECT_EQ(frame_->AccountKind(), kind);
    EXPECT_TRUE(frame_->NewAccount());
    EXPECT_EQ(frame_->DomainIndex(), 1);
    if (kind != kPageRemoteAccount) {
      EXPECT_EQ(frame_->OpenedPosition(), std::int32_t(frame_->DomainObject(1)->Accounts.size()) - 1);
    }
    EXPECT_TRUE(frame_->PageControlOf(kind)->Visible());
  }
  // Any other kind is a user.
  frame_->NewUserItemClick(42);
  EXPECT_EQ(frame_->AccountKind(), kPageUser);

  // A domain not read yet: the account opens once its list came in.
  frame_->ReloadAccountsTree();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(2));
  const std::size_t groups = pages[kPageGroup]->Opened.size();
  frame_->NewUserItemClick(1);
  EXPECT_EQ(pages[kPageGroup]->Opened.size(), groups);
  Settle();
  ASSERT_EQ(pages[kPageGroup]->Opened.size(), groups + 1);
  EXPECT_EQ(pages[kPageGroup]->Opened.back().DomainIndex, 2);
  EXPECT_TRUE(frame_->NewAccount());
}

TEST_P(TreeCommandsTest, PasteOpensAnUnsavedCopyInTheCurrentDomain) {
  Connect();
  Frame();
  pages_.push_back(std::make_unique<TUserAccountPage>(*frame_));
  pages_.push_back(std::make_unique<TRemoteAccountPage>(*frame_));
  auto catalogPage = std::make_unique<TRecordingPage>();
  frame_->SetAccountPage(kPageCatalog, catalogPage.get());

  // Nothing to copy without an account node.
  frame_->UserPanelBox->Select(Category(0, 0));
  EXPECT_FALSE(frame_->CopyAccount());

  // A catalog: its file is its own, the copy has none.
  frame_->UserPanelBox->Select(Node(0, 8, "files@example.com"));
  ASSERT_TRUE(frame_->CopyAccount());
  EXPECT_EQ(frame_->CopiedKind(), kPageCatalog);
  EXPECT_EQ(frame_->CopiedAccount().CatalogFile(), "");
  frame_->UserPanelBox->Select(Category(1, 3));
  frame_->PasteAccount();
  EXPECT_EQ(frame_->AccountKind(), kPageCatalog);
  EXPECT_EQ(frame_->DomainIndex(), 1);
  EXPECT_EQ(frame_->EditBuffer()->Account.Aliases(), "files");
  EXPECT_EQ(frame_->EditBuffer()->Account.CatalogFile(), "");
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveUserButton->Enabled());
  EXPECT_FALSE(frame_->Pasting());
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");

  // A remote account: no data file of its own yet.
  frame_->UserPanelBox->Select(Node(0, kCategoryRemoteAccounts, "far two"));
  ASSERT_TRUE(frame_->CopyAccount());
  EXPECT_EQ(frame_->CopiedRemoteAccount().RemoteDataFile(), "");
  frame_->UserPanelBox->Select(Category(2, 0));
  frame_->PasteAccount();
  EXPECT_EQ(frame_->AccountKind(), kPageRemoteAccount);
  EXPECT_EQ(frame_->Find<ui::TEdit>("RemoteNameEdit")->Text(), "far two");
  EXPECT_EQ(frame_->RemoteRecord().RemoteDataFile(), "");
  EXPECT_TRUE(frame_->PageModified());
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");

  // A user from another domain: every value, stored in this domain.
  frame_->UserPanelBox->Select(Node(0, 0, "alice@example.com"));
  ASSERT_TRUE(frame_->CopyAccount());
  frame_->UserPanelBox->Select(Node(1, 0, "dave@other.org"));
  frame_->PasteAccount();
  EXPECT_EQ(frame_->Find<ui::TEdit>("UserAliasEdit")->Text(), "alice");
  EXPECT_EQ(frame_->Find<ui::TEdit>("NameEdit")->Text(), "alice full");
  EXPECT_EQ(frame_->Find<ui::TEdit>("PassEdit")->Text(), "pw");
  // The same login and password twice would be refused by the save.
  frame_->Find<ui::TEdit>("PassEdit")->TextFromUser("pw2");
  frame_->Find<ui::TEdit>("ConfirmEdit")->TextFromUser("pw2");
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  TAccountRecord stored;
  ASSERT_TRUE(data_.ServerGetAccountByAddress("alice@other.org", stored));
  EXPECT_EQ(stored.FullName(), "alice full;");
  // alice@example.com still names the copied folder: the copy has its own.
  EXPECT_EQ(stored.MailboxFolder(), "other.org\\alice\\");
  EXPECT_TRUE(Stored("alice@example.com"));
  EXPECT_EQ(Node(1, 0, "alice@other.org") != nullptr, true);
  prompts_->Verify();
  frame_->SetAccountPage(kPageCatalog, nullptr);
}

// A pasted user whose folder another stored account names gets a folder of
// its own in the domain it is pasted into, unless the administrator types
// one; a cut account's folder, which no account names any more, goes along.
TEST_P(TreeCommandsTest, APastedUserNeverSharesAStoredAccountsMailbox) {
  struct TCase {
    const char* name;
    int domain;          // pasted on this domain's first user
    const char* alias;   // typed over the copied one; empty: kept
    const char* folder;  // typed into "Mailbox path"; empty: left as shown
    bool cut;            // the copied account is deleted (without data) first
    const char* address;
    const char* saved;   // the saved account's mailbox folder
  };
  const TCase cases[] = {
      {"into another domain", 1, "", "", false, "bob@other.org", "other.org\\bob\\"},
      {"into its own domain", 0, "bob2", "", false, "bob2@example.com", "example.com\\bob2\\"},
      {"with a folder typed", 1, "", "other.org\\mine\\", false, "bob@other.org", "other.org\\mine\\"},
      {"after a cut", 1, "", "", true, "bob@other.org", "example.com\\bob\\"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Connect();
    Frame();
    pages_.push_back(std::make_unique<TUserAccountPage>(*frame_));
    frame_->UserPanelBox->Select(Node(0, 0, "bob@example.com"));
    ASSERT_TRUE(frame_->CopyAccount());
    if (c.cut) {
      Answer(ui::mrYes, false, "example.com\\bob\\");
      frame_->DeleteItemClick();
      ASSERT_FALSE(Stored("bob@example.com"));
    }
    frame_->UserPanelBox->Select(Node(c.domain, 0, c.domain == 0 ? "alice@example.com" : "dave@other.org"));
    frame_->PasteAccount();
    if (*c.alias) frame_->Find<ui::TEdit>("UserAliasEdit")->TextFromUser(c.alias);
    else frame_->Find<ui::TEdit>("MailboxEdit")->TextFromUser("bob.other");
    if (*c.folder) frame_->Find<ui::TEdit>("MailBoxPathEdit")->TextFromUser(c.folder);
    frame_->Find<ui::TEdit>("PassEdit")->TextFromUser("pw2");
    frame_->Find<ui::TEdit>("ConfirmEdit")->TextFromUser("pw2");
    ASSERT_TRUE(frame_->SaveUserButtonClick());
    prompts_->Verify();
    EXPECT_TRUE(errors_.empty()) << (errors_.empty() ? "" : errors_[0]);
    TAccountRecord pasted;
    ASSERT_TRUE(data_.ServerGetAccountByAddress(c.address, pasted));
    EXPECT_EQ(pasted.MailboxFolder(), c.saved);
    if (!c.cut) {
      TAccountRecord original;
      ASSERT_TRUE(data_.ServerGetAccountByAddress("bob@example.com", original));
      EXPECT_EQ(original.MailboxFolder(), "example.com\\bob\\");
    }
  }
}

TEST_P(TreeCommandsTest, TheMailboxViewOpensOnlyFromAUser) {
  Connect();
  Frame();
  frame_->UserPanelBox->Select(Node(0, 7, "pager@example.com"));
  frame_->UserPanelBoxDblClick(0);
  EXPECT_EQ(host_->QueueFolder, -1);
  frame_->UserPanelBox->Select(Node(0, 0, "bob@example.com"));
  char32_t key = U'\r';
  frame_->UserPanelBoxKeyPress(frame_->UserPanelBox, key);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(host_->QueueAddress, "bob@example.com");
  EXPECT_EQ(host_->QueueFolder, 0);
  frame_->UserPanelBoxDblClick(1);
  EXPECT_EQ(host_->QueueFolder, 1);
}

TEST_P(TreeCommandsTest, TheSideButtonsFillTheirFields) {
  if (Remoted()) GTEST_SKIP() << "the buttons work alike in both modes";
  Frame();
  auto user = std::make_unique<TUserAccountPage>(*frame_);
  TUserAccountPage* page = user.get();
  pages_.push_back(std::move(user));
  pages_.push_back(std::make_unique<TExecutablePage>(*frame_));
  pages_.push_back(std::make_unique<TNotificationPage>(*frame_));
  frame_->UserPanelBox->Select(Node(0, 0, "alice@example.com"));
  auto text = [this](const char* name) { return frame_->Find<ui::TCustomEdit>(name)->Text(); };
  auto click = [this](const char* name) { frame_->Find<ui::TButton>(name)->Click(); };

  // The comment: trimmed at both ends, its line breaks kept.
  prompts_->ExpectModal("TCommentForm", [this](ui::TForm& f) {
    EXPECT_EQ(f.Caption(), frame_->UserLabel->Caption());
    f.Find<ui::TMemo>("CommentMemo")->TextFromUser("  first line\r\nsecond line \r\n");
    f.SetModalResult(ui::mrOk);
  });
  click("CommentButton");
  EXPECT_EQ(page->Held().Comment, "first line\r\nsecond line");
  EXPECT_TRUE(frame_->PageModified());

  // Every show offers a new password; Cancel leaves the page's alone.
  std::string offered;
  prompts_->ExpectModal("TPassGenForm", [&offered](ui::TForm& f) {
    auto* edit = f.Find<ui::TEdit>("PasswordEdit");
    EXPECT_TRUE(edit->ReadOnly());
    EXPECT_GE(edit->Text().size(), 8u);
    offered = edit->Text();
    f.SetModalResult(ui::mrOk);
  });
  click("GenPassButton");
  EXPECT_EQ(text("PassEdit"), offered);
  EXPECT_EQ(text("ConfirmEdit"), offered);
  prompts_->ExpectModal("TPassGenForm", [](ui::TForm& f) { f.SetModalResult(ui::mrCancel); });
  click("GenPassButton");
  EXPECT_EQ(text("PassEdit"), offered);

  // File pickers: a chosen file replaces the text, a cancelled one nothing.
  prompts_->ExpectOpenFile(std::string("/srv/replies/away.txt"));
  click("RespondEditButton");
  EXPECT_EQ(text("RespondWithEdit"), "/srv/replies/away.txt");
  prompts_->ExpectOpenFile(std::nullopt);
  click("ValdityButtonFile");
  EXPECT_EQ(text("ValidityFileEdit"), "");
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");

  // The message variables of a new executable, each quoted, blank-separated.
  frame_->NewUserItemClick(4);
  const struct {
    const char* item;
    const char* parameters;
  } steps[] = {
      {"ParamFromItem", "\"%%From%%\""},
      {"ParamToItem", "\"%%From%%\" \"%%To%%\""},
      {"ParamMessageIDItem", "\"%%From%%\" \"%%To%%\" \"%%Message-Id%%\""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.item);
    frame_->Find<ui::TMenuItem>(step.item)->Click();
    EXPECT_EQ(text("ParameterEdit"), step.parameters);
  }
  prompts_->Verify();
}

INSTANTIATE_TEST_SUITE_P(Source, TreeCommandsTest, ::testing::Values(TTreeSource::Files, TTreeSource::Remote),
                         [](const ::testing::TestParamInfo<TTreeSource>& info) {
                           return info.param == TTreeSource::Files ? "Files" : "Remote";
                         });

// The question on its own.
TEST(AccountDeleteFormTest, TheBoxOutlivesEachCloseAndSafeConfirmFocusesNo) {
  testsupport::TestInstallation install;
  ui::TApplication app;
  testsupport::ScriptedPrompts prompts(app);
  TAccountDeleteForm& dialog = AccountDeleteForm();
  EXPECT_EQ(dialog.TextLabel->Caption(), MessageTexts::cDelete);
  EXPECT_EQ(dialog.Caption(), "Question");
  EXPECT_FALSE(dialog.DeleteData);

  struct Case {
    const char* name;
    bool safe;
    bool tick;
    ui::TModalResult answer;
  } cases[] = {
      {"ticked, Escape", false, true, ui::mrCancel},
      {"safe confirmation", true, false, ui::mrNo},
      {"All", false, true, ui::mrAll},
  };
  bool before = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetSafeConfirm(c.safe);
    prompts.ExpectModal("TAccountDeleteForm", [&](ui::TForm& f) {
      auto& d = dynamic_cast<TAccountDeleteForm&>(f);
      EXPECT_EQ(d.Path->Caption(), "example.com\\bob\\");
      EXPECT_EQ(d.DeleteDataBox->Checked(), before);  // the last choice
      EXPECT_EQ(f.ActiveControl(), c.safe ? d.NoButton : d.YesButton);
      d.DeleteDataBox->SetChecked(c.tick);
      if (c.answer == ui::mrCancel) f.Close();
      else f.SetModalResult(c.answer);
    });
    EXPECT_EQ(dialog.Ask("example.com\\bob\\"), c.answer);
    EXPECT_EQ(dialog.DeleteData, c.tick);
    EXPECT_EQ(dialog.Path->Caption(), "");
    EXPECT_EQ(dialog.ActiveControl(), dialog.YesButton);
    before = c.tick;
  }
  prompts.Verify();
}

}  // namespace
