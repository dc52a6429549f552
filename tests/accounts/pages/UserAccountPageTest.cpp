// The user account page's mapping between a user's record and its
// controls: every mapped field round-trips, the conversions that lose
// something by design, refused values, and the write rule for several
// selected accounts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageTables.h"
#include "accounts/pages/UserAccountPage.h"
#include "foundation/mime/MailHelpers.h"
#include "store/data/DataAccess.h"
#include "support/AccountsFrameHost.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

// A user in the page's canonical form: every mapped field set, to a value
// each conversion gives back unchanged.
TAccountRecord CanonicalUser() {
  TAccountRecord r;
  r.SetU_Type(0);
  r.SetBWListMode(1);
  r.SetFullName("Alice Liddell;met at the tea party");
  r.SetAliases("alice;al;1001;*55");
  r.SetMailbox("alice_l");
  r.SetAccountState(2);
  r.SetExpiresOn(true);
  r.SetValidTill(TextToDate("2027/03/04"));
  r.SetXEnvelopeTo(true);
  r.SetNotifyBeforeExpiration(true);
  r.SetExpiryDays(7u | 30u << 16);
  r.SetAuthMode(2);
  r.SetMailboxType(2);
  r.SetIMAPRules("Inbox;1");
  r.SetMaxMessageSize(5 * 1024);
  r.SetSpamAdmin(true);
  r.SetSpamFolderMode(2);
  r.SetETRNAccount(true);
  r.SetDeleteAccountWhenExpired(true);
  r.SetUseRemoteAddress(true);
  r.SetPassword("s3cret");
  r.SetAuthModeValue("CN=alice");
  AccountNumberSendLimit(r, 70000, true);
  r.SetDomainAdmin(true);
  r.SetMegabyteSendLimit(300);
  r.SetMailboxFolder("mail\\alice\\");
  r.SetAlternateEmail("alice@elsewhere.org");
  r.SetLimitMailboxSize(true);
  r.SetMailboxSizeLimit(20 * 1024);
  r.SetReplyOnlyIfToMe(true);
  r.SetRespondMode(3 | 5 << 2);
  r.SetServiceFlags(0b1011);  // local mail only, SMTP and instant messaging denied
  r.SetServiceFlags2(0b11);   // anti-virus on, SIP denied
  r.SetForwardTo("bob@example.com");
  r.SetRespondWith("away.txt;2027/01/01-2027/01/31");
  r.SetReplyFrom("alice@example.com");
  r.SetIncomingCopy("in@example.com");
  r.SetOutgoingCopy("out@example.com");
  r.SetValidityWarningFile("warn.txt");
  r.SetDeleteMailOlder(true);
  r.SetDeleteMailOlderValue(90);
  r.SetForwardMailOlder(true);
  r.SetForwardMailOlderValue(30);
  r.SetForwardOlderTo("archive@example.com");
  r.SetRemoteAddress("far@remote.example");
  return r;
}

// Bytes of one field of the record.
std::vector<std::uint8_t> FieldBytes(const TAccountRecord& r, TAccountFieldId id) {
  const TAccountField& f = AccountField(id);
  return {r.Bytes().begin() + f.offset, r.Bytes().begin() + f.End()};
}

class UserAccountPageTest : public ::testing::Test {
 public:
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    page_ = std::make_unique<TUserAccountPage>(*frame_);
  }
  void TearDown() override {
    page_.reset();
    prompts_.reset();
    app_.reset();
  }

  // Shows the record as the page does, under the filling flag.
  void Show(const TAccountRecord& r) {
    frame_->Filling = true;
    held_ = RecordToControls(kUserPageControls, r, frame_);
    frame_->Filling = false;
  }
  TBindResult Store(TAccountRecord& r, const TBindChangedTest& changed = Everything()) {
    return ControlsToRecord(kUserPageControls, frame_, held_, changed, r);
  }
  static TBindChangedTest Everything() {
    return [](ui::TComponent*, bool) { return true; };
  }
  template <class T = ui::TEdit>
  T* Control(const char* name) {
    T* c = frame_->Find<T>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void SetText(const char* name, const std::string& text) { Control<ui::TCustomEdit>(name)->SetText(text); }
  std::string Text(const char* name) { return Control<ui::TCustomEdit>(name)->Text(); }

  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::unique_ptr<TUserAccountPage> page_;
  TAccountHeldValues held_;
};

