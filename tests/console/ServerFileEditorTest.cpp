// The server file editor: opening, editing, saving and closing local files
// and remote files through the file transfer of a control service, and the
// find step of the console's memos.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "console/ConsoleStartup.h"
#include "console/MemoSearch.h"
#include "console/MessageTexts.h"
#include "console/forms/EditForm.h"
#include "foundation/FileUnit.h"
#include "store/remote/RecordingServer.h"
#include "store/settings/ServerPaths.h"
#include "support/FileTransferResponder.h"
#include "ui/UI.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileTransferResponder;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Scans the application's form list. After CloseWindow, this tells a window that really went apart
// from one kept open by Cancel or by a failed save.
bool IsOpen(ui::TApplication& app, const ui::TForm* form) {
  for (int i = 0; i < app.FormCount(); ++i)
    if (app.Forms(i) == form) return true;
  return false;
}

// Each test starts in local mode with the default server folders, so Open resolves bare names
// under ConfigFolder() and works on files in the test installation. The destructor resets
// RemoteMode because that flag is global and outlives the fixture.
class ServerFileEditorTest : public testsupport::MainWindowFixture {
 protected:
  ServerFileEditorTest() {
    SetDefaultServerFolders();
    RemoteMode = false;
  }
  ~ServerFileEditorTest() override { RemoteMode = false; }

  // Config gives the folder the editor opens plain names from. Example gives the folder whose
  // "<name>.html" files feed the example pane.
  fs::path Config(const std::string& name) const { return install.path() / "config" / name; }
  fs::path Example(const std::string& name) const { return install.path() / "examples" / name; }

  // Closes the window the way the title bar does and lets it go.
  void CloseWindow(TEditForm* form) {
    // The message pump runs after Close so that the close, and any release it queues, take effect
    // before the test looks at IsOpen.
    form->Close();
    app->ProcessMessages();
  }

  // Open returns the window it made, or nullptr when it opens none.
  TServerFileEditor editor;
};

// -- Local files ------------------------------------------------------------

TEST_F(ServerFileEditorTest, LocalFileIsEditedAndSavedWithCrLfLines) {
  // The file is written with CR LF line ends, yet Lines() holds the two addresses without them.
  WriteAll(Config("relay.dat"), "10.0.0.1\r\n10.0.0.2\r\n");
  TEditForm* form = editor.Open("relay.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(form->Memo->Lines(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(form->Caption(), ConfigFolder() + "relay.dat");
  EXPECT_FALSE(form->FileModified);

  // Text typed with a bare "\n" sets FileModified and adds " *" to the caption. On save, every
  // line, the last one too, is written with "\r\n".
  form->Memo->TextFromUser("10.0.0.1\n192.168.1.0/24");
  EXPECT_TRUE(form->FileModified);
  EXPECT_EQ(form->Caption(), ConfigFolder() + "relay.dat *");

  // OtherSave saves just as SaveItem does. It also sets Saved and takes the " *" off the caption.
  form->OtherSave->Execute();
  EXPECT_TRUE(form->Saved);
  EXPECT_FALSE(form->FileModified);
  EXPECT_EQ(form->Caption(), ConfigFolder() + "relay.dat");
  EXPECT_EQ(ReadAll(Config("relay.dat")), "10.0.0.1\r\n192.168.1.0/24\r\n");

  // Nothing changed since: closing asks nothing and keeps the server's file.
  CloseWindow(form);
  EXPECT_FALSE(IsOpen(*app, form));
  EXPECT_TRUE(fs::exists(Config("relay.dat")));
}

// The example pane is fed from examples/<example>.html. The bar shows whenever that file exists,
// but the pane opens by itself only when the edited file is missing or empty.
TEST_F(ServerFileEditorTest, ExamplePaneOpensForAnEmptyFileAndStaysClosedForAFilledOne) {
  WriteAll(Example("relay.dat.html"), "<p>One address or mask a line.</p>");
  WriteAll(Config("filled.dat"), "x\r\n");
  struct Case {
    const char* what;
    std::string file;
    std::string example;
    bool barShown;
    bool paneShown;
  };
  // relay.dat is never written to the config folder, so it opens empty. That is the only case that
  // shows the pane; "nosuch.dat" has no html file, so it gets no bar at all.
  const std::vector<Case> cases = {
      {"missing file with example", "relay.dat", "relay.dat", true, true},
      {"filled file with example", "filled.dat", "relay.dat", true, false},
      {"no example", "filled.dat", "", false, false},
      {"example that does not exist", "relay.dat", "nosuch.dat", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEditForm* form = editor.Open(c.file, c.example, {}, false);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ExampleBar->Visible(), c.barShown);
    EXPECT_EQ(form->ExampleBrowser->Visible(), c.paneShown);
    EXPECT_EQ(form->ExampleSplitter->Visible(), c.paneShown);
    // Only windows with a bar carry the example text. Clicking Comment flips the pane from
    // whatever state it opened in.
    if (c.barShown) {
      EXPECT_EQ(form->ExampleBrowser->Text(), "<p>One address or mask a line.</p>");
      // "Comment" toggles the pane.
      form->CommentButton->Click();
      EXPECT_EQ(form->ExampleBrowser->Visible(), !c.paneShown);
    }
    CloseWindow(form);
  }
}

TEST_F(ServerFileEditorTest, MissingFileOpensEmptyAndTheFirstSaveCreatesItWithItsFolder) {
  // The backslash in the name resolves to the subfolder new/list.txt. Nothing exists until the
  // first save, which makes the folder and writes "first\r\n".
  TEditForm* form = editor.Open("new\\list.txt", "", {}, false);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Memo->Text().empty());
  form->Memo->TextFromUser("first");
  form->SaveItem->Click();
  EXPECT_EQ(ReadAll(Config("new/list.txt")), "first\r\n");
  CloseWindow(form);
}

