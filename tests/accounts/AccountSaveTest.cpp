// Saving from the accounts frame in every storage and remotely: the account
// checks in their order (each refusal with its message, nothing stored),
// the record read back after a save, failed stores; the domain page's
// checks, New Domain, renames, several domains at once and failed stores.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts/frame/DomainPage.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/AccountValidation.h"
#include "accounts/pages/UserAccountPage.h"
#include "console/MessageTexts.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "accounts/AccountSources.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using storetest::TStorage;

// Channel key set by SetUp and handed to the fake control process in Start, so that the client and
// the fake server use the same key.
constexpr char kAccountSaveKey[] = "a channel key of the account save tests";
// Administrator name that the fake process is started with and that RemoteLogin then presents; the
// two must match for the login to return 0.
constexpr char kAccountSaveAdmin[] = "admin";
constexpr char kAccountSavePassword[] = "save pass";

using accounttest::SourceText;
using accounttest::StorageOf;
using accounttest::TSource;

// The main window as the frame sees it: Apply stores the settings (and so
// the domain list) as the real one does locally; its switches are set here.
class TSaveHost : public IAccountsFrameHost {
 public:
  // Keeps references to the fixture's data access and message form rather than copies, so both
  // must outlive the host.
  TSaveHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }
  // Counts each call and then stores the server settings. The domain tests compare Applies with 1
  // after a local save that changes the domain list, and with 0 after a remote save or a refused
  // or failed one.
  bool ApplySettings() override {
    ++Applies;
    return SaveServerSettings();
  }
  // Only the name "UseDomainExpiration" can answer true, and only while Expiration is set; any
  // other name reads false.
  bool SettingChecked(const std::string& name) const override { return name == "UseDomainExpiration" && Expiration; }
  int Applies = 0;
  // Flipped by the conversions test before DomainChange, to show that the page follows this switch
  // without becoming modified.
  bool Expiration = false;

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

// Each test runs once per source: files, the two databases, and remote over a fake control
// process; see the instantiation at the end.
class AccountSaveTest : public ::testing::TestWithParam<TSource> {
 protected:
  // Resets the global channel and connection state that an earlier test may have changed, and
  // shortens NetworkTimeout to 5000. TearDown restores it to 300000.
  void SetUp() override {
    SetChannelKey(kAccountSaveKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<TAccountInstallation>(StorageOf(GetParam()));
    // Only the database sources can be skipped here; Files and Remote go on even when no database
    // is ready.
    if (GetParam() != TSource::Files && GetParam() != TSource::Remote && !install_->DatabaseReady())
      return storetest::DatabaseMissing(install_->WhyNoDatabase());
    // Keeps New Domain on its built-in defaults; the conversions test turns account defaults on
    // later.
    ServerSettings().SetUseAccountDefaults(false);
    // alice carries two aliases and the short password "pw"; bob's mailbox and password feed the
    // duplicate-login row, and staff is the group that the group-alias row edits.
    Save("example.com", MakeAccount(TAccountType::User, "alice;ali", "alice", "pw"));
    Save("example.com", MakeAccount(TAccountType::User, "bob", "bob", "bobpw"));
    Save("example.com", MakeAccount(TAccountType::Group, "staff"));
    // One record is reused for all three indexes. Indexes 1 and 2 get the reserved names as
    // administrator alias, and index 0 gets that alias plus a postmaster address, which the
    // primary-domain check requires.
    TDomainRecord record;
    record.SetAdministratorAlias(kDefaultReservedNames);
    ASSERT_TRUE(SaveDomainRecord(record, 1, false));
    ASSERT_TRUE(SaveDomainRecord(record, 2, false));
    record.SetAdministratorEmail("postmaster@example.com");
    ASSERT_TRUE(SaveDomainRecord(record, 0, false));
    ASSERT_TRUE(SaveServerSettings());
    // Every data-access error text lands in errors_, so tests can assert that there were none, or
    // an exact count.
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) {
      errors_.push_back(text);
    };
  }

  // Pages go before the frame they were built over, and the UI goes before the connection.
  // DisconnectServer runs while the fake process still exists, and the installation is released
  // last.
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

