// The pages of the group, mailing list, list server, executable, static
// route, notification, catalog and remote account kinds: the round trip of
// every mapped field, the combos and boxes whose rows are not the stored
// values, the conversions that lose something by design, the opening and
// saving of each kind from the accounts tree of an installation, and the
// remote accounts listed under their domain, opened, stored and scheduled.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageTables.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "console/forms/ScheduleForm.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "foundation/StringUnit.h"
#include "support/AccountsFrameHost.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

using F = TAccountFieldId;

// Builds an otherwise default record with only the type byte set. Every canonical builder starts
// here, so a byte the page does not map keeps the same default in the canonical record and in the
// cleared record that the round-trip test fills.
TAccountRecord Typed(TAccountType type) {
  TAccountRecord r;
  r.SetU_Type(static_cast<std::uint8_t>(type));
  return r;
}

// Each kind in its page's canonical form: every mapped field set, to a value
// its conversion gives back unchanged.
TAccountRecord CanonicalGroup() {
  // FullName is stored as "name;description" and the page splits it at the first ";". This record
  // shows "Staff folder" in GroupName and "everyone on the staff" in GroupDesc.
  TAccountRecord r = Typed(TAccountType::Group);
  r.SetBWListMode(1);
  r.SetFullName("Staff folder;everyone on the staff");
  // The anti-virus box stores only 0 or 1 (a stored 0x83 comes back as 1), so the canonical value
  // has to be 1 for the bytes to survive a round trip.
  r.SetServiceFlags2(1);
  r.SetAliases("staff room;staff");  // blanks are kept
  r.SetMembersSource("staff.grp");
  r.SetHeaderFile("head.txt");
  r.SetFooterFile("foot.txt");
  r.SetClientModerated(true);
  r.SetModeratedPassword("gpass");
  r.SetPublicFolder(true);
  // The rights are stored as a digit character, not a number. The GWRights rows hold
  // '0','3','4','1','2' in that order, so '4' is shown as row 2.
  r.SetPublicFolderRights('4');
  return r;
}

// Mailing-list record in which each combo holds a value that maps to a row. MembersFrom 5 is
// SendAllMail row 1, DefaultRights 5 is row 3, and HeaderValueMode 2 with the reply-to selector
// set puts both header combos on their "value" row.
TAccountRecord CanonicalMailingList() {
  TAccountRecord r = Typed(TAccountType::MailingList);
  r.SetBWListMode(1);
  r.SetFullName("News;the weekly news");
  r.SetServiceFlags2(1);
  r.SetAliases("news;tidings");
  r.SetOwner("editor@example.com");
  r.SetCopyToOwner(true);
  r.SetDigestList(true);
  // Source 5 leaves ListFileEdit empty, and MembersSource is read as a connection plus a
  // statement.
  r.SetMembersFrom(5);
  // The comma-separated connection parts are not shown on any control. They are held and come back
  // as "db;sa;secret;dsn;opt". The statement is shown with its "|" turned into ";", and
  // "allow.txt" goes to AllowEdit.
  r.SetMembersSource("db,sa,secret,SELECT m FROM t WHERE a='1|2';allow.txt;dsn,opt");
  r.SetSendToSender(true);
  // Split at ";" into the join file (SubListFileEdit) and the leave file (LeaveEdit).
  r.SetSubscriptionFiles("join.txt;leave.txt");
  r.SetHeaderFile("head.txt");
  r.SetFooterFile("foot.txt");
  // Server and client moderation together select MailType row 1. Client moderation alone is row 2
  // and stores "10".
  r.SetServerModerated(true);
  r.SetClientModerated(true);
  r.SetModeratedPassword("lpass");
  r.SetDenyEXPN(true);
  r.SetLimitMessageSize(true);
  r.SetMaxMessageSizeKB(512);
  // Mode 2 with the "|"-joined pair and IsReplyTo set is the "value"/"value" coding "201 F|R" from
  // the combo test. SenderHeaderMode is left at 0.
  r.SetHeaderValueMode(2);
  r.SetHeaderValue("from@example.com|reply@example.com");
  r.SetHeaderValueIsReplyTo(true);
  r.SetMembersOnly(true);
  // Subject text, then "|", then the extra headers separated by CRLF. The page shows "[news]" in
  // AddToSubject and two memo lines in AddHeaders.
  r.SetSubjectAndHeaders("[news]|X-List: news\r\nX-Other: 1");
  r.SetProcessVariables(true);
  r.SetListSender(1);
  r.SetSeparateTo(true);
  // Membership value 3 leaves both NotifyJoin and NotifyLeave checked.
  r.SetNotifyMembership(3);
  r.SetRemoveDead(true);
  r.SetDefaultRights(5);
  r.SetMaxBatch(40);
  r.SetListFlags(1);
  return r;
}

// ListFlags 0b1010 shows ListWL checked and ListBL and ListVacation unchecked. Each of these boxes
// is checked when its bit is clear.
TAccountRecord CanonicalListServer() {
  TAccountRecord r = Typed(TAccountType::ListServer);
  r.SetBWListMode(1);
  // An empty description still keeps its ";". After an edit on the tree the stored name becomes
  // "Changed;".
  r.SetFullName("Lists;");
  r.SetServiceFlags2(1);
  r.SetAliases("lists");
  r.SetOwner("owner@example.com");
  r.SetConfirmation(2);
  r.SetListFile("lists.txt;more");
  r.SetModerated(true);
  r.SetModeratedPassword("spass");
  r.SetSuppressResponses(true);
  r.SetHelpFile("help.txt");
  r.SetAllowJoin(true);
  r.SetAllowLeave(true);
  r.SetAllowLists(true);
  r.SetAllowWhich(true);
  r.SetAllowReview(true);
  r.SetListCommandInSubject(true);
  r.SetListSender(2);
  r.SetListFlags(0b1010);  // BL and Vacation/NoVacation denied
  return r;
}

TAccountRecord CanonicalExecutable() {
  TAccountRecord r = Typed(TAccountType::Executable);
  r.SetBWListMode(1);
  r.SetFullName("Runner;runs the filter");
  r.SetServiceFlags2(1);
  r.SetAliases("run");
  r.SetApplication("/usr/bin/filter");
  r.SetParameters("-q %s");
  r.SetCopyForwardTo("copy@example.com");
  r.SetExecType(3);
  r.SetExecPassword("xpass");
  return r;
}

// RouteAction 3 sits on SRActiveBox row 4, and RouteExecType 0 on StaticExecType row 1.
// RouteFilterMode 1 checks ExternalFilterRadio and leaves the filter file held rather than shown.
TAccountRecord CanonicalStaticRoute() {
  TAccountRecord r = Typed(TAccountType::StaticRoute);
  r.SetBWListMode(1);
  r.SetFullName("Route;");
  r.SetServiceFlags2(1);
  r.SetAliases("route");
  r.SetRouteAction(3);
  r.SetRouteValue("relay.example.com");
  r.SetRouteFilterFile("route.flt");
  r.SetRouteFilterMode(1);
  r.SetExternalFilter("http://filter.example.com/");
  r.SetRouteForward(true);
  r.SetRouteForwardTo("else@example.com");
  r.SetRouteExecType(0);
  return r;
}

// NotifyFilterMode 2 checks SMSFilterRadio, and NotifyFromMode 1 is SMSFromComboBox row 1. A count
// of 3 is kept, while a count of 0 is shown and stored as 1.
TAccountRecord CanonicalNotification() {
  TAccountRecord r = Typed(TAccountType::Notification);
  r.SetBWListMode(1);
  r.SetFullName("Pager;on call");
  r.SetServiceFlags2(1);
  r.SetAliases("pager");
  r.SetNotifyTo("555@sms.example.com");
  r.SetInsertIntoSubject(true);
  r.SetNotifyMaxSize(160);
  r.SetIncludeTo(true);
  r.SetIncludeFrom(true);
  r.SetIncludeSubject(true);
  r.SetIncludeBody(true);
  r.SetIncludeDate(true);
  r.SetNotifyFilterMode(2);
  r.SetNotifySend(true);
  r.SetNotifyForward("fwd@example.com");
  r.SetNotifyFromMode(1);
  r.SetNotifyCount(3);
  r.SetNotifyFilterFile("notify.flt");
  r.SetNotifySubject("New mail");
  r.SetNotifyBody("You have mail");
  r.SetNotifyTextFile("notify.txt");
  r.SetNotifyFrom("pager@example.com");
  r.SetNotifyIM(true);
  return r;
}

