/*
 * Tests the mail helper functions: unique file names in a shared folder, address splitting and
 * local-domain checks, list items, mailbox folder names and path cleaning, folder size totals with
 * an optional "size.dat" cache, fixed-format date and time texts, server titles by IP, and IP
 * patterns. The helpers read settings and a domain-list query that are shared by the whole
 * process. The MailHelpers fixture therefore resets both before and after each test. Tests that
 * change the log configuration, the server title table or the C locale save the old value first
 * and restore it before they finish.
 */
#include "foundation/mime/MailHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StructureUnit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Every test starts from the built-in settings and no domain list, and
// leaves them so.
class MailHelpers : public ::testing::Test {
 protected:
  // Resetting in SetUp as well as in TearDown means one test that changed the settings cannot leak
  // them into the next one.
  void SetUp() override {
    SetMailHelperSettings(TMailHelperSettings{});
    SetDomainListQuery(TDomainListQuery{});
  }
  void TearDown() override {
    SetMailHelperSettings(TMailHelperSettings{});
    SetDomainListQuery(TDomainListQuery{});
  }

  // The lambdas capture primary and local by value, so the installed query keeps its own copies
  // after this function returns.
  static void UseDomains(const std::string& primary, const std::set<std::string>& local) {
    TDomainListQuery query;
    query.PrimaryDomain = [primary] { return primary; };
    query.IsLocalDomain = [local](const std::string& domain) { return local.count(domain) > 0; };
    SetDomainListQuery(std::move(query));
  }
};

// The folder is returned with a trailing "/" because UniqueFileName appends the stamp straight to
// the folder text, as the prefix checks below show.
std::string Folder(const TempDir& dir, const std::string& sub = "") {
  return (dir.path() / sub).string() + "/";
}