TEST_F(ServerFileEditorTest, NamesThatResolveToNothingOrCannotBeReadOpenNoWindow) {
  // Neither an empty name nor a name that climbs out of the config folder with ".." opens a
  // window. No message is scripted for either of them.
  const int before = app->FormCount();
  EXPECT_EQ(editor.Open("", "", {}, false), nullptr);
  EXPECT_EQ(editor.Open("..\\users.cfg", "", {}, false), nullptr);
  // A file that exists but cannot be read would be saved back empty.
  fs::create_directories(Config("folder.dat"));
  // A folder with the file's name cannot be read as text. The editor shows the command error and
  // refuses to open it.
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  EXPECT_EQ(editor.Open("folder.dat", "", {}, false), nullptr);
  EXPECT_EQ(app->FormCount(), before);
}

TEST_F(ServerFileEditorTest, CloseAsksForChangesAndFollowsTheAnswer) {
  WriteAll(Config("tunnel.dat"), "old\r\n");
  TEditForm* form = editor.Open("tunnel.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  form->Memo->TextFromUser("new");

  // The three answers to the save question: Cancel keeps the window with the edit, No closes
  // without writing, and Yes writes before closing.
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrCancel, "Question");
  CloseWindow(form);
  ASSERT_TRUE(IsOpen(*app, form));
  EXPECT_EQ(form->Memo->Text(), "new");
  EXPECT_TRUE(form->FileModified);

  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrNo, "Question");
  CloseWindow(form);
  EXPECT_FALSE(IsOpen(*app, form));
  EXPECT_EQ(ReadAll(Config("tunnel.dat")), "old\r\n");

  form = editor.Open("tunnel.dat", "", {}, false);
  form->Memo->TextFromUser("newer");
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrYes, "Question");
  CloseWindow(form);
  EXPECT_FALSE(IsOpen(*app, form));
  EXPECT_EQ(ReadAll(Config("tunnel.dat")), "newer\r\n");
}

TEST_F(ServerFileEditorTest, FailedSaveKeepsTheMarkAndYesOnCloseKeepsTheWindow) {
  // A plain file sits where the folder for blocker\list.dat would have to be created, so every
  // save of that window fails.
  WriteAll(Config("blocker"), "a file where a folder would have to be");
  TEditForm* form = editor.Open("blocker\\list.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  form->Memo->TextFromUser("keep me");

  // A failed save leaves FileModified set and keeps the " *" at the end of the caption.
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  form->SaveItem->Click();
  EXPECT_TRUE(form->FileModified);
  EXPECT_EQ(form->Caption().substr(form->Caption().size() - 2), " *");

  // Yes on close tries to save, and the save fails, so the window stays open and the edit is not
  // lost. The calls are chained to queue both boxes in this order.
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrYes, "Question")
      .ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  CloseWindow(form);
  ASSERT_TRUE(IsOpen(*app, form));
  EXPECT_EQ(form->Memo->Text(), "keep me");

  // Answering No closes the window regardless of the earlier failures.
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrNo, "Question");
  CloseWindow(form);
  EXPECT_FALSE(IsOpen(*app, form));
}