TAccountRecord CanonicalCatalog() {
  TAccountRecord r = Typed(TAccountType::Catalog);
  r.SetBWListMode(1);
  r.SetFullName("Files;price lists");
  r.SetServiceFlags2(1);
  r.SetAliases("price list");  // blanks are kept
  r.SetCatalogFile("catalog.dat");
  r.SetCatalogOriginator(0);
  r.SetCatalogGet(true);
  r.SetCatalogDir(true);
  r.SetCatalogCommandInSubject(true);
  r.SetCatalogPassword("cpass");
  r.SetCatalogSendTo(true);
  return r;
}

// RemoteIMAP 1 checks RAIMAP. NoRealNames 0 leaves DoNames checked because the box shows the
// inverse. RemoteTLS 2 is RemoteSSL row 2, and the delete count 500 is shown as text.
TRemoteAccountRecord CanonicalRemote() {
  TRemoteAccountRecord r;
  r.SetRemoteName("Home mailbox");
  r.SetRemoteForwardTo("alice@example.com");
  r.SetRemoteServer("pop.far.example:995");
  r.SetRemoteUser("alice.far");
  r.SetDomainPOP(1);
  r.SetForwardExtraCopy("copy@example.com");
  r.SetIfEmailMatch("*@far.example");
  r.SetRemoteIMAP(1);
  r.SetNoReceived(1);
  r.SetParseHeaders(1);
  r.SetNoRealNames(0);
  r.SetRemotePassword("rpass");
  r.SetRemoteTLS(2);
  r.SetStopParsingReceived(1);
  r.SetConvertDomainNames(1);
  r.SetAddressRouting(1);
  r.SetDedupe(1);
  r.SetDeleteOlderDays(30);
  r.SetDeleteAboveCount(500);
  r.SetUseAPOP(1);
  r.SetLeaveOnServer(1);
  return r;
}

// Copies the bytes of one field, from its offset up to End(). Comparing field by field lets a
// record filled from a cleared one be checked only on the fields the page maps.
template <class Record>
std::vector<std::uint8_t> AccountKindPagesFieldBytes(const Record& r, const TRecordField& f) {
  return {r.Bytes().begin() + f.offset, r.Bytes().begin() + f.End()};
}

// Change test that reports every control as changed, so ControlsToRecord writes every mapped field
// instead of only the edited ones.
TBindChangedTest Everything() {
  return [](ui::TComponent*, bool) { return true; };
}

// Every kind's page on one frame, without a tree.
class AccountKindPagesTest : public ::testing::Test {
 public:
  // Builds the application and the scripted prompts, then the message form the host needs, then
  // the frame over the host and data access. Every kind's page is then built on that single frame,
  // so the controls of all kinds can be found together and a test can switch kinds without
  // building anything again.
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    pages_.push_back(std::make_unique<TGroupPage>(*frame_));
    pages_.push_back(std::make_unique<TMailingListPage>(*frame_));
    pages_.push_back(std::make_unique<TListServerPage>(*frame_));
    pages_.push_back(std::make_unique<TExecutablePage>(*frame_));
    pages_.push_back(std::make_unique<TStaticRoutePage>(*frame_));
    pages_.push_back(std::make_unique<TNotificationPage>(*frame_));
    pages_.push_back(std::make_unique<TCatalogPage>(*frame_));
    pages_.push_back(std::make_unique<TRemoteAccountPage>(*frame_));
  }
  // Releases the pages first, then the scripted prompts, then the application. host_ and the
  // remaining members go when the fixture itself is destroyed.
  void TearDown() override {
    pages_.clear();
    prompts_.reset();
    app_.reset();
  }

  // Filling stays true while the controls are filled, so the fill does not count as an edit; the
  // round-trip test relies on PageModified() staying false afterwards. The held values (connection
  // parts, a filter file that is not shown) are kept in held_ for the next Store.
  void Show(std::span<const TAccountControlRow> rows, const TAccountRecord& r) {
    frame_->Filling = true;
    held_ = RecordToControls(rows, r, frame_);
    frame_->Filling = false;
  }
  // Writes the controls back through the rows, passing the values held from the last Show so that
  // fields with no visible control are stored again. The result's Ok is false when a value is
  // refused.
  TBindResult Store(std::span<const TAccountControlRow> rows, TAccountRecord& r,
                               const TBindChangedTest& changed = Everything()) {
    return ControlsToRecord(rows, frame_, held_, changed, r);
  }
  // Finds a control by name and records a failure naming it when no control of that type exists,
  // so a misspelt name is reported rather than passing silently.
  template <class T = ui::TCustomEdit>
  T* Control(const char* name) {
    T* c = frame_->Find<T>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void SetText(const char* name, const std::string& text) { Control(name)->TextFromUser(text); }
  std::string Text(const char* name) { return Control(name)->Text(); }
  int Row(const char* name) { return Control<ui::TComboBox>(name)->ItemIndex(); }
  void SetRow(const char* name, int row) { Control<ui::TComboBox>(name)->SetItemIndex(row); }
  // Some names belong to radio buttons and others to check boxes. The radio lookup comes first,
  // and SetChecked follows the same order.
  bool Checked(const char* name) {
    if (auto* radio = frame_->Find<ui::TRadioButton>(name)) return radio->Checked();
    return Control<ui::TCheckBox>(name)->Checked();
  }
  void SetChecked(const char* name, bool on) {
    if (auto* radio = frame_->Find<ui::TRadioButton>(name)) return radio->SetChecked(on);
    Control<ui::TCheckBox>(name)->SetChecked(on);
  }

  // Declared before data_, which takes its address at construction.
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
  // Values returned by the last RecordToControls that no control shows. Store hands them back so
  // these fields reach the record.
  TAccountHeldValues held_;
};

