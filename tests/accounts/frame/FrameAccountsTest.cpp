// The accounts frame against an installation: the tree it builds from local
// files, from database storage and from a remote server behind the fake
// control service, the search filters, the paging settings, failures, the
// leave-page check and the page plug-in; the user page opened from the tree,
// its edit buffer and its saves of one and of several accounts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/UserAccountPage.h"
#include "console/MessageTexts.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "accounts/AccountSources.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using storetest::TStorage;

constexpr char kFrameAccountsKey[] = "a channel key of the accounts frame tests";
constexpr char kFrameAccountsAdmin[] = "admin";
constexpr char kFrameAccountsPassword[] = "frame pass";

// Where the tree reads from.
using accounttest::SourceText;
using accounttest::StorageOf;
using accounttest::TSource;

bool InDatabase(TSource s) { return s == TSource::Database || s == TSource::Postgres; }

// The menu states the frame sets, as the last call left them.
class TRecordingHost : public IAccountsFrameHost {
 public:
  TRecordingHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }
  void EnableDeleteItem(bool on) override { Delete = on; }
  void EnableNewAccountItems(bool on) override { NewAccount = on; }
  void EnableCopyCutItems(bool on) override { CopyCut = on; }
  void EnableStatisticsItem(bool on, int tag) override {
    Statistics = on;
    StatisticsTag = tag;
  }
  void EnableUserItems(bool on) override { UserItems = on; }
  void EnableMakePrimaryItem(bool on) override { MakePrimary = on; }
  std::int32_t SavedTreeWidth() const override { return Width; }
  void SaveTreeWidth(std::int32_t width) override { Width = width; }

  bool Delete = false, NewAccount = false, CopyCut = false, Statistics = false, UserItems = false,
       MakePrimary = false;
  int StatisticsTag = -1;
  std::int32_t Width = 0;

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

// A page that records what it was asked to show and whether it saves.
class TFrameAccountsRecordingPage : public IAccountPage {
 public:
  void Open(const TAccountPageTarget& target) override { Opened.push_back(target); }
  bool Save() override {
    ++Saves;
    return SaveSucceeds;
  }
  std::vector<TAccountPageTarget> Opened;
  int Saves = 0;
  bool SaveSucceeds = true;
};

TAccountRecord Account(TAccountType type, const std::string& aliases, const std::string& fullName = "") {
  TAccountRecord r = MakeAccount(type, aliases, type == TAccountType::User ? FirstListItem(aliases) : "", "pw");
  r.SetFullName(fullName);
  return r;
}

void FrameAccountsSave(const std::string& domain, const TAccountRecord& record) {
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount(domain, record, number, "")) << record.Aliases();
}

// One of every kind in the primary domain, a user in the second, nothing in
// the third.
void SaveFixtureAccounts() {
  TAccountRecord alice = Account(TAccountType::User, "alice;ali", "Alice Liddell");
  alice.SetAdministrator(true);
  TAccountRecord bob = Account(TAccountType::User, "bob", "Bob O'Neil");
  bob.SetAdministrator(true);
  bob.SetDomainAdmin(true);
  TAccountRecord digest = Account(TAccountType::MailingList, "digest");
  digest.Bytes()[1030] = 1;
  FrameAccountsSave("example.com", Account(TAccountType::User, "carol", "Carol 50%_off"));
  FrameAccountsSave("example.com", bob);
  FrameAccountsSave("example.com", alice);
  FrameAccountsSave("example.com", Account(TAccountType::Group, "staff", "Staff;everyone"));
  FrameAccountsSave("example.com", Account(TAccountType::MailingList, "news"));
  FrameAccountsSave("example.com", digest);
  FrameAccountsSave("example.com", Account(TAccountType::ListServer, "lists"));
  FrameAccountsSave("example.com", Account(TAccountType::Executable, "run"));
  FrameAccountsSave("example.com", Account(TAccountType::StaticRoute, "route"));
  FrameAccountsSave("example.com", Account(TAccountType::Notification, "pager"));
  FrameAccountsSave("example.com", Account(TAccountType::Catalog, "files"));
  FrameAccountsSave("other.org", Account(TAccountType::User, "dave", "Dave"));
  // Every domain has its record, which opening an account reads.
  for (int i = 0; i < GetDomainCount(); ++i) ASSERT_TRUE(SaveDomainRecord(TDomainRecord(), i, true, ""));
}

