// The proxy page: the settings file into the controls and back on Apply,
// locally and over the remote session, its defaults, the enabling rules, and
// a refused load or write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "PagesFixture.h"
#include "pages/services/ProxyForm.h"
#include "store/services/ProxySettings.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// The fixture file as the page must read it: DayLogging=1 picks the second log type, the "##" in a
// password shows as one "#", the bypass list has blanks, upper case and empty entries, and
// UnknownKey has no control, so it does not survive a write.
constexpr char kFile[] =
    "Active=1\r\nLogging=1\r\nLogging_Path=c:\\logs\r\nParent_Proxy=parent:8080\r\n"
    "Users=Bob:pw1; carol:pw##2\r\nDayLogging=1\r\nDeleteLogs=7\r\nAntivirus=1\r\n"
    "AntivirusBypass=; .GIF ;.Zip;\r\nUnknownKey=whatever\r\n";

// Resets the proxy settings before the page is made and again when the test ends, so values one
// test loads cannot show up in the next.
class ProxyPageTest : public PagesFixture {
 protected:
  ProxyPageTest() {
    ResetProxySettings();
    page = app->Make<TProxyForm>("");
  }
  ~ProxyPageTest() override { ResetProxySettings(); }
  // ResetLoaded before FormShow makes each call read the file of the chosen side anew, locally or
  // over the remote session.
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  TProxyForm* page = nullptr;
};

TEST_F(ProxyPageTest, ControlsShowTheFileAndApplyWritesItOnceLocallyAndRemotely) {
  // Traced from kFile: keys come out in a fixed order and the unknown key is dropped. Keys kFile
  // lacks are written with their built-in values (Authenticate=0, CommonLog=0, AntivirusSize=8192,
  // AntivirusPercentage=50). The log path gains its final backslash, the first user name is
  // written in lower case, the "#" is doubled again, and the added user follows.
  const std::string expected =
      "Active=1\r\nLogging=1\r\nLogging_Path=c:\\logs\\\r\nParent_Proxy=parent:8080\r\n"
      "Filter_File=proxyfilter.dat\r\nTunnel_Filter_File=proxytunnelfilter.dat\r\nAuthenticate=0\r\n"
      "Users=bob:pw1;carol:pw##2;dave:pw3\r\nDayLogging=1\r\nDeleteLogs=7\r\nCommonLog=0\r\nAntivirus=1\r\n"
      "AntivirusSize=8192\r\nAntivirusPercentage=50\r\nAntivirusBypass=.gif;.zip\r\n";
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "proxy.dat", kFile);
    Load(remote);
    EXPECT_TRUE(page->ActiveBox->Checked());
    EXPECT_EQ(page->LogPathEdit->Text(), "c:\\logs\\");
    // DayLogging=1 selects type 1; CommonLog is missing, so the format stays at 0.
    EXPECT_EQ(page->TypeBox->ItemIndex(), 1);
    EXPECT_EQ(page->FormatBox->ItemIndex(), 0);
    EXPECT_EQ(page->DeleteLogsEdit->Text(), "7");
    EXPECT_EQ(page->UsersMemo->Lines(), (std::vector<std::string>{"Bob:pw1", "carol:pw#2"}));
    // Lower case, no blanks, without the enclosing ";".
    EXPECT_EQ(page->BypassEdit->Text(), ".gif;.zip");
    // A fresh load is not a change, so the Apply below must leave the file byte for byte as it
    // was.
    EXPECT_FALSE(page->Changed);

    // Apply without a change writes nothing.
    const std::string before = testsupport::TempDir::read(Config(remote, "proxy.dat"));
    page->SaveChanges(false);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "proxy.dat")), before);

    // A user added on a third line; a trailing empty line adds nothing.
    page->UsersMemo->SetText("Bob:pw1\r\ncarol:pw#2\r\ndave:pw3\r\n\r\n");
    // Editing the memo alone sets Changed; a successful save clears it.
    EXPECT_TRUE(page->Changed);
    page->SaveChanges(false);
    EXPECT_FALSE(page->Changed);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "proxy.dat")), expected);
    // Only the local file is checked: the written settings file must be readable and writable by
    // its owner alone (mode 0600).
    if (!remote) {
      struct stat info {};
      ASSERT_EQ(::stat(Config(false, "proxy.dat").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The written file reads back to the same controls and writes the same bytes.
    Load(remote);
    // The round trip: whatever the click and Apply do after a reload, the file must keep exactly
    // the bytes of expected.
    page->ActiveBoxClick(nullptr);
    page->SaveChanges(false);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "proxy.dat")), expected);
  }
}