TEST_F(AccountKindPagesTest, EveryMappedFieldOfEveryKindRoundTrips) {
  struct Kind {
    const char* name;
    std::span<const TAccountControlRow> rows;
    TAccountRecord canonical;
  };
  // Each kind with its page's rows and its canonical record. The same rows drive both directions.
  const Kind kinds[] = {
      {"group", kGroupPageControls, CanonicalGroup()},
      {"mailing list", kMailingListPageControls, CanonicalMailingList()},
      {"list server", kListServerPageControls, CanonicalListServer()},
      {"executable", kExecutablePageControls, CanonicalExecutable()},
      {"static route", kStaticRoutePageControls, CanonicalStaticRoute()},
      {"notification", kNotificationPageControls, CanonicalNotification()},
      {"catalog", kCatalogPageControls, CanonicalCatalog()},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // Showing a canonical record must not mark the page modified, because Filling is set around
    // the fill.
    Show(kind.rows, kind.canonical);
    EXPECT_FALSE(frame_->PageModified());
    // Back into the record it came from: the same bytes.
    TAccountRecord same = kind.canonical;
    ASSERT_TRUE(Store(kind.rows, same).Ok);
    EXPECT_EQ(same.Bytes(), kind.canonical.Bytes());
    // Into a cleared record of the kind: every mapped field gets its bytes.
    TAccountRecord fresh = Typed(kind.canonical.AccountType());
    ASSERT_TRUE(Store(kind.rows, fresh).Ok);
    for (const TAccountControlRow& row : kind.rows) {
      SCOPED_TRACE(row.Field().name);
      EXPECT_EQ(AccountKindPagesFieldBytes(fresh, row.Field()), AccountKindPagesFieldBytes(kind.canonical, row.Field()));
      // F::Count marks a row that maps only one field. Otherwise the row's second field is
      // compared as well.
      if (row.second != F::Count) {
        EXPECT_EQ(AccountKindPagesFieldBytes(fresh, row.Second()), AccountKindPagesFieldBytes(kind.canonical, row.Second()));
      }
    }
    // The header value and its reply-to selector are compared directly, in addition to the per-row
    // comparison.
    EXPECT_EQ(fresh.HeaderValue(), kind.canonical.HeaderValue());
    EXPECT_EQ(fresh.HeaderValueIsReplyTo(), kind.canonical.HeaderValueIsReplyTo());
  }

  // What the administrator sees of the values that are not stored as shown.
  Show(kGroupPageControls, CanonicalGroup());
  EXPECT_EQ(Text("GroupName"), "Staff folder");
  EXPECT_EQ(Text("GroupDesc"), "everyone on the staff");
  EXPECT_EQ(Row("GroupPassbox"), 2);
  // Row 2 of GWRights holds '4', the third entry of the rows' stored digits '0','3','4','1','2'.
  EXPECT_EQ(Row("GWRights"), 2);  // "4": read, write, modify
  Show(kMailingListPageControls, CanonicalMailingList());
  EXPECT_EQ(Row("SendAllMail"), 1);
  EXPECT_EQ(Text("ListFileEdit"), "");
  // The stored statement held "1|2", and the edit shows it with ";".
  EXPECT_EQ(Text("SQLQuery"), "SELECT m FROM t WHERE a='1;2'");
  EXPECT_EQ(Text("AllowEdit"), "allow.txt");
  // The comma-separated connection parts from MembersSource are held rather than shown, joined
  // with ";".
  EXPECT_EQ(held_.Connection, "db;sa;secret;dsn;opt");
  EXPECT_EQ(Text("SubListFileEdit"), "join.txt");
  EXPECT_EQ(Text("LeaveEdit"), "leave.txt");
  EXPECT_EQ(Row("MailType"), 1);
  EXPECT_EQ(Row("FromMailType"), 2);
  EXPECT_EQ(Row("ReplyToMailType"), 2);
  EXPECT_EQ(Text("SetFromValue"), "from@example.com");
  EXPECT_EQ(Text("SetReplyToEdit"), "reply@example.com");
  EXPECT_EQ(Text("AddToSubject"), "[news]");
  EXPECT_EQ(Control<ui::TMemo>("AddHeaders")->Lines(), (std::vector<std::string>{"X-List: news", "X-Other: 1"}));
  EXPECT_EQ(Row("DefaultRights"), 3);
  EXPECT_TRUE(Checked("NotifyJoin"));
  EXPECT_TRUE(Checked("NotifyLeave"));
  Show(kListServerPageControls, CanonicalListServer());
  EXPECT_FALSE(Checked("ListBL"));
  EXPECT_TRUE(Checked("ListWL"));
  EXPECT_FALSE(Checked("ListVacation"));
  Show(kStaticRoutePageControls, CanonicalStaticRoute());
  EXPECT_EQ(Row("SRActiveBox"), 4);     // stored 3: "Delete"
  EXPECT_EQ(Row("StaticExecType"), 1);  // stored 0: "StdCall Library"
  EXPECT_TRUE(Checked("ExternalFilterRadio"));
  // With the external filter radio on, the route filter file is not shown in any control but held,
  // so it can be stored again unchanged.
  EXPECT_EQ(held_.Fields.at(F::RouteFilterFile), "route.flt");
  Show(kNotificationPageControls, CanonicalNotification());
  EXPECT_TRUE(Checked("SMSFilterRadio"));
  EXPECT_EQ(Row("SMSFromComboBox"), 1);
}

// Remote accounts use their own record and rows. No held values are passed ({}), so every remote
// field must come from a visible control.
TEST_F(AccountKindPagesTest, TheRemoteAccountRecordRoundTrips) {
  const TRemoteAccountRecord canonical = CanonicalRemote();
  frame_->Filling = true;
  RecordToControls(kRemoteAccountPageControls, canonical, frame_);
  frame_->Filling = false;
  EXPECT_EQ(Text("RemoteNameEdit"), "Home mailbox");
  EXPECT_TRUE(Checked("RAIMAP"));
  EXPECT_FALSE(Checked("RAPOP3"));
  EXPECT_TRUE(Checked("DoNames"));  // real-name matching not switched off
  EXPECT_EQ(Row("RemoteSSL"), 2);
  EXPECT_EQ(Text("RemoteDeleteCount"), "500");

  TRemoteAccountRecord same = canonical;
  ASSERT_TRUE(ControlsToRecord(kRemoteAccountPageControls, frame_, {}, Everything(), same).Ok);
  EXPECT_EQ(same.Bytes(), canonical.Bytes());
  TRemoteAccountRecord fresh;
  // NoRealNames starts at 1 here, the opposite of the canonical 0. The inverted DoNames box
  // therefore has to write 0 explicitly, and cannot pass just by leaving a default.
  fresh.SetNoRealNames(1);
  ASSERT_TRUE(ControlsToRecord(kRemoteAccountPageControls, frame_, {}, Everything(), fresh).Ok);
  for (const TRemoteControlRow& row : kRemoteAccountPageControls) {
    SCOPED_TRACE(row.Field().name);
    EXPECT_EQ(AccountKindPagesFieldBytes(fresh, row.Field()), AccountKindPagesFieldBytes(canonical, row.Field()));
  }
}

