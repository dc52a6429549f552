// The group and mailing list pages' own buttons on an installation, locally
// and through the fake control service: "Account Options..." storing the
// group's options file and applying it to the group's users only (nested
// groups included), "Header / Footer..." cutting its values and writing
// only them to several selected groups, the owner picker appending, and
// the "Members" sheet's default file name and unsaved rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/dialogs/AccountDefaultsForm.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/ListMembersForm.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/TLocalizationStrings.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/data/DataAccess.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

using accounttest::MakeAccount;

// The channel key, administrator and password are used both by the client settings and by the fake
// control process, so the login in Connect succeeds.
constexpr char kGroupSheetsKey[] = "a channel key of the group sheet tests";
constexpr char kGroupSheetsAdmin[] = "admin";
constexpr char kGroupSheetsPassword[] = "group pass";

// The header and footer dialog and the account picker, played by the test.
class TGroupSheetsDialogs : public IToolDialogs {
 public:
  // The fake stores the header it was shown and overwrites both values even when it returns false.
  // After Cancel, the caller has to ignore header and footer, and the Cancel check in the
  // header/footer test depends on that.
  bool EditHeaderFooter(std::string& header, std::string& footer) override {
    ++Shown;
    SeenHeader = header;
    header = Header;
    footer = Footer;
    return Ok;
  }
  std::string Header, Footer, SeenHeader;
  bool Ok = true;
  int Shown = 0;
};
class TGroupSheetsPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string& domain, std::string& value, bool multiSelect, int kinds) override {
    Calls.push_back(domain + "|" + value + "|" + (multiSelect ? "multi" : "single") + "|" + std::to_string(kinds));
    value = value.empty() ? Choice : value + ";" + Choice;
    return true;
  }
  std::string Choice;
  std::vector<std::string> Calls;
};
// The page host passes the scripted dialogs and picker to the pages through its shell services.
// SetUp installs it, and TearDown removes it only after the application is gone.
class TGroupSheetsHost : public IPageHost {
 public:
  TGroupSheetsHost() {
    services_.SetDialogs(&Dialogs);
    services_.SetPicker(&Picker);
  }
  TShellServices& HostServices() override { return services_; }
  TGroupSheetsDialogs Dialogs;
  TGroupSheetsPicker Picker;

 private:
  TShellServices services_;
};

void RegisterGroupSheetsTexts() {
  // The static local runs the registration once per process, whichever test or parameter comes
  // first.
  static const bool registered = [] {
    RegisterAccountDefaultStrings();
    return true;
  }();
  (void)registered;
}

TAccountRecord GroupRecord(const std::string& alias, const std::string& file) {
  TAccountRecord r = MakeAccount(TAccountType::Group, alias);
  r.SetMembersSource(file);
  // The full name "alias group;" lets the multi-group test check that writing the header and
  // footer leaves each group's own name alone.
  r.SetFullName(alias + " group;");
  return r;
}