TEST_F(UserAccountPageTest, EveryMappedFieldRoundTrips) {
  const TAccountRecord canonical = CanonicalUser();
  Show(canonical);
  // What the administrator sees.
  EXPECT_EQ(Text("UserAliasEdit"), "alice;al");
  EXPECT_EQ(Text("SIPEdit"), "1001;*55");
  EXPECT_EQ(Text("NameEdit"), "Alice Liddell");
  EXPECT_EQ(held_.Comment, "met at the tea party");
  EXPECT_EQ(Text("ValidTill"), "2027/03/04");
  EXPECT_EQ(Text("ValidityWarningEdit"), "7");
  EXPECT_EQ(Text("ExpireInactiveEdit"), "30");
  EXPECT_EQ(Text("MaxMessageSize"), "5");
  EXPECT_EQ(Text("LimitSizeEdit"), "20");
  EXPECT_EQ(Text("NumberSendLimit"), "70000");
  EXPECT_EQ(Text("PassEdit"), "s3cret");
  EXPECT_EQ(Text("ConfirmEdit"), "s3cret");
  EXPECT_EQ(Text("RespondWithEdit"), "away.txt");
  EXPECT_EQ(Text("RespondPeriodFrom"), "2027/01/01");
  EXPECT_EQ(Text("RespondPeriodTo"), "2027/01/31");
  EXPECT_EQ(Text("RespondPeriodValue"), "5");
  EXPECT_EQ(Control<ui::TComboBox>("RespondBox")->ItemIndex(), 3);
  EXPECT_EQ(Control<ui::TComboBox>("AccountType")->ItemIndex(), 1);  // stored 2 is "IMAP"
  EXPECT_EQ(Control<ui::TComboBox>("UserType")->ItemIndex(), 1);
  EXPECT_EQ(Control<ui::TComboBox>("AccountDisabled")->ItemIndex(), 2);
  EXPECT_TRUE(Control<ui::TRadioButton>("RemoteAddressRadio")->Checked());
  EXPECT_FALSE(Control<ui::TRadioButton>("NULLBox")->Checked());
  EXPECT_TRUE(Control<ui::TCheckBox>("SendLocalOnly")->Checked());
  EXPECT_TRUE(Control<ui::TCheckBox>("UserBW")->Checked());
  auto* services = Control<ui::TCheckListBox>("ServicesAccessList");
  std::string rows;
  for (int i = 0; i < services->Count(); ++i) rows += services->Checked(i) ? '1' : '0';
  // SMTP denied, POP3/IMAP, Web Mail, Anti-Virus on, Anti-Spam, Challenge
  // Response, Instant Messaging denied, GroupWare, SIP denied.
  EXPECT_EQ(rows, "011111010");
  // Filling never marks the page modified.
  EXPECT_FALSE(frame_->PageModified());

  // Back into the record it came from: the same bytes.
  TAccountRecord same = canonical;
  ASSERT_TRUE(Store(same).Ok);
  EXPECT_EQ(same.Bytes(), canonical.Bytes());

  // Into an empty record: every mapped field gets the canonical bytes.
  TAccountRecord fresh;
  ASSERT_TRUE(Store(fresh).Ok);
  for (const TAccountControlRow& row : kUserPageControls) {
    SCOPED_TRACE(row.Field().name);
    EXPECT_EQ(FieldBytes(fresh, row.field), FieldBytes(canonical, row.field));
    if (row.second != TAccountFieldId::Count) {
      EXPECT_EQ(FieldBytes(fresh, row.second), FieldBytes(canonical, row.second));
    }
  }
  EXPECT_EQ(FieldBytes(fresh, TAccountFieldId::NumberSendLimitLow),
            FieldBytes(canonical, TAccountFieldId::NumberSendLimitLow));
}

