// The load balancing and local settings page: "path.dat" of the install
// folder read into twelve lines and written back on Apply, locally and over
// the remote session, the lines it does not show kept, owner-only writes,
// a failed write, the settings file in the editor, and its sheets in the
// main window's storage panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PagesFixture.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "foundation/FileUnit.h"
#include "pages/tools/LoadBalanceForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;
using PathLines = std::array<std::string, 12>;

TEST(PathFileFormat, ReadsTwelveTrimmedLinesWithFolderSlashes) {
  struct Case {
    const char* what;
    std::string text;
    PathLines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"fewer than twelve lines", "c:\\cfg\r\n\r\n\r\nA1", {"c:\\cfg\\", "", "", "A1"}},
      {"folder lines gain a backslash, a slash is kept, others untouched",
       "a\nb\nc\nd\ne\nf/\ng\\\nh\ni\nj\nk\nl\n",
       {"a\\", "b\\", "c", "d", "e", "f/", "g\\", "h\\", "i\\", "j", "k", "l"}},
      {"trimmed, LF or CR LF, lines past twelve ignored",
       "  x  \r\n\t\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n 1.2.3.4|5.6.7.8 \r\n host \r\n z \r\nthirteen\r\n",
       {"x\\", "", "", "", "", "", "", "", "", "1.2.3.4|5.6.7.8", "host", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PathFileLines(c.text), c.lines);
  }
  EXPECT_EQ(PathFileText(PathLines{}), "");
  EXPECT_EQ(PathFileText(PathLines{"", "", "", "", "", "", "", "", "", "", "", " "}), "");
  EXPECT_EQ(PathFileText(PathLines{"", "", "", "7"}), "\r\n\r\n\r\n7\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

// Every line filled; the hidden ones (2, 8, 9, 12) as an administrator
// typed them, line 3 with text the page drops.
constexpr char kPathFixture[] =
    "d:\\shared\\config\r\n"
    "d:\\shared\\html\r\n"
    "unused\r\n"
    "S1X\r\n"
    "\\\\files\\mail;bob;secret\r\n"
    "d:\\shared\\spam\\\r\n"
    "d:\\shared\\gw\r\n"
    "d:\\queue\r\n"
    "d:\\queue\\retry/\r\n"
    "10.0.0.5|10.0.0.6\r\n"
    "mx1.example.com\r\n"
    "twelve\r\n";

// Each test starts from the built-in server settings and a fresh page.
class LoadBalancePageTest : public PagesFixture {
 protected:
  LoadBalancePageTest() {
    ServerSettings() = TServerSettings::BuiltIn();
    page = app->Make<TLoadBalanceForm>("");
  }
  // The install folder's file; remotely the server's install folder.
  std::string PathFile(bool remote) const { return remote ? sandbox.file("path.dat") : console.Native("path.dat"); }
  // Writes to the sandbox file when remote, since it stands for the server's install folder, and
  // to the console's install folder otherwise.
  void WritePathFile(bool remote, const std::string& bytes) const {
    if (remote)
      sandbox.write("path.dat", bytes);
    else
      console.Write("path.dat", bytes);
  }
  // Switches mode, then clears the loaded flag so FormShow reads the file again.
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  TLoadBalanceForm* page = nullptr;
};

TEST_F(LoadBalancePageTest, ApplyWritesTwelveLinesKeepingTheHiddenOnesLocallyAndRemotely) {
  const std::string expected =
      "d:\\shared\\config\\\r\n"
      "d:\\shared\\html\\\r\n"
      "\r\n"
      "S1X\r\n"
      "\\\\files\\mail;bob;secret\r\n"
      "d:\\shared\\spam\\\r\n"
      "d:\\shared\\gw\\\r\n"
      "d:\\queue\\\r\n"
      "d:\\queue\\retry/\r\n"
      "10.0.0.5|10.0.0.6\r\n"
      "mx2.example.com\r\n"
      "twelve\r\n";
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WritePathFile(remote, kPathFixture);
    // The config folder holds no "path.dat" of its own to confuse it with.
    WriteConfig(remote, "path.dat", "wrong file\r\n");
    ServerSettings().SetAutoReload(true);
    Load(remote);
    EXPECT_EQ(page->ConfigEdit->Text(), "d:\\shared\\config\\");
    EXPECT_EQ(page->ServerIDEdit->Text(), "S1X");  // longer than can be typed, shown whole
    EXPECT_EQ(page->RemoteLogonEdit->Text(), "\\\\files\\mail;bob;secret");
    EXPECT_EQ(page->AntiSpamEdit->Text(), "d:\\shared\\spam\\");
    EXPECT_EQ(page->GroupWareEdit->Text(), "d:\\shared\\gw\\");
    EXPECT_EQ(page->IPBindingBox->Text(), "10.0.0.5|10.0.0.6");
    EXPECT_EQ(page->HostnameEdit->Text(), "mx1.example.com");
    EXPECT_TRUE(page->AutoReloadBox->Checked());
    // A load does not mark the page changed.
    EXPECT_FALSE(page->Changed);

    // Apply without a change writes nothing.
    page->SaveChanges(false);
    EXPECT_EQ(testsupport::TempDir::read(PathFile(remote)), kPathFixture);

    page->HostnameEdit->SetText("mx2.example.com");
    page->AutoReloadBox->SetChecked(false);
    EXPECT_TRUE(page->Changed);
    page->SaveChanges(false);
    EXPECT_FALSE(page->Changed);
    // The auto-reload setting goes to ServerSettings, not into path.dat.
    EXPECT_FALSE(ServerSettings().AutoReload());
    EXPECT_EQ(testsupport::TempDir::read(PathFile(remote)), expected);
    // The config folder's path.dat is untouched, so the page used only the install folder's file.
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "path.dat")), "wrong file\r\n");
    if (!remote) {
      // Line 5 holds share passwords.
      struct stat info {};
      ASSERT_EQ(::stat(PathFile(false).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // What was written loads and writes back byte for byte.
    Load(remote);
    // ControlChange(nullptr) marks the page changed without editing a field. SaveChanges must then
    // write, and rewriting what was just written must give the same bytes.
    page->ControlChange(nullptr);
    page->SaveChanges(false);
    EXPECT_EQ(testsupport::TempDir::read(PathFile(remote)), expected);
  }
}

// Local only. Each case starts either with no path.dat or with the given text. It may type a
// binding and then forces Apply. A file whose lines would all be blank is deleted, not written
// empty.
TEST_F(LoadBalancePageTest, ShortFilesBindingAndBlankTexts) {
  struct Case {
    const char* what;
    std::string file;     // "path.dat" before; "-" for none
    std::string binding;  // typed into "IP binding:"; "-" to leave it
    std::string written;  // after Apply; "-" for no file
  } cases[] = {
      {"fewer than twelve lines come back as twelve", "c:\\cfg\r\n\r\n\r\n7\r\n", "-",
       "c:\\cfg\\\r\n\r\n\r\n7\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"<All Available> writes an empty line 10", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1.1.1.1\r\nh\r\n",
       "<All Available>", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nh\r\n\r\n"},
      {"a typed pair is written as typed", "-", "1.2.3.4|5.6.7.8",
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1.2.3.4|5.6.7.8\r\n\r\n\r\n"},
      {"every field empty deletes the file", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n1.1.1.1\r\n", "<All Available>",
       "-"},
      {"a missing file stays missing", "-", "<All Available>", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's file so that each case starts from its own "file" column.
    fs::remove(PathFile(false));
    if (c.file != "-") WritePathFile(false, c.file);
    Load(false);
    if (c.file == "-") {
      EXPECT_EQ(page->IPBindingBox->Text(), MessageTexts::IPAllAvailable);
    }
    if (c.binding != "-") page->IPBindingBox->SetText(c.binding);
    const std::string& written = c.written;
    // Forces a write even when nothing was typed, so every case goes through Apply.
    page->ControlChange(nullptr);
    page->SaveChanges(false);
    EXPECT_FALSE(page->Changed);
    if (written == "-") {
      EXPECT_FALSE(fs::exists(PathFile(false)));
    } else {
      EXPECT_EQ(testsupport::TempDir::read(PathFile(false)), written);
    }
  }
}

TEST_F(LoadBalancePageTest, AFailedWriteIsShownAndTheChangeWaits) {
  // Locally: the file's place is taken by a folder after the load.
  WritePathFile(false, kPathFixture);
  Load(false);
  fs::remove(PathFile(false));
  fs::create_directories(PathFile(false));
  page->HostnameEdit->SetText("h");
  // Locally, the write fails with the command error and Changed stays true, so the edit waits for
  // a later Apply.
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  page->SaveChanges(false);
  EXPECT_TRUE(page->Changed);
  // Confirms the error message was shown before the directory is removed.
  prompts->Verify();
  fs::remove(PathFile(false));

  // Remotely: a refused put.
  WritePathFile(true, kPathFixture);
  Load(true);
  page->HostnameEdit->SetText("h");
  // A refused put shows the TCP error and keeps Changed. After the handler is cleared, the same
  // SaveChanges succeeds with no new edit, which proves the pending change was held.
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  page->SaveChanges(false);
  EXPECT_TRUE(page->Changed);
  server.On(kCmdPutFile, nullptr);
  page->SaveChanges(false);
  EXPECT_FALSE(page->Changed);
  EXPECT_NE(testsupport::TempDir::read(PathFile(true)).find("\r\nh\r\ntwelve\r\n"), std::string::npos);

  // A refused fetch: nothing to edit, nothing written.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Load(true);
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_FALSE(page->ConfigEdit->Enabled());
  const std::size_t puts = server.RequestsOf(kCmdPutFile).size();
  page->ControlChange(nullptr);
  page->SaveChanges(false);
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), puts);
}

// Opens the file it is given and, as the administrator would, saves new text.
class LoadBalanceEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override {
    opened = path;
    name = fileName;
    std::ofstream(NativePath(path), std::ios::binary) << "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nedited\r\n";
    return true;
  }
  std::string opened, name;
};

// A window that offers the editor.
class LoadBalanceEditorHost : public IPageHost {
 public:
  // Only HostServices is provided; its services carry the editor set in the test.
  TShellServices& HostServices() override { return services; }
  TShellServices services;
};

// File opens the install folder's path.dat in the editor, and the page reloads afterwards. The
// hostname then shows "edited", and the page is not marked changed.
TEST_F(LoadBalancePageTest, SettingsFileOpensTheInstallFoldersFileAndReloadsAfterASave) {
  LoadBalanceEditor editor;
  LoadBalanceEditorHost host;
  host.services.SetEditor(&editor);
  // The host is cleared again at the end of the test so later tests do not use it.
  SetPageHost(&host);
  WritePathFile(false, kPathFixture);
  Load(false);
  EXPECT_TRUE(page->FileButton->Enabled());
  EXPECT_EQ(page->FileButton->Caption(), "Settings File...");
  page->FileButton->Click();
  EXPECT_EQ(editor.opened, InstallFolder() + "path.dat");
  EXPECT_EQ(editor.name, "path.dat");
  EXPECT_EQ(page->HostnameEdit->Text(), "edited");
  EXPECT_FALSE(page->Changed);
  SetPageHost(nullptr);
}

// The page in the main window: its two sheets on the storage panel after the
// storage settings, its load on entering the panel, and Apply.
class LoadBalanceMainWindowTest : public PagesFixture {
 protected:
  // Writes an empty settings.cfg and resets server settings to built-in. It then sets a memory
  // preference store and fresh shell services before building the program's forms.
  LoadBalanceMainWindowTest() {
    console.Write("config/settings.cfg", "");
    ServerSettings() = TServerSettings::BuiltIn();
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app->SetInstanceGuard(nullptr);
    main = pagestest::MakeProgramForms(*app);
  }
  // Same order as the IM window fixture: prompts and app go first, then the global services and
  // the store are reset.
  ~LoadBalanceMainWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
};

TEST_F(LoadBalanceMainWindowTest, ItsSheetsFollowTheStorageSettingsAndApplyWritesTheFile) {
  ASSERT_NE(main, nullptr);
  // The page is found through the host's LoadBalance kind, and the cast confirms its type.
  auto* page = dynamic_cast<TLoadBalanceForm*>(PageHost().HostServices().Page(TSettingsPageKind::LoadBalance).Form());
  ASSERT_NE(page, nullptr);
  auto* sheets = main->Find<ui::TPageControl>("StoragePanelPages");
  ASSERT_NE(sheets, nullptr);
  // The storage panel has three sheets; the page's content panel is on the second and its local
  // settings panel on the third.
  ASSERT_EQ(sheets->PageCount(), 3);
  EXPECT_EQ(sheets->Pages(0)->Caption(), "General");
  EXPECT_EQ(sheets->Pages(1)->Caption(), "Load Balancing");
  EXPECT_EQ(sheets->Pages(2)->Caption(), "Local Settings");
  EXPECT_EQ(page->ContentPanel->Parent(), sheets->Pages(1));
  EXPECT_EQ(page->LocalSettingsPanel->Parent(), sheets->Pages(2));
  EXPECT_NE(main->FindComponent("Professional"), nullptr);

  console.Write("path.dat", kPathFixture);
  main->Show();
  PageHost().ShowPanel("StoragePanel", nullptr, false);
  EXPECT_TRUE(page->Loaded);
  EXPECT_EQ(page->HostnameEdit->Text(), "mx1.example.com");
  // Apply starts disabled after the load, an edit enables it, and ApplySettings writes the file
  // and disables it again.
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  page->HostnameEdit->SetText("mx3.example.com");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  PageHost().ApplySettings(false, false);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  EXPECT_NE(console.Read("path.dat").find("\r\nmx3.example.com\r\ntwelve\r\n"), std::string::npos);
}

}  // namespace
