/*
 * Exercises the list matching used for relaying and grouping: IP lists with wildcards and ranges,
 * per-domain IP shielding, and address groups read from groups.dat with nesting and referenced
 * list files. It also covers alias list comparison, file stamps, remote account file names and the
 * downloaded product list. The fixture copies list files into the config folder, places one more
 * list beside that folder, and fills the global domain list with two local domains; TearDown frees
 * that list again. Two tests run without the fixture.
 */
#include "store/settings/ServerLists.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/DomainList.h"
#include "support/HttpTestServer.h"
#include "support/TestInstallation.h"

namespace {

// An installation whose config folder holds the list fixtures, and a
// domain list that knows two local domains.
class ServerListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultServerFolders();
    for (const char* name : {"groups.dat", "vip.lst", "words.lst", "relay.dat", "domainshield.dat"}) {
      install_.CopyFixture(std::string("store/lists/") + name, std::string("config/") + name);
    }
    // Beside the config folder, where a relative reference must not reach.
    install_.CopyFixture("store/lists/outside.lst", "outside.lst");
    // The domain list is freed before adding, so domains left by an earlier test cannot change the
    // IsLocalDomain results here.
    FreeDomainList();
    ASSERT_TRUE(AddDomainToList("shielded.example"));
    ASSERT_TRUE(AddDomainToList("open.example"));
  }
  void TearDown() override { FreeDomainList(); }

  // Gives the native path of a name in the config folder, so tests can pass list files directly or
  // name ones that do not exist.
  std::string Config(const std::string& name) const { return install_.Native("config/" + name); }

  testsupport::TestInstallation install_;
};

TEST_F(ServerListsTest, IPListsMatchPatternsRangesAndRelayFileLines) {
  const std::string list = "192.168.*.*; 10.0.0.1-10";
  const struct {
    const char* ip;
    bool inList;
    bool inListOrFile;
  } cases[] = {
      {"10.0.0.5", true, true},      {"10.0.0.10", true, true},   {"10.0.0.11", false, false},
      {"192.168.3.4", true, true},   {"192.169.0.1", false, false}, {"172.16.0.9", false, true},
      {"10.9.8.7", false, true},     {"10.9.8.70", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchIPList(c.ip, list, false, ""), c.inList) << c.ip;
    EXPECT_EQ(MatchIPList(c.ip, list, true, ""), c.inListOrFile) << c.ip;
  }
  EXPECT_TRUE(MatchIPList("172.16.0.9", "", true, Config("relay.dat")));
  // A relay file that does not exist gives no match rather than an error.
  EXPECT_FALSE(MatchIPList("172.16.0.9", "", true, Config("missing.dat")));
  // An item list made only of separators and spaces matches nothing.
  EXPECT_FALSE(MatchIPListItems(" ; ", "10.0.0.1"));
}

TEST_F(ServerListsTest, DomainShieldingLetsALocalDomainRelayFromItsNetworks) {
  const struct {
    const char* item;
    const char* ip;
    bool allowed;
  } cases[] = {
      {"shielded.example", "10.1.1.1", true},
      {"shielded.example", "172.20.3.9", true},
      // The first line of a domain decides; the later one is never read.
      {"shielded.example", "192.168.1.2", false},
      {"user@Shielded.Example", "10.1.1.1", true},
      // A local domain without a line may relay from anywhere.
      {"open.example", "192.168.1.2", true},
      {"remote.example", "10.1.1.1", false},
  };
  ServerSettings().SetDomainIPShielding(true);
  // The domain count is printed if the fixture's domains did not take effect, since every case
  // below depends on them.
  ASSERT_TRUE(IsLocalDomain("shielded.example")) << GetDomainCount();
  for (const auto& c : cases) {
    EXPECT_EQ(MatchIPListItems(c.item, c.ip), c.allowed) << c.item << " from " << c.ip;
  }
  ServerSettings().SetDomainIPShielding(false);
  // With shielding off, the local domains in an item list no longer admit 10.1.1.1.
  EXPECT_FALSE(MatchIPListItems("shielded.example;open.example", "10.1.1.1"));

  std::filesystem::remove(Config("domainshield.dat"));
  // Once the shield file is gone, the address that the domain's first line had blocked is allowed.
  EXPECT_TRUE(IsDomainShieldAllowed("shielded.example", "192.168.1.2"));
}

TEST(IsGroupReference, NeedsBracketsAndALetterFirst) {
  const struct {
    const char* text;
    bool reference;
  } cases[] = {
      {"[Sales]", true}, {"[s]", true},   {"[1st]", false}, {"[Sales", false},
      {"Sales]", false}, {"[]", false},   {"[-x]", false},  {"", false},
  };
  // A reference needs both brackets and a letter right after "["; a leading digit or "-", or an
  // empty name, fails.
  for (const auto& c : cases) EXPECT_EQ(IsGroupReference(c.text), c.reference) << c.text;
}