// The parameter picks the backend. False works on the local installation; true works on a copy
// served by the fake control process.
class GroupSheetsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    RegisterGroupSheetsTexts();
    // These client settings are global and outlive a test, so each one is reset here.
    // NetworkTimeout drops to 5000 and TearDown puts back 300000.
    SetChannelKey(kGroupSheetsKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    for (const char* alias : {"ann", "bob"}) {
      TAccountRecord user = MakeAccount(TAccountType::User, alias, alias, "pw");
      user.SetMailboxFolder(std::string("example.com\\") + alias + "\\");
      Save(user);
    }
    TAccountRecord list = MakeAccount(TAccountType::MailingList, "news");
    list.SetMembersSource("example.com\\news.txt");
    Save(list);
    Save(GroupRecord("inner", "example.com\\inner.txt"));
    Save(GroupRecord("team", "example.com\\team.txt"));
    Save(GroupRecord("crew", "example.com\\crew.txt"));
    Save(GroupRecord("bare", ""));
    TAccountRecord open = MakeAccount(TAccountType::MailingList, "open");
    open.SetMembersSource("");
    Save(open);
    // inner holds bob. team holds ann, the list news in both plain and bracketed form, the nested
    // group inner, and a foreign address, so applying options should reach only ann and bob.
    install_->Write("config/example.com/inner.txt", "bob@example.com;0\r\n");
    install_->Write("config/example.com/team.txt",
                    "ann@example.com;0\r\nnews@example.com;0\r\n[news@example.com];0\r\n[inner@example.com];0\r\n"
                    "far@elsewhere.net;0\r\n");
    install_->Write("config/example.com/news.txt", "ann@example.com\r\n");
    // The account defaults XML is copied from the source tree; the options dialog builds its rows
    // from it.
    install_->Write("xml/accountdefaults.xml",
                    LoadFileToString(std::string(CORVANE_SOURCE_DIR) + "/data/xml/accountdefaults.xml"));
    // Domain records and server settings are saved before Connect copies the installation, so the
    // remote copy is complete.
    for (int i = 0; i < GetDomainCount(); ++i) ASSERT_TRUE(SaveDomainRecord(TDomainRecord(), i, true, ""));
    ASSERT_TRUE(SaveServerSettings());
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
    // Connecting happens before the frame is built, so in the remote case the tree is loaded from
    // the server.
    if (GetParam()) {
      Connect();
    }
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetPageHost(&pageHost_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    frameHost_ = std::make_unique<testsupport::TAccountsFrameHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *frameHost_);
    members_ = app_->Make<TListMembersForm>("");
    pages_.push_back(std::make_unique<TGroupPage>(*frame_));
    pages_.push_back(std::make_unique<TMailingListPage>(*frame_));
    pages_.push_back(std::make_unique<TListServerPage>(*frame_));
    frame_->ReloadAccountsTree();
    // Every top node is expanded so each domain's categories get filled; SettleUntilIdle must
    // report that loading finished.
    for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i) frame_->UserPanelBox->TopNode(i)->Expand(false);
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return frame_->Loading(); }));
  }
  // Teardown order: pages before the application, the page host cleared after the application, the
  // server disconnected before its process ends, and NetworkTimeout restored.
  void TearDown() override {
    pages_.clear();
    prompts_.reset();
    app_.reset();
    SetPageHost(nullptr);
    DisconnectServer();
    process_.reset();
    NetworkTimeout = 300000;
    install_.reset();
  }

  static void Save(const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", record, number, "")) << record.Aliases();
  }

  // Connect copies the installation to a temporary folder and starts the fake process on that
  // copy. It then logs in and sets remote_, so data_ goes through the server from here on, and
  // reads the settings and domain list; each remote call returns 0 on success.
  void Connect() {
    copyDir_ = std::make_unique<testsupport::TempDir>();
    copy_ = copyDir_->path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    testsupport::FakeControlProcess::Options options;
    options.root = copy_;
    options.channelKey = kGroupSheetsKey;
    options.administrator = kGroupSheetsAdmin;
    options.password = kGroupSheetsPassword;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kGroupSheetsAdmin, kGroupSheetsPassword), 0u);
    remote_ = true;
    ASSERT_EQ(RemoteReadSettings(ServerSettings()), 0u);
    ASSERT_EQ(FetchDomainList(ServerSettings()), 0u);
  }

  // The installation the server keeps.
  std::string Root() const { return GetParam() ? copy_ : install_->Install(); }

  ui::TTreeNode* Node(int pageKind, const std::string& alias) const {
    const std::string text = alias + "@example.com";
    ui::TTreeNode* category = frame_->FindDomainNode(0)->Item(CategoryOfPageKind(pageKind));
    for (int i = 0; i < category->Count(); ++i)
      if (category->Item(i)->Text() == text) return category->Item(i);
    ADD_FAILURE() << "no node " << text;
    return nullptr;
  }
  // Stored reads accounts through data_, so the same check covers the local and the remote case.
  TAccountRecord Stored(const std::string& address) {
    TAccountRecord r;
    EXPECT_TRUE(data_.ServerGetAccountByAddress(address, r)) << address;
    return r;
  }
  // TemporaryFiles counts .tmp files in the console temp folder and returns 0 if the folder does
  // not exist; the options test uses it to check that every temporary copy is removed.
  int TemporaryFiles() const {
    int count = 0;
    const std::string folder = NativePath(GetConsoleTempDir());
    if (!std::filesystem::exists(folder)) return 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".tmp") ++count;
    return count;
  }
  template <class T>
  T* Control(const char* name) const {
    T* control = frame_->Find<T>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Temporary copies are counted: other test programs' copies stay out.
  testsupport::ScopedTempRoot tempRoot_;
  std::unique_ptr<accounttest::TAccountInstallation> install_;
  std::unique_ptr<testsupport::TempDir> copyDir_;
  std::string copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  TGroupSheetsHost pageHost_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<testsupport::TAccountsFrameHost> frameHost_;
  TFrameAccounts* frame_ = nullptr;
  TListMembersForm* members_ = nullptr;
  std::vector<std::unique_ptr<IAccountPage>> pages_;
};

