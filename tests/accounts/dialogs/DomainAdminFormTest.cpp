// "Domain Admin Rights": the rights line of "domain.dat" read and written
// (a table of the odd first lines), and the dialog locally and through the
// control service: a user's file filled from the global one, "&Advanced..."
// storing the boxes before the editor opens, and a file that could not be
// read never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/dialogs/DomainAdminForm.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "support/FileTransferResponder.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

// The same key is given to the scripted server and to ConnectClient in SetUp; the remote runs
// connect only while the two match.
constexpr char kRightsKey[] = "the key of the domain rights tests";

// Each case reads a file text, then writes it back with other boxes granted. The table shows that
// letters are written in the order U G M L R S C N E V, whatever order they were read in. A
// missing or unmatched line reads as "UML" and gets a new first line. For example, "  RIGHTS=GM
// \nA=1\n\n" is trimmed and read as GM; granting GS then gives "RIGHTS=GS\r\nA=1\r\n", with CRLF
// endings and the trailing blank line gone.
TEST(DomainRightsText, FirstLinesAndTheLettersWrittenBack) {
  struct Case {
    const char* name;
    std::string file;
    bool hasLine;
    std::string letters;   // as read
    // The letters whose boxes are ticked, passed to WriteDomainRights as it stands.
    std::string granted;   // the boxes set when saving
    std::string written;
  };
  const std::vector<Case> cases = {
      {"an empty rights line", "RIGHTS=\r\nMAXUSERS=5\r\n", true, "", "", "RIGHTS=\r\nMAXUSERS=5\r\n"},
      {"lower case is no rights line", "rights=G\r\nX=1\r\n", false, "UML", "UML",
       "RIGHTS=UML\r\nrights=G\r\nX=1\r\n"},
      {"letters come back in their order", "RIGHTS=VU\r\n", true, "VU", "VU", "RIGHTS=UV\r\n"},
      {"no file", "", false, "UML", "UML", "RIGHTS=UML\r\n"},
      {"blanks and LF lines", "  RIGHTS=GM  \nA=1\n\n", true, "GM", "GS", "RIGHTS=GS\r\nA=1\r\n"},
      {"a text that only starts like it", "X RIGHTS=G\r\n", false, "UML", "", "RIGHTS=\r\nX RIGHTS=G\r\n"},
      {"every letter", "RIGHTS=EVNCSRLMGU", true, "EVNCSRLMGU", "EVNCSRLMGU", "RIGHTS=UGMLRSCNEV\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDomainRightsText read = ReadDomainRights(c.file);
    EXPECT_EQ(read.HasRightsLine, c.hasLine);
    EXPECT_EQ(read.Letters, c.letters);
    // The whole text is compared, so the other lines must come back unchanged and in place.
    EXPECT_EQ(WriteDomainRights(read, c.granted), c.written);
  }
}

// The editor the dialog's "&Advanced..." opens: records the file and, when
// told, saves a new text into it as the user would.
class RightsEditor : public IServerFileEditor {
 public:
  // Records the path, the example name and the file as it was when opened, joined by " | ". An
  // empty newText plays a user who closes without saving: nothing is written and false is
  // returned.
  bool OpenFileInEditor(const std::string& path, const std::string& example) override {
    opened.push_back(path + " | " + example + " | " + fileAtOpen());
    if (newText.empty()) return false;
    write(newText);
    return true;
  }
  std::vector<std::string> opened;
  std::string newText;
  // Set by the fixture to read and write the user's file on whichever side holds it.
  std::function<std::string()> fileAtOpen;
  std::function<void(const std::string&)> write;
};

// Gives the dialog the shell services through which it finds the editor set in SetUp.
class RightsHost : public IPageHost {
 public:
  TShellServices& HostServices() override { return services; }
  TShellServices services;
};

// The parameter chooses the side: true runs through the control service, false runs locally.
class DomainAdminDialog : public ::testing::TestWithParam<bool> {
 protected:
  // The wait pump processes UI messages while a command waits, so scripted prompts can run.
  // RemoteMode turns on only after the client has connected.
  void SetUp() override {
    SetDefaultServerFolders();
    RemoteMode = false;
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetCommandWaitPump([this] { app_->ProcessMessages(); });
    host_.services.SetEditor(&editor_);
    SetPageHost(&host_);
    editor_.fileAtOpen = [this] { return Read(user_); };
    editor_.write = [this](const std::string& text) { Write(user_, text); };
    if (Remote()) {
      ASSERT_TRUE(remotetest::ConnectClient(server_.service(), kRightsKey));
      RemoteMode = true;
    }
  }
  // Undoes SetUp so the next test starts local, with no host or pump pointing at the destroyed
  // application.
  void TearDown() override {
    SetPageHost(nullptr);
    SetCommandWaitPump(nullptr);
    remotetest::DisconnectClient();
    RemoteMode = false;
    prompts_.reset();
    app_.reset();
  }
  bool Remote() const { return GetParam(); }
  // A server path's file on the side that holds it: the sandbox remotely,
  // the console's installation locally.
  std::string Native(const std::string& relative) const {
    return Remote() ? sandbox_.file(relative) : console_.Native(relative);
  }
  std::string Read(const std::string& relative) const {
    return std::filesystem::exists(Native(relative)) ? testsupport::TempDir::read(Native(relative)) : "<none>";
  }
  void Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Native(relative)).parent_path());
    std::ofstream(Native(relative), std::ios::binary) << text;
  }
  // The console-side name under the config folder; user_ is the same file seen from the native
  // side.
  std::string ServerPath(const std::string& relative) const { return ConfigFolder() + relative; }
  // Plays the user in the dialog, then closes it with `answer`.
  void ExpectDialog(std::function<void(TDomainAdminForm&)> act, ui::TModalResult answer) {
    // act runs before the modal result is set, so a button it clicks, such as "&Advanced...", acts
    // while the dialog is still open.
    prompts_->ExpectModal("DomainAdminForm", [act, answer](ui::TForm& form) {
      act(dynamic_cast<TDomainAdminForm&>(form));
      form.SetModalResult(answer);
    });
  }

  testsupport::ScopedTempRoot tempRoot_;
  testsupport::TestInstallation console_;
  testsupport::TempDir sandbox_;
  // The responder sits in a shared_ptr so that the lambda stays copyable; it serves file requests
  // from the sandbox folder.
  remotetest::ScriptedServer server_{kRightsKey, [responder = std::make_shared<testsupport::FileTransferResponder>(
                                                      sandbox_.path().string())](const std::string& request) {
                                       return (*responder)(request);
                                     }};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  RightsEditor editor_;
  RightsHost host_;
  const std::string user_ = "config/example.com/alice/domain.dat";
};

