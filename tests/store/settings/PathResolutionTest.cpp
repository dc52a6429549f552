/*
 * Checks how configured file names, mailbox folders and the local host name are resolved against
 * the installation's config folder, mail root and bind addresses. SetUp loads paths and settings
 * for each test and records the config folder and mail root. Table cases can then write an
 * expected result with a leading "@", which is swapped for the matching root before comparing.
 * Each case starts its output as "stale", so an expected empty result shows that a rejected name
 * clears the output rather than leaving it unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TestInstallation.h"

namespace {

class PathResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadServerPaths();
    // The config folder and mail root are read only after both loads, so the expectations below
    // use the same roots the resolvers see.
    ASSERT_TRUE(LoadServerSettings(false, true));
    config = ConfigFolder();
    mail = ServerSettings().MailPath();
  }
  // gtest constructs fixture members before SetUp runs, so the installation's folders already
  // exist when the loads happen.
  testsupport::TestInstallation installation;
  std::string config;
  std::string mail;
};

TEST_F(PathResolutionTest, ConfiguredNamesResolveBelowTheirFolderUnlessAbsolute) {
  struct Case {
    std::string name;
    std::string base;
    std::string expected;  // "@" stands for the config folder
  };
  // Relative names have "/" turned into "\\" and go below the config folder, or below a non-empty
  // base when one is given. Names starting with a separator or a drive letter keep their place,
  // with only the separators converted ("/srv/x.dat" becomes "\\srv\\x.dat"). A ".." step inside a
  // name such as "a..b" is not a climb.
  for (const Case& c : std::vector<Case>{
           {"", "", ""},
           {"relay.dat", "", "@relay.dat"},
           {"lists/a/b.dat", "", "@lists\\a\\b.dat"},
           {"b.dat", "D:\\base\\", "D:\\base\\b.dat"},
           {"\\srv\\x.dat", "", "\\srv\\x.dat"},
           {"/srv/x.dat", "", "\\srv\\x.dat"},
           {"C:\\x.dat", "", "C:\\x.dat"},
           // A relative name never climbs out of its folder; absolute ones may
           // name any place.
           {"..\\x.dat", "", ""},
           {"lists/../../x.dat", "", ""},
           {"a\\..", "D:\\base\\", ""},
           {"a..b\\x.dat", "", "@a..b\\x.dat"},
           {"\\srv\\..\\x.dat", "", "\\srv\\..\\x.dat"},
       }) {
    std::string path = "stale";
    ResolveConfigPath(c.name, c.base, path);
    std::string expected = c.expected;
    // For example, "@relay.dat" becomes config + "relay.dat", while an empty expected value stays
    // empty and so requires the output to be cleared.
    if (!expected.empty() && expected[0] == '@') expected = config + expected.substr(1);
    EXPECT_EQ(path, expected) << c.name;
  }

  std::string path;
  // A relative folder such as "lists\\" is joined below the config folder, while a folder starting
  // with a separator, like "\\data\\", is used as it stands.
  ResolveFileInFolder("lists\\", "a.txt", path);
  EXPECT_EQ(path, config + "lists\\a.txt");
  ResolveFileInFolder("lists\\", "/abs/a.txt", path);
  EXPECT_EQ(path, "/abs/a.txt");  // an absolute name is taken as it is
  ResolveFileInFolder("\\data\\", "a.txt", path);
  EXPECT_EQ(path, "\\data\\a.txt");

  // A server that writes "/" paths keeps them.
  ServerSettings().SetSlashPaths(true);
  ResolveConfigPath("lists/a.dat", "", path);
  EXPECT_EQ(path, config + "lists/a.dat");
}

TEST_F(PathResolutionTest, MailboxPathsStayInsideTheMailbox) {
  struct Case {
    std::string folder;
    bool addFolder;
    std::string folderName;
    std::string expected;  // "@" stands for the mail root
  };
  // Seventy characters is longer than a folder name may be; the case below expects it cut to 63.
  const std::string longName(70, 'f');
  // The mailbox folder has "/" turned into "\\" and gets a trailing separator. With addFolder, an
  // empty name gives "inbox", a ";" list uses its first part ("Sent;Drafts" gives "Sent"), and
  // nested names keep their separators. A folder name that climbs, starts with a separator or
  // holds a drive colon falls back to "inbox". A mailbox folder that climbs out of the mail root
  // gives an empty path.
  for (const Case& c : std::vector<Case>{
           {"example.com\\user", false, "", "@example.com\\user\\"},
           {"example.com/user/", true, "", "@example.com\\user\\inbox\\"},
           {"example.com\\user", true, "Sent;Drafts", "@example.com\\user\\Sent\\"},
           {"example.com\\user", true, "Work\\2024", "@example.com\\user\\Work\\2024\\"},
           {"example.com\\user", true, longName, "@example.com\\user\\" + std::string(63, 'f') + "\\"},
           {"\\srv\\boxes\\user", true, "", "\\srv\\boxes\\user\\inbox\\"},
           // Folder names can come from addresses of incoming mail.
           {"example.com\\user", true, "..", "@example.com\\user\\inbox\\"},
           {"example.com\\user", true, "..\\..\\other\\user", "@example.com\\user\\inbox\\"},
           {"example.com\\user", true, "a/../../x", "@example.com\\user\\inbox\\"},
           {"example.com\\user", true, "\\etc", "@example.com\\user\\inbox\\"},
           {"example.com\\user", true, "c:x", "@example.com\\user\\inbox\\"},
           // Nor may a relative mailbox folder leave the mail root.
           {"..\\config\\other.org", false, "", ""},
           {"example.com/../../x", true, "", ""},
       }) {
    std::string path = "stale";
    MailboxPath(c.folder, c.addFolder, c.folderName, path);
    std::string expected = c.expected;
    if (!expected.empty() && expected[0] == '@') expected = mail + expected.substr(1);
    EXPECT_EQ(path, expected) << c.folder << " + " << c.folderName;
  }
}

TEST_F(PathResolutionTest, LocalServerHostIsTheFirstBindAddress) {
  std::string host;
  ServerSettings().SetBindAddresses("");
  GetLocalServerHost(host);
  EXPECT_EQ(host, "localhost");
  ServerSettings().SetBindAddresses(" 192.0.2.5 ;192.0.2.6");
  GetLocalServerHost(host);
  EXPECT_EQ(host, "192.0.2.5");
}

}  // namespace