class FrameAccountsTest : public ::testing::TestWithParam<TSource> {
 protected:
  void SetUp() override {
    SetChannelKey(kFrameAccountsKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<TAccountInstallation>(StorageOf(GetParam()));
    if (InDatabase(GetParam()) && !install_->DatabaseReady())
      return storetest::DatabaseMissing(install_->WhyNoDatabase());
    SaveFixtureAccounts();
    ASSERT_TRUE(SaveServerSettings());
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
  }

  void TearDown() override {
    frame_ = nullptr;
    prompts_.reset();
    app_.reset();
    DisconnectServer();
    process_.reset();
    NetworkTimeout = 300000;
    install_.reset();
  }

  // Starts the fake control service on a copy of the installation as it is
  // now and connects to it when the test reads remotely.
  void Connect() {
    if (GetParam() != TSource::Remote) return;
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    testsupport::FakeControlProcess::Options options;
    options.root = copy_;
    options.channelKey = kFrameAccountsKey;
    options.administrator = kFrameAccountsAdmin;
    options.password = kFrameAccountsPassword;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kFrameAccountsAdmin, kFrameAccountsPassword), 0u);
    remote_ = true;
  }

  // The frame on its own application and message form.
  TFrameAccounts& Frame() {
    if (!frame_) {
      app_ = std::make_unique<ui::TApplication>();
      prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
      form_ = app_->Make<ui::TForm>("MessageForm");
      host_ = std::make_unique<TRecordingHost>(data_, *form_);
      frame_ = new TFrameAccounts(app_.get(), *host_);
    }
    return *frame_;
  }

  // Handles posted messages until the frame has read everything it started.
  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return frame_->Loading(); })) << "the frame did not finish loading";
  }

  void ExpandAll() {
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) frame_->UserPanelBox->TopNode(i)->Expand(false);
    Settle();
  }

  // The tree as lines: domains with their image, then each category that
  // holds accounts with its accounts and their images.
  std::string Tree() const {
    std::ostringstream out;
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) {
      ui::TTreeNode* domain = frame_->UserPanelBox->TopNode(i);
      out << domain->Text() << " [" << domain->ImageIndex() << "]\n";
      for (int c = 0; c < domain->Count(); ++c) {
        ui::TTreeNode* category = domain->Item(c);
        if (category->Count() == 0) continue;
        out << "  " << category->Text() << ":";
        for (int a = 0; a < category->Count(); ++a)
          out << " " << category->Item(a)->Text() << " [" << category->Item(a)->ImageIndex() << "]";
        out << "\n";
      }
    }
    return out.str();
  }

  // The account nodes of one domain, in tree order, without images.
  std::vector<std::string> Listed(int domainIndex) const {
    std::vector<std::string> names;
    ui::TTreeNode* domain = frame_->FindDomainNode(domainIndex);
    if (!domain) return names;
    for (int c = 0; c < domain->Count(); ++c)
      for (int a = 0; a < domain->Item(c)->Count(); ++a) names.push_back(domain->Item(c)->Item(a)->Text());
    return names;
  }

  std::unique_ptr<TAccountInstallation> install_;
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<TRecordingHost> host_;
  TFrameAccounts* frame_ = nullptr;
};

