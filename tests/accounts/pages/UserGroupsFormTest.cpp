// The user page's "Groups" panel on an installation's group files, locally
// and through the file transfer's virtual file ">": the memberships with
// their rights, "Add..." sending one add a group not listed in exactly
// this spelling and reading the list back, "Delete" asking first and
// removing from the last row up, a listing line without rights, and an
// address without alias disabling the list. The fake service's request log
// shows what was sent.
#include "accounts/pages/UserGroupsForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/ShellServices.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlProcess.h"
#include "support/RecordingPicker.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

using accounttest::MakeAccount;

// SetUp installs this key on the client side and Connect passes it to the fake process, so both
// ends of the remote channel use the same key.
constexpr char kUserGroupsKey[] = "a channel key of the user groups tests";
constexpr char kUserGroupsAdmin[] = "admin";
constexpr char kUserGroupsPassword[] = "groups pass";

// The page host given to the panel through SetPageHost; its services use the recording picker, so
// "Add..." gets the test's scripted choice and each call to it is logged.
class TUserGroupsHost : public IPageHost {
 public:
  TUserGroupsHost() { services_.SetPicker(&Picker); }
  TShellServices& HostServices() override { return services_; }
  testsupport::TRecordingPicker Picker;

 private:
  TShellServices services_;
};

// The parameter picks the mode: false works on the local installation, true connects to a fake
// control process that serves a copy of it.
class UserGroupsFormTest : public ::testing::TestWithParam<bool> {
 protected:
  // The order matters: the groups, ann's account and the settings are all saved before Connect
  // copies the installation, so the remote copy holds the same group files.
  void SetUp() override {
    SetChannelKey(kUserGroupsKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    // Ann is listed in alpha with rights 3 and in beta without rights, and is absent from gamma,
    // so her memberships are alpha and beta.
    Group("alpha", '3', "ann@example.com;3\r\nbob@example.com;0\r\n");
    Group("beta", '0', "ann@example.com\r\n");
    Group("gamma", '4', "bob@example.com;0\r\n");
    TAccountRecord ann = MakeAccount(TAccountType::User, "ann", "ann", "pw");
    Save(ann);
    ASSERT_TRUE(SaveServerSettings());
    // RemoteMode is set before Connect runs, and TearDown resets it because it is shared state.
    RemoteMode = GetParam();
    if (GetParam()) {
      Connect();
    }
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetPageHost(&host_);
    auto* form = app_->Make<ui::TForm>("HostForm");
    auto* pages = form->Make<ui::TPageControl>("UserPageControl", form);
    sheet_ = form->Make<ui::TTabSheet>("UserGroupsSheet", pages);
    panel_ = app_->Make<TUserGroupsForm>("");
  }
  // The copy root ends in "/" because Members appends "config/groups/..." straight onto it.
  void Connect() {
    copy_ = copyDir_.path().string() + "/";
    ASSERT_TRUE(testsupport::CopyInstallation(install_->Install(), copy_));
    testsupport::FakeControlProcess::Options options;
    options.root = copy_;
    options.channelKey = kUserGroupsKey;
    options.administrator = kUserGroupsAdmin;
    options.password = kUserGroupsPassword;
    options.requestLog = logDir_.path().string() + "/requests";
    log_ = options.requestLog;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok());
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(kUserGroupsAdmin, kUserGroupsPassword), 0u);
    ASSERT_EQ(RemoteReadSettings(ServerSettings()), 0u);
  }
  // The UI goes first, then the page host is cleared and the connection and process are closed;
  // NetworkTimeout and RemoteMode are globals, so they are restored for later tests.
  void TearDown() override {
    prompts_.reset();
    app_.reset();
    SetPageHost(nullptr);
    DisconnectServer();
    process_.reset();
    NetworkTimeout = 300000;
    RemoteMode = false;
    install_.reset();
  }

  static void Save(const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount("example.com", record, number, "")) << record.Aliases();
  }
  // Builds a group account whose member source is its own file under groups, with the rights
  // character stored as a byte, then writes that member file.
  void Group(const std::string& alias, char rights, const std::string& members) {
    TAccountRecord group = MakeAccount(TAccountType::Group, alias);
    group.SetMembersSource("groups\\" + alias + ".txt");
    group.SetPublicFolderRights(static_cast<std::uint8_t>(rights));
    Save(group);
    install_->Write("config/groups/" + alias + ".txt", members);
  }
  // In remote mode the fake process writes to the copy, so the member file is read from there;
  // otherwise it is read from the installation.
  std::string Members(const std::string& alias) const {
    const std::string root = GetParam() ? copy_ : install_->Install();
    return testsupport::TempDir::read(root + "config/groups/" + alias + ".txt");
  }
  // Column 0 holds the group address and column 1 holds the rights text.
  std::vector<std::string> Shown(int column) const {
    std::vector<std::string> texts;
    for (int i = 0; i < panel_->GroupsList->Count(); ++i) texts.push_back(panel_->GroupsList->Item(i)->ColumnText(column));
    return texts;
  }
  // The request texts sent to ">" so far (remote only).
  std::vector<std::string> Sent() const {
    std::vector<std::string> texts;
    for (const std::string& request : testsupport::ReadRequestLog(log_)) {
      if (request.size() < 260 || request.compare(0, 4, std::string("\x15\x10\0\0", 4)) != 0) continue;
      const std::size_t length = static_cast<std::uint8_t>(request[4]);
      if (request.substr(5, length) == std::string("0\x10>")) texts.push_back(request.substr(260));
    }
    return texts;
  }
  // Processing messages after attaching lets the panel finish loading before the test reads the
  // list.
  void Attach(const std::string& address = "ann@example.com") {
    panel_->AttachToSheet(address, sheet_);
    app_->ProcessMessages();
  }

  std::unique_ptr<accounttest::TAccountInstallation> install_;
  testsupport::TempDir copyDir_, logDir_;
  std::string copy_, log_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  TUserGroupsHost host_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TTabSheet* sheet_ = nullptr;
  TUserGroupsForm* panel_ = nullptr;
};