// Combos whose rows are not the stored values, and the conversions that
// lose something by design: each case starts from its kind's canonical
// record shown, so that a combo keeps a known row.
TEST_F(AccountKindPagesTest, RowsAndLossyCasesStoreTheCanonicalForm) {
  using Test = AccountKindPagesTest;
  // One lossy or remapped case: the stored value to start from, the edit made on the page, what
  // the page then shows, and what the record holds after Store, given as strings so a single loop
  // can check every kind.
  struct Case {
    const char* name;
    std::span<const TAccountControlRow> rows;
    TAccountRecord (*canonical)();
    std::function<void(TAccountRecord&)> stored;
    std::function<void(Test&)> edit;
    std::function<std::string(Test&)> shown;
    const char* expectShown;
    std::function<std::string(const TAccountRecord&)> result;
    const char* expectStored;
  };
  // Small builders for the table: keep and none leave the record or page alone, row and text read
  // a control, choose selects a combo row, and number turns an integer getter into a string.
  auto keep = [](TAccountRecord&) {};
  auto none = [](Test&) {};
  auto row = [](const char* name) { return [name](Test& t) { return std::to_string(t.Row(name)); }; };
  auto text = [](const char* name) { return [name](Test& t) { return t.Text(name); }; };
  auto choose = [](const char* name, int r) { return [name, r](Test& t) { t.SetRow(name, r); }; };
  auto number = [](std::function<int(const TAccountRecord&)> get) {
    return [get](const TAccountRecord& r) { return std::to_string(get(r)); };
  };
  // Each entry is stored into the record it was shown from, so fields the case does not touch keep
  // their canonical bytes.
  const Case cases[] = {
      // Static routes.
      {"route action 3 shows \"Delete\"", kStaticRoutePageControls, CanonicalStaticRoute,
       [](TAccountRecord& r) { r.SetRouteAction(3); }, none, row("SRActiveBox"), "4",
       number([](auto& r) { return r.RouteAction(); }), "3"},
      {"\"Deliver to this domain\" stores 4", kStaticRoutePageControls, CanonicalStaticRoute, keep,
       choose("SRActiveBox", 3), row("SRActiveBox"), "3", number([](auto& r) { return r.RouteAction(); }), "4"},
      {"filter type 0 is \"StdCall Library\" and stays 0", kStaticRoutePageControls, CanonicalStaticRoute,
       [](TAccountRecord& r) { r.SetRouteExecType(0); }, none, row("StaticExecType"), "1",
       number([](auto& r) { return r.RouteExecType(); }), "0"},
      {"\"Executable\" as filter type stores 2", kStaticRoutePageControls, CanonicalStaticRoute, keep,
       choose("StaticExecType", 0), row("StaticExecType"), "0", number([](auto& r) { return r.RouteExecType(); }),
       "2"},
      {"\"All\" stores filter mode 2", kStaticRoutePageControls, CanonicalStaticRoute, keep,
       [](Test& t) { t.SetChecked("RouteAll", true); }, row("SRActiveBox"), "4",
       number([](auto& r) { return r.RouteFilterMode(); }), "2"},
      {"an unknown filter mode keeps the radios", kStaticRoutePageControls, CanonicalStaticRoute,
       [](TAccountRecord& r) { r.SetRouteFilterMode(9); }, none,
       [](Test& t) { return std::to_string(t.Checked("ExternalFilterRadio")); }, "1",
       number([](auto& r) { return r.RouteFilterMode(); }), "1"},
      // Notifications.
      {"no split shows and stores one message", kNotificationPageControls, CanonicalNotification,
       [](TAccountRecord& r) { r.SetNotifyCount(0); }, none, text("SMSCountEdit"), "1",
       number([](auto& r) { return r.NotifyCount(); }), "1"},
      {"filter mode 1 keeps the radios, stored as \"Filter\"", kNotificationPageControls, CanonicalNotification,
       [](TAccountRecord& r) { r.SetNotifyFilterMode(1); }, none,
       [](Test& t) { return std::to_string(t.Checked("SMSFilterRadio")); }, "1",
       number([](auto& r) { return r.NotifyFilterMode(); }), "2"},
      {"\"All\" stores filter mode 0", kNotificationPageControls, CanonicalNotification, keep,
       [](Test& t) { t.SetChecked("SMSAllRadio", true); }, row("SMSFromComboBox"), "1",
       number([](auto& r) { return r.NotifyFilterMode(); }), "0"},
      {"an unknown originator is \"From\"", kNotificationPageControls, CanonicalNotification,
       [](TAccountRecord& r) { r.SetNotifyFromMode(9); }, none, row("SMSFromComboBox"), "2",
       number([](auto& r) { return r.NotifyFromMode(); }), "2"},
      // Aliases.
      {"a catalog alias keeps its blanks", kCatalogPageControls, CanonicalCatalog, keep,
       [](Test& t) { t.SetText("CatalogAlias", "new files"); }, text("CatalogAlias"), "new files",
       [](const TAccountRecord& r) { return r.Aliases(); }, "new files"},
      {"an executable alias loses its blanks", kExecutablePageControls, CanonicalExecutable, keep,
       [](Test& t) { t.SetText("AliasExecEdit", "new files"); }, text("AliasExecEdit"), "new files",
       [](const TAccountRecord& r) { return r.Aliases(); }, "new_files"},
      {"a group alias keeps its blanks", kGroupPageControls, CanonicalGroup, keep,
       [](Test& t) { t.SetText("GroupAlias", "all staff"); }, text("GroupAlias"), "all staff",
       [](const TAccountRecord& r) { return r.Aliases(); }, "all staff"},
      {"a description gains its \";\"", kExecutablePageControls, CanonicalExecutable,
       [](TAccountRecord& r) { r.SetFullName("Runner"); }, none, text("DescExecEdit"), "Runner",
       [](const TAccountRecord& r) { return r.FullName(); }, "Runner;"},
      // Anti-virus boxes store the whole byte.
      {"the anti-virus box stores 0 or 1", kCatalogPageControls, CanonicalCatalog,
       [](TAccountRecord& r) { r.SetServiceFlags2(0x83); }, none,
       [](Test& t) { return std::to_string(t.Checked("CatalogAVScan")); }, "1",
       number([](auto& r) { return r.ServiceFlags2(); }), "1"},
      // Mailing lists.
      {"\"All system users\" stores source 2", kMailingListPageControls, CanonicalMailingList, keep,
       [](Test& t) {
         // SendAllMail row 3 stores MembersFrom 2 (rows map to 0,5,1,2,3,4). The typed list file
         // replaces the first ";" part of the source, the allow file is kept and the connection
         // parts are dropped, giving "2 ignored.txt;allow.txt".
         t.SetRow("SendAllMail", 3);
         t.SetText("ListFileEdit", "ignored.txt");
       },
       row("SendAllMail"), "3", [](const TAccountRecord& r) { return std::to_string(r.MembersFrom()) + " " + r.MembersSource(); },
       "2 ignored.txt;allow.txt"},
      {"a \"|\" typed into the statement comes back as \";\"", kMailingListPageControls, CanonicalMailingList, keep,
       [](Test& t) { t.SetText("SQLQuery", "SELECT a|b"); }, text("SQLQuery"), "SELECT a|b",
       [](const TAccountRecord& r) { return r.MembersSource(); }, "db,sa,secret,SELECT a|b;allow.txt;dsn,opt"},
      {"default rights 4 keep the row", kMailingListPageControls, CanonicalMailingList,
       [](TAccountRecord& r) { r.SetDefaultRights(4); }, none, row("DefaultRights"), "3",
       number([](auto& r) { return r.DefaultRights(); }), "5"},
      {"\"Post only\" stores rights 2", kMailingListPageControls, CanonicalMailingList, keep,
       choose("DefaultRights", 4), row("DefaultRights"), "4", number([](auto& r) { return r.DefaultRights(); }),
       "2"},
      {"a subject split at code 255 is stored with \"|\"", kMailingListPageControls, CanonicalMailingList,
       [](TAccountRecord& r) { r.SetSubjectAndHeaders("[a|b]\xFFX-A: 1"); }, none, text("AddToSubject"), "[a|b]",
       [](const TAccountRecord& r) { return r.SubjectAndHeaders(); }, "[a|b]|X-A: 1"},
      {"From to the sender, Reply-To unchanged", kMailingListPageControls, CanonicalMailingList, keep,
       [](Test& t) {
         // From "sender" with Reply-To "no change" stores value mode 0, sender mode 1 and selector
         // 1, which is "011". The full combo sweep gives the same coding.
         t.SetRow("FromMailType", 1);
         t.SetRow("ReplyToMailType", 0);
       },
       row("ReplyToMailType"), "0",
       [](const TAccountRecord& r) {
         return std::to_string(r.HeaderValueMode()) + std::to_string(r.SenderHeaderMode()) +
                std::to_string(r.HeaderValueIsReplyTo());
       },
       "011"},
      {"Reply-To alone to a value", kMailingListPageControls, CanonicalMailingList, keep,
       [](Test& t) {
         // Reply-To stays on "value" from the canonical record while From drops to "no change".
         // The result is value mode 1, sender mode 0, selector 1, and the header value holds only
         // the reply text.
         t.SetRow("FromMailType", 0);
         t.SetText("SetReplyToEdit", "r@example.com");
       },
       text("SetReplyToEdit"), "r@example.com",
       [](const TAccountRecord& r) {
         return std::to_string(r.HeaderValueMode()) + std::to_string(r.SenderHeaderMode()) +
                std::to_string(r.HeaderValueIsReplyTo()) + " " + r.HeaderValue();
       },
       "101 r@example.com"},
      {"both to the sender", kMailingListPageControls, CanonicalMailingList,
       [](TAccountRecord& r) {
         // Sender mode 2 with value mode 0 shows From on row 1, "sender". With both combos left
         // alone the two modes are stored back unchanged as "02".
         r.SetHeaderValueMode(0);
         r.SetSenderHeaderMode(2);
       },
       none, row("FromMailType"), "1",
       [](const TAccountRecord& r) {
         return std::to_string(r.HeaderValueMode()) + std::to_string(r.SenderHeaderMode());
       },
       "02"},
      {"client moderation alone", kMailingListPageControls, CanonicalMailingList, keep, choose("MailType", 2),
       row("MailType"), "2",
       [](const TAccountRecord& r) {
         // Selecting MailType row 2 sets client moderation and clears server moderation. The
         // canonical record had both set.
         return std::to_string(r.ClientModerated()) + std::to_string(r.ServerModerated());
       },
       "10"},
      // List servers.
      {"BL, WL and Vacation unchecked store 14", kListServerPageControls, CanonicalListServer, keep,
       [](Test& t) {
         // The canonical 0b1010 already denies BL and Vacation. Unchecking ListWL sets bit 0b0100
         // as well, giving 0b1110, which is 14.
         for (const char* box : {"ListBL", "ListWL", "ListVacation"}) t.SetChecked(box, false);
       },
       row("ListServOriginator"), "2", number([](auto& r) { return r.ListFlags(); }), "14"},
      // Groups.
      {"no rights byte is \"Read\", stored as \"0\"", kGroupPageControls, CanonicalGroup,
       [](TAccountRecord& r) { r.SetPublicFolderRights('\0'); }, none, row("GWRights"), "0",
       [](const TAccountRecord& r) { return std::string(1, r.PublicFolderRights()); }, "0"},
      {"a rights digit outside the rows keeps the row", kGroupPageControls, CanonicalGroup,
       [](TAccountRecord& r) { r.SetPublicFolderRights('9'); }, none, row("GWRights"), "2",
       [](const TAccountRecord& r) { return std::string(1, r.PublicFolderRights()); }, "4"},
      {"a group file shows its first part and stores the edit", kGroupPageControls, CanonicalGroup,
       [](TAccountRecord& r) { r.SetMembersSource("staff.grp;old"); }, none, text("GroupFile"), "staff.grp",
       [](const TAccountRecord& r) { return r.MembersSource(); }, "staff.grp"},
  };
  // The canonical record is shown first so every combo starts on a known row. A case whose stored
  // value matches no row then shows, and stores, that row. For example, route filter mode 9 keeps
  // ExternalFilterRadio on and is stored as 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.rows, c.canonical());
    TAccountRecord r = c.canonical();
    c.stored(r);
    Show(c.rows, r);
    c.edit(*this);
    EXPECT_EQ(c.shown(*this), c.expectShown);
    ASSERT_TRUE(Store(c.rows, r).Ok);
    EXPECT_EQ(c.result(r), c.expectStored);
  }
}