TEST_F(ServerFileEditorTest, SaveAsWritesTheChosenFileAndTakesItsName) {
  WriteAll(Config("policy.txt"), "banner\r\n");
  TEditForm* form = editor.Open("policy.txt", "", {}, false);
  // ExpectSaveFile scripts the answer of the save dialog. The window then takes the chosen path as
  // LocalFileName and as its caption, and the copy stays after closing.
  const std::string chosen = (install.path() / "copy.txt").string();
  prompts->ExpectSaveFile(chosen);
  form->SaveAsItem->Click();
  EXPECT_EQ(form->LocalFileName, chosen);
  EXPECT_EQ(form->Caption(), chosen);
  EXPECT_EQ(ReadAll(chosen), "banner\r\n");
  CloseWindow(form);
  EXPECT_TRUE(fs::exists(chosen));
}

// These options mark a file handed to the editor for viewing. The memo is read-only, no save
// question comes on close, and the file is deleted when the window goes.
TEST_F(ServerFileEditorTest, HandedOverFileGoesWhenTheWindowCloses) {
  const fs::path report = install.path() / "report.log";
  WriteAll(report, "lines\r\n");
  TEditorOptions options;
  options.LocalOnly = true;
  options.DeleteOnClose = true;
  options.ReadOnly = true;
  TEditForm* form = editor.Open(report.string(), "", options, false);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Memo->ReadOnly());
  CloseWindow(form);
  EXPECT_FALSE(fs::exists(report));
}

// OpenFileInEditor shows the window modally. It returns true when the window saved and then closed
// with mrOk, and false for a Cancel without a save.
TEST_F(ServerFileEditorTest, ModalEditorTellsWhetherItSaved) {
  WriteAll(Config("groups.dat"), "a\r\n");
  prompts->ExpectModal("TEditForm", [](ui::TForm& shown) {
    auto& form = static_cast<TEditForm&>(shown);
    form.Memo->TextFromUser("a\nb");
    form.SaveItem->Click();
    form.SetModalResult(ui::mrOk);
  });
  EXPECT_TRUE(editor.OpenFileInEditor(ConfigFolder() + "groups.dat", "groups.dat"));
  EXPECT_EQ(ReadAll(Config("groups.dat")), "a\r\nb\r\n");

  prompts->ExpectModal("TEditForm", [](ui::TForm& shown) { shown.SetModalResult(ui::mrCancel); });
  EXPECT_FALSE(editor.OpenFileInEditor(ConfigFolder() + "groups.dat", "groups.dat"));
  // The pump lets the cancelled modal window go before the fixture is torn down.
  app->ProcessMessages();
}

// The first Execute takes back the last typed change, and a second Execute restores it. So the
// action toggles between the last two texts.
TEST_F(ServerFileEditorTest, RedoUndoesTheLastChangeAndASecondUseBringsItBack) {
  TEditForm* form = editor.Open("undo.dat", "", {}, false);
  form->Memo->TextFromUser("one");
  form->Memo->TextFromUser("one two");
  form->RedoAction->Execute();
  EXPECT_EQ(form->Memo->Text(), "one");
  form->RedoAction->Execute();
  EXPECT_EQ(form->Memo->Text(), "one two");
  // The text still differs from the (missing) file, so closing asks. No discards it.
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrNo);
  CloseWindow(form);
}

TEST_F(ServerFileEditorTest, MessageHeadShowsInAnEditorWindowMarkedUnchanged) {
  // ShowText opens a window on text that comes from no file. The loop keeps the last TEditForm in
  // the form list, which is the one just made.
  editor.ShowText("0a1b2c3d.tmp", "From: a@example.com\r\nSubject: hi\r\n");
  TEditForm* form = nullptr;
  for (int i = 0; i < app->FormCount(); ++i)
    if (auto* f = dynamic_cast<TEditForm*>(app->Forms(i))) form = f;
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Visible());
  EXPECT_FALSE(form->ExampleBar->Visible());
  EXPECT_FALSE(form->FileModified);
  EXPECT_EQ(form->Caption(), "0a1b2c3d.tmp");
  EXPECT_EQ(form->Memo->Lines()[1], "Subject: hi");
  CloseWindow(form);
  EXPECT_FALSE(IsOpen(*app, form));
}

