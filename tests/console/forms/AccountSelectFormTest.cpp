// The account picker and the account search dialog: the forms of the result
// the address fields store, the button rules, the 2,000-row cap over a large
// domain locally and through the fake control service, a listing replaced
// while it runs, failed listings, and the search dialog's criteria in the
// console preferences.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/forms/AccountSearchForm.h"
#include "console/forms/AccountSelectForm.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteCommands.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

using namespace ui;
using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;

namespace {

// The key, administrator and password are given both to the client side (SetUp, RemoteLogin) and
// to the fake control process in Connect, so the remote tests log in only while the two sides
// agree.
constexpr char kAccountSelectFormKey[] = "a channel key of the picker tests";
constexpr char kAccountSelectFormAdmin[] = "admin";
constexpr char kAccountSelectFormPassword[] = "picker pass";
// FillBigDomain writes this many records; the cap tests expect only 2,000 of them to reach the
// list.
constexpr int kBigDomainAccounts = 10000;

// Only a User record gets the first alias of its list as the fourth argument, e.g. "alice;ali"
// gives "alice"; every other type gets an empty string there. The full name is set after the
// record is made.
TAccountRecord Account(TAccountType type, const std::string& aliases, const std::string& fullName = "") {
  TAccountRecord r = accounttest::MakeAccount(type, aliases, type == TAccountType::User ? FirstListItem(aliases) : "",
                                              "pw");
  r.SetFullName(fullName);
  return r;
}

// SaveAccount takes the number by reference, starting at -1. The ASSERT only leaves this helper,
// so SetUp goes on after a failed save; the message names the aliases that failed.
void Save(const std::string& domain, const TAccountRecord& record) {
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount(domain, record, number, "")) << record.Aliases();
}