// Every row of each combo whose rows are not the stored values, both ways.
TEST_F(AccountKindPagesTest, CombosStoreTheirRowsValues) {
  // One combo with its page's rows and canonical record, a getter for the field it drives, and the
  // value each row stores, listed in row order.
  struct Combo {
    const char* name;
    std::span<const TAccountControlRow> rows;
    TAccountRecord (*canonical)();
    std::function<int(const TAccountRecord&)> value;
    std::vector<int> stored;  // per row
  };
  // Row order differs from value order in several combos. For example, SRActiveBox row 3 stores 4
  // and row 4 stores 3, and SendAllMail row 1 stores 5.
  const Combo combos[] = {
      {"SRActiveBox", kStaticRoutePageControls, CanonicalStaticRoute, [](auto& r) { return r.RouteAction(); },
       {0, 1, 2, 4, 3}},
      {"StaticExecType", kStaticRoutePageControls, CanonicalStaticRoute, [](auto& r) { return r.RouteExecType(); },
       {2, 0, 1, 3}},
      {"SendAllMail", kMailingListPageControls, CanonicalMailingList, [](auto& r) { return r.MembersFrom(); },
       {0, 5, 1, 2, 3, 4}},
      {"DefaultRights", kMailingListPageControls, CanonicalMailingList, [](auto& r) { return r.DefaultRights(); },
       {0, 7, 1, 5, 2}},
      {"MailListSender", kMailingListPageControls, CanonicalMailingList, [](auto& r) { return r.ListSender(); },
       {0, 1, 2}},
      {"ListServOriginator", kListServerPageControls, CanonicalListServer, [](auto& r) { return r.ListSender(); },
       {0, 1, 2}},
      {"SMSFromComboBox", kNotificationPageControls, CanonicalNotification,
       [](auto& r) { return r.NotifyFromMode(); }, {0, 1, 2}},
      {"CatalogOriginator", kCatalogPageControls, CanonicalCatalog, [](auto& r) { return r.CatalogOriginator(); },
       {0, 1, 2}},
      {"ExecType", kExecutablePageControls, CanonicalExecutable, [](auto& r) { return r.ExecType(); }, {0, 1, 2, 3}},
      {"GWRights", kGroupPageControls, CanonicalGroup, [](auto& r) { return int(r.PublicFolderRights()); },
       {'0', '3', '4', '1', '2'}},
      {"ListServConfirmed", kListServerPageControls, CanonicalListServer, [](auto& r) { return r.Confirmation(); },
       {0, 1, 2}},
  };
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.name);
    // The table must list exactly one value per row, so a row added to a combo shows up here.
    ASSERT_EQ(Control<ui::TComboBox>(c.name)->Count(), static_cast<int>(c.stored.size()));
    for (std::size_t row = 0; row < c.stored.size(); ++row) {
      SCOPED_TRACE(row);
      // Each row is tried from a freshly shown canonical record, so rows tried earlier cannot
      // affect the one under test.
      Show(c.rows, c.canonical());
      SetRow(c.name, static_cast<int>(row));
      TAccountRecord r = c.canonical();
      ASSERT_TRUE(Store(c.rows, r).Ok);
      EXPECT_EQ(c.value(r), c.stored[row]);
      // Shown again from a record whose combo shows another row first.
      SetRow(c.name, row == 0 ? 1 : 0);
      Show(c.rows, r);
      EXPECT_EQ(Row(c.name), static_cast<int>(row));
    }
  }

  // The From and Reply-To combos over their three bytes and one text.
  const char* const kHeaderRows[] = {"no change", "sender", "value"};
  // From and Reply-To rows, and the expected "value mode, sender mode, reply-to selector, header
  // value" string. For example, From "value" with Reply-To "sender" gives "110 F": value mode 1,
  // sender mode 1, selector 0, and only the From text stored.
  struct Coding {
    int from, replyTo;
    const char* stored;  // value mode, sender mode, selector, values
  } codings[] = {
      {0, 0, "000 "},        {0, 1, "010 "},          {0, 2, "101 R"},
      {1, 0, "011 "},        {1, 1, "021 "},          {1, 2, "111 R"},
      {2, 0, "100 F"},       {2, 1, "110 F"},         {2, 2, "201 F|R"},
  };
  for (const Coding& c : codings) {
    SCOPED_TRACE(std::string(kHeaderRows[c.from]) + " / " + kHeaderRows[c.replyTo]);
    TAccountRecord r = CanonicalMailingList();
    // The header value is cleared before showing, so the expected strings contain only the "F" and
    // "R" typed below. Both "value" rows store the pair joined by "|", as in "201 F|R".
    r.SetHeaderValue("");
    Show(kMailingListPageControls, r);
    SetRow("FromMailType", c.from);
    SetRow("ReplyToMailType", c.replyTo);
    SetText("SetFromValue", "F");
    SetText("SetReplyToEdit", "R");
    ASSERT_TRUE(Store(kMailingListPageControls, r).Ok);
    EXPECT_EQ(std::to_string(r.HeaderValueMode()) + std::to_string(r.SenderHeaderMode()) +
                  std::to_string(r.HeaderValueIsReplyTo()) + " " + r.HeaderValue(),
              c.stored);
    // Both combos are reset to row 0 first, so the later checks see rows restored from the stored
    // bytes.
    SetRow("FromMailType", 0);
    SetRow("ReplyToMailType", 0);
    Show(kMailingListPageControls, r);
    EXPECT_EQ(Row("FromMailType"), c.from);
    EXPECT_EQ(Row("ReplyToMailType"), c.replyTo);
  }
}

