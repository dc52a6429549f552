/*
 * These tests cover the proxy settings kept in one process-wide object, which LoadProxySettings
 * fills from a key=value file and ProxySettings() exposes. ProxySettingsText renders that object
 * back to text and SaveProxySettings writes it out, while ProxySettingsLoadResult and
 * ProxySettingsSaveAllowed record whether the last read may be written over. Because the object
 * outlives each test, the fixture resets it before and after every test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "store/services/ProxySettings.h"
#include "support/TestInstallation.h"

namespace {

class ProxySettingsTest : public ::testing::Test {
 protected:
  ProxySettingsTest() {
    // This sets the server folders that the argument-less LoadProxySettings in the legacy-name
    // test looks in.
    SetDefaultServerFolders();
    ResetProxySettings();
  }
  ~ProxySettingsTest() override { ResetProxySettings(); }

  std::string Path() const { return installation.Native("config/proxy.dat"); }
  // The returned reference is the shared object itself, so the next Load changes what an earlier
  // caller sees.
  const TProxySettings& Load(const std::string& text) {
    installation.Write("config/proxy.dat", text);
    LoadProxySettings(Path());
    return ProxySettings();
  }

  testsupport::TestInstallation installation;
};

// A file as the proxy page writes it.
const std::string kPageFile =
    "Active=1\r\n"
    "Logging=1\r\n"
    "Logging_Path=c:\\logs\\proxy\\\r\n"
    "Parent_Proxy=parent.test:8080\r\n"
    "Filter_File=proxyfilter.dat\r\n"
    "Tunnel_Filter_File=proxytunnelfilter.dat\r\n"
    "Authenticate=1\r\n"
    "Users=ann:pw1;bob:\r\n"
    "DayLogging=1\r\n"
    "DeleteLogs=14\r\n"
    "CommonLog=1\r\n"
    "Antivirus=1\r\n"
    "AntivirusSize=4096\r\n"
    "AntivirusPercentage=25\r\n"
    "AntivirusBypass=.gif;.zip\r\n";

TEST_F(ProxySettingsTest, ReadsThePagesFileAndWritesItBackByteForByte) {
  // In the user list, a name without a password gets an empty one.
  const TProxySettings& s = Load(kPageFile);
  EXPECT_EQ(ProxySettingsLoadResult(), TFetchResult::Ok);
  EXPECT_FALSE(s.Off);
  EXPECT_TRUE(s.Logging && s.Authenticate && s.DayLogging && s.CommonLog && s.Antivirus);
  EXPECT_EQ(s.LoggingPath, "c:\\logs\\proxy\\");
  EXPECT_EQ(s.ParentProxy, "parent.test:8080");
  EXPECT_EQ(s.FilterFile, "proxyfilter.dat");
  EXPECT_EQ(s.TunnelFilterFile, "proxytunnelfilter.dat");
  EXPECT_EQ(s.UserList, (std::vector<TProxyUser>{{"ann", "pw1"}, {"bob", ""}}));
  EXPECT_EQ(s.DeleteLogs, 14);
  EXPECT_EQ(s.AntivirusSize, 4096);
  EXPECT_EQ(s.AntivirusPercentage, 25);
  // The bypass list is held with a semicolon at each end but written back without them, as the
  // text comparison below shows.
  EXPECT_EQ(s.AntivirusBypass, ";.gif;.zip;");

  EXPECT_EQ(ProxySettingsText(), kPageFile);
  ASSERT_TRUE(SaveProxySettings(Path()));
  EXPECT_EQ(installation.Read("config/proxy.dat"), kPageFile);
  // The file is written with mode 0600.
  struct stat info {};
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the proxy users' passwords
  // Loaded again, nothing grows.
  LoadProxySettings(Path());
  EXPECT_EQ(ProxySettingsText(), kPageFile);
}

TEST_F(ProxySettingsTest, KeysMatchOnlyAtTheLineStartAndFlagsOnlyOnExactlyOne) {
  struct Case {
    const char* line;
    bool on;
  };
  // A key matches in any case but only at the very start of its line. It is on only for exactly
  // "1", optionally followed by a " #" comment.
  for (const Case& c : std::vector<Case>{{"active=1", true},
                                         {"ACTIVE=1 # on", true},
                                         {" Active=1", false},
                                         {"Active= 1", false},
                                         {"Active=1 x", false},
                                         {"Active=true", false},
                                         {"Active", false}}) {
    SCOPED_TRACE(c.line);
    // The reset keeps a line that turned the proxy on from carrying over into the next case.
    ResetProxySettings();
    EXPECT_EQ(!Load(std::string(c.line) + "\r\n").Off, c.on);
  }
}

TEST_F(ProxySettingsTest, SplitsUsersAndNormalisesTheBypassList) {
  const std::string longName(130, 'N');
  // Names are trimmed and lowercased, and the password stops at the next colon. Empty entries are
  // skipped, a 130-character name is cut to 127, and LF-only lines are read too.
  const TProxySettings& s =
      Load("Users= Ann : pw:extra ;;carol;" + longName + ":x\nAntivirusBypass= .GIF; .Jpg ;.png \n"
           "DeleteLogs=soon\n");
  EXPECT_EQ(s.UserList, (std::vector<TProxyUser>{{"ann", "pw"}, {"carol", ""}, {std::string(127, 'n'), "x"}}));
  EXPECT_EQ(s.AntivirusBypass, ";.gif;.jpg;.png;");
  // A value that is not a number reads as 0.
  EXPECT_EQ(s.DeleteLogs, 0);
  EXPECT_EQ(ProxySettingsText().find("AntivirusBypass=.gif;.jpg;.png\r\n") != std::string::npos, true);
}

TEST_F(ProxySettingsTest, APasswordHoldingTheCommentMarkSurvivesTheRoundTrip) {
  // "##" in the file stands for one "#", and saving writes it doubled again, so the reload below
  // gives the same password.
  Load("Users=ann:pa##ss\r\n");
  ASSERT_EQ(ProxySettings().UserList, (std::vector<TProxyUser>{{"ann", "pa#ss"}}));
  ASSERT_TRUE(SaveProxySettings(Path()));
  LoadProxySettings(Path());
  EXPECT_EQ(ProxySettings().UserList, (std::vector<TProxyUser>{{"ann", "pa#ss"}}));
}

TEST_F(ProxySettingsTest, KeysTheFileLacksKeepTheirValuesAndTheDefaultBypassDoesNotGrow) {
  // Repeating the load three times proves that the default bypass list is not appended to the
  // file's. A file without Active leaves the proxy off.
  for (int i = 0; i < 3; ++i) {
    const TProxySettings& s = Load("Logging=1\r\n");
    EXPECT_EQ(s.AntivirusBypass, ";.gif;.jpg;.png;");
    EXPECT_EQ(s.AntivirusSize, 8192);
    EXPECT_EQ(s.AntivirusPercentage, 50);
    EXPECT_TRUE(s.Off);
  }
  Load("Users=ann:pw\r\nDeleteLogs=3\r\n");
  // Missing: nothing changes but the user list.
  LoadProxySettings(installation.Native("config/none.dat"));
  EXPECT_EQ(ProxySettingsLoadResult(), TFetchResult::Missing);
  EXPECT_TRUE(ProxySettings().UserList.empty());
  EXPECT_EQ(ProxySettings().DeleteLogs, 3);
}

TEST_F(ProxySettingsTest, TheLegacyNameIsTakenOverAndAFileThatCouldNotBeReadIsNotWrittenOver) {
  installation.Write("config/proxy.cfg", "Active=1\r\n");
  // With only proxy.cfg present, it is renamed to proxy.dat and then read.
  LoadProxySettings();
  EXPECT_FALSE(ProxySettings().Off);
  EXPECT_FALSE(installation.Exists("config/proxy.cfg"));
  EXPECT_EQ(installation.Read("config/proxy.dat"), "Active=1\r\n");
  // With both names present the rename fails and the current file is read.
  installation.Write("config/proxy.cfg", "Active=0\r\n");
  LoadProxySettings();
  EXPECT_FALSE(ProxySettings().Off);
  EXPECT_TRUE(installation.Exists("config/proxy.cfg"));

  // A name that cannot be read: the page must not store its view over it.
  installation.Write("config/folder.dat/inside", "x");
  const std::string folder = installation.Native("config/folder.dat");
  // A directory cannot be read, so the load reports Failed, and saving to that name is refused
  // while another path still works.
  LoadProxySettings(folder);
  EXPECT_EQ(ProxySettingsLoadResult(), TFetchResult::Failed);
  EXPECT_FALSE(ProxySettingsSaveAllowed(folder));
  EXPECT_FALSE(SaveProxySettings(folder));
  EXPECT_TRUE(SaveProxySettings(Path()));
  installation.Write("config/plain", "x");
  // A path below a plain file cannot be written, and the failure is reported.
  EXPECT_FALSE(SaveProxySettings(installation.Native("config/plain/proxy.dat")));
}

}  // namespace