  // ASSERT_TRUE inside this helper returns only from the helper, so a failed seed in SetUp is
  // reported but does not stop SetUp. The aliases are printed to name the failing record.
  static void Save(const std::string& domain, const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, record, number, "")) << record.Aliases();
  }

  // The frame with its pages over the installation (remotely: over a copy
  // served by the fake control program, whose replies to `failing` carry a
  // non-zero status, the first `times` of them), every domain read.
  void Start(std::int32_t failing = 0, int times = -1) {
    // Remote runs against a copy, so the stored state checked afterwards is the copy served by the
    // fake process. Setting remote_ switches data_ to remote mode, because data_ holds its
    // address.
    if (GetParam() == TSource::Remote) {
      copy_ = copyDir_.path().string() + "/";
      ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
      testsupport::FakeControlProcess::Options options;
      options.root = copy_;
      options.channelKey = kAccountSaveKey;
      options.administrator = kAccountSaveAdmin;
      options.password = kAccountSavePassword;
      // `failing` and `times` are used only in this remote branch; locally, tests make a store
      // fail through the file system instead. With failing set, replies to that command carry
      // status 5, and statusCount receives `times` unchanged.
      if (failing != 0) {
        options.status = 5;
        options.statusCommand = failing;
        options.statusCount = times;
      }
      process_ = std::make_unique<testsupport::FakeControlProcess>(options);
      ASSERT_TRUE(process_->ok());
      ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
      // RemoteLogin returns 0 on success, so anything else stops Start before the frame is built.
      ASSERT_EQ(RemoteLogin(kAccountSaveAdmin, kAccountSavePassword), 0u);
      remote_ = true;
    }
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<TSaveHost>(data_, *form_);
    // Pages are made in the order domain, user, group. domainPage_ keeps a raw pointer so tests
    // can read the page's Record after a save.
    frame_ = new TFrameAccounts(app_.get(), *host_);
    auto domainPage = std::make_unique<TDomainPage>(*frame_);
    domainPage_ = domainPage.get();
    pages_.push_back(std::move(domainPage));
    pages_.push_back(std::make_unique<TUserAccountPage>(*frame_));
    pages_.push_back(std::make_unique<TGroupPage>(*frame_));
    frame_->ReloadAccountsTree();
    // Each top node is expanded so that its category and account nodes exist before AccountNode
    // and Category look for them.
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) frame_->UserPanelBox->TopNode(i)->Expand(false);
    Settle();
  }

  void Settle() {
    // Fails the test with a message when settling ends while the frame still reports Loading.
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return frame_->Loading(); })) << "the frame did not finish loading";
  }

  // In these tests category 0 holds a domain's users and category 1 its groups, as the counts
  // checked below show.
  ui::TTreeNode* Category(int domain, int category) const {
    return frame_->FindDomainNode(domain)->Item(category);
  }
  // Looks only at domain 0 and matches the node text exactly; returns nullptr when nothing
  // matches.
  ui::TTreeNode* AccountNode(int category, const std::string& text) const {
    ui::TTreeNode* parent = Category(0, category);
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Item(i)->Text() == text) return parent->Item(i);
    return nullptr;
  }
  // Opens the account of the node on its page, as a fresh selection does.
  void OpenAccount(int category, const std::string& text, int pageKind) {
    // The node is selected first, as a user click would do. The page is then opened by the
    // Position of the TUser held in the node's Data.
    ui::TTreeNode* node = AccountNode(category, text);
    ASSERT_NE(node, nullptr) << text;
    frame_->UserPanelBox->Select(node);
    frame_->OpenAccountNode(0, static_cast<TUser*>(node->Data)->Position, pageKind);
  }
  void Type(const char* name, const std::string& text) {
    auto* edit = frame_->Find<ui::TCustomEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    // TextFromUser is used rather than setting the text directly, so the page's change handling
    // runs; the tests then expect PageModified and an enabled Save button.
    edit->TextFromUser(text);
  }
  // Uses EXPECT rather than ASSERT, so a missing address is reported and an empty record comes
  // back for comparison.
  TAccountRecord Stored(const std::string& address) {
    TAccountRecord r;
    EXPECT_TRUE(data_.ServerGetAccountByAddress(address, r)) << address;
    return r;
  }
  TDomainRecord StoredDomain(int index) {
    TDomainRecord r;
    data_.ServerGetDomainRecord(r, index, true);
    return r;
  }
  std::string StoredBinding(int index) {
    std::string list;
    data_.ServerGetDomainBinding(index, list);
    return list;
  }
  // Captions of the top nodes in tree order, used to show that a refused domain save leaves the
  // list untouched.
  std::vector<std::string> TopTexts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) texts.push_back(frame_->UserPanelBox->TopNode(i)->Text());
    return texts;
  }

  std::unique_ptr<TAccountInstallation> install_;
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  // Declared before data_ so that the pointer data_ receives refers to a constructed member.
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<TSaveHost> host_;
  TFrameAccounts* frame_ = nullptr;
  TDomainPage* domainPage_ = nullptr;
  // Owns the pages; frame_ and domainPage_ are raw pointers into objects that are owned elsewhere.
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

// ---- accounts -----------------------------------------------------------------