TEST_P(GroupSheetsTest, AccountOptionsAreStoredAndAppliedToTheGroupsUsersOnly) {
  const std::vector<std::string> everyone = {"ann@example.com", "bob@example.com", "news@example.com",
                                             "inner@example.com", "team@example.com"};
  std::vector<TAccountRecord> before;
  for (const std::string& address : everyone) before.push_back(Stored(address));
  frame_->UserPanelBox->Select(Node(kPageGroup, "team"));
  ASSERT_EQ(Control<ui::TEdit>("GroupFile")->Text(), "example.com\\team.txt");
  // The options file is named after the member file: team.txt becomes team.txt.conf.dat in the
  // config folder of whichever installation the server uses.
  const std::string optionsFile = Root() + "config/example.com/team.txt.conf.dat";
  const int temporaries = TemporaryFiles();

  struct TCase {
    const char* name;
    const char* value;  // "Local mail only" as chosen
    ui::TModalResult answer;  // mrNone: no question
    bool applied;
  };
  const TCase cases[] = {
      {"No stores the options and changes no account", "Yes", ui::mrNo, false},
      {"Cancel stores the options and changes no account", "Yes", ui::mrCancel, false},
      {"Yes changes the users of the group and of its nested group", "Yes", ui::mrYes, true},
      {"emptied options delete the file and ask nothing", "", ui::mrNone, true},
  };
  // The cases run in order against a single snapshot taken before the first one. The
  // emptied-options case therefore still expects the flag set by the Yes case, which is why
  // applied is true there.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_->ExpectModal("AccountDefaultsForm", [&c](ui::TForm& form) {
      auto& dialog = static_cast<TAccountDefaultsForm&>(form);
      // "Users" only.
      EXPECT_FALSE(dialog.DomainsSheet->TabVisible());
      for (int row = 0; row < dialog.AccountsEditor->RowCount(); ++row)
        dialog.AccountsEditor->SetValue(row, dialog.AccountsEditor->Caption(row) == "Local mail only" ? c.value : "");
      form.SetModalResult(ui::mrOk);
    });
    // The apply question is expected only for cases whose answer is not mrNone; an unexpected
    // prompt makes Verify fail.
    if (c.answer != ui::mrNone) prompts_->ExpectMessage(MessageTexts::cApplyGroupSettings, c.answer, "Question");
    Control<ui::TButton>("MembersSettingsButton")->Click();
    prompts_->Verify();
    if (*c.value) {
      EXPECT_EQ(testsupport::TempDir::read(optionsFile), "LocalMailOnly=1\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(optionsFile));
    }
    for (std::size_t i = 0; i < everyone.size(); ++i) {
      SCOPED_TRACE(everyone[i]);
      TAccountRecord expected = before[i];
      // Only the user accounts ann and bob gain flag 0x01. news, inner and team are compared byte
      // for byte against their snapshot.
      if (c.applied && expected.IsUser()) expected.SetServiceFlags(expected.ServiceFlags() | 0x01);
      EXPECT_EQ(Stored(everyone[i]).Bytes(), expected.Bytes());
    }
    // The count must return to its starting value, so any temporary copy made by the click has
    // been removed.
    EXPECT_EQ(TemporaryFiles(), temporaries);
  }
  EXPECT_FALSE(frame_->TreeLoaded());
  EXPECT_TRUE(errors_.empty());
}

// The group "bare" has no member file, so the button must open neither the dialog nor the
// question.
TEST_P(GroupSheetsTest, AccountOptionsDoNothingWithoutAMemberFile) {
  frame_->UserPanelBox->Select(Node(kPageGroup, "bare"));
  ASSERT_TRUE(Control<ui::TEdit>("GroupFile")->Text().empty());
  Control<ui::TButton>("MembersSettingsButton")->Click();
  // No dialog, no question: the prompts fail on any.
  prompts_->Verify();
}