// Each load starts from the built-in values: a key missing from the file of
// the second server is not taken from the first.
TEST_F(ProxyPageTest, MissingKeysAndAMissingFileShowTheDefaults) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    bool active;
  };
  // The first load puts "first" into the parent proxy edit, so each case can show the value is not
  // carried over to a file without the key.
  WriteConfig(false, "proxy.dat", "Active=1\r\nParent_Proxy=first\r\n");
  Load(false);
  ASSERT_EQ(page->ParentProxyEdit->Text(), "first");
  // Of these cases only "Active=1" ticks the box: "yes" reads as unticked, like "0" and like no
  // file at all.
  for (const Case& c : {Case{"no file", nullptr, false}, Case{"Active=1", "Active=1\r\n", true},
                        Case{"Active=yes", "Active=yes\r\n", false}, Case{"Active=0", "Active=0\r\n", false}}) {
    SCOPED_TRACE(c.what);
    if (c.file)
      WriteConfig(false, "proxy.dat", c.file);
    else
      fs::remove(Config(false, "proxy.dat"));
    Load(false);
    EXPECT_EQ(page->ActiveBox->Checked(), c.active);
    EXPECT_EQ(page->ParentProxyEdit->Text(), "");
    EXPECT_EQ(page->SizeEdit->Text(), "8192");
    EXPECT_EQ(page->BypassEdit->Text(), ".gif;.jpg;.png");
    // The defaults reach the shared settings too, not just the controls.
    EXPECT_EQ(ProxySettings().FilterFile, "proxyfilter.dat");
  }
  // The last case has a file, so the last load reports Ok.
  EXPECT_EQ(page->LastLoad(), TFetchResult::Ok);
}

TEST_F(ProxyPageTest, EnablingFollowsActiveLoggingAuthenticationAndTheEngine) {
  WriteConfig(false, "proxy.dat", "Active=0\r\n");
  for (bool engine : {false, true}) {
    SCOPED_TRACE(engine ? "engine ready" : "no engine");
    Load(false);
    // Set after Load, so each pass decides whether the antivirus engine counts as ready.
    page->AntivirusAvailable = engine;
    struct Case {
      bool active, logging, day, auth, av;
    };
    // Each row is active, logging, daily type, authentication, antivirus; the first row has
    // everything on but the page inactive, so every dependent control must be off.
    for (const Case& c : {Case{false, true, true, true, true}, Case{true, false, false, false, false},
                          Case{true, true, false, true, true}, Case{true, true, true, false, true}}) {
      page->ActiveBox->SetChecked(c.active);
      page->LoggingBox->SetChecked(c.logging);
      page->TypeBox->SetItemIndex(c.day ? 1 : 0);
      page->AuthenticateBox->SetChecked(c.auth);
      page->AntivirusBox->SetChecked(c.av);
      // The boxes are set directly, so the click handler is called to apply the enabling rules.
      page->ActiveBoxClick(nullptr);
      EXPECT_EQ(page->ParentProxyEdit->Enabled(), c.active);
      EXPECT_EQ(page->FilterButton->Enabled(), c.active);
      EXPECT_EQ(page->LogPathEdit->Enabled(), c.active && c.logging);
      EXPECT_EQ(page->DeleteLogsEdit->Enabled(), c.active && c.logging && c.day);
      EXPECT_EQ(page->UsersMemo->Enabled(), c.active && c.auth);
      EXPECT_EQ(page->AntivirusBox->Enabled(), c.active && engine);
      // The antivirus box needs only the engine; the bypass edit needs both its box and the
      // engine.
      EXPECT_EQ(page->BypassEdit->Enabled(), c.active && c.av && engine);
    }
  }
}

TEST_F(ProxyPageTest, AFailedLoadNeverWritesAndAFailedWriteStaysChanged) {
  // A refused fetch: the page is read-only and Apply sends nothing.
  UseRemote(true);
  WriteConfig(true, "proxy.dat", kFile);
  // StatusReply(1) makes the server refuse the file fetch; the expected error prompt must appear
  // during Load.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Load(true);
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_FALSE(page->ProxyPages->Enabled());
  // Changed is forced on to show that the read-only state wins over a pending change.
  page->Changed = true;
  page->SaveChanges(true);
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "proxy.dat")), kFile);
  // Passing nullptr drops the override, so the next fetch and put go through.
  server.On(kCmdGetFile, nullptr);

  // A refused put is shown, and the change waits for the next Apply.
  Load(true);
  ASSERT_FALSE(page->ReadOnly());
  page->ParentProxyEdit->SetText("elsewhere");
  // Now only the put is refused; the change stays pending, with Changed still true, until the put
  // goes through on the next Apply.
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  page->SaveChanges(false);
  EXPECT_TRUE(page->Changed);
  server.On(kCmdPutFile, nullptr);
  page->SaveChanges(false);
  EXPECT_FALSE(page->Changed);
  EXPECT_NE(testsupport::TempDir::read(Config(true, "proxy.dat")).find("Parent_Proxy=elsewhere\r\n"),
            std::string::npos);
}

}  // namespace