TEST_F(ServerListsTest, AddressGroupsFollowNestingFilesAndWildcardsWithoutLooping) {
  const struct {
    const char* address;
    const char* group;
    const char* ip;
    bool member;
  } cases[] = {
      // The block names itself: skipped, and its pattern still matches.
      {"joe@sales.example.com", "[Sales]", "", true},
      {"Joe@SALES.example.com", "[sales]", "", true},
      {"bob@example.com", "[Sales]", "", true},
      {"joe@other.example", "[Sales]", "", false},
      // Through the list file, and from the file on to another group.
      {"carol@vip.example", "[Sales]", "", true},
      {"support@example.com", "[Sales]", "", true},
      {"", "[Support]", "192.168.10.7", true},
      {"someone@example.com", "[Support]", "192.168.11.7", false},
      {"192.168.10.9", "[Support]", "", true},
      {"support@example.com", "[Staff]", "", true},
      {"alice@eu.example.org", "[Staff]", "", true},
      {"alice@example.org", "[Staff]", "", false},
      // Two groups naming each other.
      {"b@loop.example", "[LoopA]", "", true},
      {"c@loop.example", "[LoopA]", "", false},
      // References that would leave the config folder are not followed.
      {"mallory@evil.example", "[Outside]", "", false},
      {"carol@vip.example", "[Outside]", "", false},
      // A member without "@" is a domain pattern; a leading "@" is dropped.
      {"user@example.net", "[Domains]", "", true},
      {"user@a.example.io", "[Domains]", "", true},
      {"user@example.io", "[Domains]", "", false},
      {"joe@sales.example.com", "[Missing]", "", false},
      {"", "[Sales]", "", false},
  };
  for (const auto& c : cases) {
    // All four flags are false here. For [Support], the third argument matches when the address is
    // empty, and an address that is itself an IP text matches too. An unknown group or an empty
    // address with no IP gives false.
    EXPECT_EQ(IsInAddressGroup(c.address, c.group, c.ip, false, false, false, false), c.member)
        << c.address << " in " << c.group;
  }
}

TEST_F(ServerListsTest, ListFilesAndAdministratorPathsAreMembersToo) {
  // A list file named directly, and an absolute reference the administrator
  // wrote into "groups.dat".
  EXPECT_TRUE(IsInAddressGroup("carol@vip.example", Config("vip.lst"), "", false, false, false, true));
  EXPECT_FALSE(IsInAddressGroup("carol@vip.example", Config("none.lst"), "", false, false, false, true));
  // The groups file is rewritten to one group whose member is a braced absolute path to the list
  // outside the config folder. Unlike the relative [Outside] references above, this reference is
  // followed, so the lookup matches.
  install_.Write("config/groups.dat", "[Abs]\r\n{" + install_.Native("outside.lst") + "}\r\n");
  EXPECT_TRUE(IsInAddressGroup("mallory@evil.example", "[Abs]", "", false, false, false, false));

  const struct {
    const char* text;
    bool wholeWord;
    bool caseSensitive;
    bool found;
  } cases[] = {
      {"buy cheap pills now", false, false, true},
      {"buy cheap pillsnow", false, false, true},
      {"buy cheap pillsnow", true, false, false},
      {"buy cheap pills now", false, true, false},  // the list says "Pills"
      {"buy cheap Pills now", false, true, true},
      {"nothing to see", false, false, false},
  };
  for (const auto& c : cases) {
    // With words.lst the first two flags choose whole-word and case-sensitive matching. "pillsnow"
    // matches only when partial words count, and lowercase "pills" misses once case matters.
    EXPECT_EQ(IsInAddressGroup(c.text, Config("words.lst"), "", c.wholeWord, c.caseSensitive, true, true), c.found)
        << c.text;
  }
}

TEST_F(ServerListsTest, DeepNestingStopsAtTheLimit) {
  // Each group's only member is the next group, so chain(n) nests n references before reaching the
  // address. With 5 links it is found; with kMaxGroupDepth + 5 the lookup stops before the end and
  // gives false.
  auto chain = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += "[G" + std::to_string(i) + "]\r\n[G" + std::to_string(i + 1) + "]\r\n\r\n";
    text += "[G" + std::to_string(length) + "]\r\ndeep@example.com\r\n";
    install_.Write("config/groups.dat", text);
    return IsInAddressGroup("deep@example.com", "[G0]", "", false, false, false, false);
  };
  EXPECT_TRUE(chain(5));
  EXPECT_FALSE(chain(kMaxGroupDepth + 5));
}

TEST_F(ServerListsTest, AliasListsShareAnItemOrAGroupMember) {
  const struct {
    const char* first;
    const char* second;
    bool expand;
    bool match;
  } cases[] = {
      {"John;j.doe", "x;J.Doe", false, true},
      {"john", "JOHN ", false, true},
      {"john", "jane", false, false},
      {"a;", "b;", false, false},  // empty items are no members
      {"", "a", false, false},
      {"a", " ", false, false},
      {"joe@sales.example.com;x", "[Sales];y", true, true},
      {"joe@sales.example.com;x", "[Sales];y", false, false},
      {"bob@example.com", "y;[staff]", true, true},
      {"nobody@example.com", "y;[Staff]", true, false},
  };
  for (const auto& c : cases) {
    // Items are split on ";" and compared without regard to case or trailing spaces, and empty
    // items never match. With expand true, a bracketed group in one list matches an address in the
    // other through group membership; with expand false the same pair fails.
    EXPECT_EQ(AliasListsMatch(c.first, c.second, c.expand), c.match) << c.first << " / " << c.second;
  }
}

