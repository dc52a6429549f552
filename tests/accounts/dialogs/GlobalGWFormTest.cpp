// The GroupWare "Public Folders" page and its "Public Folder" dialog against
// the scripted stand-in GroupWare service, locally (its socket) and through
// the fake control program's virtual file "=": the calls each operation
// sends, in order, with their arguments; the rows the page shows; the
// members sheet; and what a failed login, a group that does not open and a
// member list that cannot be read leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/dialogs/GWAccountForm.h"
#include "accounts/dialogs/GlobalGWForm.h"
#include "accounts/pages/ListMembersForm.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/ShellServices.h"
#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/data/DataAccess.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlProcess.h"
#include "support/FakeGroupWareService.h"
#include "support/RecordingPicker.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

constexpr char kGWTestKey[] = "a channel key of the public folder tests";
constexpr char kGWTestAdmin[] = "admin";
constexpr char kGWTestPassword[] = "folders pass";

// Two published folders; a new owner's first group is 12; the group's
// members include an address with "+".
constexpr char kGWScript[] =
    "LoginUser\tS1\n"
    "GetGlobalGroupList\tGRP_ID&Own_Email&GrpShareMode&GrpTitle\\n7&ann%40example.com&F&Team+Folder\\n"
    "9&bob@example.com&A&Plans\\n\n"
    "CreateUser\tok\n"
    "GetGroupList\tGRP_ID&GrpTitle\\n12&Inbox\\n13&Other\n"
    "OpenGroup\tH1\n"
    "GetGroupUsers\tusremail&UsrFriend\\ncarl%2bx@example.com&3\\ndora@example.com&2\\n\n"
    "AddGroup\tok\n"
    "DeleteGroupUsers\tok\n"
    "AddGroupUser\tok\n"
    "LogoutUser\tok\n";

// The script without one function's lines: that call fails.
std::string GWScriptWithout(const std::string& name) {
  std::string script;
  std::string text = kGWScript;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start + 1);
    if (line.rfind(name + "\t", 0) != 0) script += line;
    start = end + 1;
  }
  return script;
}

class TGWTestHost : public IPageHost {
 public:
  TGWTestHost() { services_.SetPicker(&Picker); }
  TShellServices& HostServices() override { return services_; }
  TDataAccess* DataAccess() override { return &data_; }
  testsupport::TRecordingPicker Picker;

 private:
  TShellServices services_;
  TDataAccess data_{&RemoteMode};
};

class GlobalGWFormTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    SetChannelKey(kGWTestKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_.WithSettingsLoaded();
    ServerSettings().SetGroupwareSuperUser("gwsuper");
    ServerSettings().SetGroupwareSuperPassword("gw pass");
    ASSERT_TRUE(SaveServerSettings());
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetPageHost(&host_);
    members_ = app_->Make<TListMembersForm>("");
    dialog_ = app_->Make<TGWAccountForm>("");
    page_ = app_->Make<TGlobalGWForm>("");
  }
  void TearDown() override {
    prompts_.reset();
    app_.reset();
    SetPageHost(nullptr);
    DisconnectServer();
    process_.reset();
    service_.reset();
    NetworkTimeout = 300000;
    RemoteMode = false;
  }

  // Starts the service with `script` and, for the remote runs, the control
  // program that passes "=" on to it.
  void Serve(const std::string& script = kGWScript) {
    // One service and one control program at a time: the run folder is the
    // process's while the service lives.
    DisconnectServer();
    process_.reset();
    service_.reset();
    service_ = std::make_unique<testsupport::FakeGroupWareService>(GetServiceName(kServiceGroupWare, false), script);
    ASSERT_TRUE(service_->ok());
    RemoteMode = GetParam();
    if (!GetParam()) return;
    const std::string copy = copyDir_.file("copy" + std::to_string(++copies_)) + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_.path().string() + "/", copy));
    testsupport::FakeControlProcess::Options options;
    options.root = copy;
    options.channelKey = kGWTestKey;
    options.administrator = kGWTestAdmin;
    options.password = kGWTestPassword;
    options.runFolder = service_->runFolder();
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kGWTestAdmin, kGWTestPassword), 0u);
    ASSERT_EQ(RemoteReadSettings(ServerSettings()), 0u);
  }
  // The page loaded from the service, its calls forgotten.
  void ServeLoaded(const std::string& script = kGWScript) {
    Serve(script);
    page_->FormShow();
    ASSERT_EQ(page_->GWAccountList->Count(), 2);
    service_->ClearCalls();
  }

  std::vector<std::string> Calls() const { return service_->Calls(); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < page_->GWAccountList->Count(); ++i) {
      ui::TListItem* item = page_->GWAccountList->Item(i);
      const TGWAccount* folder = page_->GWAccountList->ObjectOf(item);
      rows.push_back(item->Caption() + "|" + item->ColumnText(1) + "|" + item->ColumnText(2) + "|" +
                     (folder ? folder->GroupId : "?"));
    }
    return rows;
  }
  void ExpectDialog(const std::function<void(TGWAccountForm&)>& user) {
    prompts_->ExpectModal("TGWAccountForm", [user](ui::TForm& form) { user(dynamic_cast<TGWAccountForm&>(form)); });
  }
  void ExpectCommandError() { prompts_->ExpectMessage(MessageTexts::cCommandError, ui::mrOk, "Error"); }
  void Edit(int row) {
    page_->GWAccountList->SetItemIndex(row);
    page_->EditButton->Click();
  }

  testsupport::TestInstallation install_;
  testsupport::TempDir copyDir_;
  int copies_ = 0;
  std::unique_ptr<testsupport::FakeGroupWareService> service_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  TGWTestHost host_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  TListMembersForm* members_ = nullptr;
  TGWAccountForm* dialog_ = nullptr;
  TGlobalGWForm* page_ = nullptr;
};

TEST_P(GlobalGWFormTest, ThePageListsTheGlobalGroupsOncePerReload) {
  Serve();
  page_->FormShow();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ann@example.com|Team Folder|F|7", "bob@example.com|Plans|A|9"}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "GetGlobalGroupList(S1,,,)",
                                               "LogoutUser(S1,,,)"}));
  service_->ClearCalls();
  page_->FormShow();
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  page_->ResetLoaded();
  page_->FormShow();
  EXPECT_EQ(Calls().size(), 3u);
  EXPECT_EQ(page_->GWAccountList->Count(), 2);
}

// A new folder without a name takes its owner's address as its title, and
// OK without the "Members" sheet sends the title and share mode only.
TEST_P(GlobalGWFormTest, ANewFolderWithoutANameIsTitledWithItsOwner) {
  ServeLoaded();
  host_.Picker.Choice = "cleo@example.com";
  ExpectDialog([&](TGWAccountForm& dialog) {
    EXPECT_EQ(dialog.AccountEdit->Text(), "");
    EXPECT_EQ(dialog.ShareMode->ItemIndex(), 0);
    dialog.ItemButton->Click();
    dialog.ShareMode->SetItemIndex(1);
    dialog.SetModalResult(ui::mrOk);
  });
  page_->AddButton->Click();
  EXPECT_EQ(host_.Picker.Calls, (std::vector<std::string>{"||single|2"}));
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "LoginUser(gwsuper,gw pass,,)", "CreateUser(S1,cleo@example.com,,)",
                         "GetGroupList(S1,cleo@example.com,,)", "OpenGroup(S1,12,,)",
                         "AddGroup(S1,GrpTitle=cleo%40example.com&GrpShareMode=F&GrpGlobal=1&,12,)",
                         "LogoutUser(S1,,,)"}));
  EXPECT_EQ(Rows().back(), "cleo@example.com|cleo@example.com|F|12");
  EXPECT_EQ(dialog_->MemberFile(), "");
}