// -- Remote files -----------------------------------------------------------

constexpr char kKey[] = "the key of the server file editor tests";

// The sandbox stands for the server's file tree, served through FileTransferResponder by a
// scripted control service keyed with kKey. Members are built in declaration order, and the
// constructor relies on it: sandbox_ before responder_, which takes its path, and responder_
// before server_, which takes the responder.
class RemoteEditorTest : public ServerFileEditorTest {
 protected:
  RemoteEditorTest() : responder_(sandbox_.path().string()), server_(kKey, responder_) {}
  // The server's config folder must exist before connecting. A failed connection stops the test at
  // SetUp, before any remote Open runs.
  void SetUp() override {
    fs::create_directories(sandbox_.path() / "config");
    ASSERT_TRUE(remotetest::ConnectClient(server_.service(), kKey));
    RemoteMode = true;
  }
  // Local mode is set again before the disconnect, the reverse of SetUp.
  void TearDown() override {
    RemoteMode = false;
    remotetest::DisconnectClient();
  }
  fs::path ServerConfig(const std::string& name) const { return sandbox_.path() / "config" / name; }

  testsupport::ScopedTempRoot tempRoot_;
  testsupport::TempDir sandbox_;
  FileTransferResponder responder_;
  remotetest::ScriptedServer server_;
};

TEST_F(RemoteEditorTest, RemoteFileIsEditedInAPrivateCopyAndPutBackByteForByte) {
  WriteAll(ServerConfig("relay.dat"), "10.0.0.1\r\n10.0.0.2\r\n");
  TEditForm* form = editor.Open("relay.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  // A remote file is edited in a private copy. It lives under the console temp dir, is readable
  // and writable by the owner alone (0600), is marked for upload on save, and the caption shows
  // the server-side path.
  const std::string copy = form->LocalFileName;
  struct stat info {};
  ASSERT_EQ(::stat(NativePath(copy).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(copy.rfind(GetConsoleTempDir(), 0), 0u) << copy;
  EXPECT_TRUE(form->UploadOnSave);
  EXPECT_EQ(form->Caption(), "solvend\\config\\relay.dat");

  // Saved unchanged, the file comes back exactly as it was.
  form->SaveItem->Click();
  EXPECT_EQ(ReadAll(ServerConfig("relay.dat")), "10.0.0.1\r\n10.0.0.2\r\n");

  // The typed edit goes up to the server as CR LF lines.
  form->Memo->TextFromUser("10.0.0.1\n10.0.0.3");
  EXPECT_EQ(form->Caption(), "solvend\\config\\relay.dat *");
  form->SaveItem->Click();
  EXPECT_FALSE(form->FileModified);
  EXPECT_EQ(ReadAll(ServerConfig("relay.dat")), "10.0.0.1\r\n10.0.0.3\r\n");

  // Closing the window deletes the private copy.
  CloseWindow(form);
  EXPECT_FALSE(fs::exists(NativePath(copy)));
}

TEST_F(RemoteEditorTest, FileTheServerLacksOpensEmptyAndIsCreatedOnSave) {
  // A name the server does not have opens as an empty copy. The first save creates the file on the
  // server.
  TEditForm* form = editor.Open("tunnel.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Memo->Text().empty());
  form->Memo->TextFromUser("443:127.0.0.1:8443");
  form->SaveItem->Click();
  EXPECT_EQ(ReadAll(ServerConfig("tunnel.dat")), "443:127.0.0.1:8443\r\n");
  const std::string copy = form->LocalFileName;
  CloseWindow(form);
  EXPECT_FALSE(fs::exists(NativePath(copy)));
}

TEST_F(RemoteEditorTest, FailedFetchRefusesToOpenAndLeavesNoCopy) {
  WriteAll(ServerConfig("relay.dat"), "keep\r\n");
  // Request 4117 is the fetch, as LocalOnlyFileIsNeitherFetchedNorPut also shows. Here its reply
  // echoes the request with status 1 in the first four bytes, which the editor takes as a failed
  // fetch.
  server_.On(4117, [](const std::string& request) {
    std::string reply = request;
    const uint32_t failed = 1;
    std::memcpy(reply.data(), &failed, 4);
    return reply;
  });
  // The entries in the console temp dir are counted before and after, which proves that no private
  // copy is left behind.
  const std::string temp = NativePath(GetConsoleTempDir());
  const auto filesIn = [&temp] {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp)) ++n;
    return n;
  };
  const int before = filesIn();
  const int forms = app->FormCount();
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  EXPECT_EQ(editor.Open("relay.dat", "", {}, false), nullptr);
  EXPECT_EQ(app->FormCount(), forms);
  EXPECT_EQ(filesIn(), before);
  EXPECT_EQ(ReadAll(ServerConfig("relay.dat")), "keep\r\n");
}

TEST_F(RemoteEditorTest, FailedPutKeepsTheEditsAndTheCopyGoesOnClose) {
  WriteAll(ServerConfig("rbl.dat"), "old\r\n");
  TEditForm* form = editor.Open("rbl.dat", "", {}, false);
  ASSERT_NE(form, nullptr);
  const std::string copy = form->LocalFileName;
  // Request 4118 is the put. This four-byte reply with status 1 makes every upload from this
  // window fail.
  server_.On(4118, [](const std::string& request) {
    std::string reply = request.substr(0, 4);
    const uint32_t failed = 1;
    std::memcpy(reply.data(), &failed, 4);
    return reply;
  });
  // After the failed put, the window stays marked modified and the server keeps "old".
  form->Memo->TextFromUser("new");
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  form->SaveItem->Click();
  EXPECT_TRUE(form->FileModified);
  EXPECT_EQ(ReadAll(ServerConfig("rbl.dat")), "old\r\n");

  // Yes on close retries the upload, which fails again, so the window stays. The later No closes
  // it and removes the copy.
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrYes, "Question")
      .ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  CloseWindow(form);
  ASSERT_TRUE(IsOpen(*app, form));
  EXPECT_EQ(form->Memo->Text(), "new");

  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrNo, "Question");
  CloseWindow(form);
  EXPECT_FALSE(fs::exists(NativePath(copy)));
}