TEST_P(AccountSaveTest, EachCheckRefusesWithItsMessageAndStoresNothing) {
  // A minimum length of 6 makes both "abc" and the seeded "pw" weak, so that the policy question
  // can be raised.
  ServerSettings().SetPassLength(6);
  Start();
  // Records captured before any row runs; each refused save must leave their bytes as they are.
  const TAccountRecord alice = Stored("alice@example.com");
  const TAccountRecord staff = Stored("staff@example.com");
  struct Case {
    const char* name;
    int category;
    const char* node;
    int pageKind;
    std::vector<std::pair<const char*, std::string>> typed;
    // Rows run in order against the same stored accounts, because no row stores anything.
    std::string message;  // empty: the policy question, answered No
  } cases[] = {
      {"mailbox with ;", 0, "alice@example.com", kPageUser, {{"MailboxEdit", "al;ice"}},
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"alias with @", 0, "alice@example.com", kPageUser, {{"UserAliasEdit", "alice@example.com"}},
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"group alias with a blank", 1, "staff@example.com", kPageGroup, {{"GroupAlias", "all staff"}},
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"confirmation differs", 0, "alice@example.com", kPageUser, {{"PassEdit", "Secret12"}, {"ConfirmEdit", "Secret13"}},
       "Please, check the password and confirmation."},
      {"mailbox empty", 0, "alice@example.com", kPageUser, {{"MailboxEdit", ""}},
       "Please, check the mailbox/alias. These must be filled."},
      {"alias empty", 0, "alice@example.com", kPageUser, {{"UserAliasEdit", ""}},
       "Please, check the mailbox/alias. These must be filled."},
      {"another user's login", 0, "alice@example.com", kPageUser,
       {{"MailboxEdit", "BOB"}, {"PassEdit", "bobpw"}, {"ConfirmEdit", "bobpw"}},
       "Please, check the mailbox/password for duplicity."},
      {"weak password declined", 0, "alice@example.com", kPageUser, {{"PassEdit", "abc"}, {"ConfirmEdit", "abc"}}, ""},
      {"forward to its first alias in another case", 0, "alice@example.com", kPageUser,
       {{"ForwardToEditA", "ALICE@Example.COM"}}, "Account cannot forward to itself!"},
      {"forward to its second alias", 0, "alice@example.com", kPageUser,
       {{"ForwardToEditA", "bob@example.com;Ali@example.com"}}, "Account cannot forward to itself!"},
      {"alias another account has", 0, "alice@example.com", kPageUser, {{"UserAliasEdit", "alice;Bob"}},
       "Please, check the alias for duplicity in the current domain."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The policy would question the fixture's short password in every row.
    ServerSettings().SetPasswordPolicy(c.message.empty());
    OpenAccount(c.category, c.node, c.pageKind);
    ASSERT_FALSE(frame_->PageModified());
    for (const auto& [control, text] : c.typed) Type(control, text);
    if (c.message.empty())
      prompts_->ExpectMessage(MessageTexts::cMailboxPasswordPolicy, ui::mrNo, "Warning");
    else
      prompts_->ExpectMessage(c.message, ui::mrOk, "Warning");
    // The save reports false on a refusal, and the refusal comes after exactly the scripted
    // message.
    EXPECT_FALSE(frame_->SaveUserButtonClick());
    prompts_->Verify();
    // The refused edits stay on the page, and Save stays enabled so the user can correct them and
    // retry.
    EXPECT_TRUE(frame_->PageModified());
    EXPECT_TRUE(frame_->SaveUserButton->Enabled());
    EXPECT_EQ(Stored("alice@example.com").Bytes(), alice.Bytes());
    EXPECT_EQ(Stored("staff@example.com").Bytes(), staff.Bytes());
    // Clears the modified flag so that opening the next row's account starts clean.
    frame_->ClearPageModified();
  }
  // The registered texts are the ones the table pins.
  EXPECT_EQ(AccountCheckMessage(TAccountCheck::InvalidChar), MessageTexts::cInvalidChar);
  EXPECT_EQ(MessageTexts::cMailboxPasswordPolicy,
            "The password you specified is violating the password policy and makes your system vulnerable.\r\n"
            "Do you want to use this password?");
  EXPECT_TRUE(errors_.empty());

  // Accepting the weak password stores it.
  ServerSettings().SetPasswordPolicy(true);
  // With the policy on, answering Yes to the question lets the save go through, and the
  // three-letter password is stored.
  OpenAccount(0, "alice@example.com", kPageUser);
  Type("PassEdit", "abc");
  Type("ConfirmEdit", "abc");
  prompts_->ExpectMessage(MessageTexts::cMailboxPasswordPolicy, ui::mrYes, "Warning");
  EXPECT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_EQ(Stored("alice@example.com").Password(), "abc");
}

TEST_P(AccountSaveTest, ASavedAccountReadsBackAsTheTreeHoldsIt) {
  Start();
  OpenAccount(0, "alice@example.com", kPageUser);
  Type("NameEdit", "Alice Pleasance");
  Type("UserAliasEdit", "alice;ali;liddell");
  Type("ForwardToEditA", "bob@example.com");
  Type("LimitSizeEdit", "12");
  // A failure left behind by an earlier call does not stop this save.
  data_.OperationFailed = true;
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_FALSE(frame_->PageModified());
  const TUser* tree = static_cast<TUser*>(AccountNode(0, "alice@example.com")->Data);
  const TAccountRecord stored = Stored("alice@example.com");
  // The record held by the tree equals the stored one byte for byte, so the tree needs no reload
  // to match.
  EXPECT_EQ(stored.Bytes(), tree->Account.Bytes());
  // Stored lists end with ";", as do the full name and, in AddedAliases, the added aliases.
  EXPECT_EQ(stored.Aliases(), "alice;ali;liddell;");
  EXPECT_EQ(stored.FullName(), "Alice Pleasance;");
  EXPECT_EQ(stored.ForwardTo(), "bob@example.com");
  // A typed 12 is stored as 12 * 1024 = 12288.
  EXPECT_EQ(stored.MailboxSizeLimit(), 12 * 1024);
  EXPECT_EQ(stored.Mailbox(), "alice");
  // The password fields were never typed into, so the stored password stays "pw".
  EXPECT_EQ(stored.Password(), "pw");
  // Found by its new alias too.
  EXPECT_EQ(Stored("liddell@example.com").Bytes(), stored.Bytes());

  // A new group: stored, counted, and placed in its category's order.
  TDomain* domain = frame_->DomainObject(0);
  const std::int32_t total = domain->AccountTotal;
  data_.Frame.NewAccount = true;
  // The last object in the domain's Accounts is opened as the new account while NewAccount is set.
  frame_->OpenAccountNode(0, static_cast<std::int32_t>(domain->Accounts.size()) - 1, kPageGroup);
  Type("GroupAlias", "admins");
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_EQ(domain->AccountTotal, total + 1);
  ASSERT_EQ(Category(0, 1)->Count(), 2);
  // "admins" sorts before "staff", so the new group takes position 0 of the two group nodes and
  // becomes the selection.
  EXPECT_EQ(Category(0, 1)->Item(0)->Text(), "admins@example.com");
  EXPECT_EQ(frame_->UserPanelBox->Selected(), Category(0, 1)->Item(0));
  const TAccountRecord group = Stored("admins@example.com");
  EXPECT_EQ(group.AccountType(), TAccountType::Group);
  EXPECT_EQ(static_cast<TUser*>(Category(0, 1)->Item(0)->Data)->Account.Bytes(), group.Bytes());
  EXPECT_TRUE(errors_.empty());
}

TEST_P(AccountSaveTest, AFailedStoreOfANewAccountLeavesTheTreeAsItWas) {
  // Only the fake server can be told to fail this command.
  if (GetParam() != TSource::Remote) GTEST_SKIP() << "the store is made to fail remotely";
  Start(kCmdSaveAccount);
  TDomain* domain = frame_->DomainObject(0);
  const std::size_t objects = domain->Accounts.size();
  const std::int32_t total = domain->AccountTotal;
  data_.Frame.NewAccount = true;
  frame_->OpenAccountNode(0, static_cast<std::int32_t>(objects) - 1, kPageUser);
  Type("UserAliasEdit", "newbie");
  Type("MailboxEdit", "newbie");
  EXPECT_FALSE(frame_->SaveUserButtonClick());
  // Exactly one error is shown, and it carries the remote-operation text.
  EXPECT_EQ(errors_, std::vector<std::string>{std::string(kRemoteOperationErrorText)});
  EXPECT_EQ(domain->Accounts.size(), objects);
  EXPECT_EQ(domain->AccountTotal, total);
  EXPECT_EQ(Category(0, 0)->Count(), 2);
  // NewAccount stays set and the typed text stays on the page, so a second Save tries the same new
  // account again.
  EXPECT_TRUE(data_.Frame.NewAccount);
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_EQ(frame_->Find<ui::TCustomEdit>("UserAliasEdit")->Text(), "newbie");
}

// ---- domains ------------------------------------------------------------------

TEST_P(AccountSaveTest, TheDomainPageRefusesBadInputAndStoresNothing) {
  Start();
  struct Case {
    const char* name;
    // A row with -1 starts New Domain; any other value selects that existing domain's node.
    int domain;  // -1: New Domain
    const char* control;
    std::string text;
    const char* message;
  } cases[] = {
      {"empty name", -1, "DescriptionEdit", "A description", "Please, check the domain name. It must be filled."},
      {"blank in the name", -1, "DomainNameEdit", "new domain.com",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"blanks only", -1, "DomainNameEdit", "   ",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"underscore", -1, "DomainNameEdit", "new_domain.com",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"at sign", -1, "DomainNameEdit", "a@b.com",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"dot", -1, "DomainNameEdit", ".",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"dot dot", -1, "DomainNameEdit", "..",
       "Please, check the entered characters. Some of the characters are not allowed."},
      {"a listed name in another case", -1, "DomainNameEdit", "OTHER.org", "Please, check the domain for duplicity."},
      {"rename to a listed name", 1, "DomainNameEdit", "third.net", "Please, check the domain for duplicity."},
      {"rename in letter case only", 1, "DomainNameEdit", "Other.org", "Please, check the domain for duplicity."},
      {"primary without administrator", 0, "AdminForwardEdit", "",
       "Please, check the domain administrator email address. A primary domain administrator email address must not "
       "be blank."},
  };
  // Domain 1 is the target of the rename rows, so its bytes must survive all of them.
  const TDomainRecord other = StoredDomain(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.domain < 0) {
      frame_->AddDomainItemClick();
      // New Domain sets the flag and starts with an empty name field.
      EXPECT_TRUE(data_.Frame.NewDomain);
      EXPECT_EQ(frame_->DomainNameEdit->Text(), "");
    } else {
      frame_->UserPanelBox->Select(frame_->FindDomainNode(c.domain));
    }
    Type(c.control, c.text);
    prompts_->ExpectMessage(c.message, ui::mrOk, "Warning");
    EXPECT_FALSE(frame_->SaveDomainButtonClick());
    prompts_->Verify();
    EXPECT_TRUE(frame_->PageModified());
    EXPECT_TRUE(frame_->SaveDomainButton->Enabled());
    // After each refusal the count, the name at index 1 and the tree's top captions are the same
    // as before.
    EXPECT_EQ(GetDomainCount(), 3);
    EXPECT_EQ(GetDomainName(1), "other.org");
    EXPECT_EQ(TopTexts(), (std::vector<std::string>{"example.com", "other.org", "third.net"}));
    frame_->ClearPageModified();
  }
  EXPECT_EQ(StoredDomain(1).Bytes(), other.Bytes());
  // No refused save reaches ApplySettings.
  EXPECT_EQ(host_->Applies, 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_P(AccountSaveTest, NewDomainIsListedStoredAndShown) {
  Start();
  frame_->AddDomainItemClick();
  // New Domain fills its defaults without marking the page modified.
  EXPECT_EQ(frame_->Find<ui::TCustomEdit>("DefaultAlias")->Text(), std::string(kDefaultReservedNames));
  EXPECT_EQ(frame_->Find<ui::TCustomEdit>("DiskQuotaEdit")->Text(), "0");
  EXPECT_FALSE(frame_->PageModified());
  // The mixed-case name is listed lower-cased, as "new.example".
  Type("DomainNameEdit", "New.Example");
  Type("DescriptionEdit", "Fresh");
  // The typed 2 and 3 are stored as 2048 and 3072.
  Type("DiskQuotaEdit", "2");
  Type("DomainMailboxSize", "3");
  // Combo index 1 is stored as verify mode 2.
  frame_->Find<ui::TComboBox>("DomainVRFYList")->SetItemIndex(1);
  frame_->Find<ui::TComboBox>("DomainIP")->SetText("192.0.2.7");
  // The label follows the typed name and description as "name (description)".
  EXPECT_EQ(frame_->DomainLabel->Caption(), "New.Example (Fresh)");
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(data_.Frame.NewDomain);
  EXPECT_FALSE(frame_->PageModified());
  ASSERT_EQ(GetDomainCount(), 4);
  EXPECT_EQ(GetDomainName(3), "new.example");
  // A local save applies the settings once so that the domain list on disk includes the new name;
  // the remote save does not apply them.
  EXPECT_EQ(host_->Applies, GetParam() == TSource::Remote ? 0 : 1);
  // Its node is there and shown; a fresh spare follows its object.
  ASSERT_NE(frame_->FindDomainNode(3), nullptr);
  EXPECT_EQ(frame_->UserPanelBox->Selected(), frame_->FindDomainNode(3));
  ASSERT_NE(frame_->DomainObject(3), nullptr);
  EXPECT_EQ(frame_->DomainObject(3)->Index, 3);

  const TDomainRecord stored = StoredDomain(3);
  // The stored record equals the page's own Record byte for byte.
  EXPECT_EQ(stored.Bytes(), domainPage_->Record().Bytes());
  EXPECT_EQ(stored.Description(), "Fresh");
  EXPECT_EQ(stored.DomainDiskQuota(), 2048);
  EXPECT_EQ(stored.DomainMailboxSize(), 3072);
  EXPECT_EQ(stored.DomainVerifyMode(), 2);
  EXPECT_EQ(stored.AdministratorAlias(), kDefaultReservedNames);
  EXPECT_EQ(StoredBinding(3), "192.0.2.7");
  // Freeing and reloading the list proves that the name reached the settings on disk, not only the
  // list in memory.
  if (GetParam() != TSource::Remote) {
    // The settings now list it on disk.
    FreeDomainList();
    ASSERT_TRUE(LoadDomainList());
    EXPECT_EQ(GetDomainName(3), "new.example");
  }
}

TEST_P(AccountSaveTest, ARenameMovesTheNameEverywhere) {
  Start();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
  Type("DomainNameEdit", "renamed.org");
  Type("DescriptionEdit", "Renamed");
  // A failure an earlier call left behind does not stop this save.
  data_.OperationFailed = true;
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(GetDomainName(1), "renamed.org");
  // The old name no longer resolves to any index.
  EXPECT_EQ(GetDomainIndex("other.org", true), -1);
  EXPECT_EQ(frame_->FindDomainNode(1)->Text(), "renamed.org");
  EXPECT_EQ(StoredDomain(1).Description(), "Renamed");
  EXPECT_EQ(host_->Applies, GetParam() == TSource::Remote ? 0 : 1);
  // A category node of another domain shows that domain on the whole page,
  // so Save stores the domain the page shows.
  const TDomainRecord renamed = StoredDomain(1);
  // Category 0 of domain 0 is selected while domain 1 was shown. The whole page switches to
  // example.com, so the next save writes index 0 and leaves the renamed record alone.
  frame_->UserPanelBox->Select(Category(0, 0));
  EXPECT_EQ(frame_->Find<ui::TPanel>("DomNamePanel")->Caption(), "example.com");
  EXPECT_EQ(frame_->DomainNameEdit->Text(), "example.com");
  Type("DescriptionEdit", "Primary");
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_EQ(StoredDomain(0).Description(), "Primary");
  EXPECT_EQ(StoredDomain(1).Bytes(), renamed.Bytes());
  // Fetching the list again from the fake server shows that the rename reached it.
  if (GetParam() == TSource::Remote) {
    // The server lists it under the new name too.
    data_.FetchDomainList();
    EXPECT_EQ(GetDomainName(1), "renamed.org");
  }
}

TEST_P(AccountSaveTest, SeveralDomainsTakeOnlyTheChangedControl) {
  // Domain 1 is given fields that domain 2 lacks, so a save that copied one record over the other
  // would show in the byte comparison.
  TDomainRecord second;
  second.SetDescription("Second");
  second.SetDomainMailboxSize(4096);
  ASSERT_TRUE(SaveDomainRecord(second, 1, false));
  Start();
  const TDomainRecord before1 = StoredDomain(1), before2 = StoredDomain(2);
  frame_->UserPanelBox->Select(frame_->FindDomainNode(2));
  // Domain 2 is selected first, then the user's selection takes both nodes with domain 1 focused.
  frame_->UserPanelBox->SelectionFromUser(frame_->FindDomainNode(1),
                                          {frame_->FindDomainNode(1), frame_->FindDomainNode(2)});
  ASSERT_EQ(frame_->SelectedCount(), 2);
  Type("DiskQuotaEdit", "5");
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_TRUE(errors_.empty());
  // Each record keeps its own fields and takes only the typed quota, 5 → 5120.
  for (auto [index, before] : {std::pair{1, before1}, std::pair{2, before2}}) {
    SCOPED_TRACE(index);
    TDomainRecord expected = before;
    expected.SetDomainDiskQuota(5 * 1024);
    EXPECT_EQ(StoredDomain(index).Bytes(), expected.Bytes());
  }
  // Neither name changes, because only the quota control was typed into.
  EXPECT_EQ(GetDomainName(1), "other.org");
  EXPECT_EQ(GetDomainName(2), "third.net");
}

TEST_P(AccountSaveTest, TheDomainPageShowsAndStoresItsConversionsAndRules) {
  // Skipped for the other sources, since these rules belong to the page.
  if (GetParam() != TSource::Files) GTEST_SKIP() << "the page's own rules do not depend on the storage";
  TDomainRecord record;
  record.SetDomainDiskQuota(1536);
  record.SetDomainMailboxSize(1536);
  // A backup domain at index 2, with verify mode 1, forward-unknown set and expiry on but without
  // a date.
  record.SetDomainType(kDomainBackup);
  record.SetDomainVerifyMode(1);
  record.SetForwardUnknown(1);
  record.SetDomainExpires(true);
  ASSERT_TRUE(SaveDomainRecord(record, 2, false));
  Start();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(2));
  auto text = [this](const char* name) { return frame_->Find<ui::TCustomEdit>(name)->Text(); };
  auto enabled = [this](const char* name) { return frame_->Find<ui::TControl>(name)->Enabled(); };
  EXPECT_EQ(text("DiskQuotaEdit"), "2");      // 1.5 MB to the even number
  EXPECT_EQ(text("DomainMailboxSize"), "1");  // whole megabytes
  // Stored verify mode 1 shows as combo index 2.
  EXPECT_EQ(frame_->Find<ui::TComboBox>("DomainVRFYList")->ItemIndex(), 2);
  EXPECT_EQ(text("DomainExpiresEdit"), "");
  // An empty binding shows as BindIPToText of "".
  EXPECT_EQ(frame_->Find<ui::TComboBox>("DomainIP")->Text(), BindIPToText(""));
  // A backup domain that is not the primary one.
  EXPECT_TRUE(enabled("DomainVRFYList"));
  EXPECT_TRUE(enabled("DomainToEdit"));
  EXPECT_FALSE(enabled("DefaultAlias"));
  EXPECT_FALSE(enabled("AdminForwardEdit"));
  EXPECT_FALSE(enabled("DomainUnknownUsersType"));
  EXPECT_FALSE(enabled("ForwardToEdit"));
  EXPECT_FALSE(enabled("DomainNotifyBefore"));
  // The main window's switch: the rules follow, the page is not modified.
  host_->Expiration = true;
  frame_->DomainChange();
  EXPECT_TRUE(enabled("DomainNotifyBefore"));
  EXPECT_FALSE(frame_->PageModified());
  // Combo index 0 makes the domain standard; stored below as kDomainStandard.
  frame_->Find<ui::TComboBox>("DomainType")->SetItemIndex(0);
  EXPECT_TRUE(enabled("DefaultAlias"));
  EXPECT_TRUE(enabled("ForwardToEdit"));  // "Forward to email address (Catch-all)"
  EXPECT_FALSE(enabled("DomainVRFYList"));
  EXPECT_TRUE(frame_->PageModified());

  // An impossible date is stored as 0.0, meaning no expiry date.
  Type("DomainExpiresEdit", "2027/13/45");
  frame_->Find<ui::TComboBox>("DomainVRFYList")->SetItemIndex(1);
  Type("DomainMailboxSize", "2");
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  TDomainRecord stored = StoredDomain(2);
  EXPECT_EQ(stored.DomainExpiresOn(), 0.0);
  EXPECT_EQ(stored.DomainVerifyMode(), 2);  // "Use VRFY command"
  EXPECT_EQ(stored.DomainMailboxSize(), 2048);
  // The quota was shown as "2" from 1536 and is written back as 2048, although the quota field was
  // never typed into.
  EXPECT_EQ(stored.DomainDiskQuota(), 2048);
  EXPECT_EQ(stored.DomainType(), kDomainStandard);

  // A number the field cannot hold is refused with the page kept.
  Type("DomainMBLimit", "99999999999");
  prompts_->ExpectMessage("User send out data limit (MB/Day): '99999999999' is not in the valid integer range of "
                          "(0..2147483647).",
                          ui::mrOk, "Warning");
  EXPECT_FALSE(frame_->SaveDomainButtonClick());
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_EQ(StoredDomain(2).Bytes(), stored.Bytes());

  // New Domain starts from the account defaults when the settings ask.
  install_->Write("config/default.ini", "DomainMIAS=1\r\n");
  ServerSettings().SetUseAccountDefaults(true);
  // The refused save left the page modified, so New Domain asks the leave question first; after
  // No, the new domain still opens unmodified.
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");
  frame_->AddDomainItemClick();
  auto* services = frame_->Find<ui::TCheckListBox>("DomainServicesAccess");
  // DomainMIAS=1 from default.ini checks item 1 and leaves item 0 unchecked.
  EXPECT_TRUE(services->Checked(1));  // "Anti-Spam"
  EXPECT_FALSE(services->Checked(0));
  EXPECT_FALSE(frame_->PageModified());
}

// A store that fails stops the save at that step, with the data-access
// layer's message; the page keeps its edits and stays modified.
TEST_P(AccountSaveTest, AFailedRenameLeavesTheOldNameEverywhere) {
  // Locally the rename is made to fail by a file at the new name's path; Start ignores
  // kCmdRenameDomain outside Remote.
  if (GetParam() != TSource::Remote) {
    // The new name's folder cannot be made: a file stands in its place.
    install_->Write("config/renamed.org", "in the way");
  }
  Start(kCmdRenameDomain);
  frame_->UserPanelBox->Select(frame_->FindDomainNode(1));
  Type("DomainNameEdit", "renamed.org");
  EXPECT_FALSE(frame_->SaveDomainButtonClick());
  // One store failure gives exactly one error.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(GetDomainName(1), "other.org");
  EXPECT_EQ(GetDomainIndex("renamed.org", true), -1);
  EXPECT_EQ(frame_->FindDomainNode(1)->Text(), "other.org");
  EXPECT_TRUE(frame_->PageModified());
  // The typed name stays in the field, so the user can retry after fixing the cause.
  EXPECT_EQ(frame_->DomainNameEdit->Text(), "renamed.org");
  EXPECT_EQ(host_->Applies, 0);
}

TEST_P(AccountSaveTest, AFailedBindingStoreKeepsThePageModified) {
  // Both third.net and fourth.net get a folder where their binding file goes, since this test
  // saves bindings for both.
  if (GetParam() != TSource::Remote) {
    // "bind.dat" cannot be written: a folder stands in its place.
    std::filesystem::create_directories(install_->Native("config/third.net/bind.dat"));
    std::filesystem::create_directories(install_->Native("config/fourth.net/bind.dat"));
  }
  // Remotely the first two binding commands fail: one for third.net here and one for fourth.net's
  // first save.
  Start(kCmdSetDomainBinding, 2);
  frame_->UserPanelBox->Select(frame_->FindDomainNode(2));
  Type("DescriptionEdit", "Third");
  frame_->Find<ui::TComboBox>("DomainIP")->SetText("192.0.2.9");
  EXPECT_FALSE(frame_->SaveDomainButtonClick());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveDomainButton->Enabled());
  // (The fake server stores before it reports the failure.)
  if (GetParam() != TSource::Remote) {
    // Locally nothing is written, so the stored binding stays empty.
    EXPECT_EQ(StoredBinding(2), "");
  }
  EXPECT_EQ(host_->Applies, 0);

  // A new domain whose binding fails is taken out of the list again and the
  // page stays on it.
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo, "Information");
  frame_->AddDomainItemClick();
  Type("DomainNameEdit", "fourth.net");
  frame_->Find<ui::TComboBox>("DomainIP")->SetText("192.0.2.10");
  EXPECT_FALSE(frame_->SaveDomainButtonClick());
  EXPECT_EQ(errors_.size(), 2u);
  // The failed new domain is taken back out of the list: still three domains and three top nodes,
  // no object at index 3, NewDomain still set.
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_FALSE(IsLocalDomain("fourth.net"));
  EXPECT_TRUE(data_.Frame.NewDomain);
  EXPECT_EQ(frame_->UserPanelBox->TopCount(), 3);
  EXPECT_EQ(frame_->DomainObject(3), nullptr);
  EXPECT_TRUE(frame_->PageModified());
  // Saved again once the binding can be written: listed once.
  frame_->Find<ui::TComboBox>("DomainIP")->SetText(BindIPToText(""));
  EXPECT_TRUE(frame_->SaveDomainButtonClick());
  // Four domains after the retry, so fourth.net is listed once, not twice.
  EXPECT_EQ(GetDomainCount(), 4);
  EXPECT_EQ(GetDomainName(3), "fourth.net");
}