TEST_P(GroupSheetsTest, HeaderAndFooterAreCutAndWrittenAloneToSeveralGroups) {
  frame_->UserPanelBox->Select(Node(kPageGroup, "team"));
  // A 300-character header is set so the test can check that 255 characters are stored.
  pageHost_.Dialogs.Header = std::string(300, 'h');
  pageHost_.Dialogs.Footer = "the footer";
  Control<ui::TButton>("GroupHeaderFooter")->Click();
  EXPECT_TRUE(frame_->PageModified());
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  EXPECT_EQ(Stored("team@example.com").HeaderFile(), std::string(255, 'h'));
  EXPECT_EQ(Stored("team@example.com").FooterFile(), "the footer");

  // Shown again, the dialog gets the stored value; Cancel changes nothing.
  pageHost_.Dialogs.Ok = false;
  Control<ui::TButton>("GroupHeaderFooter")->Click();
  EXPECT_EQ(pageHost_.Dialogs.SeenHeader, std::string(255, 'h'));
  // Cancel leaves the page unmodified, even though the fake dialog overwrote the header it was
  // given.
  EXPECT_FALSE(frame_->PageModified());
  pageHost_.Dialogs.Ok = true;

  // Two groups: only the two values are written to each; their own names
  // and descriptions stay.
  ui::TTreeNode* team = Node(kPageGroup, "team");
  ui::TTreeNode* crew = Node(kPageGroup, "crew");
  frame_->UserPanelBox->Select(crew);
  // Selecting crew and then reporting both nodes as the user's selection makes the next click and
  // save apply to both groups.
  frame_->UserPanelBox->SelectionFromUser(crew, {team, crew});
  pageHost_.Dialogs.Header = "both";
  pageHost_.Dialogs.Footer = "";
  Control<ui::TButton>("GroupHeaderFooter")->Click();
  ASSERT_TRUE(frame_->SaveUserButtonClick());
  for (const char* address : {"team@example.com", "crew@example.com"}) {
    SCOPED_TRACE(address);
    const TAccountRecord stored = Stored(address);
    EXPECT_EQ(stored.HeaderFile(), "both");
    EXPECT_EQ(stored.FooterFile(), "");
    // The first four characters of each address ("team", "crew") rebuild the full name and member
    // file the group was created with.
    EXPECT_EQ(stored.FullName(), std::string(address).substr(0, 4) + " group;");
    EXPECT_EQ(stored.MembersSource(), "example.com\\" + std::string(address).substr(0, 4) + ".txt");
  }
}

TEST_P(GroupSheetsTest, OwnerPickersAppendAccounts) {
  frame_->UserPanelBox->Select(Node(kPageMailingList, "news"));
  auto* owner = Control<ui::TEdit>("OwnerEdit");
  owner->SetText("boss@example.com");
  pageHost_.Picker.Choice = "ann@example.com";
  Control<ui::TButton>("OwnerListButton")->Click();
  EXPECT_EQ(owner->Text(), "boss@example.com;ann@example.com");
  EXPECT_TRUE(frame_->PageModified());
  // The picker was called once with an empty domain, the edit's earlier text, multi-select on, and
  // kinds 2.
  EXPECT_EQ(pageHost_.Picker.Calls, (std::vector<std::string>{"|boss@example.com|multi|2"}));
}

TEST_P(GroupSheetsTest, TheMembersSheetNamesTheFileAndKeepsUnsavedRows) {
  // A list whose members come from elsewhere still gets its file name, and
  // shows no members.
  frame_->UserPanelBox->Select(Node(kPageMailingList, "open"));
  Control<ui::TComboBox>("SendAllMail")->SetItemIndex(3);
  ui::TPageControl* lists = frame_->PageControlOf(kPageMailingList);
  lists->ActivePageFromUser(Control<ui::TTabSheet>("ListMembersSheet")->PageIndex());
  // The list "open" has no member source, yet its sheet proposes a file name built from the domain
  // and alias; the panel's own file name stays empty and its list is disabled.
  EXPECT_EQ(Control<ui::TEdit>("ListFileEdit")->Text(), "example.com\\open.txt");
  EXPECT_TRUE(members_->FileName().empty());
  EXPECT_FALSE(members_->MemberList->Enabled());
  lists->ActivePageFromUser(0);
  // Pending member rows and the page's changed state are dropped, so selecting the group next
  // starts clean.
  frame_->ForgetMembers();
  frame_->ClearPageModified();

  // A group's member rows not saved yet survive a trip to another sheet.
  frame_->UserPanelBox->Select(Node(kPageGroup, "team"));
  ui::TPageControl* groups = frame_->PageControlOf(kPageGroup);
  groups->ActivePageFromUser(Control<ui::TTabSheet>("GroupMembersSheet")->PageIndex());
  ASSERT_EQ(members_->FileName(), "example.com\\team.txt");
  const int rows = members_->MemberList->Objects().Count();
  // A row is added directly and marked modified, without going through the save path.
  members_->MemberList->Objects().Add(std::make_unique<TMemberObject>(TMemberObject{"new@example.com", "0", ""}));
  members_->MarkModified();
  groups->ActivePageFromUser(0);
  // Coming back to the members sheet must keep the unsaved row rather than reload the file, so the
  // count is one higher.
  groups->ActivePageFromUser(Control<ui::TTabSheet>("GroupMembersSheet")->PageIndex());
  EXPECT_TRUE(members_->Modified);
  EXPECT_EQ(members_->MemberList->Objects().Count(), rows + 1);
  frame_->ForgetMembers();
  frame_->ClearPageModified();
}

// The suffix names each instance Remote or Local, following the parameter.
INSTANTIATE_TEST_SUITE_P(LocalAndRemote, GroupSheetsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