// Sets a file's modification time to now minus ageSeconds (the link itself
// when the name is a symbolic link).
void SetAge(const std::string& path, long ageSeconds) {
  // Index 0 is the access time and index 1 the modification time; both are set to the same moment
  // with whole seconds.
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - ageSeconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// ---- unique names ------------------------------------------------------------

TEST_F(MailHelpers, UniqueFileNamesFromManyThreadsAreDistinctAndCreated) {
  TempDir dir;
  const std::string folder = Folder(dir);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value and each thread fills only names[t], so the threads share no vector
    // and need no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) names[t].push_back(UniqueFileName(folder, ".tmp"));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::string> distinct;
  for (const auto& list : names) {
    for (const auto& name : list) {
      // A name is the folder plus a 14-digit yyyymmddhhnnss stamp, four counter digits and ".tmp":
      // 14 + 4 + 4 = 22 characters after the folder.
      ASSERT_EQ(name.size(), folder.size() + 14 + 4 + 4) << name;
      EXPECT_EQ(name.compare(0, folder.size(), folder), 0) << name;
      EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
      EXPECT_TRUE(fs::is_regular_file(name)) << name;
      distinct.insert(name);
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  // The file count must equal the number of names, so each call creates exactly one empty file and
  // nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), kThreads * kPerThread);
}

TEST_F(MailHelpers, UniqueFileNameSkipsNamesThatAreTaken) {
  TempDir dir;
  const std::string folder = Folder(dir);
  const std::string first = UniqueFileName(folder, ".eml");
  ASSERT_FALSE(first.empty());
  // folder + yyyymmddhhnnss + four counter digits + ".eml"
  const std::string stamp = first.substr(folder.size(), 14);
  // Reading the counter back lets the blockers below start at counter + 1, the names the next call
  // would try first.
  const int counter = std::stoi(first.substr(folder.size() + 14, 4));

  // Another server sharing the folder has taken the next names, for this
  // second and the two after it.
  std::tm tm{};
  ASSERT_NE(strptime(stamp.c_str(), "%Y%m%d%H%M%S", &tm), nullptr);
  // A value of -1 lets mktime decide daylight saving itself, so the parsed stamp converts back to
  // the same local second.
  tm.tm_isdst = -1;
  const std::time_t base = std::mktime(&tm);
  std::set<std::string> taken;
  for (int second = 0; second < 3; ++second) {
    const std::time_t at = base + second;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    for (int n = 1; n <= 20; ++n) {
      char digits[8];
      // "%.4d" pads to four digits and the modulo keeps the counter in range, so 9999 + 1 wraps to
      // "0000"; 3 seconds × 20 counters gives 60 blocking files.
      std::snprintf(digits, sizeof digits, "%.4d", (counter + n) % 10000);
      const std::string name = folder + text + digits + ".eml";
      dir.write(fs::path(name).filename().string(), "taken");
      taken.insert(name);
    }
  }

  const std::string next = UniqueFileName(folder, ".eml");
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(taken.count(next), 0u) << next;
  EXPECT_TRUE(fs::is_regular_file(next));
  EXPECT_EQ(fs::file_size(next), 0u);
  // The taken files still hold "taken", so UniqueFileName skips existing names instead of
  // truncating them.
  for (const auto& name : taken) EXPECT_EQ(TempDir::read(name), "taken") << name;
}

TEST_F(MailHelpers, UniqueFileNameCreatesTheFolderUnlessTold) {
  TempDir dir;
  const std::string made = Folder(dir, "a/b");
  const std::string name = UniqueFileName(made, ".tmp");
  EXPECT_TRUE(fs::is_regular_file(name)) << name;

  const std::string missing = Folder(dir, "c/d");
  // The third argument set to true tells the helper not to create the folder: the name still
  // starts with the folder, but nothing is made on disk.
  const std::string other = UniqueFileName(missing, ".tmp", true);
  EXPECT_EQ(other.compare(0, missing.size(), missing), 0) << other;
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
}

TEST_F(MailHelpers, UniqueFileNameCarriesTheNodeName) {
  // The log configuration is restored before any assertion runs, so a failing ASSERT cannot leave
  // the node name in force for later tests.
  const TLogConfig before = *ServerLog().Config();
  TLogConfig config = before;
  config.NodeName = "Node7";
  SetLogConfig(config);
  TempDir dir;
  const std::string folder = Folder(dir);
  const std::string name = UniqueFileName(folder, ".tmp");
  SetLogConfig(before);
  ASSERT_EQ(name.size(), folder.size() + 5 + 14 + 4 + 4) << name;
  // The node name is lower-cased and put between the folder and the stamp: 5 + 14 + 4 + 4
  // characters.
  EXPECT_EQ(name.substr(folder.size(), 5), "node7");
  EXPECT_TRUE(fs::is_regular_file(name));
}

// ---- addresses ------------------------------------------------------------------

TEST_F(MailHelpers, SplitAddressKeepsAliasCaseAndLowersTheDomain) {
  UseDomains("primary.example", {});
  struct Case {
    const char* address;
    const char* alias;
    const char* domain;
  };
  // Only the domain is lower-cased. A bare alias gets the primary domain, and the split happens at
  // the first "@", so "x@y@Z" keeps "y@z" as its domain.
  const Case cases[] = {
      {"<John.Doe@Example.COM>", "John.Doe", "example.com"},
      {"Jane Roe <Jane@Mixed.Org>", "Jane", "mixed.org"},
      {"  plain@Host.Example  ", "plain", "host.example"},
      {"Postmaster", "Postmaster", "primary.example"},
      {"<Postmaster>", "Postmaster", "primary.example"},
      {"x@y@Z", "x", "y@z"},
  };
  for (const Case& c : cases) {
    // Starting from "stale" shows that SplitAddress replaces both outputs instead of appending to
    // them.
    std::string alias = "stale", domain = "stale";
    SplitAddress(c.address, alias, domain);
    EXPECT_EQ(alias, c.alias) << c.address;
    EXPECT_EQ(domain, c.domain) << c.address;
  }
}

TEST_F(MailHelpers, SplitAddressWithoutDomainListHasNoDomain) {
  std::string alias, domain = "stale";
  // SetUp installed an empty domain query, so there is no primary domain to fill in and the domain
  // comes back empty.
  SplitAddress("bob", alias, domain);
  EXPECT_EQ(alias, "bob");
  EXPECT_EQ(domain, "");
}

TEST_F(MailHelpers, CheckLocalDomainsAllOrAny) {
  UseDomains("primary.example", {"primary.example", "local.example"});
  struct Case {
    const char* list;
    int count;
    bool any;
    bool expected;
  };
  const Case cases[] = {
      {"a@local.example;b@remote.example", 2, false, false},
      {"a@local.example;b@remote.example", 2, true, true},
      {"a@local.example;b@Primary.Example", 2, false, true},
      {"<A@LOCAL.EXAMPLE>", 1, false, true},
      {"bob", 1, false, true},  // no domain: the primary domain
      {"a@remote.example;b@local.example", 0, true, false},  // count 0: the first item only
      {"a@remote.example;b@local.example", 1, true, false},
      {"a@remote.example;b@local.example", 2, true, true},
      {"a@remote.example;b@remote.example", 2, true, false},
      // Items past the end of the list, or empty ones, stand for nothing,
      // not for the primary domain.
      {"a@remote.example;", 5, true, false},
      {"a@local.example;;", 3, false, true},
      {" ; ", 2, false, false},
      {"", 0, false, false},
      {"", 3, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckLocalDomains(c.list, c.count, c.any), c.expected)
        << '"' << c.list << "\" count " << c.count << " any " << c.any;
  }
}

TEST(ListToken, ItemsCountFromZeroAndAreTrimmed) {
  // Indexes start at zero and items are trimmed; an index below zero or past the end, or an empty
  // item, gives an empty string.
  EXPECT_EQ(GetListToken("a; b ;c", 0), "a");
  EXPECT_EQ(GetListToken("a; b ;c", 1), "b");
  EXPECT_EQ(GetListToken("a; b ;c", 2), "c");
  EXPECT_EQ(GetListToken("a; b ;c", 3), "");
  EXPECT_EQ(GetListToken("a; b ;c", -1), "");
  EXPECT_EQ(GetListToken("a;;c", 1), "");
  EXPECT_EQ(GetListToken("", 0), "");
  // ListItems drops items that are empty or only blanks, so a trailing ";" adds nothing.
  EXPECT_EQ(ListItems(" a ;;\tb ; ;c;"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(ListItems("").empty());
  EXPECT_TRUE(ListItems(" ; ;").empty());
}

// ---- mailbox folders and path names -----------------------------------------------

TEST_F(MailHelpers, MailboxFolderNamesForBothPathStylesAndSorting) {
  struct Case {
    std::uint8_t style;
    char delimiter;
    bool sorting;
    std::uint8_t prefix;
    const char* domain;
    const char* alias;
    const char* base;
    const char* expected;
  };
  // With sorting on, a sub-folder made of the alias's first MailboxPathPrefix characters goes
  // between domain and alias. The alias part uses only the first list item, "john" of
  // "john;j.doe". A trailing dot becomes "_", and a non-empty base replaces the domain.
  const Case cases[] = {
      {0, '\\', true, 2, "dom.example", "john;j.doe", "", "dom.example\\jo\\john\\"},
      {0, '\\', false, 2, "dom.example", "john;j.doe", "", "dom.example\\john\\"},
      {0, '\\', true, 0, "dom.example", "john", "", "dom.example\\john\\"},
      {1, '/', true, 2, "dom.example", "john;j.doe", "", "dom.example/jo/john/"},
      {1, '/', false, 0, "dom.example", "john", "", "dom.example/john/"},
      {0, '\\', false, 0, "dom.example", "j.doe.", "", "dom.example\\j.doe_\\"},
      {0, '\\', false, 0, "dom.example", "john", "custom\\boxes\\", "custom\\boxes\\john\\"},
      {0, '\\', true, 1, "dom.example", "\xC3\xA9lise", "", "dom.example\\\xC3\xA9\\\xC3\xA9lise\\"},
      // A blank delimiter counts as "\".
      {0, ' ', false, 0, "dom.example", "john", "", "dom.example\\john\\"},
      // The prefix is taken from the whole alias text, so a short alias
      // keeps the list separator in it.
      {0, '\\', true, 3, "d", "jo;x", "", "d\\jo;\\jo\\"},
  };
  for (const Case& c : cases) {
    TMailHelperSettings settings;
    settings.PathStyle = c.style;
    settings.PathDelimiter = c.delimiter;
    settings.MailboxPathSorting = c.sorting;
    settings.MailboxPathPrefix = c.prefix;
    SetMailHelperSettings(settings);
    std::string folder;
    // The result is appended to the delimiter chosen by the settings, and every name part ends
    // with it, including the last one.
    MakeMailboxFolderName(c.domain, c.alias, c.base, folder);
    EXPECT_EQ(folder, c.expected) << "style " << int(c.style) << " alias " << c.alias;
  }
}

TEST_F(MailHelpers, MailboxFolderNamesStayInsideTheirDomain) {
  struct Case {
    std::uint8_t style;
    const char* domain;
    const char* alias;
    const char* expected;
  };
  // The delimiter is left at its default here, and every style gives "\". Path separators are
  // removed from both domain and alias, and dot-only parts become underscores, so "../../etc"
  // cannot climb out of "dom". Style 5 removes only the "/" and keeps "*".
  const Case cases[] = {
      {0, "dom", "../../etc", "dom\\__\\....etc\\"},
      {1, "dom", "../../etc", "dom\\__\\....etc\\"},
      {0, "dom", "..\\..\\etc", "dom\\__\\....etc\\"},
      {0, "dom", "..", "dom\\__\\._\\"},
      {0, "dom", ".", "dom\\_\\_\\"},
      {0, "..", "john", "__\\jo\\john\\"},
      {1, "../x", "john", "..x\\jo\\john\\"},
      {5, "dom", "a*b/c", "dom\\a*\\a*bc\\"},
  };
  for (const Case& c : cases) {
    TMailHelperSettings settings;
    settings.PathStyle = c.style;
    settings.MailboxPathSorting = true;
    settings.MailboxPathPrefix = 2;
    SetMailHelperSettings(settings);
    std::string folder;
    MakeMailboxFolderName(c.domain, c.alias, "", folder);
    EXPECT_EQ(folder, c.expected) << "style " << int(c.style) << " domain " << c.domain << " alias " << c.alias;
  }
}

TEST_F(MailHelpers, RemoveIllegalPathCharsByStyle) {
  const std::string all = "a\"b*c/d<e>f?g|h\\i";
  struct Case {
    std::uint8_t style;
    std::string text;
    std::string expected;
  };
  // Styles 0 and 1 remove every character in the test string, while style 9 removes only the two
  // slashes. A name made only of dots becomes underscores for styles 0 and 1 but stays as it is
  // for style 9.
  const Case cases[] = {
      {0, all, "abcdefghi"},
      {1, all, "abcdefghi"},
      {9, all, "a\"b*cd<e>f?g|hi"},
      {0, "john.doe", "john.doe"},
      {0, "..", "__"},
      {1, ".", "_"},
      {9, "...", "..."},
      {0, "./.", "__"},
      {1, "..\\", "__"},
      {0, std::string("a\0b", 3), "ab"},
      {0, "/", ""},
  };
  for (const Case& c : cases) {
    TMailHelperSettings settings;
    settings.PathStyle = c.style;
    SetMailHelperSettings(settings);
    EXPECT_EQ(RemoveIllegalPathChars(c.text), c.expected) << "style " << int(c.style) << " text " << c.text;
  }
}

TEST_F(MailHelpers, RemoveIllegalPathCharsNeverLeavesAPathComponent) {
  const std::string hostile[] = {
      "..",         ".",         "../",      "/..",    "\\..\\",   "..//..",  "./.",  ".\\.",
      "a/../../b",  "C:\\x",     "\\\\host", "/etc",   "~/.ssh",   "..\t",    "\x01",
      std::string("..\0", 3),    std::string(".\0.", 3), "|..|",   "<..>",    "\".\"", "?.",  "%2e%2e",
  };
  // Each hostile text is checked against every combination of style and delimiter, including ":",
  // so no combination can leave a separator, a NUL, "." or "..".
  for (std::uint8_t style : {0, 1, 2, 255}) {
    for (char delimiter : {'\\', '/', ':'}) {
      TMailHelperSettings settings;
      settings.PathStyle = style;
      settings.PathDelimiter = delimiter;
      SetMailHelperSettings(settings);
      for (const std::string& text : hostile) {
        const std::string name = RemoveIllegalPathChars(text);
        EXPECT_EQ(name.find_first_of(std::string("/\\\0", 3)), std::string::npos) << text;
        EXPECT_EQ(name.find(delimiter), std::string::npos) << text;
        EXPECT_NE(name, ".") << text;
        EXPECT_NE(name, "..") << text;
      }
    }
  }
}

TEST(MailHelperNames, FixTrailingDot) {
  // Only a dot at the very end is replaced, so ".." keeps its first dot and becomes "._".
  EXPECT_EQ(FixTrailingDot("john."), "john_");
  EXPECT_EQ(FixTrailingDot("j.doe"), "j.doe");
  EXPECT_EQ(FixTrailingDot(".."), "._");
  EXPECT_EQ(FixTrailingDot(""), "");
}

// ---- folder sizes ---------------------------------------------------------------------

// A mailbox with message files (".imap", ".tmp"), other files, a sub-folder,
// and links to a folder and a file outside it that must not be counted.
class FolderSize : public MailHelpers {
 protected:
  // Message files are those ending in ".imap" or ".tmp" with that exact case. The links would add
  // 1,500 bytes through the folder and 500 through the file if they were followed.
  void SetUp() override {
    MailHelpers::SetUp();
    box.write("a.imap", std::string(10, 'a'));
    box.write("b.tmp", std::string(20, 'b'));
    box.write("c.txt", std::string(5, 'c'));
    box.write("d.IMAP", std::string(3, 'd'));
    box.write("sub/e.imap", std::string(7, 'e'));
    box.write("sub/f.txt", std::string(4, 'f'));
    outside.write("big.imap", std::string(1000, 'x'));
    outside.write("file.imap", std::string(500, 'y'));
    // The directory link points at outside, which also holds .imap files, so counting them would
    // show up as a wrong total.
    fs::create_directory_symlink(outside.path(), box.path() / "linked");
    fs::create_symlink(outside.path() / "file.imap", box.path() / "x.imap");
  }

  void UseCache(std::int32_t seconds) {
    TMailHelperSettings settings;
    settings.FolderSizeCache = true;
    settings.FolderSizeCacheSeconds = seconds;
    SetMailHelperSettings(settings);
  }

  std::string folder() const { return Folder(box); }

  TempDir box;
  TempDir outside;
};

TEST_F(FolderSize, CountsMessageFilesAndSkipsLinks) {
  struct Case {
    bool allFiles;
    bool recursive;
    std::int64_t size;
    std::int64_t count;
  };
  // Sub-folders count their message files only, whatever allFiles says.
  const Case cases[] = {
      {false, true, 37, 3},
      {true, true, 10 + 20 + 5 + 3 + 7, 5},
      {false, false, 30, 2},
      {true, false, 38, 4},
  };
  for (const Case& c : cases) {
    std::int64_t size = 0, count = 0;
    GetFolderSize(folder(), size, count, c.allFiles, c.recursive);
    EXPECT_EQ(size, c.size) << "allFiles " << c.allFiles << " recursive " << c.recursive;
    EXPECT_EQ(count, c.count) << "allFiles " << c.allFiles << " recursive " << c.recursive;
  }
  // With the cache off, GetFolderSize must not write "size.dat".
  EXPECT_FALSE(fs::exists(box.path() / "size.dat")) << "no cache file while the cache is off";
}

TEST_F(FolderSize, AddsToTheGivenValuesAndIgnoresAMissingFolder) {
  std::int64_t size = 100, count = 1;
  GetFolderSize(folder(), size, count, false, true);
  // The totals are added to the values passed in: 100 + 37 and 1 + 3.
  EXPECT_EQ(size, 137);
  EXPECT_EQ(count, 4);

  GetFolderSize(Folder(box, "missing"), size, count, false, true);
  EXPECT_EQ(size, 137);
  EXPECT_EQ(count, 4);
}

TEST_F(FolderSize, FilesAboveTwoGigabytesCountInFull) {
  const std::string big = box.file("huge.tmp");
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Three gibibytes is more than a 32-bit signed integer can hold, so this total only comes out
    // right with 64-bit sums.
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);  // sparse: takes no disk space
    ::close(fd);
  }
  std::int64_t size = 0, count = 0;
  GetFolderSize(folder(), size, count, false, true);
  EXPECT_EQ(size, 37 + (3LL << 30));
  EXPECT_EQ(count, 4);
}

TEST_F(FolderSize, CacheIsUsedWhileFreshAndRewrittenWhenStale) {
  struct Case {
    long age;              // seconds since "size.dat" was written
    std::int32_t seconds;  // the cache time setting
    bool used;
  };
  // A setting of 0 stands for 1,800 seconds, so age 1,000 is fresh and age 2,000 is stale; with 60
  // seconds, age 100 is stale.
  const Case cases[] = {
      {0, 1800, true},
      {1700, 1800, true},
      {4000, 1800, false},
      {1000, 0, true},  // 0 means 1,800 seconds
      {2000, 0, false},
      {100, 60, false},
  };
  for (const Case& c : cases) {
    UseCache(c.seconds);
    box.write("size.dat", "999\r\n9\r\n");
    // The previous stale case wrote a new sub/size.dat, which would be fresh. Removing it makes
    // each case depend only on the top cache file.
    fs::remove(box.path() / "sub" / "size.dat");
    // SetAge backdates the file's modification time, so freshness is judged from that time.
    SetAge(box.file("size.dat"), c.age);
    std::int64_t size = 5, count = 5;
    GetFolderSize(folder(), size, count, false, true);
    if (c.used) {
      EXPECT_EQ(size, 999) << "age " << c.age << " seconds " << c.seconds;
      EXPECT_EQ(count, 9) << "age " << c.age << " seconds " << c.seconds;
      EXPECT_EQ(TempDir::read(box.file("size.dat")), "999\r\n9\r\n");
    } else {
      EXPECT_EQ(size, 5 + 37) << "age " << c.age << " seconds " << c.seconds;
      EXPECT_EQ(count, 5 + 3) << "age " << c.age << " seconds " << c.seconds;
      // Each folder keeps its own totals, without the values passed in.
      EXPECT_EQ(TempDir::read(box.file("size.dat")), "37\r\n3\r\n");
      EXPECT_EQ(TempDir::read(box.file("sub/size.dat")), "7\r\n1\r\n");
    }
  }
}

TEST_F(FolderSize, FreshSubFolderCacheServesAStaleTop) {
  UseCache(1800);
  box.write("size.dat", "1\r\n1\r\n");
  SetAge(box.file("size.dat"), 5000);
  box.write("sub/size.dat", "50\r\n5\r\n");
  std::int64_t size = 0, count = 0;
  GetFolderSize(folder(), size, count, false, true);
  // The top cache is stale, so the top folder is rescanned for 30 bytes in 2 files, and the fresh
  // sub cache adds its 50 and 5 without a rescan. The sum, 80 and 7, is written back to the top.
  EXPECT_EQ(size, 30 + 50);
  EXPECT_EQ(count, 2 + 5);
  EXPECT_EQ(TempDir::read(box.file("size.dat")), "80\r\n7\r\n");
}

TEST_F(FolderSize, UnreadableCacheIsRescanned) {
  UseCache(1800);
  // Empty, one line only, non-numeric, negative and bad-count texts are all treated as no cache,
  // and the folder is rescanned.
  for (const char* text : {"", "37", "abc\r\n1\r\n", "-5\r\n1\r\n", "12\r\nx\r\n"}) {
    box.write("size.dat", text);
    std::int64_t size = 0, count = 0;
    GetFolderSize(folder(), size, count, false, true);
    EXPECT_EQ(size, 37) << '"' << text << '"';
    EXPECT_EQ(count, 3) << '"' << text << '"';
  }
}

TEST_F(FolderSize, LinkedCacheFileIsNeitherReadNorWrittenThrough) {
  UseCache(1800);
  outside.write("size.dat", "999\r\n9\r\n");
  fs::create_symlink(outside.path() / "size.dat", box.path() / "size.dat");
  std::int64_t size = 0, count = 0;
  GetFolderSize(folder(), size, count, false, true);
  EXPECT_EQ(size, 37);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(TempDir::read(outside.file("size.dat")), "999\r\n9\r\n");
  // The link is replaced by a regular file holding the new totals. The outside folder keeps
  // exactly its three files: big.imap, file.imap and its own size.dat.
  EXPECT_FALSE(fs::is_symlink(box.path() / "size.dat"));
  EXPECT_EQ(TempDir::read(box.file("size.dat")), "37\r\n3\r\n");
  // Nothing was written into the linked folder either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 3);
}

// ---- date and time texts -----------------------------------------------------------------

TEST(MailHelperDates, DateTexts) {
  // The fractional part of a value is the time of day and is ignored here. With true as the second
  // argument, 0 gives an empty text. A value too large to convert, or NaN, also gives an empty
  // text.
  EXPECT_EQ(DateToText(46359), "2026/12/03");
  EXPECT_EQ(DateToText(46359.75), "2026/12/03");
  EXPECT_EQ(DateToText(0), "1899/12/30");
  EXPECT_EQ(DateToText(0, true), "");
  EXPECT_EQ(DateToText(46359, true), "2026/12/03");
  EXPECT_EQ(DateToText(-1.25), "1899/12/29");
  EXPECT_EQ(DateToText(-692132), "5/01/01");
  EXPECT_EQ(DateToText(1e12), "");
  EXPECT_EQ(DateToText(std::nan("")), "");

  struct Case {
    const char* text;
    double value;
  };
  // A text that is not a real date gives 0: a February 29 outside a leap year, month 13, a missing
  // day, "-" separators, letters, or year 0. Blanks around the text and one-digit months and days
  // are accepted.
  const Case dates[] = {
      {"2026/12/03", 46359}, {" 2026/12/3 ", 46359}, {"5/1/1", -692132}, {"2024/02/29", 45351},
      {"2026/02/29", 0},     {"2026/13/01", 0},      {"2026/12", 0},      {"2026-12-03", 0},
      {"20x6/12/03", 0},     {"", 0},                {"0/01/01", 0},
  };
  for (const Case& c : dates) EXPECT_EQ(TextToDate(c.text), c.value) << c.text;

  // A time is seconds / 86400, so 12:30:15 gives 45015 / 86400. An hour of 24, a minute of 60, a
  // missing seconds part or a letter gives 0.
  const Case times[] = {
      {"12:30:15", (12 * 3600 + 30 * 60 + 15) / 86400.0},
      {"0:0:0", 0},
      {"23:59:59", 86399 / 86400.0},
      {"24:00:00", 0},
      {"12:60:00", 0},
      {"12:30", 0},
      {"a:1:2", 0},
  };
  for (const Case& c : times) EXPECT_DOUBLE_EQ(TextToTime(c.text), c.value) << c.text;
}

TEST(MailHelperDates, ShortTimeTexts) {
  EXPECT_EQ(TimeToShortText(0.5), "12:00");
  EXPECT_EQ(TimeToShortText(8.5 / 24), "08:30");
  EXPECT_EQ(TimeToShortText(46359.75), "18:00");
  // Only the time part of the value counts, and a negative value uses its size, so -1.25 gives
  // 0.25 of a day, which is 06:00. 0.99999999999 is cut down to 23:59, not rounded up to 24:00.
  EXPECT_EQ(TimeToShortText(-1.25), "06:00");
  EXPECT_EQ(TimeToShortText(0.99999999999), "23:59");
  EXPECT_EQ(TimeToShortText(std::nan("")), "00:00");

  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // Either "." or ":" separates hours from minutes, and a part that is not a number counts as 0.
  // Hours or minutes out of range, or a negative hour, give no value at all instead of 0.
  const Case cases[] = {
      {"8.30", (8 * 60 + 30) / 1440.0},
      {"08:30", (8 * 60 + 30) / 1440.0},
      {"23:59", (23 * 60 + 59) / 1440.0},
      {"ab:15", 15 / 1440.0},
      {"7:xx", 7 * 60 / 1440.0},
      {"1200", 0.0},
      {"", 0.0},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"-1:00", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto value = ShortTextToTime(c.text);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
      EXPECT_DOUBLE_EQ(*value, *c.value) << c.text;
    }
  }
  EXPECT_EQ(TimeToShortText(*ShortTextToTime("8.30")), "08:30");
}

// A locale with "." as its time separator, "," as its decimal separator and
// Finnish month names, compiled into a private folder.
TEST(MailHelperDates, TextsStayFixedInAnotherLocale) {
  TempDir dir;
  const std::string locales = dir.file("locales");
  fs::create_directory(locales);
  int exitCode = -1;
  std::string output;
  // The test is skipped instead of failed when the tool cannot build the locale, since that
  // depends on the machine it runs on.
  if (!RunAndCapture("localedef -i fi_FI -f ISO-8859-1 \"" + locales + "/fi_FI\"", exitCode, kShowHidden, output,
                     60000) ||
      exitCode != 0)
    GTEST_SKIP() << "cannot compile the fi_FI locale: " << output;

  // The current locale name is copied before setlocale is called again, because the next call may
  // overwrite the text setlocale returned.
  const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
  ::setenv("LOCPATH", locales.c_str(), 1);
  ::setenv("LC_ALL", "fi_FI", 1);
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);

  // The locale is really in force: its own time text uses ".".
  std::tm noon{};
  noon.tm_hour = 12;
  noon.tm_min = 34;
  noon.tm_mday = 3;
  noon.tm_mon = 11;
  noon.tm_year = 126;
  char text[64];
  std::strftime(text, sizeof text, "%X %B", &noon);
  // Checking the locale's own output first proves the locale really is in force, so the fixed
  // outputs that follow really test the helpers.
  EXPECT_STREQ(text, "12.34.00 joulukuu");

  EXPECT_EQ(DateToText(46359.75), "2026/12/03");
  EXPECT_EQ(TextToDate("2026/12/03"), 46359);
  EXPECT_EQ(TimeToShortText(46359.75), "18:00");
  EXPECT_DOUBLE_EQ(TextToTime("18:00:00"), 0.75);
  EXPECT_DOUBLE_EQ(*ShortTextToTime("18.00"), 0.75);
  TempDir names;
  const std::string name = UniqueFileName(Folder(names), ".tmp");
  const std::string digits = fs::path(name).stem().string();
  // The stamp and counter in a unique name must stay plain ASCII digits whatever the locale.
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;

  std::setlocale(LC_ALL, oldLocale.c_str());
  ::unsetenv("LC_ALL");
  ::unsetenv("LOCPATH");
}

// ---- server names and patterns ------------------------------------------------------------

TEST_F(MailHelpers, ServerNameForIPFromTheTitleTable) {
  const auto before = ServerTitles();
  TMailHelperSettings settings;
  settings.ServerTitle = "Main server";
  SetMailHelperSettings(settings);
  // Both the table and ServerTitle are replaced. A duplicate IP keeps its first title, and the
  // 200-character title is expected back cut to 127.
  SetServerTitles({{"10.0.0.1", "alpha"}, {"10.0.0.2", std::string(200, 'n')}, {"10.0.0.1", "second"}});

  struct Case {
    const char* ip;
    std::string expected;
  };
  const Case cases[] = {
      {"10.0.0.1", "alpha"},
      {"10.0.0.2", std::string(127, 'n')},
      {"10.0.0.3", "Main server"},
      {"10.0.0.10", "Main server"},
      {"", "Main server"},
  };
  for (const Case& c : cases) {
    std::string name = "stale";
    GetServerNameForIP(c.ip, name);
    EXPECT_EQ(name, c.expected) << c.ip;
  }
  // The title table is process-wide, so the table saved at the start is put back.
  SetServerTitles(*before);
}

TEST(MailHelperPatterns, IsIPPattern) {
  struct Case {
    const char* text;
    bool expected;
  };
  // "*" parts, ranges such as "16-31" and a "/" length count as patterns. A trailing "/", a
  // leading ".", a trailing blank, letters and the empty text do not.
  const Case cases[] = {
      {"192.168.*.*", true}, {"10.0.0.1/24", true}, {"172.16-31.*.*", true}, {"*.*.*.*", true},
      {"1.2.3", false},      {"1.2.34", true},      {"abc.example", false}, {"10.0.0.1/", false},
      {".0.0.1", false},     {"10.0.0.1 ", false},  {"", false},            {"10.0.0.a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsIPPattern(c.text), c.expected) << c.text;
}

}  // namespace