// Remote-account cases that store something other than what was stored or typed, all on one record
// that is shown and stored again in turn.
TEST_F(AccountKindPagesTest, RemoteLossyCases) {
  auto show = [this](const TRemoteAccountRecord& r) {
    frame_->Filling = true;
    RecordToControls(kRemoteAccountPageControls, r, frame_);
    frame_->Filling = false;
  };
  auto store = [this](TRemoteAccountRecord& r) {
    return ControlsToRecord(kRemoteAccountPageControls, frame_, {}, Everything(), r).Ok;
  };
  // An unknown TLS mode keeps the row the account shown before left.
  show(CanonicalRemote());
  TRemoteAccountRecord odd = CanonicalRemote();
  odd.SetRemoteTLS(5);
  show(odd);
  EXPECT_EQ(Row("RemoteSSL"), 2);
  ASSERT_TRUE(store(odd));
  EXPECT_EQ(odd.RemoteTLS(), 2);
  // A name longer than its field is cut to 63 characters.
  SetText("RemoteNameEdit", std::string(70, 'n'));
  ASSERT_TRUE(store(odd));
  EXPECT_EQ(odd.RemoteName(), std::string(63, 'n'));
  // POP3 stores 0; unchecking real-name matching stores 1.
  SetChecked("RAPOP3", true);
  SetChecked("DoNames", false);
  ASSERT_TRUE(store(odd));
  EXPECT_EQ(odd.RemoteIMAP(), 0);
  EXPECT_EQ(odd.NoRealNames(), 1);
  // A count that does not fit its 16 bits is refused, the record untouched.
  const TRemoteAccountRecord before = odd;
  SetText("RemoteDeleteCount", "70000");
  EXPECT_FALSE(store(odd));
  EXPECT_EQ(odd.Bytes(), before.Bytes());
}

// ---- the pages on the tree of an installation ----

// The record of each kind's fixture account, and what its page shows.
struct TKindOnTree {
  // The alias under which the fixture account is saved, its page kind, its canonical builder, and
  // the names of that page's alias and description edits.
  const char* alias;
  int pageKind;
  TAccountRecord (*canonical)();
  const char* aliasEdit;
  const char* descriptionEdit;
};
const TKindOnTree kKindsOnTree[] = {
    {"staff", kPageGroup, CanonicalGroup, "GroupAlias", "GroupName"},
    {"news", kPageMailingList, CanonicalMailingList, "AliasMailEdit", "MailDescEdit"},
    {"lists", kPageListServer, CanonicalListServer, "ListServAliasEdit", "ListServDesc"},
    {"run", kPageExecutable, CanonicalExecutable, "AliasExecEdit", "DescExecEdit"},
    {"route", kPageStaticRoute, CanonicalStaticRoute, "SRAliasEdit", "SRDescEdit"},
    {"pager", kPageNotification, CanonicalNotification, "SMSAliasEdit", "SMSDescEdit"},
    {"files", kPageCatalog, CanonicalCatalog, "CatalogAlias", "CatalogDescription"},
};

// The same pages on a frame loaded from an installation's account tree. Remote accounts are read
// and written through hooks backed by remoteStore_, so each test can seed, fail and inspect those
// stores.
class AccountKindsOnFrameTest : public AccountKindPagesTest {
 public:
  void SetUp() override {
    // The installation and its seven accounts have to exist before the base SetUp builds the
    // frame, and the hooks are installed before that as well, so the tree loads against them.
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    for (const TKindOnTree& kind : kKindsOnTree) {
      TAccountRecord r = kind.canonical();
      r.SetAliases(kind.alias);
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", r, number, ""));
    }
    // Errors reported by the data access are collected, so a test can check that a failed store
    // reported one and that successful saves reported none.
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
    // Copies the record at index when it is in range, and returns the number of stored records in
    // every case, so a caller can learn the count with any index.
    data_.LocalHooks.ReadRemoteAccount = [this](TRemoteAccountImage& record, std::int32_t index) {
      const auto count = static_cast<std::int32_t>(remoteStore_.size());
      if (index >= 0 && index < count) record = remoteStore_[std::size_t(index)].Bytes();
      return count;
    };
    // Every attempted index is logged before writable_ is checked, so failed writes appear in
    // writes_ too. A negative index appends a new record; any other index replaces the record
    // there through at().
    data_.LocalHooks.WriteRemoteAccount = [this](const TRemoteAccountImage& record, std::int32_t index) {
      writes_.push_back(index);
      if (!writable_) return false;
      if (index < 0) remoteStore_.emplace_back(record);
      else remoteStore_.at(std::size_t(index)) = TRemoteAccountRecord(record);
      return true;
    };
    AccountKindPagesTest::SetUp();
  }
  void TearDown() override {
    AccountKindPagesTest::TearDown();
    install_.reset();
  }

  // Reloads the tree and expands each top node, then pumps messages until loading ends and no
  // posted message is left. The 20-second limit ends the wait even if loading never finishes.
  void LoadTree() {
    frame_->ReloadAccountsTree();
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) frame_->UserPanelBox->TopNode(i)->Expand(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((frame_->Loading() || app_->HasPostedMessages()) && std::chrono::steady_clock::now() < until)
      app_->ProcessMessages();
  }
  // The category node under domain node `domain` that holds accounts of the given page kind.
  ui::TTreeNode* Category(int domain, int pageKind) {
    return frame_->FindDomainNode(domain)->Item(CategoryOfPageKind(pageKind));
  }

  // The settings' global schedule, with one item or none.
  static void GlobalScheduleSet(bool on) {
    TScheduleRecord schedule;
    schedule.SetItemCount(on ? 1 : 0);
    ServerSettings().SetGlobalSchedule(schedule);
  }
  // A canonical remote record attached to a domain by name and index, with a data file name built
  // from the account name, for example "remote.home.0a.dat".
  static TRemoteAccountRecord Remote(const std::string& name, const std::string& domain, std::int32_t index) {
    TRemoteAccountRecord r = CanonicalRemote();
    r.SetRemoteName(name);
    r.SetRemoteDomain(domain);
    r.SetRemoteDomainIndex(index);
    r.SetRemoteDataFile("remote." + name + ".0a.dat");
    return r;
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  std::vector<TRemoteAccountRecord> remoteStore_;
  std::vector<std::int32_t> writes_;
  bool writable_ = true;
  std::vector<std::string> errors_;
};

TEST_F(AccountKindsOnFrameTest, EachKindOpensInItsPageAndSaves) {
  LoadTree();
  for (const TKindOnTree& kind : kKindsOnTree) {
    SCOPED_TRACE(kind.alias);
    // Domain 0 is example.com, and each kind's category holds only the one fixture account saved
    // in SetUp.
    ui::TTreeNode* category = Category(0, kind.pageKind);
    ASSERT_EQ(category->Count(), 1);
    frame_->UserPanelBox->Select(category->Item(0));
    EXPECT_TRUE(frame_->PageControlOf(kind.pageKind)->Visible());
    EXPECT_EQ(frame_->AccountKind(), kind.pageKind);
    EXPECT_EQ(Text(kind.aliasEdit), kind.alias);
    const TAccountRecord canonical = kind.canonical();
    // The description edit shows the part of FullName before the first ";".
    EXPECT_EQ(Text(kind.descriptionEdit), GetToken(canonical.FullName(), 0, ';'));
    EXPECT_FALSE(frame_->PageModified());

    // A change is stored through the page, and the tree's record takes it.
    SetText(kind.descriptionEdit, "Changed");
    EXPECT_TRUE(frame_->PageModified());
    ASSERT_TRUE(frame_->SaveUserButtonClick());
    EXPECT_FALSE(frame_->PageModified());
    TAccountRecord stored;
    ASSERT_TRUE(data_.ServerGetAccountByAddress(std::string(kind.alias) + "@example.com", stored));
    TAccountRecord expected = canonical;
    expected.SetAliases(kind.alias);
    // The part after the first ";" is kept unchanged, so an edit to the name alone stores
    // "Changed;" followed by the old comment, or just "Changed;" when the comment was empty.
    const std::string comment = GetToken(canonical.FullName(), 1, ';', true);
    expected.SetFullName("Changed;" + comment);
    EXPECT_EQ(stored.Bytes(), expected.Bytes());
    // The tree node's TUser holds the same bytes as the store, so selecting the node again shows
    // the saved record.
    EXPECT_EQ(static_cast<TUser*>(category->Item(0)->Data)->Account.Bytes(), expected.Bytes());
  }
  EXPECT_TRUE(errors_.empty());
}

// Each list page's file button says which file it opens.
TEST_F(AccountKindsOnFrameTest, TheFileButtonsSayWhichFileTheyOpen) {
  const struct {
    const char* name;
    const char* caption;
    int tag;
  } cases[] = {
      {"ListFileView", "List File...", 1},       {"AllowView", ":", 40},
      {"SubListFileView", "Join File...", 2},    {"LeaveView", "Leave File...", 41},
      {"ListServerListView", "List File...", 35}, {"ListServHelpView", ":", 7},
      {"TextFileNView", "Text File...", 22},     {"RemoteHeadersView", "Headers...", 32},
      {"RemoteDomainsView", "Domains...", 37},   {"RemoteRoutingView", "Routing...", 38},
  };
  // Each list-related button is checked for its caption and its Tag, since the same buttons are
  // compared by both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = frame_->Find<ui::TButton>(c.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Caption(), c.caption);
    EXPECT_EQ(button->Tag, c.tag);
  }
}