TEST_P(FrameAccountsTest, EveryStorageGivesTheSameTree) {
  Connect();
  Frame().ReloadAccountsTree();
  EXPECT_TRUE(frame_->TreeLoaded());
  // Only domains and categories until a domain is expanded.
  ASSERT_EQ(frame_->UserPanelBox->TopCount(), 3);
  EXPECT_EQ(frame_->UserPanelBox->NodeCount(), 3 * 10);
  ExpandAll();
  EXPECT_EQ(Tree(),
            "example.com [8]\n"
            "  Users: alice@example.com [9] bob@example.com [10] carol@example.com [2]\n"
            "  Groups: staff@example.com [43]\n"
            "  Mailing Lists: news@example.com [6]\n"
            "  List Servers: digest@example.com [12] lists@example.com [12]\n"
            "  Executables: run@example.com [4]\n"
            "  Static Routes: route@example.com [5]\n"
            "  Notifications: pager@example.com [3]\n"
            "  Catalogs: files@example.com [13]\n"
            "other.org [0]\n"
            "  Users: dave@other.org [2]\n"
            "third.net [0]\n");
  EXPECT_EQ(frame_->DomainObject(0)->AccountTotal, 11);
  // The first domain is selected and shown.
  EXPECT_EQ(frame_->UserPanelBox->Selected(), frame_->UserPanelBox->TopNode(0));
  EXPECT_TRUE(frame_->DomainPanel->Visible());
  EXPECT_EQ(frame_->DomainNameEdit->Text(), "example.com");
  EXPECT_TRUE(errors_.empty());

  // Records the page must fetch first in database storage and remotely.
  const bool complete = GetParam() == TSource::Files;
  const auto& accounts = frame_->DomainObject(0)->Accounts;
  ASSERT_EQ(accounts.size(), 12u);  // and the spare edit buffer
  for (std::size_t i = 0; i + 1 < accounts.size(); ++i) EXPECT_EQ(accounts[i]->Complete, complete);
  EXPECT_TRUE(accounts.back()->Complete);
  EXPECT_EQ(accounts.back()->Account.Aliases(), "");

  // Collapsing and expanding again reads nothing and adds nothing.
  const std::string before = Tree();
  ui::TTreeNode* first = frame_->UserPanelBox->TopNode(0);
  first->Collapse(false);
  first->Expand(false);
  EXPECT_FALSE(frame_->Loading());
  Settle();
  EXPECT_EQ(Tree(), before);
}

TEST_P(FrameAccountsTest, FiltersPickDomainsAndAccounts) {
  Connect();
  const bool database = InDatabase(GetParam());
  const std::vector<std::string> everything = {
      "alice@example.com", "bob@example.com", "carol@example.com", "staff@example.com", "news@example.com",
      "digest@example.com", "lists@example.com", "run@example.com", "route@example.com", "pager@example.com",
      "files@example.com", "[example.com]", "[other.org]", "[third.net]"};
  struct Case {
    const char* name;
    const char* account;
    const char* domain;
    int type;
    // What the primary domain lists, then the domains shown; per storage.
    std::vector<std::string> files;
    std::vector<std::string> inDatabase;
  } cases[] = {
      {"domain items", "", "third;OTHER", -1,
       {"[other.org]", "[third.net]"}, {"[other.org]", "[third.net]"}},
      {"empty domain item matches nothing", "", ";;", -1, {}, {}},
      {"account by full name", "liddell", "", -1,
       {"alice@example.com", "[example.com]"}, {"alice@example.com", "[example.com]"}},
      {"account by alias", "ALI", "", -1,
       {"alice@example.com", "[example.com]"}, {"alice@example.com", "[example.com]"}},
      {"account items in file storage only", "dave;news", "", -1,
       {"news@example.com", "[example.com]", "[other.org]"}, {}},
      // Without a text the type alone filters nothing: the filters are cleared.
      {"type alone", "", "", 7, everything, everything},
      {"type and text", "a", "", 0,
       {"alice@example.com", "carol@example.com", "[example.com]", "[other.org]"},
       {"alice@example.com", "carol@example.com", "[example.com]", "[other.org]"}},
      {"quote matches itself", "o'neil", "", -1,
       {"bob@example.com", "[example.com]"}, {"bob@example.com", "[example.com]"}},
      {"percent and underscore match themselves", "50%_", "", -1,
       {"carol@example.com", "[example.com]"}, {"carol@example.com", "[example.com]"}},
      {"underscore is no wildcard", "l_d", "", -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame().SetSearchCriteria(c.account, c.domain, c.type);
    frame_->SetSearchFilter(false);
    frame_->ReloadAccountsTree();
    Settle();
    ExpandAll();
    std::vector<std::string> got = Listed(0);
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i)
      got.push_back("[" + frame_->UserPanelBox->TopNode(i)->Text() + "]");
    EXPECT_EQ(got, database ? c.inDatabase : c.files);
  }
  frame_->SetSearchFilter(true);
  EXPECT_EQ(frame_->AccountFilter(), "");
  EXPECT_EQ(frame_->DomainFilter(), "");
  EXPECT_TRUE(errors_.empty());
}