class AccountPicker : public ::testing::Test {
 protected:
  // Client-wide state is reset before each test: no SSL, no abort, empty disconnect and error
  // hooks, and a 5,000 ms network timeout that TearDown puts back to 300,000.
  void SetUp() override {
    SetChannelKey(kAccountSelectFormKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<TAccountInstallation>();
    // An internationalised domain, stored in its ASCII form.
    install_->WithDomain("xn--bcher-kva.de");
    install_->WithDomain("big.org");
    TAccountRecord alice = Account(TAccountType::User, "alice;ali", "Alice Liddell;A. L.");
    alice.SetAdministrator(true);
    TAccountRecord bob = Account(TAccountType::User, "bob", "Bob");
    bob.SetAdministrator(true);
    bob.SetDomainAdmin(true);
    TAccountRecord digest = Account(TAccountType::MailingList, "digest");
    // Sets one raw byte of the record. The listing test expects digest with image 12, while news,
    // a mailing list without it, shows image 6.
    digest.Bytes()[1030] = 1;
    Save("example.com", alice);
    Save("example.com", bob);
    Save("example.com", Account(TAccountType::Group, "staff", "Staff"));
    Save("example.com", Account(TAccountType::MailingList, "news"));
    Save("example.com", digest);
    Save("example.com", Account(TAccountType::ListServer, "lists"));
    Save("example.com", Account(TAccountType::Executable, "run"));
    Save("example.com", Account(TAccountType::Notification, "pager"));
    Save("example.com", Account(TAccountType::StaticRoute, "route"));
    Save("example.com", Account(TAccountType::Catalog, "files"));
    // Accounts of the internationalised domain are saved under its ASCII name; the picker shows
    // the domain as "bücher.de" but writes results in ASCII form.
    Save("xn--bcher-kva.de", Account(TAccountType::User, "Anna", "Anna"));
    Save("xn--bcher-kva.de", Account(TAccountType::Group, "leser"));
    Save("other.org", Account(TAccountType::User, "dave"));
    ASSERT_TRUE(SaveServerSettings());
    // Data access errors are collected instead of shown, so the cap test can require that none
    // happened.
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
    app_ = std::make_unique<TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    // One picker per test. Each test opens it with several SelectItem calls, and each call is
    // answered by the ExpectModal script queued before it.
    picker_ = app_->CreateForm<TAccountSelectForm>();
    picker_->Data = &data_;
  }

  // Prompts go before the application they were built on. The connection is closed before the fake
  // process is stopped, and the timeout is restored before the installation is removed.
  void TearDown() override {
    prompts_.reset();
    app_.reset();
    DisconnectServer();
    process_.reset();
    NetworkTimeout = 300000;
    install_.reset();
  }

  // Every fourth account of the big domain a group, the rest users.
  void FillBigDomain() {
    // Records with i % 4 == 3 get type code 7 and the rest 0. So u3, u7, u11, … are groups and
    // three of every four are users. The search test below also treats stored type 7 as a group.
    std::vector<TRecordBytes> big(kBigDomainAccounts);
    for (int i = 0; i < kBigDomainAccounts; ++i) big[std::size_t(i)].Common(i % 4 == 3 ? 7 : 0, "u" + std::to_string(i));
    install_->WriteUsers("big.org", big);
  }

  void Connect(testsupport::FakeControlProcess::Options options = {}) {
    // The fake process works on a copy of the installation in a temporary directory. Records
    // written after Connect therefore do not reach it, which is why FillBigDomain runs first.
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    options.root = copy_;
    options.channelKey = kAccountSelectFormKey;
    options.administrator = kAccountSelectFormAdmin;
    options.password = kAccountSelectFormPassword;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    // Connects to the fake process on localhost at its port without SSL. The login must return 0
    // before remote_ is set.
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kAccountSelectFormAdmin, kAccountSelectFormPassword), 0u);
    // data_ holds a pointer to this flag, so the data access it uses follows the value set here.
    remote_ = true;
  }

  // Lets the listing arrive.
  void Settle() {
    // Pumps the application, checking picker_->Listing() each time, for up to 30 seconds. If the
    // listing does not finish in time, the calling test fails with the message.
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return picker_->Listing(); }, std::chrono::seconds(30))) << "the picker did not finish listing";
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < picker_->ItemList->Count(); ++i) out.push_back(picker_->ItemList->Item(i)->Caption());
    return out;
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int i = 0; i < picker_->ItemList->Count(); ++i) {
      TListItem* item = picker_->ItemList->Item(i);
      out.push_back(item->Caption() + " | " + item->ColumnText(1) + " | " + std::to_string(item->ImageIndex()));
    }
    return out;
  }
  // Selects the rows with these captions as the user does.
  void SelectRows(const std::vector<std::string>& captions) {
    // The indices are gathered in list order, not in the order of the captions. So {"bob…",
    // "alice…"} selects rows 0 and 1, with the first matching row passed as the focused one. The
    // size check fails when a caption is missing from the list.
    std::vector<int> rows;
    for (int i = 0; i < picker_->ItemList->Count(); ++i)
      for (const std::string& c : captions)
        if (picker_->ItemList->Item(i)->Caption() == c) rows.push_back(i);
    ASSERT_EQ(rows.size(), captions.size());
    picker_->ItemList->SelectionFromUser(rows.front(), rows);
  }

  std::unique_ptr<TAccountInstallation> install_;
  testsupport::TempDir copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  bool remote_ = false;
  // Declared after remote_, so the pointer it keeps refers to a member that is already
  // constructed.
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  std::unique_ptr<TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  TAccountSelectForm* picker_ = nullptr;
};

TEST_F(AccountPicker, ListsDomainsPrimaryFirstAndAccountsWithTheirImages) {
  std::vector<std::string> domains, accounts;
  // The picker opens on the primary domain with the type filter at its default. Switching to
  // kAccountTypeAny lists all ten example.com accounts in the order they were saved.
  prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
    Settle();
    domains = picker_->DomainBox->Items();
    EXPECT_EQ(picker_->DomainBox->Text(), "example.com");
    picker_->AccountTypeBox->ItemIndexFromUser(kAccountTypeAny);
    Settle();
    accounts = Rows();
    form.Find<TButton>("CancelButton")->Click();
  });
  std::string value = "kept";
  // Cancel makes SelectItem return false and leaves the caller's value untouched.
  EXPECT_FALSE(picker_->SelectItem("", value, false, TAccountSelectForm::kPickAccount));
  EXPECT_EQ(value, "kept");
  // The primary domain first, the others in display form by name.
  EXPECT_EQ(domains, (std::vector<std::string>{"example.com", "big.org", "bücher.de", "other.org", "third.net"}));
  // The image index depends on the account type and flags. Mailing lists and list servers share 6,
  // and the administrator alice and the domain administrator bob get 9 and 10.
  EXPECT_EQ(accounts, (std::vector<std::string>{
                          "alice@example.com | Alice Liddell | 9",
                          "bob@example.com | Bob | 10",
                          "staff@example.com | Staff | 43",
                          "news@example.com |  | 6",
                          "digest@example.com |  | 12",
                          "lists@example.com |  | 6",
                          "run@example.com |  | 4",
                          "pager@example.com |  | 3",
                          "route@example.com |  | 5",
                          "files@example.com |  | 13",
                      }));
}

