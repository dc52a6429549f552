// The account pages' enabling rules: each rule's target before and after
// its condition changes, driven through the controls' change events; the
// services-access rule for every access mode; the rows and boxes it sets on
// an opened account, which leave the page's modified state alone; and the
// automatic fills while a new account is typed in.
#include "accounts/pages/AccountEnablingRules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/ListMembersForm.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "accounts/pages/UserAccountPage.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerSettingsState.h"
#include "support/AccountsFrameHost.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"
#include "console/MessageTexts.h"
#include "ui/UI.h"

namespace {

// One control set as a user would: a box or radio ("1" / "0"), a combo's row
// ("#n") or an edit's text.
struct TSet {
  const char* control;
  const char* value;
};

class EnablingRulesTest : public ::testing::Test {
 public:
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    pages_.push_back(std::make_unique<TUserAccountPage>(*frame_));
    pages_.push_back(std::make_unique<TGroupPage>(*frame_));
    pages_.push_back(std::make_unique<TMailingListPage>(*frame_));
    pages_.push_back(std::make_unique<TListServerPage>(*frame_));
    pages_.push_back(std::make_unique<TExecutablePage>(*frame_));
    pages_.push_back(std::make_unique<TStaticRoutePage>(*frame_));
    pages_.push_back(std::make_unique<TNotificationPage>(*frame_));
    pages_.push_back(std::make_unique<TCatalogPage>(*frame_));
    pages_.push_back(std::make_unique<TRemoteAccountPage>(*frame_));
  }
  void TearDown() override {
    pages_.clear();
    prompts_.reset();
    app_.reset();
  }

  void Set(const TSet& set) {
    ui::TComponent* c = frame_->FindComponent(set.control);
    ASSERT_NE(c, nullptr) << set.control;
    const std::string value = set.value;
    if (auto* box = dynamic_cast<ui::TCheckBox*>(c)) box->SetChecked(value == "1");
    else if (auto* radio = dynamic_cast<ui::TRadioButton*>(c)) radio->SetChecked(value == "1");
    else if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) combo->SetItemIndex(std::stoi(value.substr(1)));
    else dynamic_cast<ui::TControl*>(c)->SetText(value);
    // Whatever the control fires, the page hears of the change.
    frame_->UserChange(c);
  }
  bool Enabled(const char* name) {
    auto* c = frame_->Find<ui::TControl>(name);
    EXPECT_NE(c, nullptr) << name;
    return c && c->Enabled();
  }

  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