TEST_P(FrameAccountsTest, ADomainListsAPageOfItsAccounts) {
  for (int i = 0; i < 25; ++i) {
    char alias[16];
    std::snprintf(alias, sizeof alias, "u%02d", i);
    FrameAccountsSave("third.net", Account(TAccountType::User, alias));
  }
  ASSERT_TRUE(SaveServerSettings());
  Connect();
  struct Case {
    std::int32_t max, start;
    const char* first;
    std::size_t count;
  } cases[] = {
      {10, 0, "u00", 10}, {10, 20, "u20", 5}, {10, 24, "u24", 1},
      {10, 25, "u00", 10}, {10, 300, "u00", 10}, {0, 0, "u00", 25},  // 0 reads as 1000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " from " + std::to_string(c.start));
    ServerSettings().SetMaxAccountsShown(c.max);
    ServerSettings().SetAccountListStart(c.start);
    Frame().ReloadAccountsTree();
    ExpandAll();
    const std::vector<std::string> listed = Listed(2);
    ASSERT_EQ(listed.size(), c.count);
    // Sorted by text; the page holds the accounts from the start on.
    EXPECT_EQ(listed.front(), std::string(c.first) + "@third.net");
    EXPECT_EQ(frame_->DomainObject(2)->AccountTotal, 25);
  }
}

TEST_P(FrameAccountsTest, SelectionOpensThePageOfTheNodeAndSetsTheMenus) {
  Connect();
  TFrameAccountsRecordingPage domainPage, userPage, groupPage;
  Frame().SetAccountPage(kPageDomain, &domainPage);
  frame_->SetAccountPage(kPageUser, &userPage);
  frame_->SetAccountPage(kPageGroup, &groupPage);
  frame_->ReloadAccountsTree();
  ExpandAll();
  ASSERT_EQ(domainPage.Opened.size(), 1u);  // the first domain, selected by the rebuild
  EXPECT_FALSE(domainPage.Opened[0].InfoOnly);

  ui::TTreeNode* other = frame_->FindDomainNode(1);
  frame_->UserPanelBox->Select(other->Item(0));  // its "Users" category
  ASSERT_EQ(domainPage.Opened.size(), 2u);
  EXPECT_TRUE(domainPage.Opened[1].InfoOnly);
  EXPECT_EQ(domainPage.Opened[1].DomainIndex, 1);
  EXPECT_FALSE(host_->Delete);
  EXPECT_FALSE(host_->Statistics);
  EXPECT_TRUE(host_->MakePrimary);
  EXPECT_EQ(frame_->UserPanelBox->HelpContext, 2010102);

  frame_->UserPanelBox->Select(other->Item(0)->Item(0));  // dave
  ASSERT_EQ(userPage.Opened.size(), 1u);
  EXPECT_EQ(userPage.Opened[0].DomainIndex, 1);
  EXPECT_EQ(userPage.Opened[0].Position, 0);
  EXPECT_TRUE(frame_->UserPanel->Visible());
  EXPECT_FALSE(frame_->DomainPanel->Visible());
  EXPECT_TRUE(frame_->PageControlOf(kPageUser)->Visible());
  EXPECT_FALSE(frame_->PageControlOf(kPageGroup)->Visible());
  EXPECT_EQ(frame_->AccountKind(), kPageUser);
  EXPECT_EQ(frame_->DomainIndex(), 1);
  EXPECT_TRUE(host_->Delete && host_->CopyCut && host_->UserItems && host_->Statistics);
  EXPECT_EQ(host_->StatisticsTag, 2);

  ui::TTreeNode* staff = frame_->FindDomainNode(0)->Item(1)->Item(0);
  frame_->UserPanelBox->Select(staff);
  ASSERT_EQ(groupPage.Opened.size(), 1u);
  EXPECT_EQ(frame_->DomainObject(0)->Accounts[std::size_t(groupPage.Opened[0].Position)]->Account.Aliases(), "staff");
  EXPECT_FALSE(host_->UserItems);
  EXPECT_FALSE(host_->Statistics);
  EXPECT_FALSE(host_->MakePrimary);
  EXPECT_EQ(frame_->FindCategoryNode(kPageGroup), frame_->FindDomainNode(0)->Item(1));
  EXPECT_EQ(frame_->FindCategoryNode(kPageCatalog), frame_->FindDomainNode(0)->Item(8));
}