TEST_P(DomainAdminDialog, AMissingUserFileIsFilledFromTheGlobalOne) {
  // The global file has "RIGHTS=GS", so Group and Static start ticked; adding View writes "GSV"
  // and copies the MAXACCOUNTS line.
  Write("config/domain.dat", "RIGHTS=GS\r\nMAXACCOUNTS=10\r\n");
  ExpectDialog(
      [](TDomainAdminForm& form) {
        EXPECT_TRUE(form.Group->Checked());
        EXPECT_TRUE(form.Static->Checked());
        EXPECT_FALSE(form.User->Checked());
        form.View->SetChecked(true);
      },
      ui::mrOk);
  EXPECT_TRUE(DomainAdminForm().EditRights(ServerPath("example.com\\alice\\domain.dat"), ServerPath("domain.dat")));
  EXPECT_EQ(Read(user_), "RIGHTS=GSV\r\nMAXACCOUNTS=10\r\n");
  EXPECT_EQ(Read("config/domain.dat"), "RIGHTS=GS\r\nMAXACCOUNTS=10\r\n");
}

TEST_P(DomainAdminDialog, CancelWritesNothing) {
  Write(user_, "RIGHTS=U\r\nX=1\r\n");
  ExpectDialog([](TDomainAdminForm& form) { form.Group->SetChecked(true); }, ui::mrCancel);
  EXPECT_FALSE(DomainAdminForm().EditRights(ServerPath("example.com\\alice\\domain.dat"), ServerPath("domain.dat")));
  EXPECT_EQ(Read(user_), "RIGHTS=U\r\nX=1\r\n");
}

TEST_P(DomainAdminDialog, AdvancedStoresTheBoxesBeforeTheEditorEvenWhenCancelledAfter) {
  Write(user_, "RIGHTS=U\r\nX=1\r\n");
  ExpectDialog(
      [](TDomainAdminForm& form) {
        form.Catalog->SetChecked(true);
        form.EditFile->Click();
      },
      ui::mrCancel);
  // The global path is empty, so this run reads only the user's file.
  DomainAdminForm().EditRights(ServerPath("example.com\\alice\\domain.dat"), "");
  ASSERT_EQ(editor_.opened.size(), 1u);
  // The file already holds "UC" when the editor opens, and the later Cancel does not undo it.
  EXPECT_EQ(editor_.opened[0], ServerPath("example.com\\alice\\domain.dat") + " | domain.dat | RIGHTS=UC\r\nX=1\r\n");
  EXPECT_EQ(Read(user_), "RIGHTS=UC\r\nX=1\r\n");
}

TEST_P(DomainAdminDialog, AFileSavedInTheEditorIsReadBackIntoTheBoxes) {
  Write(user_, "RIGHTS=U\r\n");
  // The editor saves R and E, which replace U in the boxes. Ticking Notify then gives "RNE" in the
  // fixed order, and "X=2" is kept from the saved text.
  editor_.newText = "RIGHTS=RE\r\nX=2\r\n";
  ExpectDialog(
      [](TDomainAdminForm& form) {
        form.EditFile->Click();
        EXPECT_FALSE(form.User->Checked());
        EXPECT_TRUE(form.Remote->Checked());
        EXPECT_TRUE(form.Exec->Checked());
        form.Notify->SetChecked(true);
      },
      ui::mrOk);
  EXPECT_TRUE(DomainAdminForm().EditRights(ServerPath("example.com\\alice\\domain.dat"), ""));
  EXPECT_EQ(Read(user_), "RIGHTS=RNE\r\nX=2\r\n");
}

// A file that exists but cannot be read is not edited: saving what the
// dialog did not see would replace its other lines.
TEST_P(DomainAdminDialog, AFileThatCannotBeReadIsNeverWritten) {
  // A folder where the file should be reads as a failure on both sides.
  std::filesystem::create_directories(Native(user_));
  // The remote side reports the failed read as a TCP command error; the local side reports it as a
  // command error.
  prompts_->ExpectMessage(Remote() ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr, ui::mrOk, "Error");
  EXPECT_FALSE(DomainAdminForm().EditRights(ServerPath("example.com\\alice\\domain.dat"), ServerPath("domain.dat")));
  EXPECT_TRUE(std::filesystem::is_directory(Native(user_)));
  if (Remote()) {
    // Remotely, no put-file request ever reached the server.
    EXPECT_TRUE(server_.RequestsOf(kCmdPutFile).empty());
  }
}

// Names the instances "Local" and "Remote" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(LocalAndRemote, DomainAdminDialog, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

}  // namespace