// SourceText names each instance after its source.
INSTANTIATE_TEST_SUITE_P(Source, AccountSaveTest,
                         ::testing::Values(TSource::Files, TSource::Database, TSource::Postgres, TSource::Remote),
                         [](const ::testing::TestParamInfo<TSource>& info) { return SourceText(info.param); });

// ---- the checks' own rules ----------------------------------------------------

TEST(AccountValidationTest, ForwardingToItselfIsFoundInAnyLetterCase) {
  struct Case {
    const char* forward;
    bool itself;
  } cases[] = {
      {"alice@example.com", true},      {"ALICE@EXAMPLE.COM", true}, {"Al@Example.com", true},
      {"alice;al", true},               {"al", true},                {"al@bücher.example", true},
      {"bob@example.com;al@example.com", true}, {" alice@example.com ", true},
      {"bob@example.com", false},       {"alice@other.org", false},  {"alicia@example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forward);
    EXPECT_EQ(ForwardsToItself(c.forward, "alice;al", "example.com", "example.com") ||
                  ForwardsToItself(c.forward, "alice;al", "xn--bcher-kva.example", "bücher.example"),
              c.itself);
  }
}

TEST(AccountValidationTest, OnlyAddedAliasesAreAskedAbout) {
  struct Case {
    const char* old;
    const char* changed;
    const char* added;
  } cases[] = {
      {"alice;al", "al;liddell", "liddell;"},
      {"alice;al", "ALICE; al ;x", "x;"},
      {"alice;al", "alice", ""},
      {"alice", " a;b ", "a;b;"},
      {"alice", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed);
    EXPECT_EQ(AddedAliases(c.old, c.changed), c.added);
  }
  // A full list loses its last character to end with ";".
  const std::string full(255, 'a');
  // 255 characters in give 254 'a' plus ";", still 255 characters out.
  EXPECT_EQ(AddedAliases("b", full), std::string(254, 'a') + ";");
}

}  // namespace