// The group id stays with the folder when its account text changes; the
// row shows the new text, and a blank of the title travels as "%20".
TEST_P(GlobalGWFormTest, EditingKeepsTheGroupIdOfTheFolder) {
  ServeLoaded();
  ExpectDialog([&](TGWAccountForm& dialog) {
    EXPECT_EQ(dialog.AccountEdit->Text(), "bob@example.com");
    EXPECT_EQ(dialog.DescEdit->Text(), "Plans");
    EXPECT_EQ(dialog.ShareMode->ItemIndex(), 2);
    dialog.AccountEdit->SetText("eve@example.com");
    dialog.DescEdit->SetText("Plans 2027");
    dialog.ShareMode->SetItemIndex(0);
    dialog.SetModalResult(ui::mrOk);
  });
  Edit(1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,9,,)",
                         "AddGroup(S1,GrpTitle=Plans%202027&GrpShareMode=P&GrpGlobal=1&,9,)", "LogoutUser(S1,,,)"}));
  EXPECT_EQ(Rows()[1], "eve@example.com|Plans 2027|P|9");

  // Cancel sends nothing and keeps the row.
  service_->ClearCalls();
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.DescEdit->SetText("Dropped");
    dialog.SetModalResult(ui::mrCancel);
  });
  Edit(1);
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(Rows()[1], "eve@example.com|Plans 2027|P|9");
}

// The "Members" sheet reads the members of the account text shown, again
// after that text changed; changed members replace the group's members,
// each value percent-encoded ("+" as "%2b").
TEST_P(GlobalGWFormTest, TheMembersSheetReadsAndReplacesTheMembers) {
  ServeLoaded();
  std::string file;
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.PageControl->ActivePageFromUser(1);
    file = dialog.MemberFile();
    EXPECT_EQ(testsupport::TempDir::read(NativePath(file)),
              "carl+x@example.com;3\r\ndora@example.com;2\r\n");
    EXPECT_EQ(members_->MembersPanel->Parent(), dialog.MembersSheet);
    EXPECT_EQ(members_->Kind(), kMemberListPublicFolder);
    EXPECT_EQ(members_->MemberList->Count(), 2);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                                                 "GetGroupUsers(H1,,,)", "LogoutUser(S1,,,)"}));
    // Back and forth without a change reads nothing.
    service_->ClearCalls();
    dialog.PageControl->ActivePageFromUser(0);
    dialog.PageControl->ActivePageFromUser(1);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // Another account text: its members are read.
    dialog.PageControl->ActivePageFromUser(0);
    dialog.AccountEdit->SetText("frank@example.com");
    dialog.PageControl->ActivePageFromUser(1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                                                 "GetGroupUsers(H1,,,)", "LogoutUser(S1,,,)"}));
    service_->ClearCalls();
    // The administrator removes dora.
    members_->MemberList->SetItemIndex(1);
    prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
    members_->DeleteButton->Click();
    app_->ProcessMessages();
    dialog.SetModalResult(ui::mrOk);
  });
  Edit(0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                         "AddGroup(S1,GrpTitle=Team%20Folder&GrpShareMode=F&GrpGlobal=1&,7,)",
                         "DeleteGroupUsers(H1,,,)", "AddGroupUser(H1,UsrEmail=carl%2bx%40example.com&UsrFriend=3&,,)",
                         "LogoutUser(S1,,,)"}));
  EXPECT_EQ(Rows()[0], "frank@example.com|Team Folder|F|7");
  // The temporary member file went with the dialog.
  ASSERT_FALSE(file.empty());
  EXPECT_FALSE(std::filesystem::exists(NativePath(file)));
}

TEST_P(GlobalGWFormTest, DeletingARowUnpublishesItsGroupOnly) {
  ServeLoaded();
  page_->GWAccountList->SetItemIndex(0);
  prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
  page_->DeleteButton->Click();
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(page_->GWAccountList->Count(), 2);

  page_->GWAccountList->SetItemIndex(0);
  prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page_->DeleteButton->Click();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "AddGroup(S1,GrpGlobal=0&,7,)",
                                               "LogoutUser(S1,,,)"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"bob@example.com|Plans|A|9"}));
}