TEST_F(AccountKindsOnFrameTest, NewAccountsStartFromTheirKindsDefaults) {
  LoadTree();
  struct Case {
    int pageKind;
    std::function<std::string(const TAccountRecord&)> defaults;
    const char* expect;
  } cases[] = {
      {kPageNotification,
       [](const TAccountRecord& r) {
         // The strings are concatenated without separators. "128 1112" "1" reads as max size 128,
         // subject 1, body 1, send 1, originator 2, count 1.
         return std::to_string(r.NotifyMaxSize()) + " " + std::to_string(r.IncludeSubject()) +
                std::to_string(r.IncludeBody()) + std::to_string(r.NotifySend()) +
                std::to_string(r.NotifyFromMode()) + std::to_string(r.NotifyCount());
       },
       "128 1112" "1"},
      {kPageMailingList,
       [](const TAccountRecord& r) {
         return std::to_string(r.SendToSender()) + std::to_string(r.SeparateTo()) + std::to_string(r.ListSender()) +
                std::to_string(r.ListServerMarker());
       },
       "1120"},
      {kPageListServer,
       [](const TAccountRecord& r) {
         return std::to_string(r.ListServerMarker()) + std::to_string(r.ListCommandInSubject()) +
                std::to_string(r.AllowJoin() && r.AllowLeave() && r.AllowLists() && r.AllowWhich() &&
                               r.AllowReview()) +
                std::to_string(r.ListSender());
       },
       "1112"},
      {kPageGroup,
       [](const TAccountRecord& r) { return std::to_string(r.SendToSender()) + std::to_string(r.ListSender()); },
       "12"},
      {kPageStaticRoute, [](const TAccountRecord& r) { return std::to_string(r.RouteFilterMode()); }, "2"},
      {kPageCatalog,
       [](const TAccountRecord& r) {
         return std::to_string(r.CatalogOriginator()) + std::to_string(r.CatalogGet()) +
                std::to_string(r.CatalogDir()) + std::to_string(r.CatalogSendTo()) +
                std::to_string(r.CatalogCommandInSubject());
       },
       "21111"},
      {kPageExecutable, [](const TAccountRecord& r) { return std::to_string(r.ExecType()) + r.Aliases(); }, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageKind);
    // The domain node is selected and NewAccount is set before OpenAccountNode, so the edit buffer
    // is filled with the kind's defaults rather than copied from an existing account.
    frame_->UserPanelBox->Select(frame_->FindDomainNode(0));
    data_.Frame.NewAccount = true;
    // The last index in the domain's account list is the position handed to the new account.
    const auto spare = static_cast<std::int32_t>(frame_->DomainObject(0)->Accounts.size() - 1);
    frame_->OpenAccountNode(0, spare, c.pageKind);
    TUser* buffer = frame_->EditBuffer();
    ASSERT_NE(buffer, nullptr);
    // The buffer carries the stored type of the requested page kind, and its page opens on its
    // first tab.
    EXPECT_EQ(buffer->Account.U_Type(), StoredTypeOfPageKind(c.pageKind));
    EXPECT_EQ(c.defaults(buffer->Account), c.expect);
    EXPECT_EQ(frame_->PageControlOf(c.pageKind)->ActivePageIndex(), 0);
    // Cleared after each case so the next case's open starts from the same state.
    data_.Frame.NewAccount = false;
  }
}

TEST_F(AccountKindsOnFrameTest, RemoteAccountsAreListedUnderTheirDomain) {
  // None stored: no remote account nodes.
  LoadTree();
  EXPECT_TRUE(frame_->RemoteAccounts().empty());
  // With no remote records, no domain's remote category has any children.
  for (int d = 0; d < 3; ++d) EXPECT_EQ(Category(d, kPageRemoteAccount)->Count(), 0);

  // One of other.org, two of example.com, and one of a domain that is gone
  // and was stored at index 1 (other.org).
  remoteStore_ = {Remote("zeta", "example.com", 0), Remote("far", "other.org", 1), Remote("alpha", "example.com", 0),
                  Remote("orphan", "gone.example", 1)};
  LoadTree();
  ASSERT_EQ(frame_->RemoteAccounts().size(), 4u);
  auto names = [this](int domain) {
    std::vector<std::string> listed;
    ui::TTreeNode* category = Category(domain, kPageRemoteAccount);
    for (int i = 0; i < category->Count(); ++i) listed.push_back(category->Item(i)->Text());
    return listed;
  };
  // Within a domain the nodes are ordered by name: "alpha" comes before "zeta" although zeta is
  // stored first.
  EXPECT_EQ(names(0), (std::vector<std::string>{"alpha", "zeta"}));
  EXPECT_EQ(names(1), (std::vector<std::string>{"far", "orphan"}));
  EXPECT_TRUE(names(2).empty());
  // In index order, each with its index.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frame_->RemoteAccounts()[i]->StoreIndex, static_cast<std::int32_t>(i));
    EXPECT_EQ(frame_->RemoteAccounts()[i]->RemoteAccount.RemoteName(), remoteStore_[i].RemoteName());
  }
}

TEST_F(AccountKindsOnFrameTest, ARemoteAccountOpensInItsPageAndIsStoredAtItsIndex) {
  // "home" is stored at index 1 but is the only remote account of example.com, so it is Item(0)
  // under domain 0.
  remoteStore_ = {Remote("far", "other.org", 1), Remote("home", "example.com", 0)};
  remoteStore_[1].SetRemoteFolder("inbox\\far");
  // With the global schedule holding one item, a save of this account can pass the schedule
  // requirement that the new-account test shows.
  GlobalScheduleSet(true);
  LoadTree();
  ui::TTreeNode* node = Category(0, kPageRemoteAccount)->Item(0);
  frame_->UserPanelBox->Select(node);
  EXPECT_TRUE(frame_->PageControlOf(kPageRemoteAccount)->Visible());
  EXPECT_EQ(frame_->UserLabel->Caption(), "home");
  EXPECT_EQ(Text("RemoteNameEdit"), "home");
  EXPECT_EQ(Text("POP3Edit"), "pop.far.example:995");
  EXPECT_TRUE(frame_->Find<ui::TButton>("RemoteCheckNowButton")->Enabled());
  EXPECT_EQ(frame_->RemoteDataFile(), "remote.home.0a.dat");
  EXPECT_FALSE(frame_->PageModified());

  // Renamed: stored at its index with the folder's "\" and its domain; the
  // data file stays.
  SetText("RemoteNameEdit", "home box");
  EXPECT_TRUE(frame_->PageModified());
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  // Only index 1 is written, and the record at index 0 stays untouched.
  EXPECT_EQ(writes_, (std::vector<std::int32_t>{1}));
  const TRemoteAccountRecord& stored = remoteStore_[1];
  EXPECT_EQ(stored.RemoteName(), "home box");
  // The folder was stored without a trailing "\" and is saved with one. The domain name and index
  // are written from the domain the account is listed under.
  EXPECT_EQ(stored.RemoteFolder(), "inbox\\far\\");
  EXPECT_EQ(stored.RemoteDomain(), "example.com");
  EXPECT_EQ(stored.RemoteDomainIndex(), 0);
  EXPECT_EQ(stored.RemoteDataFile(), "remote.home.0a.dat");
  EXPECT_EQ(node->Text(), "home box");
  EXPECT_EQ(frame_->RemoteAccounts()[1]->RemoteAccount.Bytes(), stored.Bytes());
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_EQ(remoteStore_[0].RemoteName(), "far");

  // A store that fails leaves the tree as it was and the page modified.
  writable_ = false;
  SetText("RemoteNameEdit", "lost");
  EXPECT_FALSE(frame_->SaveUserButtonClick());
  EXPECT_EQ(node->Text(), "home box");
  EXPECT_EQ(frame_->RemoteAccounts()[1]->RemoteAccount.RemoteName(), "home box");
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_FALSE(errors_.empty());
}