TEST_P(FrameAccountsTest, TheLeavePageCheckAsksBeforeChangesAreLost) {
  Connect();
  TFrameAccountsRecordingPage userPage;
  Frame().SetAccountPage(kPageUser, &userPage);
  frame_->ReloadAccountsTree();
  ExpandAll();
  ui::TTreeNode* users = frame_->FindDomainNode(0)->Item(0);
  frame_->UserPanelBox->Select(users->Item(0));

  // Filling the page marks nothing; a user's change does.
  frame_->Filling = true;
  frame_->PageChanged();
  frame_->Filling = false;
  EXPECT_FALSE(frame_->PageModified());
  frame_->PageChanged();
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveUserButton->Enabled());

  // Cancel: the page keeps its edits although the tree moved on.
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrCancel, "Information");
  frame_->UserPanelBox->Select(users->Item(1));
  EXPECT_EQ(userPage.Opened.size(), 1u);
  EXPECT_TRUE(frame_->PageModified());

  // Yes with a failing save keeps the user on the page.
  userPage.SaveSucceeds = false;
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrYes, "Information");
  EXPECT_FALSE(frame_->AskSaveChanges());
  EXPECT_EQ(userPage.Saves, 1);

  // Yes and a save that went through.
  userPage.SaveSucceeds = true;
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrYes, "Information");
  EXPECT_TRUE(frame_->AskSaveChanges());
  EXPECT_FALSE(frame_->PageModified());

  // No drops the edits and shows the next node.
  frame_->PageChanged();
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");
  frame_->UserPanelBox->Select(users->Item(2));
  EXPECT_EQ(userPage.Opened.size(), 2u);
  EXPECT_FALSE(frame_->PageModified());
  prompts_->Verify();
}

TEST_P(FrameAccountsTest, DisplayModesDecorateAndOrderDomains) {
  TDomainRecord record;
  record.SetDescription("Alpha");
  TDataAccess local(&remote_);
  local.ServerPutDomainRecord(record, 2, false);
  record.SetDescription("");
  local.ServerPutDomainRecord(record, 1, false);
  ServerSettings().SetDomainDisplayMode(1);
  Connect();
  Frame().ReloadAccountsTree();
  std::vector<std::string> texts;
  for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) texts.push_back(frame_->UserPanelBox->TopNode(i)->Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"example.com", "(Alpha) third.net", "other.org"}));
  ServerSettings().SetDomainDisplayMode(2);
  frame_->ReloadAccountsTree();
  texts.clear();
  for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) texts.push_back(frame_->UserPanelBox->TopNode(i)->Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"example.com", "other.org", "third.net (Alpha)"}));
  ServerSettings().SetDomainDisplayMode(0);
}