// Without a login every operation stops after "LoginUser" (a member read
// still logs out); the rows stay as they were. Entering the page and the
// "Members" sheet say nothing (no service may be installed); OK of the
// dialog and Delete, where the user acts on a folder, say so once.
TEST_P(GlobalGWFormTest, AFailedLoginIsReportedOnlyWhenTheUserActsOnAFolder) {
  Serve(GWScriptWithout("LoginUser"));
  page_->FormShow();
  prompts_->Verify();
  EXPECT_TRUE(page_->Loaded);
  EXPECT_EQ(page_->GWAccountList->Count(), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)"}));

  service_->ClearCalls();
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.AccountEdit->SetText("cleo@example.com");
    dialog.PageControl->ActivePageFromUser(1);
    EXPECT_EQ(prompts_->Pending(), 0u);
    EXPECT_FALSE(dialog.MembersLoaded());
    EXPECT_EQ(members_->MemberList->Count(), 0);
    ExpectCommandError();
    dialog.SetModalResult(ui::mrOk);
  });
  page_->AddButton->Click();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "LogoutUser(,,,)",
                                               "LoginUser(gwsuper,gw pass,,)"}));
  EXPECT_EQ(page_->GWAccountList->Count(), 0);

  // Rows read while the service let the super user in; then it does not.
  page_->ResetLoaded();
  ServeLoaded();
  Serve(GWScriptWithout("LoginUser"));
  ExpectDialog([&](TGWAccountForm& dialog) {
    ExpectCommandError();
    dialog.SetModalResult(ui::mrOk);
  });
  Edit(0);
  prompts_->Verify();
  page_->GWAccountList->SetItemIndex(1);
  prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  ExpectCommandError();
  page_->DeleteButton->Click();
  prompts_->Verify();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "LoginUser(gwsuper,gw pass,,)"}));
}

// A failed list read keeps the rows shown, without a word.
TEST_P(GlobalGWFormTest, AFailedListReadKeepsTheRows) {
  ServeLoaded();
  Serve(GWScriptWithout("GetGlobalGroupList"));
  page_->ResetLoaded();
  page_->FormShow();
  prompts_->Verify();
  EXPECT_EQ(page_->GWAccountList->Count(), 2);
}

// A group that does not open gets neither title nor members; a new folder
// whose owner has no group is not added, although its user was made.
TEST_P(GlobalGWFormTest, AGroupThatDoesNotOpenGetsNothing) {
  ServeLoaded(GWScriptWithout("OpenGroup"));
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.DescEdit->SetText("Renamed");
    dialog.SetModalResult(ui::mrOk);
  });
  Edit(0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                                               "LogoutUser(S1,,,)"}));

  Serve(GWScriptWithout("GetGroupList"));
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.AccountEdit->SetText("cleo@example.com");
    dialog.SetModalResult(ui::mrOk);
  });
  page_->AddButton->Click();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "CreateUser(S1,cleo@example.com,,)",
                                               "GetGroupList(S1,cleo@example.com,,)", "LogoutUser(S1,,,)"}));
  EXPECT_EQ(page_->GWAccountList->Count(), 2);
}

// Members that could not be read are never replaced: the panel could only
// hold what was added since, and the group's other members would be lost.
TEST_P(GlobalGWFormTest, MembersThatCouldNotBeReadAreNotReplaced) {
  ServeLoaded(GWScriptWithout("GetGroupUsers"));
  ExpectDialog([&](TGWAccountForm& dialog) {
    dialog.PageControl->ActivePageFromUser(1);
    EXPECT_FALSE(dialog.MembersLoaded());
    members_->MarkModified();
    dialog.SetModalResult(ui::mrOk);
  });
  Edit(0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                                               "GetGroupUsers(H1,,,)", "LogoutUser(S1,,,)",
                                               "LoginUser(gwsuper,gw pass,,)", "OpenGroup(S1,7,,)",
                                               "AddGroup(S1,GrpTitle=Team%20Folder&GrpShareMode=F&GrpGlobal=1&,7,)",
                                               "LogoutUser(S1,,,)"}));
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, GlobalGWFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