// How one choice comes back.
struct TResultCase {
  const char* name;
  std::string domain;     // preselected
  int flags;
  bool multi;
  std::string current;
  int type;               // the type choice set by the user; -1 leaves it
  std::vector<std::string> rows;  // selected; empty: none
  const char* action;     // "Account", "Group", "Domain", "DblClick", "Cancel"
  bool ok;
  std::string result;
};

TEST_F(AccountPicker, ResultFormsAsTheAddressFieldsStoreThem) {
  using P = TAccountSelectForm;
  // "several into an empty field" shows that the order comes from the list, not the selection: bob
  // was named first, yet alice, listed first, comes first. With multi, the choices are appended
  // after the field's text with ";"; without multi, they replace it.
  const TResultCase cases[] = {
      {"an account", "", P::kPickAccount, false, "old", -1, {"alice@example.com"}, "Account", true,
       "alice@example.com"},
      {"a group is bracketed", "", P::kPickAccount | P::kPickGroup, false, "", 1, {"staff@example.com"}, "Group",
       true, "[staff@example.com]"},
      {"a group by double click", "", P::kPickGroup, false, "", -1, {"staff@example.com"}, "DblClick", true,
       "[staff@example.com]"},
      {"an account by double click", "", P::kPickAccount | P::kPickGroup, false, "", -1, {"bob@example.com"},
       "DblClick", true, "bob@example.com"},
      {"several, after the field's text", "", P::kPickAccount, true, "x@y.z", -1,
       {"alice@example.com", "bob@example.com"}, "Account", true, "x@y.z;alice@example.com;bob@example.com"},
      {"several into an empty field", "", P::kPickAccount, true, "", -1, {"bob@example.com", "alice@example.com"},
       "Account", true, "alice@example.com;bob@example.com"},
      {"without multi the field is replaced", "", P::kPickAccount, false, "x@y.z", -1, {"bob@example.com"},
       "Account", true, "bob@example.com"},
      {"the chosen domain, bracketed", "other.org", P::kPickDomain | P::kPickAccount, false, "", -1, {}, "Domain",
       true, "[other.org]"},
      {"an international account in ASCII form", "bücher.de", P::kPickAccount, false, "", -1, {"Anna@bücher.de"},
       "Account", true, "Anna@xn--bcher-kva.de"},
      {"domain-only double click: no brackets", "", P::kPickDomain, false, "", -1, {"bücher.de"}, "DblClick", true,
       "xn--bcher-kva.de"},
      {"domain-only button: brackets", "", P::kPickDomain, true, "", -1, {"bücher.de", "other.org"}, "Domain", true,
       "[xn--bcher-kva.de];[other.org]"},
      {"a domain that is gone selects the primary", "gone.example", P::kPickDomain | P::kPickAccount, false, "", -1,
       {}, "Domain", true, "[example.com]"},
      {"cancel leaves the field", "", P::kPickAccount, false, "old", -1, {"alice@example.com"}, "Cancel", false,
       "old"},
      {"a double click on a plain user under groups only does nothing", "", P::kPickGroup, false, "", 0,
       {"alice@example.com"}, "DblClickThenCancel", false, "old"},
  };
  for (const TResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
      Settle();
      if (c.type >= 0) {
        picker_->AccountTypeBox->ItemIndexFromUser(c.type);
        Settle();
      }
      if (!c.rows.empty()) SelectRows(c.rows);
      const std::string action = c.action;
      if (action == "Account") picker_->SelectAccountButton->Click();
      else if (action == "Group") picker_->SelectGroupButton->Click();
      else if (action == "Domain") picker_->SelectDomainButton->Click();
      else if (action == "Cancel") form.Find<TButton>("CancelButton")->Click();
      else picker_->ItemList->DblClick();
      // The last case has no branch of its own. It falls through to the double click, which must
      // leave the dialog open (mrNone), then cancels.
      if (action == "DblClickThenCancel") {
        EXPECT_EQ(form.ModalResult(), mrNone);
        form.Find<TButton>("CancelButton")->Click();
      }
    });
    // A case that fails and starts empty begins with "old" instead, so the expected "old" proves
    // the value was not touched.
    std::string value = c.current.empty() && !c.ok ? "old" : c.current;
    EXPECT_EQ(picker_->SelectItem(c.domain, value, c.multi, c.flags), c.ok);
    EXPECT_EQ(value, c.result);
    prompts_->Verify();
    // Every button shows again afterwards.
    EXPECT_TRUE(picker_->SelectDomainButton->Visible());
    EXPECT_TRUE(picker_->SelectAccountButton->Visible());
    EXPECT_TRUE(picker_->SelectGroupButton->Visible());
  }
}