TEST_P(FrameAccountsTest, ARebuildThrowsALateResultAway) {
  Connect();
  Frame().ReloadAccountsTree();
  frame_->UserPanelBox->TopNode(0)->Expand(false);
  EXPECT_TRUE(frame_->DomainObject(0)->Loaded);
  // Rebuilt before the read came back: the new tree's domain is unread.
  frame_->ReloadAccountsTree();
  Settle();
  EXPECT_FALSE(frame_->DomainObject(0)->Loaded);
  EXPECT_TRUE(Listed(0).empty());
  ExpandAll();
  EXPECT_EQ(Listed(0).size(), 11u);
}

TEST_P(FrameAccountsTest, FindFiltersTheTreeAndKeepsTheDomainShown) {
  Connect();
  Frame().ReloadAccountsTree();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
  // Cancelled: nothing changes.
  frame_->SearchDialog = [](TFrameAccounts::TSearchCriteria&) { return false; };
  frame_->FindAccounts();
  EXPECT_EQ(frame_->UserPanelBox->TopCount(), 3);
  frame_->SearchDialog = [](TFrameAccounts::TSearchCriteria& criteria) {
    criteria.AccountText = "  a  ";
    criteria.DomainText = "org;com";
    return true;
  };
  frame_->FindAccounts();
  Settle();
  EXPECT_EQ(frame_->AccountFilter(), "a");
  EXPECT_EQ(frame_->DomainFilter(), "org;com");
  ASSERT_EQ(frame_->UserPanelBox->TopCount(), 2);
  EXPECT_EQ(frame_->UserPanelBox->Selected(), frame_->FindDomainNode(1));
  // The dialog starts from the last criteria.
  frame_->SearchDialog = [](TFrameAccounts::TSearchCriteria& criteria) {
    EXPECT_EQ(criteria.AccountText, "a");
    criteria.AccountText.clear();
    criteria.DomainText.clear();
    return true;
  };
  frame_->FindAccounts();
  Settle();
  EXPECT_EQ(frame_->AccountFilter(), "");
  EXPECT_EQ(frame_->UserPanelBox->TopCount(), 3);
}

TEST_P(FrameAccountsTest, AFailedReadLeavesTheDomainEmptyUntilTheNextRebuild) {
  if (GetParam() != TSource::Remote) GTEST_SKIP() << "the server goes away only remotely";
  Connect();
  Frame().ReloadAccountsTree();
  // The server goes away before the domain is read.
  DisconnectServer();
  process_.reset();
  frame_->UserPanelBox->TopNode(0)->Expand(false);
  Settle();
  EXPECT_TRUE(frame_->DomainObject(0)->Loaded);
  EXPECT_TRUE(Listed(0).empty());
  ASSERT_EQ(frame_->UserPanelBox->TopNode(0)->Count(), kCategoryCount);
  // Expanding again reads nothing more.
  frame_->UserPanelBox->TopNode(0)->Collapse(false);
  frame_->UserPanelBox->TopNode(0)->Expand(false);
  EXPECT_FALSE(frame_->Loading());
}

INSTANTIATE_TEST_SUITE_P(Source, FrameAccountsTest,
                         ::testing::Values(TSource::Files, TSource::Database, TSource::Postgres, TSource::Remote),
                         [](const ::testing::TestParamInfo<TSource>& info) { return SourceText(info.param); });