TEST_F(UserAccountPageTest, LossyConversionsStoreTheCanonicalForm) {
  struct Case {
    const char* name;
    std::function<void(TAccountRecord&)> stored;             // the record as found
    std::function<void(UserAccountPageTest&)> edit;          // what the administrator does, if anything
    std::function<std::string(UserAccountPageTest&)> shown;  // what the page shows
    const char* expectShown;
    std::function<std::string(const TAccountRecord&)> result;
    const char* expectStored;
  };
  auto none = [](UserAccountPageTest&) {};
  auto text = [](const char* name) { return [name](UserAccountPageTest& t) { return t.Text(name); }; };
  auto row = [](const char* name) {
    return [name](UserAccountPageTest& t) {
      return std::to_string(t.Control<ui::TComboBox>(name)->ItemIndex());
    };
  };
  const Case cases[] = {
      {"size rounds to whole megabytes, halves to even",
       [](TAccountRecord& r) { r.SetMailboxSizeLimit(1536); }, none, text("LimitSizeEdit"), "2",
       [](const TAccountRecord& r) { return std::to_string(r.MailboxSizeLimit()); }, "2048"},
      {"2.5 MB rounds to 2", [](TAccountRecord& r) { r.SetMailboxSizeLimit(2560); }, none, text("LimitSizeEdit"), "2",
       [](const TAccountRecord& r) { return std::to_string(r.MailboxSizeLimit()); }, "2048"},
      {"a typed size is stored in kB", [](TAccountRecord&) {},
       [](UserAccountPageTest& t) { t.SetText("LimitSizeEdit", "3"); }, text("LimitSizeEdit"), "3",
       [](const TAccountRecord& r) { return std::to_string(r.MailboxSizeLimit()); }, "3072"},
      {"message size keeps the whole megabytes", [](TAccountRecord& r) { r.SetMaxMessageSize(1500); }, none,
       text("MaxMessageSize"), "1", [](const TAccountRecord& r) { return std::to_string(r.MaxMessageSize()); },
       "1024"},
      {"state 7 shows and stores as tarpitting", [](TAccountRecord& r) { r.SetAccountState(7); }, none,
       row("AccountDisabled"), "3", [](const TAccountRecord& r) { return std::to_string(r.AccountState()); }, "3"},
      {"an emptied number edit leaves a trailing \";\"", [](TAccountRecord& r) { r.SetAliases("alice;al;1001;*55"); },
       [](UserAccountPageTest& t) { t.SetText("SIPEdit", ""); }, text("SIPEdit"), "",
       [](const TAccountRecord& r) { return r.Aliases(); }, "alice;al;"},
      {"blanks of aliases become \"_\"", [](TAccountRecord& r) { r.SetAliases("alice"); },
       [](UserAccountPageTest& t) { t.SetText("UserAliasEdit", "alice;mad hatter"); }, text("UserAliasEdit"),
       "alice;mad hatter", [](const TAccountRecord& r) { return r.Aliases(); }, "alice;mad_hatter;"},
      {"a folder gains \"\\\"", [](TAccountRecord& r) { r.SetMailboxFolder("mail\\alice"); }, none,
       text("MailBoxPathEdit"), "mail\\alice", [](const TAccountRecord& r) { return r.MailboxFolder(); },
       "mail\\alice\\"},
      {"blanks of the mailbox become \"_\"", [](TAccountRecord& r) { r.SetMailbox("alice l"); }, none,
       text("MailboxEdit"), "alice l", [](const TAccountRecord& r) { return r.Mailbox(); }, "alice_l"},
      {"a description gains its \";\"", [](TAccountRecord& r) { r.SetFullName("Alice"); }, none, text("NameEdit"),
       "Alice", [](const TAccountRecord& r) { return r.FullName(); }, "Alice;"},
      {"a responder file gains its \";\"", [](TAccountRecord& r) { r.SetRespondWith("away.txt"); }, none,
       text("RespondWithEdit"), "away.txt", [](const TAccountRecord& r) { return r.RespondWith(); }, "away.txt;"},
      {"a to date without a from date is dropped", [](TAccountRecord& r) { r.SetRespondWith("away.txt"); },
       [](UserAccountPageTest& t) { t.SetText("RespondPeriodTo", "2027/01/31"); }, text("RespondPeriodFrom"), "",
       [](const TAccountRecord& r) { return r.RespondWith(); }, "away.txt;"},
      {"unknown service bits are cleared", [](TAccountRecord& r) { r.SetServiceFlags2(0xF1); }, none,
       [](UserAccountPageTest& t) {
         return std::to_string(t.Control<ui::TCheckListBox>("ServicesAccessList")->Checked(3));
       },
       "1", [](const TAccountRecord& r) { return std::to_string(r.ServiceFlags2()); }, "1"},
      {"a stored mailbox kind outside the list keeps the row",
       [](TAccountRecord& r) { r.SetMailboxType(9); }, none, row("AccountType"), "1",
       [](const TAccountRecord& r) { return std::to_string(r.MailboxType()); }, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a shown canonical record, so that a combo
    // keeps a known row.
    Show(CanonicalUser());
    TAccountRecord r = CanonicalUser();
    c.stored(r);
    Show(r);
    c.edit(*this);
    EXPECT_EQ(c.shown(*this), c.expectShown);
    ASSERT_TRUE(Store(r).Ok);
    EXPECT_EQ(c.result(r), c.expectStored);
  }
}

TEST_F(UserAccountPageTest, RefusedValuesLeaveTheRecordAlone) {
  struct Case {
    const char* control;
    const char* text;
    const char* message;
  };
  // Per kind of field: what the field cannot hold and what makes no sense
  // (no size, count or time is negative); the message names the field.
  const Case cases[] = {
      {"MaxMessageSize", "12x", "Max message size (MB): '12x' is not a valid integer value."},
      {"MaxMessageSize", "-5", "Max message size (MB): '-5' is not in the valid integer range of (0..2097151)."},
      // 3,000,000 MB does not fit a 32-bit kilobyte value.
      {"LimitSizeEdit", "3000000", "Mailbox size (MB): '3000000' is not in the valid integer range of (0..2097151)."},
      {"MBSendLimit", "70000", "Send out data limit (MB/Day): '70000' is not in the valid integer range of (0..65535)."},
      {"NumberSendLimit", "-1",
       "Send out messages limit (#/Day): '-1' is not in the valid integer range of (0..4294967295)."},
      {"ValidityWarningEdit", "-1",
       "Notify before expiration (Days): '-1' is not in the valid integer range of (0..65535)."},
      {"RespondPeriodValue", "64", "Period: '64' is not in the valid integer range of (0..63)."},
      {"ValidTill", "2027/13/45", "Expires on (yyyy/mm/dd): '2027/13/45' is not a valid date."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const TAccountRecord canonical = CanonicalUser();
    Show(canonical);
    SetText("NameEdit", "Changed");
    SetText(c.control, c.text);
    TAccountRecord r = canonical;
    const TBindResult result = Store(r);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Control, frame_->FindComponent(c.control));
    EXPECT_EQ(result.Message, c.message);
    EXPECT_EQ(r.Bytes(), canonical.Bytes());
  }
}

TEST_F(UserAccountPageTest, SeveralAccountsTakeOnlyTheChangedFields) {
  // Three users that differ in every field the page shows.
  std::vector<TAccountRecord> accounts(3, CanonicalUser());
  accounts[1].SetFullName("Bob;the builder");
  accounts[1].SetAliases("bob;4444");
  accounts[1].SetIMAPRules("Bob;");
  accounts[1].SetServiceFlags(0);
  accounts[1].SetLimitMailboxSize(false);
  accounts[2].SetFullName("Carol");
  accounts[2].SetAliases("carol");
  accounts[2].SetRespondMode(1);
  accounts[2].SetRespondWith("");
  accounts[2].SetMailboxSizeLimit(1536);
  const std::vector<TAccountRecord> before = accounts;

  // The page shows the first; the administrator changes the size limit and
  // the name. The controls changed are what the frame collected.
  Show(accounts[0]);
  held_.Fields[TAccountFieldId::IMAPRules] = "set by a dialog";
  held_.Comment = "a comment of the first";
  std::set<ui::TComponent*> changed = {frame_->FindComponent("LimitSizeEdit"), frame_->FindComponent("NameEdit")};
  SetText("LimitSizeEdit", "50");
  SetText("NameEdit", "Member");
  auto several = [&changed](ui::TComponent* c, bool singleOnly) {
    if (!c) return !singleOnly;
    return !singleOnly && changed.count(c) != 0;
  };
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Store(accounts[i], several).Ok);
    EXPECT_EQ(accounts[i].MailboxSizeLimit(), 50 * 1024);
    // The name replaces each first part; each keeps its own comment.
    const std::string comment = std::vector<std::string>{"met at the tea party", "the builder", ""}[i];
    EXPECT_EQ(accounts[i].FullName(), "Member;" + comment);
    // Everything else as it was: the held IMAP text and comment are the
    // first account's, written only when one account is selected.
    TAccountRecord expected = before[i];
    expected.SetMailboxSizeLimit(50 * 1024);
    expected.SetFullName("Member;" + comment);
    EXPECT_EQ(accounts[i].Bytes(), expected.Bytes());
  }

  // A change of the services list rebuilds both service bytes of each.
  changed = {frame_->FindComponent("ServicesAccessList")};
  Control<ui::TCheckListBox>("ServicesAccessList")->SetChecked(0, true);  // SMTP allowed
  for (TAccountRecord& r : accounts) {
    ASSERT_TRUE(Store(r, several).Ok);
    EXPECT_EQ(r.ServiceFlags(), 0b1001);  // local only and instant messaging denied, as shown
    EXPECT_EQ(r.ServiceFlags2(), 0b11);
  }

  // The period value alone does not write the responder byte; the mode does.
  changed = {frame_->FindComponent("RespondPeriodValue")};
  SetText("RespondPeriodValue", "9");
  ASSERT_TRUE(Store(accounts[2], several).Ok);
  EXPECT_EQ(accounts[2].RespondMode(), 1);
  changed.insert(frame_->FindComponent("RespondBox"));
  ASSERT_TRUE(Store(accounts[2], several).Ok);
  EXPECT_EQ(accounts[2].RespondMode(), 3 | 9 << 2);
}