TEST_F(AccountPicker, ButtonsAndTypeListFollowTheFlags) {
  using P = TAccountSelectForm;
  // Domain-only hides the filter panel and disables the type list. Group-only shows the panel but
  // fixes the type list at index 1, the group choice.
  struct TCase {
    int flags;
    bool domainVisible, accountVisible, groupVisible, filterVisible, typeEnabled;
    int typeIndex;
  } cases[] = {
      {P::kPickDomain, true, false, false, false, false, 0},
      {P::kPickAccount, false, true, false, true, true, 0},
      {P::kPickGroup, false, false, true, true, false, 1},
      {P::kPickDomain | P::kPickAccount | P::kPickGroup, true, true, true, true, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.flags);
    prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
      Settle();
      EXPECT_EQ(picker_->SelectDomainButton->Visible(), c.domainVisible);
      EXPECT_EQ(picker_->SelectAccountButton->Visible(), c.accountVisible);
      EXPECT_EQ(picker_->SelectGroupButton->Visible(), c.groupVisible);
      EXPECT_EQ(picker_->FilterPanel->Visible(), c.filterVisible);
      EXPECT_EQ(picker_->AccountTypeBox->Enabled(), c.typeEnabled);
      EXPECT_EQ(picker_->AccountTypeBox->ItemIndex(), c.typeIndex);
      if (c.flags == P::kPickGroup) {
        // Only group rows, and the group button works on them.
        EXPECT_EQ(Captions(), std::vector<std::string>{"staff@example.com"});
        EXPECT_TRUE(picker_->SelectGroupButton->Enabled());
      }
      if (c.flags == P::kPickDomain) {
        // With only domains to pick, the list holds the five domains instead of accounts.
        EXPECT_EQ(picker_->ItemList->Count(), 5);
      }
      form.Find<TButton>("CancelButton")->Click();
    });
    std::string value;
    picker_->SelectItem("", value, false, c.flags);
    prompts_->Verify();
  }
  // The group button only on a group row.
  prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
    Settle();
    picker_->AccountTypeBox->ItemIndexFromUser(kAccountTypeAny);
    Settle();
    // The account button accepts any selected row, while the group button needs a group row. With
    // nothing selected, both are disabled.
    SelectRows({"alice@example.com"});
    EXPECT_TRUE(picker_->SelectAccountButton->Enabled());
    EXPECT_FALSE(picker_->SelectGroupButton->Enabled());
    SelectRows({"staff@example.com"});
    EXPECT_TRUE(picker_->SelectGroupButton->Enabled());
    picker_->ItemList->ClearSelection();
    EXPECT_FALSE(picker_->SelectAccountButton->Enabled());
    EXPECT_FALSE(picker_->SelectGroupButton->Enabled());
    form.Find<TButton>("CancelButton")->Click();
  });
  std::string value;
  picker_->SelectItem("", value, false, P::kPickAccount | P::kPickGroup);
}

// A domain of 10,000 accounts lists 2,000 matching rows, locally and
// remotely, and shows no message.
class AccountPickerCap : public AccountPicker, public ::testing::WithParamInterface<bool> {};

// Users are three of every four records, so 666 blocks of four hold 1,998 users up to u2662. u2664
// and u2665 follow, making u2665 the 2,000th user. The 2,000th group is u(4·1999+3) = u7999.
TEST_P(AccountPickerCap, StopsAtTwoThousandMatchingRows) {
  FillBigDomain();
  if (GetParam()) Connect();
  struct TCase {
    int type;
    std::string first, last;
  } cases[] = {{0, "u0@big.org", "u2665@big.org"}, {1, "u3@big.org", "u7999@big.org"}};
  for (const TCase& c : cases) {
    if (GetParam() && c.type == 1) continue;  // one type is enough over the wire
    SCOPED_TRACE(c.type);
    std::vector<std::string> rows;
    prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
      Settle();
      picker_->AccountTypeBox->ItemIndexFromUser(c.type);
      Settle();
      rows = Captions();
      form.Find<TButton>("CancelButton")->Click();
    });
    std::string value;
    picker_->SelectItem("big.org", value, false, TAccountSelectForm::kPickAccount | TAccountSelectForm::kPickGroup);
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.front(), c.first);
    EXPECT_EQ(rows.back(), c.last);
  }
  // Reaching the cap produces no message box and no data access error, locally or over the wire.
  EXPECT_TRUE(prompts_->Messages().empty());
  EXPECT_TRUE(errors_.empty());
}