// The user page on the frame, with the tree of every storage read.
class UserPageOnFrameTest : public FrameAccountsTest {
 protected:
  void Open() {
    Connect();
    page_ = std::make_unique<TUserAccountPage>(Frame());
    frame_->ReloadAccountsTree();
    ExpandAll();
    users_ = frame_->FindDomainNode(0)->Item(0);
    ASSERT_EQ(users_->Count(), 3);  // alice, bob, carol
  }
  void TearDown() override {
    page_.reset();
    FrameAccountsTest::TearDown();
  }
  TUser* UserOf(int i) const { return static_cast<TUser*>(users_->Item(i)->Data); }
  std::string Text(const char* name) const { return frame_->Find<ui::TCustomEdit>(name)->Text(); }
  void Type(const char* name, const std::string& text) { frame_->Find<ui::TCustomEdit>(name)->TextFromUser(text); }
  TAccountRecord Stored(const std::string& address) {
    TAccountRecord r;
    EXPECT_TRUE(data_.ServerGetAccountByAddress(address, r)) << address;
    return r;
  }

  std::unique_ptr<TUserAccountPage> page_;
  ui::TTreeNode* users_ = nullptr;
};

TEST_P(UserPageOnFrameTest, APartialListingRecordIsCompletedBeforeThePageShowsIt) {
  Open();
  // What a listing may carry: the type and the aliases, nothing else.
  TUser* alice = UserOf(0);
  TAccountRecord partial;
  partial.SetAliases(alice->Account.Aliases());
  alice->Account = partial;
  alice->Complete = false;

  frame_->UserPanelBox->Select(users_->Item(0));
  EXPECT_TRUE(alice->Complete);
  EXPECT_TRUE(frame_->PageControlOf(kPageUser)->Visible());
  EXPECT_EQ(Text("NameEdit"), "Alice Liddell");
  EXPECT_EQ(Text("MailboxEdit"), "alice");
  EXPECT_EQ(Text("PassEdit"), "pw");
  EXPECT_EQ(Text("UserAliasEdit"), "alice;ali");
  EXPECT_EQ(frame_->Find<ui::TComboBox>("UserType")->ItemIndex(), 2);
  EXPECT_EQ(frame_->UserLabel->Caption(), "Alice Liddell <alice@example.com>");
  // The page edits a copy in the domain's spare object.
  ASSERT_NE(frame_->EditBuffer(), alice);
  EXPECT_EQ(frame_->EditBuffer()->Account.Bytes(), alice->Account.Bytes());
  EXPECT_EQ(frame_->OpenedPosition(), alice->Position);
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_TRUE(errors_.empty());
}

TEST_P(UserPageOnFrameTest, AnAccountWhoseRecordCannotBeFetchedIsNotShown) {
  if (GetParam() != TSource::Remote) GTEST_SKIP() << "the server goes away only remotely";
  Open();
  TUser* bob = UserOf(1);
  bob->Complete = false;
  bob->Account.SetFullName("");
  DisconnectServer();
  process_.reset();
  frame_->UserPanelBox->Select(users_->Item(1));
  EXPECT_FALSE(bob->Complete);
  EXPECT_EQ(frame_->OpenedPosition(), -1);
  EXPECT_EQ(Text("NameEdit"), "");
  EXPECT_FALSE(errors_.empty());
  // Nothing to save, so nothing partial can be stored.
  frame_->UserChange(frame_->FindComponent("NameEdit"));
  EXPECT_FALSE(frame_->SaveUserButtonClick());
}

TEST_P(UserPageOnFrameTest, TheTreeTakesTheEditedRecordOnlyAfterItWasStored) {
  Open();
  frame_->UserPanelBox->Select(users_->Item(0));
  TUser* alice = UserOf(0);
  const TAccountRecord before = alice->Account;
  Type("NameEdit", "Alice Pleasance");
  Type("LimitSizeEdit", "12");
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveUserButton->Enabled());
  EXPECT_EQ(alice->Account.Bytes(), before.Bytes());

  if (GetParam() == TSource::Remote) {
    // A store that fails changes neither the tree nor the page.
    DisconnectServer();
    process_.reset();
    EXPECT_FALSE(frame_->SaveUserButtonClick());
    EXPECT_EQ(alice->Account.Bytes(), before.Bytes());
    EXPECT_TRUE(frame_->PageModified());
    EXPECT_FALSE(errors_.empty());
    return;
  }
  frame_->SaveUserButton->Click();
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_FALSE(frame_->SaveUserButton->Enabled());
  EXPECT_EQ(alice->Account.FullName(), "Alice Pleasance;");
  EXPECT_EQ(alice->Account.MailboxSizeLimit(), 12 * 1024);
  const TAccountRecord stored = Stored("alice@example.com");
  EXPECT_EQ(stored.FullName(), "Alice Pleasance;");
  EXPECT_EQ(stored.MailboxSizeLimit(), 12 * 1024);
  EXPECT_EQ(stored.Password(), "pw");
  EXPECT_TRUE(errors_.empty());
}