TEST_F(UserAccountPageTest, OneAccountWritesTheHeldValues) {
  Show(CanonicalUser());
  held_.Fields[TAccountFieldId::IMAPRules] = "Sent;!";
  held_.Comment = "new comment";
  TAccountRecord r = CanonicalUser();
  ASSERT_TRUE(Store(r).Ok);
  EXPECT_EQ(r.IMAPRules(), "Sent;!");
  EXPECT_EQ(r.FullName(), "Alice Liddell;new comment");
  // A description of more than 254 characters is cut to the field.
  SetText("NameEdit", std::string(300, 'n'));
  ASSERT_TRUE(Store(r).Ok);
  EXPECT_EQ(r.FullName(), std::string(254, 'n'));
}

TEST_F(UserAccountPageTest, TheUserPageHasItsSheetsInTheFramesPageControl) {
  ui::TPageControl* control = frame_->PageControlOf(kPageUser);
  ASSERT_EQ(control->PageCount(), 7);
  std::vector<std::string> captions;
  for (int i = 0; i < control->PageCount(); ++i) captions.push_back(control->Pages(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"User", "Mailbox", "Responder", "Limits", "Options", "Groups",
                                                "B&&W List"}));
  // Every control the mapping names exists on the page.
  for (const TAccountControlRow& row : kUserPageControls)
    for (std::string_view name : row.controls)
      if (!name.empty()) {
        EXPECT_NE(frame_->FindComponent(name), nullptr) << name;
      }
}

}  // namespace