// Runs the cap test once on the local files and once through the fake control process, named
// "Local" and "Remote".
INSTANTIATE_TEST_SUITE_P(LocalAndRemote, AccountPickerCap, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

TEST_F(AccountPicker, AnotherDomainChosenWhileListingShowsOnlyItsAccounts) {
  FillBigDomain();
  std::vector<std::string> rows;
  prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
    // The big domain is still being read when the user chooses another.
    picker_->DomainBox->ItemIndexFromUser(picker_->DomainBox->IndexOf("other.org"));
    Settle();
    rows = Captions();
    form.Find<TButton>("CancelButton")->Click();
  });
  std::string value;
  picker_->SelectItem("big.org", value, false, TAccountSelectForm::kPickAccount);
  EXPECT_EQ(rows, std::vector<std::string>{"dave@other.org"});
}

TEST_F(AccountPicker, AFailedOrShortListingKeepsWhatItRead) {
  // A "users.cfg" whose last record was cut short; a domain without one.
  std::vector<TRecordBytes> records(2);
  records[0].Common(0, "first");
  records[1].Common(0, "second");
  std::string bytes = accounttest::UsersFileBytes(records);
  // Writes the two-record file cut short at a fixed byte count. The expected rows show that only
  // "first" is listed and that the dialog still opens without an error.
  install_->Write("config/other.org/users.cfg", bytes.substr(0, 2848 + 100));
  // third.net has no users file and must list nothing.
  for (const char* domain : {"other.org", "third.net"}) {
    SCOPED_TRACE(domain);
    std::vector<std::string> rows;
    prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
      Settle();
      rows = Captions();
      picker_->ItemList->ClearSelection();
      EXPECT_FALSE(picker_->SelectAccountButton->Enabled());
      // Clicking the disabled button with no rows selected must leave the selection empty.
      picker_->SelectAccountButton->Click();  // nothing selected: nothing chosen
      EXPECT_TRUE(picker_->Selection().empty());
      form.Find<TButton>("CancelButton")->Click();
    });
    std::string value = "kept";
    EXPECT_FALSE(picker_->SelectItem(domain, value, false, TAccountSelectForm::kPickAccount));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(rows, std::string(domain) == "other.org" ? std::vector<std::string>{"first@other.org"}
                                                      : std::vector<std::string>{});
  }
}

TEST_F(AccountPicker, ARefusedRemoteListingLeavesTheListEmpty) {
  testsupport::FakeControlProcess::Options options;
  // The fake process answers one command with a non-zero status.
  options.status = 7;
  options.statusCommand = 4109;
  Connect(options);
  // Starts non-empty, so the empty result proves Captions ran and found no rows.
  std::vector<std::string> rows{"not read"};
  prompts_->ExpectModal("TAccountSelectForm", [&](TForm& form) {
    Settle();
    rows = Captions();
    form.Find<TButton>("CancelButton")->Click();
  });
  std::string value;
  picker_->SelectItem("", value, false, TAccountSelectForm::kPickAccount);
  EXPECT_TRUE(rows.empty());
}

TEST(AccountSearch, TypeChoicesMapToStoredTypes) {
  // The type choice at index i maps to the stored code expected[i]. Choice 1 maps to 7, the group
  // code, and choice 8 to -1, which stands for any type. Indices outside 0..8 also give -1.
  const int expected[] = {0, 7, 1, 6, 2, 3, 4, 5, -1};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TAccountSearchForm::AccountTypeCode(i), expected[i]);
  }
  EXPECT_EQ(TAccountSearchForm::AccountTypeCode(-1), -1);
  EXPECT_EQ(TAccountSearchForm::AccountTypeCode(9), -1);
  TAccountRecord group;
  group.SetU_Type(7);
  // A group matches choice 1 and choice 8 but not choice 0, the user choice.
  EXPECT_TRUE(TAccountSearchForm::MatchesAccountType(group, 1));
  EXPECT_FALSE(TAccountSearchForm::MatchesAccountType(group, 0));
  EXPECT_TRUE(TAccountSearchForm::MatchesAccountType(group, 8));
  TAccountRecord unknown;
  unknown.SetU_Type(9);
  // An unknown stored type, 9, matches only choice 8; the loop checks that every other choice
  // rejects it.
  EXPECT_TRUE(TAccountSearchForm::MatchesAccountType(unknown, 8));
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(TAccountSearchForm::MatchesAccountType(unknown, i));
}

}  // namespace