TEST_P(UserPageOnFrameTest, SeveralSelectedUsersTakeOnlyTheChangedField) {
  Open();
  std::vector<TAccountRecord> before;
  for (const char* address : {"alice@example.com", "bob@example.com", "carol@example.com"})
    before.push_back(Stored(address));
  ASSERT_NE(before[0].FullName(), before[1].FullName());

  frame_->UserPanelBox->Select(users_->Item(0));
  frame_->UserPanelBox->SelectionFromUser(users_->Item(2), {users_->Item(0), users_->Item(1), users_->Item(2)});
  ASSERT_EQ(frame_->SelectedCount(), 3);
  EXPECT_EQ(Text("NameEdit"), "Carol 50%_off");  // the node chosen last is shown
  EXPECT_TRUE(frame_->ChangedControls().empty());
  Type("LimitSizeEdit", "7");
  ASSERT_EQ(frame_->ChangedControls().size(), 1u);
  ASSERT_TRUE(frame_->SaveUserButtonClick());

  const char* addresses[] = {"alice@example.com", "bob@example.com", "carol@example.com"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(addresses[i]);
    TAccountRecord expected = before[i];
    expected.SetMailboxSizeLimit(7 * 1024);
    EXPECT_EQ(Stored(addresses[i]).Bytes(), expected.Bytes());
    EXPECT_EQ(UserOf(int(i))->Account.MailboxSizeLimit(), 7 * 1024);
  }
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_TRUE(errors_.empty());
}

TEST_P(UserPageOnFrameTest, ANewUserStartsWithItsDefaultsAndJoinsTheTreeWhenStored) {
  Open();
  ServerSettings().SetUseAccountDefaults(false);
  TDomain* domain = frame_->DomainObject(0);
  const std::int32_t total = domain->AccountTotal;
  const std::int32_t spare = static_cast<std::int32_t>(domain->Accounts.size()) - 1;
  data_.Frame.NewAccount = true;
  frame_->OpenAccountNode(0, spare, kPageUser);
  EXPECT_EQ(frame_->Find<ui::TComboBox>("AccountType")->ItemIndex(), 2);  // "IMAP & POP3"
  EXPECT_EQ(Text("PassEdit").size(), 8u);
  EXPECT_EQ(Text("ConfirmEdit"), Text("PassEdit"));
  EXPECT_EQ(Text("UserAliasEdit"), "");

  Type("UserAliasEdit", "newbie");
  Type("MailboxEdit", "newbie");
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_FALSE(data_.Frame.NewAccount);
  EXPECT_EQ(domain->AccountTotal, total + 1);
  ASSERT_EQ(domain->Accounts.size(), std::size_t(spare) + 2);
  EXPECT_EQ(domain->Accounts[std::size_t(spare)]->Account.Aliases(), "newbie;");
  EXPECT_EQ(users_->Count(), 4);
  const TAccountRecord stored = Stored("newbie@example.com");
  EXPECT_EQ(stored.MailboxType(), 1);
  EXPECT_EQ(stored.Password(), Text("PassEdit"));
}

INSTANTIATE_TEST_SUITE_P(Source, UserPageOnFrameTest,
                         ::testing::Values(TSource::Files, TSource::Database, TSource::Postgres, TSource::Remote),
                         [](const ::testing::TestParamInfo<TSource>& info) { return SourceText(info.param); });

}  // namespace