TEST_F(EnablingRulesTest, EachRuleFollowsItsConditions) {
  struct Case {
    int pageKind;
    std::vector<const char*> targets;
    std::vector<TSet> off;  // makes the condition false
    std::vector<TSet> on;   // then true
  } cases[] = {
      {kPageUser, {"LimitSizeEdit"}, {{"LimitMailBox", "0"}}, {{"LimitMailBox", "1"}}},
      {kPageUser, {"DeleteMailEdit"}, {{"DeleteMailOlderBox", "0"}}, {{"DeleteMailOlderBox", "1"}}},
      {kPageUser, {"ForwardMailEdit", "ForwardOlderEdit"}, {{"ForwardMailBox", "0"}}, {{"ForwardMailBox", "1"}}},
      {kPageUser, {"ReplyFromEdit", "ReplyOnlyBox", "RespondWithEdit", "RespondPeriodFrom", "RespondPeriodTo"},
       {{"RespondBox", "#0"}}, {{"RespondBox", "#2"}}},
      {kPageUser, {"RespondPeriodValue"}, {{"RespondBox", "#1"}}, {{"RespondBox", "#3"}}},
      {kPageUser, {"ValidTill", "ValidityWarning"}, {{"AccountValid", "0"}}, {{"AccountValid", "1"}}},
      {kPageUser, {"DeleteExpire"}, {{"AccountValid", "0"}, {"ExpireInactiveEdit", "0"}}, {{"AccountValid", "1"}}},
      {kPageUser, {"DeleteExpire"}, {{"AccountValid", "0"}, {"ExpireInactiveEdit", "x"}},
       {{"ExpireInactiveEdit", "30"}}},
      {kPageUser, {"ValidityWarningEdit", "ValidityFileEdit"},
       {{"ValidityWarning", "1"}, {"AccountValid", "0"}}, {{"AccountValid", "1"}}},
      {kPageUser, {"ValidityWarningEdit"}, {{"AccountValid", "1"}, {"ValidityWarning", "0"}},
       {{"ValidityWarning", "1"}}},
      {kPageUser, {"MailBoxPathEdit", "AccountType"}, {{"NULLBox", "1"}}, {{"MailBoxPathRadio", "1"}}},
      {kPageUser, {"RemoteAddressEdit"}, {{"MailBoxPathRadio", "1"}}, {{"RemoteAddressRadio", "1"}}},
      {kPageUser, {"PassEdit", "ConfirmEdit"}, {{"AuthMode", "#1"}}, {{"AuthMode", "#0"}}},
      {kPageUser, {"AuthModeValueEdit"}, {{"AuthMode", "#0"}}, {{"AuthMode", "#3"}}},

      {kPageRemoteAccount, {"DoNames", "XEnvelopeTo", "NoReceived"}, {{"DomainPOP", "0"}}, {{"DomainPOP", "1"}}},
      {kPageRemoteAccount, {"RemoteHeadersView"}, {{"DomainPOP", "1"}, {"XEnvelopeTo", "0"}},
       {{"XEnvelopeTo", "1"}}},
      {kPageRemoteAccount, {"RemoteHeadersView"}, {{"XEnvelopeTo", "1"}, {"DomainPOP", "0"}},
       {{"DomainPOP", "1"}}},
      {kPageRemoteAccount, {"IfEmailMatch"}, {{"DomainPOP", "1"}, {"DoNames", "0"}}, {{"DoNames", "1"}}},
      {kPageRemoteAccount, {"StopParsingReceived"}, {{"DomainPOP", "1"}, {"NoReceived", "1"}},
       {{"NoReceived", "0"}}},
      {kPageRemoteAccount, {"RemoteDeleteOlder", "RemoteDeleteCount"}, {{"LeaveBox", "0"}}, {{"LeaveBox", "1"}}},
      {kPageRemoteAccount, {"RemoteDomainsView"}, {{"ConvertDomainNameBox", "0"}}, {{"ConvertDomainNameBox", "1"}}},
      {kPageRemoteAccount, {"RemoteRoutingView"}, {{"EmailAddressRouting", "0"}}, {{"EmailAddressRouting", "1"}}},

      {kPageExecutable, {"ParameterEdit"}, {{"ExecType", "#3"}}, {{"ExecType", "#0"}}},
      {kPageNotification, {"SMSSendBox"}, {{"SMSAllRadio", "1"}}, {{"SMSFilterRadio", "1"}}},

      {kPageMailingList, {"SQLQuery"}, {{"SendAllMail", "#0"}}, {{"SendAllMail", "#1"}}},
      {kPageMailingList, {"ListFileEdit"}, {{"SendAllMail", "#1"}}, {{"SendAllMail", "#3"}}},
      {kPageMailingList, {"ListFileEdit", "ListFileBrowse", "ListFileView"}, {{"SendAllMail", "#2"}},
       {{"SendAllMail", "#0"}}},
      {kPageMailingList, {"ListFileBrowse"}, {{"SendAllMail", "#3"}}, {{"SendAllMail", "#0"}}},
      {kPageMailingList, {"SetFromValue"}, {{"FromMailType", "#1"}}, {{"FromMailType", "#2"}}},
      {kPageMailingList, {"SetReplyToEdit"}, {{"ReplyToMailType", "#0"}}, {{"ReplyToMailType", "#2"}}},
      {kPageMailingList, {"ModeratedPasswordEdit"}, {{"MailType", "#0"}}, {{"MailType", "#2"}}},
      {kPageMailingList, {"CopyToOwner"}, {{"MailType", "#1"}}, {{"MailType", "#0"}}},
      {kPageMailingList, {"MaxMailListSizeEdit"}, {{"MaxMailListSize", "0"}}, {{"MaxMailListSize", "1"}}},

      {kPageStaticRoute, {"ExternalDomain", "SRValueEdit"}, {{"SRActiveBox", "#3"}}, {{"SRActiveBox", "#1"}}},
      {kPageStaticRoute, {"SRValueEdit"}, {{"SRActiveBox", "#4"}}, {{"SRActiveBox", "#2"}}},
      {kPageStaticRoute, {"ExternalFilterEdit", "StaticExecType"}, {{"DefaultFilterRadio", "1"}},
       {{"ExternalFilterRadio", "1"}}},
      {kPageListServer, {"ListServPassword"}, {{"ModeratedListServer", "0"}}, {{"ModeratedListServer", "1"}}},
      {kPageGroup, {"GroupPass"}, {{"GroupPassbox", "#0"}}, {{"GroupPassbox", "#1"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n++ << ", " << c.targets.front());
    frame_->ShowPage(c.pageKind);
    for (const TSet& set : c.off) Set(set);
    for (const char* target : c.targets) EXPECT_FALSE(Enabled(target)) << target << " before";
    for (const TSet& set : c.on) Set(set);
    for (const char* target : c.targets) EXPECT_TRUE(Enabled(target)) << target << " after";
  }
}

TEST_F(EnablingRulesTest, RulesOfOtherKindsAndFillingLeaveControlsAlone) {
  // A change while the page fills is not a user change.
  frame_->ShowPage(kPageUser);
  frame_->Filling = true;
  Set({"DeleteMailOlderBox", "0"});
  frame_->Filling = false;
  EXPECT_TRUE(Enabled("DeleteMailEdit"));
  EXPECT_FALSE(frame_->PageModified());
  // The rules run only for the page shown.
  frame_->ShowPage(kPageGroup);
  Set({"LimitMailBox", "0"});
  EXPECT_TRUE(Enabled("LimitSizeEdit"));
  EXPECT_TRUE(frame_->PageModified());

  // Without a row the static route's action keeps the two controls as they are.
  frame_->ShowPage(kPageStaticRoute);
  Set({"SRActiveBox", "#0"});
  ASSERT_TRUE(Enabled("ExternalDomain"));
  Set({"SRActiveBox", "#-1"});
  EXPECT_TRUE(Enabled("ExternalDomain"));
  EXPECT_TRUE(Enabled("SRValueEdit"));
  Set({"SRActiveBox", "#2"});
  EXPECT_FALSE(Enabled("ExternalDomain"));
  EXPECT_TRUE(Enabled("SRValueEdit"));

  // Test SQL needs the console to work locally.
  auto* testSQL = frame_->Find<ui::TButton>("TestSQL");
  ASSERT_NE(testSQL, nullptr);
  for (const bool remote : {false, true}) {
    remote_ = remote;
    frame_->ShowPage(kPageMailingList);
    Set({"SendAllMail", "#1"});
    EXPECT_EQ(testSQL->Enabled(), !remote);
  }
  remote_ = false;
}

TEST(ServiceAccessState, EveryAccessModeOnBothLists) {
  // enabled / shown when disabled, for the service on and off; account rows
  // under mode 4 also with the domain's own choice set.
  struct Case {
    int mode;
    bool account;
    bool domainChoice;
    const char* on;   // "E" enabled, "1" disabled and checked, "0" disabled and unchecked
    const char* off;
  } cases[] = {
      {0, false, false, "1", "0"},   {0, true, false, "1", "0"},   {6, true, true, "1", "0"},
      {1, false, false, "E", "0"},   {1, true, false, "E", "0"},   {3, false, false, "1", "0"},
      {3, true, false, "1", "0"},    {5, false, false, "E", "0"},  {5, true, false, "0", "0"},
      {5, true, true, "1", "0"},     {9, false, true, "1", "0"},   {9, true, false, "E", "0"},
      {7, false, false, "1", "0"},   {7, true, true, "0", "0"},    {0x105, true, true, "1", "0"},  // low byte only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.account ? " account" : " domain"));
    for (const bool on : {true, false}) {
      const bool enabled = ServiceAccessState(c.mode, on, c.account, true, c.domainChoice);
      const bool shown = ServiceAccessState(c.mode, on, c.account, false, c.domainChoice);
      const std::string got = enabled ? "E" : shown ? "1" : "0";
      EXPECT_EQ(got, on ? c.on : c.off) << (on ? "service on" : "service off");
    }
  }
}

TEST_F(EnablingRulesTest, ServicesAccessSetsRowsAndTheOtherKindsAntiVirusBoxes) {
  auto* list = frame_->Find<ui::TCheckListBox>("ServicesAccessList");
  auto* domainList = frame_->Make<ui::TCheckListBox>("DomainServicesAccess");
  domainList->SetItems({"Anti-Virus", "Anti-Spam", "Challenge Response", "Instant Messaging", "GroupWare", "SIP"});
  for (int i = 0; i < list->Count(); ++i) list->SetChecked(i, true);
  auto* groupAV = frame_->Find<ui::TCheckBox>("GroupAV");
  groupAV->SetChecked(true);

  std::array<TServiceAccessInput, 6> inputs = ServiceAccessInputs(TServerSettings::BuiltIn(), nullptr, false);
  // Anti-virus under mode 5, on, the domain's choice clear: the user's row
  // and every other kind's box are disabled and unchecked.
  inputs[0].AccessMode = 5;
  inputs[0].On = true;
  inputs[0].DomainChoice = false;
  // SIP under mode 0 and on: disabled and checked on both lists.
  inputs[5].AccessMode = 0;
  inputs[5].On = true;
  // GroupWare open per account (mode 9), on.
  inputs[3].AccessMode = 9;
  inputs[3].On = true;
  ApplyServicesAccess(frame_, inputs);

  EXPECT_FALSE(list->ItemEnabled(3));
  EXPECT_FALSE(list->Checked(3));
  for (std::string_view name : kAntiVirusBoxes) {
    auto* box = frame_->Find<ui::TCheckBox>(std::string(name));
    ASSERT_NE(box, nullptr) << name;
    EXPECT_FALSE(box->Enabled()) << name;
    EXPECT_FALSE(box->Checked()) << name;
  }
  EXPECT_TRUE(domainList->ItemEnabled(0));  // the domain may choose
  EXPECT_FALSE(list->ItemEnabled(8));
  EXPECT_TRUE(list->Checked(8));
  EXPECT_FALSE(domainList->ItemEnabled(5));
  EXPECT_TRUE(domainList->Checked(5));
  EXPECT_TRUE(list->ItemEnabled(7));
  EXPECT_TRUE(list->Checked(7));  // an enabled row keeps what it showed
  EXPECT_FALSE(domainList->ItemEnabled(4));
  for (int row : {0, 1, 2}) EXPECT_TRUE(list->ItemEnabled(row)) << row;  // SMTP, POP3/IMAP, Web Mail
}

// The pages on the accounts tree of an installation: opening an account
// sets the services-access rows without marking anything changed, a new
// account's alias fills its other fields, and a group's member file shows
// in its "Members" sheet and is written with the account.
class EnablingRulesOnFrameTest : public EnablingRulesTest {
 public:
  void SetUp() override {
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    for (const char* alias : {"alice", "bob"}) {
      TAccountRecord r = accounttest::MakeAccount(TAccountType::User, alias, alias, "pw");
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", r, number, ""));
    }
    TAccountRecord group = accounttest::MakeAccount(TAccountType::Group, "staff");
    group.SetMembersSource("groups\\staff.txt");
    group.SetPublicFolderRights('3');
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", group, number, ""));
    install_->Write("config/groups/staff.txt", "alice@example.com;4\r\n");
    EnablingRulesTest::SetUp();
    panel_ = app_->Make<TListMembersForm>("");
    app_->Make<TMemberItemForm>("");
    frame_->ReloadAccountsTree();
    frame_->UserPanelBox->TopNode(0)->Expand(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((frame_->Loading() || app_->HasPostedMessages()) && std::chrono::steady_clock::now() < until)
      app_->ProcessMessages();
    users_ = frame_->FindDomainNode(0)->Item(CategoryOfPageKind(kPageUser));
    ASSERT_EQ(users_->Count(), 2);
  }
  void TearDown() override {
    EnablingRulesTest::TearDown();
    install_.reset();
  }
  std::string Text(const char* name) { return frame_->Find<ui::TControl>(name)->Text(); }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  ui::TTreeNode* users_ = nullptr;
  TListMembersForm* panel_ = nullptr;
};

TEST_F(EnablingRulesOnFrameTest, OpeningAnAccountSetsServicesAccessAndKeepsThePageUnchanged) {
  ServerSettings().SetAVAccessMode(5);
  ServerSettings().SetAVEnginesActive(true);
  ServerSettings().SetAVActive(true);
  ServerSettings().SetSIPAccessMode(0);
  ServerSettings().SetSIPActive(true);
  ServerSettings().SetIMAccessMode(1);
  ServerSettings().SetIMDisabled(false);
  auto* list = frame_->Find<ui::TCheckListBox>("ServicesAccessList");

  frame_->UserPanelBox->Select(users_->Item(0));
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_FALSE(frame_->SaveUserButton->Enabled());
  EXPECT_FALSE(list->ItemEnabled(3));  // anti-virus: the domain did not choose it
  EXPECT_FALSE(list->Checked(3));
  EXPECT_FALSE(list->ItemEnabled(8));  // SIP: fixed on
  EXPECT_TRUE(list->Checked(8));
  EXPECT_TRUE(list->ItemEnabled(6));   // instant messaging: per account
  EXPECT_TRUE(list->Checked(6));       // the account does not deny it

  // A change made before the routine runs again stays a change.
  frame_->Find<ui::TCheckBox>("LimitMailBox")->SetChecked(true);
  ASSERT_TRUE(frame_->PageModified());
  ServerSettings().SetAVAccessMode(0);
  frame_->UpdateServicesAccess(-1);
  frame_->UpdateServicesAccess(0);
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveUserButton->Enabled());
  EXPECT_FALSE(list->ItemEnabled(3));
  EXPECT_TRUE(list->Checked(3));  // mode 0: fixed, on

  // The same domain again is not read or set again.
  ServerSettings().SetAVAccessMode(1);
  frame_->UpdateServicesAccess(0);
  EXPECT_FALSE(list->ItemEnabled(3));
}

TEST_F(EnablingRulesOnFrameTest, ANewAccountsAliasFillsItsFields) {
  ServerSettings().SetUseAccountDefaults(false);
  TDomain* domain = frame_->DomainObject(0);
  const auto spare = static_cast<std::int32_t>(domain->Accounts.size() - 1);
  data_.Frame.NewAccount = true;
  frame_->OpenAccountNode(0, spare, kPageUser);
  frame_->Find<ui::TEdit>("UserAliasEdit")->TextFromUser("jane.doe;jd");
  EXPECT_EQ(Text("MailboxEdit"), "jane.doe");
  EXPECT_EQ(Text("NameEdit"), "Jane.doe");
  std::string folder;
  MakeMailboxFolderName("example.com", "jane.doe", "", folder);
  EXPECT_EQ(Text("MailBoxPathEdit"), folder);
  EXPECT_EQ(frame_->UserLabel->Caption(), "<jane.doe@example.com>");
  frame_->Find<ui::TEdit>("PassEdit")->TextFromUser("n3w");
  EXPECT_EQ(Text("ConfirmEdit"), "n3w");

  // Lists and groups get their member file name from the alias.
  frame_->OpenAccountNode(0, spare, kPageMailingList);
  frame_->Find<ui::TEdit>("AliasMailEdit")->TextFromUser("news");
  EXPECT_EQ(Text("ListFileEdit"), "example.com\\news.txt");
  frame_->OpenAccountNode(0, spare, kPageGroup);
  frame_->Find<ui::TEdit>("GroupAlias")->TextFromUser("staff;team");
  EXPECT_EQ(Text("GroupFile"), "example.com\\staff.txt");
  EXPECT_EQ(frame_->UserLabel->Caption(), "<staff@example.com>");
  data_.Frame.NewAccount = false;

  // An existing account's alias fills nothing.
  prompts_->ExpectMessage(MessageTexts::cLeave, ui::mrNo);
  frame_->UserPanelBox->Select(users_->Item(1));
  const std::string mailbox = Text("MailboxEdit");
  frame_->Find<ui::TEdit>("UserAliasEdit")->TextFromUser("robert");
  EXPECT_EQ(Text("MailboxEdit"), mailbox);
  frame_->Find<ui::TEdit>("PassEdit")->TextFromUser("other");
  EXPECT_EQ(Text("ConfirmEdit"), "other");
}

}  // namespace

namespace {

TEST_F(EnablingRulesOnFrameTest, AGroupsMembersShowInItsSheetAndAreWrittenWithIt) {
  ui::TTreeNode* groups = frame_->FindDomainNode(0)->Item(CategoryOfPageKind(kPageGroup));
  ASSERT_EQ(groups->Count(), 1);
  frame_->UserPanelBox->Select(groups->Item(0));
  ui::TPageControl* pages = frame_->PageControlOf(kPageGroup);
  auto* sheet = frame_->Find<ui::TTabSheet>("GroupMembersSheet");
  pages->ActivePageFromUser(sheet->PageIndex());
  EXPECT_EQ(panel_->MembersPanel->Parent(), sheet);
  EXPECT_EQ(panel_->Kind(), kMemberListGroup);
  ASSERT_EQ(panel_->MemberList->Count(), 1);
  EXPECT_EQ(panel_->MemberList->Item(0)->Caption(), "alice@example.com");
  EXPECT_FALSE(frame_->PageModified());

  // A new member marks the page changed; it starts with the group's rights.
  prompts_->ExpectModal("MemberItemForm", [](ui::TForm& form) {
    static_cast<TMemberItemForm&>(form).MemberEdit->SetText("bob@example.com");
    form.SetModalResult(ui::mrOk);
  });
  panel_->AddButton->Click();
  app_->ProcessMessages();
  EXPECT_TRUE(frame_->PageModified());
  EXPECT_TRUE(frame_->SaveUserButton->Enabled());
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_FALSE(panel_->Modified);
  EXPECT_EQ(install_->Read("config/groups/staff.txt"), "alice@example.com;4;\r\nbob@example.com;3;\r\n");

  // A member file that cannot be written keeps the account from being
  // stored: both stay modified.
  prompts_->ExpectModal("MemberItemForm", [](ui::TForm& form) {
    static_cast<TMemberItemForm&>(form).MemberEdit->SetText("carol@example.com");
    form.SetModalResult(ui::mrOk);
  });
  panel_->AddButton->Click();
  app_->ProcessMessages();
  frame_->Find<ui::TEdit>("GroupName")->TextFromUser("changed");
  // A folder in the file's place: nothing can replace it.
  const std::string file = install_->Native("config/groups/staff.txt");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  prompts_->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  EXPECT_FALSE(frame_->SaveUserButtonClick());
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_TRUE(panel_->Modified);
  EXPECT_TRUE(frame_->PageModified());
  TAccountRecord stored;
  ASSERT_TRUE(data_.ServerGetAccountByAddress("staff@example.com", stored));
  EXPECT_NE(stored.FullName().rfind("changed", 0), 0u);
  prompts_->Verify();
}

}  // namespace