TEST_F(RemoteEditorTest, LocalOnlyFileIsNeitherFetchedNorPut) {
  // A LocalOnly file is read and written in place even in remote mode, so no 4117 or 4118 request
  // is ever sent. Text() returns the file's content with its CR LF line end.
  const fs::path local = install.path() / "local.txt";
  WriteAll(local, "here\r\n");
  TEditorOptions options;
  options.LocalOnly = true;
  TEditForm* form = editor.Open(local.string(), "", options, false);
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->UploadOnSave);
  EXPECT_EQ(form->Memo->Text(), "here\r\n");
  EXPECT_TRUE(server_.RequestsOf(4117).empty());
  form->Memo->TextFromUser("there");
  form->SaveItem->Click();
  EXPECT_TRUE(server_.RequestsOf(4118).empty());
  EXPECT_EQ(ReadAll(local), "there\r\n");
  CloseWindow(form);
  EXPECT_TRUE(fs::exists(local));
}

// -- The list-file buttons ---------------------------------------------------

// Notes what the main window asks the editor to open.
class RecordingEditor : public IServerFileEditor {
 public:
  // The main window passes each of these arguments. OpenFile always answers true and opens
  // nothing.
  struct Call {
    std::string path;
    std::string example;
    TEditorOptions options;
  };
  bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) override {
    calls.push_back({path, example, options});
    return true;
  }
  std::vector<Call> calls;
};

// The recording editor is put into the shell services, so button clicks are only noted and open no
// window.
class ListFileButtonsTest : public testsupport::MainWindowFixture {
 protected:
  ListFileButtonsTest() {
    SetDefaultServerFolders();
    ShellServices().SetEditor(&editor);
  }
  RecordingEditor editor;
};