TEST_F(ServerListsTest, FileDateAndSizeShowSubSecondChanges) {
  const std::string file = install_.Write("config/users.cfg", "12345");
  const timespec times[2] = {{1000, 0}, {1700000000, 123456789}};
  // Sets the access time to 1000 s and the modification time to 1700000000 s plus 123456789 ns.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::int64_t date = -1, size = -1;
  GetFileDateAndSize(file, date, size);
  // The date is the modification time in nanoseconds: 1700000000 * 1000000000 + 123456789 =
  // 1700000000123456789.
  EXPECT_EQ(date, 1700000000123456789);
  EXPECT_EQ(size, 5);
  // A missing file sets both outputs to 0 instead of keeping the values from the previous call.
  GetFileDateAndSize(Config("none.cfg"), date, size);
  EXPECT_EQ(date, 0);
  EXPECT_EQ(size, 0);
}

TEST(MakeRemoteAccountFileName, NamesAFileInTheFolderFromTheFirstAlias) {
  const struct {
    const char* folder;
    const char* aliases;
    const char* pattern;
  } cases[] = {
      {"example.com", "John;j.doe", R"(example\.com\\remote\.John\.[0-9a-f]{2,4}\.dat)"},
      {"example.com\\", " x ", R"(example\.com\\remote\.x\.[0-9a-f]{2,4}\.dat)"},
      {"", "a/b\\c", R"(remote\.abc\.[0-9a-f]{2,4}\.dat)"},
  };
  for (const auto& c : cases) {
    // The name carries a random hex part, so each case is drawn 20 times. The pattern wants the
    // first alias with spaces, "/" and "\\" removed, a "\\" after a folder that lacks one, and 2
    // to 4 hex digits before ".dat".
    for (int i = 0; i < 20; ++i) {
      const std::string name = MakeRemoteAccountFileName(c.folder, c.aliases);
      ASSERT_TRUE(std::regex_match(name, std::regex(c.pattern))) << name;
      // Searching back from name.size() - 5 skips the dot of ".dat" and finds the dot before the
      // hex digits. hex then holds the digits plus ".dat": "ab.dat" has size 6, and 6 - 4 = 2
      // digits, which must be even.
      const std::string hex = name.substr(name.rfind('.', name.size() - 5) + 1);
      EXPECT_EQ((hex.size() - 4) % 2, 0u) << name;
    }
  }
}

TEST_F(ServerListsTest, TheProductListIsDownloadedReadAndDeleted) {
  const std::string list = testsupport::TempDir::read(testsupport::DataPath("store/lists/products.xml"));
  // The local server answers only "/products.xml", with the fixture's content; any other target
  // gets 404.
  testsupport::HttpTestServer server("127.0.0.1", [&](const testsupport::HttpRequest& r) {
    if (r.Target() == "/products.xml") return testsupport::HttpReply(200, "OK", list);
    return testsupport::HttpReply(404, "Not Found", "");
  });
  testsupport::ScopedTempRoot tempRoot;
  // Counts regular files in the temp folder, so the test can show that the downloaded copy is
  // deleted after it is read.
  const auto tempFiles = [] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(NativePath(GetTempDir(true)))) n += e.is_regular_file();
    return n;
  };
  const std::size_t before = tempFiles();
  std::string url, text, date;
  ASSERT_TRUE(FetchLatestVersionInfo(server.Url("/products.xml"), "corvane", url, text, date));
  EXPECT_EQ(url, "http://www.example.com/download/corvane.tgz");
  EXPECT_EQ(date, "2024/05/01");
  EXPECT_EQ(text, "8.5.1 & fixes");
  EXPECT_EQ(tempFiles(), before);

  // An unknown product returns false and clears all three outputs, and a list that cannot be
  // fetched (404) also returns false.
  EXPECT_FALSE(FetchLatestVersionInfo(server.Url("/products.xml"), "absent", url, text, date));
  EXPECT_TRUE(url.empty() && text.empty() && date.empty());
  EXPECT_FALSE(FetchLatestVersionInfo(server.Url("/gone.xml"), "corvane", url, text, date));

  // Without an address the setting names the list.
  EXPECT_EQ(ProductListURL(), kDefaultProductListURL);
  // An empty address makes the call use this setting, so the "other" entry is read from the local
  // server. The setting is restored afterwards so later tests see the default.
  SetProductListURL(server.Url("/products.xml"));
  EXPECT_TRUE(FetchLatestVersionInfo("", "other", url, text, date));
  EXPECT_EQ(text, "1.0");
  SetProductListURL(kDefaultProductListURL);
}

}  // namespace