TEST_P(UserGroupsFormTest, ListsTheGroupsWithTheirRights) {
  Attach();
  EXPECT_EQ(panel_->GroupsPanel->Parent(), sheet_);
  EXPECT_TRUE(panel_->GroupsList->Enabled());
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"alpha@example.com", "beta@example.com"}));
  EXPECT_EQ(Shown(1), (std::vector<std::string>{"READ WRITE", "READ"}));
  if (GetParam()) {
    // The only request is the address, which reads the memberships.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ann@example.com"}));
  }

  // A new account without an alias yet.
  Attach("@example.com");
  EXPECT_FALSE(panel_->GroupsList->Enabled());
  EXPECT_EQ(panel_->GroupsList->Count(), 0);
}

TEST_P(UserGroupsFormTest, AddSendsOnlyGroupsNotListedAndShowsWhatTheServerWrote) {
  Attach();
  // Alpha spelled exactly as listed is skipped, while "ALPHA" differs in case and is sent; empty
  // entries are ignored, and the address inside the brackets is used.
  host_.Picker.Choice = "[alpha@example.com]; [ALPHA@example.com] ;;Gamma group [gamma@example.com]";
  panel_->AddButton->Click();
  app_->ProcessMessages();
  EXPECT_EQ(host_.Picker.Calls, (std::vector<std::string>{"example.com||multi|4"}));
  if (GetParam()) {
    // The first read, one add per new group ending in ";0", then a read of the list back.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ann@example.com", "ann@example.com;ALPHA@example.com;0",
                                                "ann@example.com;gamma@example.com;0", "ann@example.com"}));
  }
  // The new membership carries the rights the group gave it.
  EXPECT_EQ(Members("gamma"), "bob@example.com;0\r\nann@example.com;4\r\n");
  EXPECT_EQ(Shown(0), (std::vector<std::string>{"alpha@example.com", "beta@example.com", "gamma@example.com"}));
  EXPECT_EQ(Shown(1).back(), "READ WRITE MODIFY");
}

TEST_P(UserGroupsFormTest, DeleteAsksThenRemovesFromTheLastRowUp) {
  Attach();
  // All rows are selected; answering No first must leave both memberships untouched.
  for (int i = 0; i < panel_->GroupsList->Count(); ++i) panel_->GroupsList->Item(i)->SetSelected(true);
  prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
  panel_->DeleteButton->Click();
  app_->ProcessMessages();
  EXPECT_EQ(panel_->GroupsList->Count(), 2);
  EXPECT_EQ(Members("beta"), "ann@example.com\r\n");

  prompts_->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  panel_->DeleteButton->Click();
  app_->ProcessMessages();
  prompts_->Verify();
  EXPECT_EQ(panel_->GroupsList->Count(), 0);
  if (GetParam()) {
    // After the first read, beta goes before alpha because rows are removed from the last up, and
    // each removal ends in ";1".
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ann@example.com", "ann@example.com;beta@example.com;1",
                                                "ann@example.com;alpha@example.com;1"}));
  }
  // Only ann's line is removed, so bob's line in alpha stays.
  EXPECT_EQ(Members("alpha"), "bob@example.com;0\r\n");
  EXPECT_EQ(Members("beta"), "");
}

TEST_P(UserGroupsFormTest, ALineWithoutRightsReadsAsRead) {
  // beta's line names ann without rights.
  Attach();
  EXPECT_EQ(Shown(1).at(1), "READ");
}

// Names the two instances Local and Remote after the parameter.
INSTANTIATE_TEST_SUITE_P(LocalAndRemote, UserGroupsFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