TEST_F(ListFileButtonsTest, ButtonsAndMenuItemsOpenTheirFiles) {
  TConfigForm* form = ShowMainWindow();
  // Every entry of kListFileButtons must exist on the main window and carry its Tag.
  for (const TListFileButton& button : kListFileButtons) {
    SCOPED_TRACE(button.Name);
    auto* control = form->Find<ui::TControl>(button.Name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Tag, button.Tag);
  }
  struct Case {
    const char* component;
    std::string path;
    std::string example;
    bool readOnly;
  };
  // The first two buttons open config files that are writable and have an example. The
  // install-folder documents open read-only, without an example.
  const std::vector<Case> cases = {
      {"RBLBypassBut", ConfigFolder() + "rblbypass.dat", "bypass.dat", false},
      {"WelcomeButton", ConfigFolder() + "messages.dat", "messages.dat", false},
      {"slapdconfbutton", InstallFolder() + "ldap\\slapd.conf", "", false},
      {"ReadmeItem", InstallFolder() + "doc\\readme.txt", "", true},
      {"FormalSyntaxItem", InstallFolder() + "examples\\formalsyntax.dat", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    editor.calls.clear();
    // The name is looked up as a menu item first, then as any control.
    if (auto* item = form->Find<ui::TMenuItem>(c.component)) item->Click();
    else if (auto* control = form->Find<ui::TControl>(c.component)) control->Click();
    ASSERT_EQ(editor.calls.size(), 1u);
    EXPECT_EQ(editor.calls[0].path, c.path);
    EXPECT_EQ(editor.calls[0].example, c.example);
    EXPECT_EQ(editor.calls[0].options.ReadOnly, c.readOnly);
    EXPECT_FALSE(editor.calls[0].options.Modal);
  }
}

TEST_F(ListFileButtonsTest, OpenFileCommandOpensTheChosenFile) {
  TConfigForm* form = ShowMainWindow();
  const std::string chosen = (install.path() / "any.txt").string();
  // ExpectOpenFile scripts the open dialog. std::nullopt stands for a cancelled dialog, after
  // which the editor is not called.
  prompts->ExpectOpenFile(chosen);
  form->OpenItem->Click();
  ASSERT_EQ(editor.calls.size(), 1u);
  EXPECT_EQ(editor.calls[0].path, chosen);
  EXPECT_EQ(editor.calls[0].example, "");
  prompts->ExpectOpenFile(std::nullopt);
  form->OpenItem->Click();
  EXPECT_EQ(editor.calls.size(), 1u);
}

// Each help request is noted as "file#context" or "file#keyword", so a test can tell which kind
// was used.
class RecordingHelp : public ui::IHelp {
 public:
  void ShowContext(const std::string& file, int context) override { shown.push_back(file + "#" + std::to_string(context)); }
  void ShowKeyword(const std::string& file, const std::string& keyword) override { shown.push_back(file + "#" + keyword); }
  std::vector<std::string> shown;
};

TEST_F(ListFileButtonsTest, HelpTopicsOpensTheHelpOfTheFocusedControlOrItsNearestParent) {
  TConfigForm* form = ShowMainWindow();
  RecordingHelp help;
  app->SetHelp(&help);
  auto* button = form->Find<ui::TButton>("RBLBypassBut");
  ASSERT_NE(button, nullptr);
  // The focused button has no help of its own, so the lookup climbs to its parent's context
  // number.
  button->Parent()->HelpContext = 1200;
  form->SetActiveControl(button);
  form->HelpTopicsItem->Click();
  ASSERT_EQ(help.shown.size(), 1u);
  EXPECT_EQ(help.shown[0], app->HelpFile + "#1200");

  // A keyword on the button itself wins over the parent's context.
  button->HelpKeyword = "dnsbl";
  form->HelpTopicsItem->Click();
  ASSERT_EQ(help.shown.size(), 2u);
  EXPECT_EQ(help.shown[1], app->HelpFile + "#dnsbl");

  button->HelpKeyword.clear();
  button->Parent()->HelpContext = 0;
  form->HelpTopicsItem->Click();
  EXPECT_EQ(help.shown.size(), 2u) << "nothing when no control on the way has help";
  app->SetHelp(nullptr);
}

// -- Find -------------------------------------------------------------------

TEST(MemoSearchTest, FindStepsFollowTheDialogsOptions) {
  // Offsets in this text: "Alpha" is at 0, "beta" at 6, "alphabet" at 11, "\r\n" at 19, "BETA" at
  // 21, "gamma" at 26 and the last "beta" at 32, for 36 characters in all. For example, searching
  // down from selection 0 with length 5 starts at 5 and finds "alpha" inside "alphabet" at 11.
  // Searching up from selection 21 finds the "beta" at 6.
  const std::string text = "Alpha beta alphabet\r\nBETA gamma beta";
  struct Case {
    const char* what;
    std::string find;
    bool matchCase;
    bool wholeWord;
    bool down;
    std::size_t selStart;
    std::size_t selLength;
    std::optional<std::size_t> found;  // start of the selection found
  };
  const std::vector<Case> cases = {
      {"down from the start ignores case", "alpha", false, false, true, 0, 0, 0},
      {"down continues after the selection", "alpha", false, false, true, 0, 5, 11},
      {"match case skips other cases", "alpha", true, false, true, 0, 0, 11},
      {"whole word does not stop inside a longer word", "alpha", false, true, true, 1, 0, std::nullopt},
      {"whole word finds the word itself", "beta", false, true, true, 7, 0, 21},
      {"nothing after the last occurrence", "gamma", false, false, true, 27, 5, std::nullopt},
      {"up from the caret at the start finds nothing", "beta", false, false, false, 0, 0, std::nullopt},
      {"up finds the last occurrence before the selection", "beta", false, false, false, 21, 4, 6},
      {"up from the end finds the last one", "beta", false, false, false, 36, 0, 32},
      {"up with match case", "BETA", true, false, false, 36, 0, 21},
      {"empty text finds nothing", "", false, false, true, 0, 0, std::nullopt},
      {"pattern down ignores case", "regex:b[a-z]+a", false, false, true, 0, 0, 6},
      {"pattern prefix in any case", "REGEX:gam+a", false, false, true, 0, 0, 26},
      {"pattern down with match case", "regex:B[A-Z]+A", true, false, true, 0, 0, 21},
      {"pattern up finds the last match before", "regex:b[a-z]+a", false, false, false, 32, 4, 21},
      {"pattern up from the start finds nothing", "regex:alpha", false, false, false, 0, 0, std::nullopt},
      {"pattern that does not compile finds nothing", "regex:(beta", false, false, true, 0, 0, std::nullopt},
      {"empty pattern finds nothing", "regex:", false, false, true, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFindRequest request{c.find, c.matchCase, c.wholeWord, c.down};
    const auto found = FindInText(text, c.selStart, c.selLength, request);
    ASSERT_EQ(found.has_value(), c.found.has_value());
    if (found) {
      EXPECT_EQ(found->Start, *c.found);
      // A plain search selects exactly the typed length. A pattern's length is the length of its
      // match, so it is not checked here.
      if (c.find.rfind("regex:", 0) != 0 && c.find.rfind("REGEX:", 0) != 0) {
        EXPECT_EQ(found->Length, c.find.size());
      }
    }
  }
}

// Offsets count characters, not UTF-8 bytes: "Grüße an " is 9 characters, so the first "alle"
// starts at 9. With "\r\n" counted as two, the second "alle" starts at 13 + 2 = 15.
TEST_F(ServerFileEditorTest, FindInMemoSelectsByCharacterAndReportsWhatItCannotFind) {
  TEditForm* form = editor.Open("find.dat", "", {}, false);
  form->Memo->SetText("Grüße an alle\r\nalle da");
  form->FindDialog->FindText = "alle";
  form->FindDialog->Options = ui::frDown | ui::frWholeWord;
  form->FindDialog->Find();
  EXPECT_EQ(form->Memo->SelStart(), 9);
  EXPECT_EQ(form->Memo->SelLength(), 4);
  form->FindNext->Execute();
  EXPECT_EQ(form->Memo->SelStart(), 15);

  // A search that finds nothing leaves the selection where it was. It reports through a box owned
  // by the find dialog.
  prompts->ExpectMessage("Cannot find \"alle\"", ui::mrOk, "Information");
  form->FindNext->Execute();
  EXPECT_EQ(form->Memo->SelStart(), 15);
  ASSERT_FALSE(prompts->Messages().empty());
  EXPECT_EQ(prompts->Messages().back().Owner, form->FindDialog);

  // A pattern selects its whole match, in characters.
  form->Memo->SetSelection(0, 0);
  // With case ignored, "gr\S*" matches the whole word "Grüße", which is 5 characters.
  form->FindDialog->FindText = "regex:gr\\S*";
  form->FindDialog->Options = ui::frDown;
  form->FindDialog->Find();
  EXPECT_EQ(form->Memo->SelStart(), 0);
  EXPECT_EQ(form->Memo->SelLength(), 5);

  // F3 without a text opens the dialog.
  form->FindDialog->FindText.clear();
  // With no text to look for, F3 opens the find dialog instead of searching.
  prompts->ExpectFind();
  form->FindNext->Execute();
  prompts->ExpectMessage(MessageTexts::cSaveFile, ui::mrNo);
  CloseWindow(form);
}

}  // namespace