TEST_F(AccountKindsOnFrameTest, ANewRemoteAccountGetsItsDataFileOnce) {
  LoadTree();
  frame_->UserPanelBox->Select(frame_->FindDomainNode(0));
  data_.Frame.NewAccount = true;
  // A stale record is placed in the frame before the new account opens. The empty name edit shows
  // that opening a new remote account does not fill from it.
  frame_->RemoteRecord() = Remote("stale", "other.org", 1);
  frame_->OpenAccountNode(0, -1, kPageRemoteAccount);
  EXPECT_EQ(Text("RemoteNameEdit"), "");
  EXPECT_FALSE(Checked("DoNames"));  // real-name matching starts off
  EXPECT_FALSE(frame_->Find<ui::TButton>("RemoteCheckNowButton")->Enabled());
  EXPECT_EQ(frame_->PageControlOf(kPageRemoteAccount)->ActivePageIndex(), 0);

  // Without a server, a place to deliver to and a schedule nothing is
  // stored; the global schedule stands in for the account's own.
  SetText("RemoteNameEdit", "..\\..\\etc/x");
  SetText("POP3Edit", "pop.example.org");
  // Without a schedule, both saves fail with the same message whether or not a forward address is
  // set, and the prompt must be answered each time.
  for (const bool withForward : {false, true}) {
    SetText("RemoteForward", withForward ? "alice@example.com" : "");
    prompts_->ExpectMessage("Please, make sure the Server, Forward To and Schedule are properly configured and set.",
                            ui::mrOk, "Error");
    EXPECT_FALSE(frame_->SaveUserButtonClick());
  }
  EXPECT_TRUE(writes_.empty());
  EXPECT_TRUE(frame_->PageModified());
  // The one-item global schedule now stands in for the account's own empty schedule, so the next
  // save succeeds.
  GlobalScheduleSet(true);

  // A name that tries to leave the config folder stays one file name.
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_EQ(writes_, (std::vector<std::int32_t>{-1}));
  ASSERT_EQ(remoteStore_.size(), 1u);
  const std::string file = remoteStore_[0].RemoteDataFile();
  // The separators are removed and the dots kept: "..\..\etc/x" becomes "....etcx", which gives
  // the prefix "remote.....etcx." followed by the rest of the name and ".dat".
  EXPECT_EQ(file.rfind("remote.....etcx.", 0), 0u) << file;
  EXPECT_EQ(file.find_first_of("\\/:"), std::string::npos) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".dat");
  // DoNames started unchecked, so the inverted field is stored as 1.
  EXPECT_EQ(remoteStore_[0].NoRealNames(), 1);
  EXPECT_EQ(remoteStore_[0].RemoteDomain(), "example.com");
  // NewAccount is cleared by the successful save, so the next save writes at the stored index
  // instead of appending.
  EXPECT_FALSE(data_.Frame.NewAccount);
  // Listed under its domain and stored again at its index, same file.
  ASSERT_EQ(Category(0, kPageRemoteAccount)->Count(), 1);
  EXPECT_EQ(frame_->OpenedPosition(), 0);
  SetText("RemoteNameEdit", "renamed");
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  // The second save writes at index 0, where the first save appended, and keeps the data file
  // chosen at first.
  EXPECT_EQ(writes_, (std::vector<std::int32_t>{-1, 0}));
  EXPECT_EQ(remoteStore_[0].RemoteDataFile(), file);
  EXPECT_EQ(Category(0, kPageRemoteAccount)->Item(0)->Text(), "renamed");

  // A data file name the list-file buttons made before the first store is
  // the one stored.
  frame_->UserPanelBox->Select(frame_->FindDomainNode(0));
  data_.Frame.NewAccount = true;
  frame_->OpenAccountNode(0, -1, kPageRemoteAccount);
  // A data file name set on the frame before the first save is stored as it is, instead of being
  // built from the account name.
  frame_->SetRemoteDataFile("example.com\\remote.early.1f.dat");
  SetText("RemoteNameEdit", "early");
  SetText("POP3Edit", "pop.example.org");
  SetText("RemoteForward", "alice@example.com");
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  ASSERT_EQ(remoteStore_.size(), 2u);
  EXPECT_EQ(remoteStore_[1].RemoteDataFile(), "example.com\\remote.early.1f.dat");
  EXPECT_EQ(frame_->OpenedPosition(), 1);
}

TEST_F(AccountKindsOnFrameTest, TheScheduleButtonEditsTheRecordInPlace) {
  TRemoteAccountRecord home = Remote("home", "example.com", 0);
  TScheduleRecord schedule;
  // Both items are identical, so whichever one the dialog deletes, the one left still has interval
  // 600.
  TScheduleItem item{{true, true, true, true, true, true, true}, kScheduleEveryInterval, 0, 600, true, 0, 0};
  schedule.SetItem(0, item);
  schedule.SetItem(1, item);
  schedule.SetItemCount(2);
  home.SetSchedule(schedule);
  remoteStore_ = {home};
  LoadTree();
  frame_->UserPanelBox->Select(Category(0, kPageRemoteAccount)->Item(0));
  auto* button = frame_->Find<ui::TButton>("ScheduleButton");
  ASSERT_NE(button, nullptr);

  // Cancel changes nothing.
  prompts_->ExpectModal("TScheduleForm", [this](ui::TForm& form) {
    auto& dialog = static_cast<TScheduleForm&>(form);
    EXPECT_EQ(dialog.ScheduleList->Count(), 2);
    prompts_->ExpectMessage("Are you sure to remove this item?", ui::mrYes);
    dialog.ScheduleList->SetItemIndex(0);
    dialog.DeleteButton->Click();
    dialog.CancelButton->Click();
  });
  button->Click();
  EXPECT_EQ(frame_->RemoteRecord().Schedule().Bytes(), schedule.Bytes());
  EXPECT_FALSE(frame_->PageModified());

  // OK takes the edit into the record and marks the page modified; Save
  // stores it.
  prompts_->ExpectModal("TScheduleForm", [this](ui::TForm& form) {
    auto& dialog = static_cast<TScheduleForm&>(form);
    prompts_->ExpectMessage("Are you sure to remove this item?", ui::mrYes);
    dialog.ScheduleList->SetItemIndex(0);
    dialog.DeleteButton->Click();
    dialog.OKButton->Click();
  });
  button->Click();
  EXPECT_EQ(frame_->RemoteRecord().Schedule().ItemCount(), 1);
  EXPECT_TRUE(frame_->PageModified());
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_EQ(remoteStore_[0].Schedule().ItemCount(), 1);
  EXPECT_EQ(remoteStore_[0].Schedule().Item(0).interval, 600);
}

}  // namespace
