/*
 * Exercises the package writer, reader, checker and extractor end to end: CreateDataPackage packs
 * a folder tree into one file, TPackageReader walks its entries, CheckDataPackage validates it and
 * ExtractDataPackage writes it back out. Packages are built through the writer or by hand from
 * Header and Entry, so the byte layout is pinned down as well: a 13-byte header, then for each
 * entry a length byte, the name, a little-endian 32-bit size and the data. Each test owns a fresh
 * TempDir and a LogCapture, so it can assert both on the files left behind and on the messages
 * logged.
 */
#include "foundation/DataPackage.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Every regular file below root by its relative path ("/" separators).
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // A missing root gives an empty map, which lets tests compare against an empty map to show that
  // nothing was written.
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = TempDir::read(e.path().string());
  return tree;
}

// Reads from offset 0 and collects names in package order; a package that cannot be opened yields
// an empty list, so the caller's comparison reports the difference rather than this helper.
std::vector<std::string> EntryNames(const std::string& package) {
  std::vector<std::string> names;
  TPackageReader reader;
  if (!reader.Open(package, 0)) return names;
  TPackageEntry entry;
  while (reader.Next(entry)) names.push_back(entry.Name);
  return names;
}

// Little-endian: byte i holds bits 8i to 8i+7, so LE32(1000) is the bytes E8 03 00 00.
std::string LE32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Four magic bytes, a 32-bit field, one byte that is 1 for compressed and 0 for stored, and
// another 32-bit field: 4 + 4 + 1 + 4 = 13 bytes, the length the round trip compares.
std::string Header(bool compressed) { return std::string("QPKG") + LE32(5) + char(compressed ? 1 : 0) + LE32(2); }
// The name length goes into a single byte, so this helper only suits names of up to 255 bytes,
// which every use here keeps to.
std::string Entry(const std::string& name, const std::string& data) {
  return char(name.size()) + name + LE32(static_cast<std::uint32_t>(data.size())) + data;
}

class DataPackageTest : public ::testing::Test {
 protected:
  // Source and Target end in a separator, and Package lies in out/, the folder the later tests
  // count to prove that no temporary file stayed.
  std::string Source() const { return dir_.file("src") + "/"; }
  std::string Package() const { return dir_.file("out/backup.qbk"); }
  std::string Target() const { return dir_.file("target") + "/"; }

  void MakeTree() {
    // The explicit length 11 keeps the bytes after the embedded NUL, which the plain const char*
    // constructor would drop.
    dir_.write("src/settings.cfg", std::string("\x01\x02\0\xff binary", 11));
    dir_.write("src/empty.dat", "");
    dir_.write("src/Ünïcode naïve.txt", "letters beyond ASCII");
    dir_.write("src/sub/deeper/users.cfg", std::string(100000, 'u'));
    dir_.write("src/sub/Server.LOG", "log text");
  }

  TempDir dir_;
  testsupport::LogCapture log_;
};

TEST_F(DataPackageTest, RoundTripKeepsTheTreeStoredAndCompressed) {
  MakeTree();
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    // Target is cleared on each round so the second extraction cannot pass on files left behind by
    // the first.
    fs::remove_all(Target());
    // As these tests use the arguments: package, source, append, name prefix, compress, excluded
    // patterns, recursive, size limit, age limit, delete after.
    ASSERT_TRUE(CreateDataPackage(Package(), Source(), false, "", compress, "", true, 0, 0, false));
    const std::string bytes = TempDir::read(Package());
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 13), Header(compress));
    ASSERT_TRUE(ExtractDataPackage(Package(), Target(), true, "", 0, "", false));
    EXPECT_EQ(TreeOf(Target()), TreeOf(Source()));
    // The extracted settings.cfg must carry no others-read bit.
    EXPECT_EQ((fs::status(dir_.file("target/settings.cfg")).permissions() & fs::perms::others_read), fs::perms::none);
  }
  // Stored entries carry their names with a length byte and "\" separators.
  const std::vector<std::string> names = EntryNames(Package());
  // On disk the file is sub/deeper/users.cfg; the equal trees above show that the extractor turns
  // the stored "\" back into folders.
  EXPECT_NE(std::find(names.begin(), names.end(), "sub\\deeper\\users.cfg"), names.end());
}

TEST_F(DataPackageTest, SelectionByRecursionPatternSizeAndPrefix) {
  dir_.write("src/a.txt", "a");
  dir_.write("src/B.LOG", "b");
  dir_.write("src/sub/c.log", "c");
  dir_.write("src/sub/d.txt", std::string(2000, 'd'));
  struct Case {
    const char* name;
    bool recursive;
    const char* excluded;
    std::int64_t maxSize;
    std::vector<std::string> names;
  } cases[] = {
      {"recursive", true, "", 0, {"pre\\B.LOG", "pre\\a.txt", "pre\\sub\\c.log", "pre\\sub\\d.txt"}},
      {"flat", false, "", 0, {"pre\\B.LOG", "pre\\a.txt"}},
      {"*.log in any case", true, "*.log", 0, {"pre\\a.txt", "pre\\sub\\d.txt"}},
      {"two patterns", true, "*.LOG; a.*", 0, {"pre\\sub\\d.txt"}},
      {"size limit", true, "", 1000, {"pre\\B.LOG", "pre\\a.txt", "pre\\sub\\c.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Append is false, so each case writes a new package and the names reflect only that case's
    // selection. The expected lists are in byte order, B before a, and files before the sub
    // folder; "*.log" drops B.LOG too, so patterns ignore case; "; " separates patterns; and the
    // 1000-byte limit drops the 2000-byte d.txt.
    ASSERT_TRUE(CreateDataPackage(Package(), Source(), false, "pre\\", true, c.excluded, c.recursive, c.maxSize, 0,
                                  false));
    EXPECT_EQ(EntryNames(Package()), c.names);
  }
  // An old file falls out by age; one file packs under the prefix alone.
  const std::string old = dir_.file("src/a.txt");
  // Access time is left alone (UTIME_OMIT) and the modification time is set ten days back, so with
  // 5 as the age argument a.txt drops out while B.LOG, just written, stays; no recursion keeps sub
  // out.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 10 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  ASSERT_TRUE(CreateDataPackage(Package(), Source(), false, "", false, "", false, 0, 5, false));
  EXPECT_EQ(EntryNames(Package()), std::vector<std::string>{"B.LOG"});
  // A single file as the source packs as the prefix plus its bare name.
  ASSERT_TRUE(CreateDataPackage(Package(), old, false, "x\\", false, "", false, 0, 0, false));
  EXPECT_EQ(EntryNames(Package()), std::vector<std::string>{"x\\a.txt"});
}

TEST_F(DataPackageTest, AppendAddsEntriesWithoutASecondHeader) {
  dir_.write("one/a", "first");
  dir_.write("two/b", "second");
  ASSERT_TRUE(CreateDataPackage(Package(), dir_.file("one"), false, "", true, "", true, 0, 0, false));
  // The appended entries follow the first ones under their own prefix, and the search for the
  // magic from offset 4 shows that the header appears only once, at the start.
  ASSERT_TRUE(CreateDataPackage(Package(), dir_.file("two"), true, "..\\two\\", true, "", true, 0, 0, false));
  EXPECT_EQ(EntryNames(Package()), (std::vector<std::string>{"a", "..\\two\\b"}));
  EXPECT_EQ(TempDir::read(Package()).find("QPKG", 4), std::string::npos);
  // Appending to a package that does not exist fails and creates no file.
  EXPECT_FALSE(CreateDataPackage(dir_.file("missing.qbk"), dir_.file("two"), true, "", true, "", true, 0, 0, false));
  EXPECT_FALSE(fs::exists(dir_.file("missing.qbk")));
  // An empty package name or an empty source both fail before anything is packed.
  EXPECT_FALSE(CreateDataPackage("", dir_.file("two"), false, "", true, "", true, 0, 0, false));
  EXPECT_FALSE(CreateDataPackage(Package(), "", false, "", true, "", true, 0, 0, false));
}

// The progress hook hears of every complete file; a stop while packing or
// checking leaves no package (an append is cut back) and writes nothing,
// while a restore that writes runs to its end whatever the hook says.
TEST_F(DataPackageTest, ProgressIsToldEachFileAndAStopLeavesNothingHalfDone) {
  MakeTree();
  std::vector<std::string> packed;
  // While packing the hook sees only Packed steps, one per file, in the same order as the entries
  // stored.
  ASSERT_TRUE(CreateDataPackage(Package(), Source(), false, "", true, "", true, 0, 0, false,
                                [&](TPackageStep step, const std::string& name) {
                                  EXPECT_EQ(step, TPackageStep::Packed);
                                  packed.push_back(name);
                                  return true;
                                }));
  EXPECT_EQ(packed, EntryNames(Package()));
  const std::string whole = TempDir::read(Package());

  int told = 0;
  // The hook allows the first file and refuses the second, so every stopped run has been told
  // about exactly two files.
  const TPackageProgress stopAtSecond = [&](TPackageStep, const std::string&) { return ++told < 2; };
  // A new package: none is made, the old file stays.
  EXPECT_FALSE(CreateDataPackage(Package(), Source(), false, "", true, "", true, 0, 0, false, stopAtSecond));
  EXPECT_EQ(told, 2);
  // The earlier package keeps its bytes, and out/ still holds just that one file, so the aborted
  // run left no partial file.
  EXPECT_EQ(TempDir::read(Package()), whole);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("out")), fs::directory_iterator()), 1);
  // An append: cut back to the package as it was.
  told = 0;
  // A stopped append is truncated back to the original bytes, so entries already added under
  // "again\" are gone.
  EXPECT_FALSE(CreateDataPackage(Package(), Source(), true, "again\\", true, "", true, 0, 0, false, stopAtSecond));
  EXPECT_EQ(TempDir::read(Package()), whole);

  // A stop while the package is checked: "stopped", nothing written.
  told = 0;
  std::string error;
  EXPECT_FALSE(CheckDataPackage(Package(), 0, error, nullptr, stopAtSecond));
  EXPECT_EQ(error, "stopped");
  told = 0;
  // Extraction first goes through the package with Checked steps; a stop in that phase leaves
  // Target not even created.
  EXPECT_FALSE(ExtractDataPackage(Package(), Target(), true, "", 0, "", false, stopAtSecond));
  EXPECT_FALSE(fs::exists(Target()));

  // Once writing, the hook is told but cannot stop it.
  std::vector<TPackageStep> steps;
  // The hook refuses each Unpacked step, yet every file is written; the counts show one Checked
  // step and one Unpacked step for each entry.
  EXPECT_TRUE(ExtractDataPackage(Package(), Target(), true, "", 0, "", false,
                                 [&](TPackageStep step, const std::string&) {
                                   steps.push_back(step);
                                   return step != TPackageStep::Unpacked;
                                 }));
  EXPECT_EQ(TreeOf(Target()), TreeOf(Source()));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), TPackageStep::Checked), static_cast<long>(packed.size()));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), TPackageStep::Unpacked), static_cast<long>(packed.size()));
}

TEST_F(DataPackageTest, WriterLeavesOutWhatTheFormatCannotHoldAndSaysSo) {
  // A name past 255 bytes would be cut to another name: left out, false.
  dir_.write("src/" + std::string(200, 'n'), "long");
  dir_.write("src/ok", "fine");
  // The long file needs 61 + 200 = 261 bytes with the prefix, more than the length byte allows, so
  // it is left out and the call returns false; "ok" with the prefix is 63 bytes and is stored. The
  // last argument is delete-after.
  EXPECT_FALSE(CreateDataPackage(Package(), Source(), false, std::string(60, 'p') + "\\", false, "", true, 0, 0,
                                 true));
  EXPECT_EQ(EntryNames(Package()), std::vector<std::string>{std::string(60, 'p') + "\\ok"});
  EXPECT_TRUE(log_.Contains("left out"));
  // delete-after removed only what went into the package.
  EXPECT_FALSE(fs::exists(dir_.file("src/ok")));
  EXPECT_TRUE(fs::exists(dir_.file("src/" + std::string(200, 'n'))));
}

TEST_F(DataPackageTest, WriterNeverPacksThePackageOrFollowsLinks) {
  dir_.write("src/a", "a");
  fs::create_directories(dir_.file("outside"));
  dir_.write("outside/secret", "not for the package");
  // A folder link and a file link inside the source both point outside it; neither may be followed
  // into the package.
  fs::create_directory_symlink(dir_.file("outside"), dir_.file("src/link"));
  fs::create_symlink(dir_.file("outside/secret"), dir_.file("src/filelink"));
  const std::string inside = dir_.file("src/backup.qbk");
  // The package is written inside its own source, once new and once appended, so the writer must
  // skip the package file itself.
  ASSERT_TRUE(CreateDataPackage(inside, Source(), false, "", false, "", true, 0, 0, false));
  ASSERT_TRUE(CreateDataPackage(inside, Source(), true, "", false, "", true, 0, 0, false));
  // Two entries named a, one from each run; no entry for backup.qbk, link or filelink.
  EXPECT_EQ(EntryNames(inside), (std::vector<std::string>{"a", "a"}));
}

TEST_F(DataPackageTest, AFailedWriteLeavesNoHalfPackage) {
  dir_.write("small/a", "a");
  dir_.write("big/b", std::string(1 << 20, 'b'));
  const std::string old = dir_.file("out/old.qbk");
  ASSERT_TRUE(CreateDataPackage(old, dir_.file("small"), false, "", false, "", true, 0, 0, false));
  const std::string oldBytes = TempDir::read(old);
  // A file size limit makes the package writes fail, also for root.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that passing RLIMIT_FSIZE makes the write return an error instead of
  // killing the test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A 64 KiB cap cannot hold the 1 MiB uncompressed file, so both the new package and the append
  // run into a failed write.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool created = CreateDataPackage(dir_.file("out/new.qbk"), dir_.file("big"), false, "", false, "", true, 0, 0, false);
  const bool appended = CreateDataPackage(old, dir_.file("big"), true, "", false, "", true, 0, 0, false);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(created);
  EXPECT_FALSE(appended);
  // The failed append left the old package byte for byte, and out/ holds only old.qbk, so no
  // new.qbk or temporary stayed.
  EXPECT_EQ(TempDir::read(old), oldBytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.file("out")), fs::directory_iterator()), 1);
  // A package whose folder cannot be made.
  EXPECT_FALSE(CreateDataPackage(dir_.file("small/a/inside.qbk"), dir_.file("small"), false, "", false, "", true, 0,
                                 0, false));
}

TEST_F(DataPackageTest, PackageWithoutMagicIsReadWithOldNames) {
  std::string name = "dir/old.txt";
  std::string field = char(name.size()) + name;
  // resize pads with NULs to the fixed field width; the field still starts with the name's length
  // byte.
  field.resize(kDataPackageOldNameField, '\0');
  std::string package = field + LE32(5) + "hello";
  std::string blank(kDataPackageOldNameField, '\0');
  package += blank + LE32(0);  // a blank name ends the package
  package += "trailing bytes nobody reads";
  const std::string file = dir_.write("old.pkg", package);
  ASSERT_TRUE(ExtractDataPackage(file, Target(), true, "", 0, "", false));
  // The "/" in the old name becomes a subfolder on extraction.
  EXPECT_EQ(TreeOf(Target()), (std::map<std::string, std::string>{{"dir/old.txt", "hello"}}));
  // The same package further into a file, found by its start offset.
  const std::string embedded = dir_.write("embedded.bin", "0123456789" + Header(false) + Entry("e", "E"));
  fs::remove_all(Target());
  ASSERT_TRUE(ExtractDataPackage(embedded, Target(), true, "", 10, "", false));
  EXPECT_EQ(TreeOf(Target()), (std::map<std::string, std::string>{{"e", "E"}}));
}

TEST_F(DataPackageTest, DamagedPackagesWriteNothing) {
  std::string good;
  // The comma operator writes src/x first and then packs it, within a single ASSERT.
  ASSERT_TRUE((dir_.write("src/x", std::string(5000, 'x')), CreateDataPackage(Package(), Source(), false, "", true,
                                                                                "", true, 0, 0, false)));
  good = TempDir::read(Package());
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"size past the end", Header(false) + Entry("a", "A") + char(1) + "b" + LE32(1000) + "short"},
      {"truncated zlib stream", Header(true) + Entry("a", "") + Entry("x", good.substr(19, good.size() - 19 - 10))},
      {"not a zlib stream", Header(true) + Entry("a", "this is not deflated")},
      {"name cut off", Header(false) + Entry("a", "A") + char(40) + "abc"},
      {"size cut off", Header(false) + Entry("a", "A") + char(1) + "b" + "\x01\x00"},
      {"options past the end", std::string("QPKG") + LE32(1000) + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Target());
    const std::string file = dir_.write("bad.pkg", c.bytes);
    std::string error;
    // Each damaged case fails the check with a message and extracts nothing, not even entries that
    // come before the damage, because extraction checks the whole package first.
    EXPECT_FALSE(CheckDataPackage(file, 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ExtractDataPackage(file, Target(), true, "", 0, "", false));
    EXPECT_TRUE(TreeOf(Target()).empty());
  }
  // A package file that does not exist fails as well.
  EXPECT_FALSE(ExtractDataPackage(dir_.file("none.pkg"), Target(), true, "", 0, "", false));
}

TEST_F(DataPackageTest, HostileNamesAreRefusedAndTheRestExtracted) {
  fs::create_directories(dir_.file("outside"));
  fs::create_directories(Target());
  // target/link points outside, so an entry written through it would land in outside.
  fs::create_directory_symlink(dir_.file("outside"), dir_.file("target/link"));
  struct Case {
    const char* name;
    std::string entry;
    bool mayLeave;
    bool refused;
    // Path relative to the temporary root where the payload must appear when the entry is
    // accepted.
    std::string landsAt;  // below dir_, when taken
  } cases[] = {
      {"traversal", "..\\outside\\x", false, true, ""},
      {"traversal with slashes", "sub/../../outside/x", false, true, ""},
      {"above the parent", "..\\..\\corvane-package-escape", true, true, ""},
      {"absolute", "\\tmp\\x", true, true, ""},
      {"absolute slash", "/tmp/x", true, true, ""},
      {"drive letter", "C:\\x", true, true, ""},
      {"NUL byte", std::string("a\0b", 3), true, true, ""},
      {"through a link", "link\\x", true, true, ""},
      {"a folder's name", "sub\\", true, true, ""},
      {"beside the target when allowed", "..\\webmail\\config\\w.ini", true, false, "webmail/config/w.ini"},
      {"back into the target", "..\\target\\back", false, false, "target/back"},
      {"plain", "sub\\plain", false, false, "target/sub/plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        dir_.write("hostile.pkg", Header(false) + Entry("before", "1") + Entry(c.entry, "payload") + Entry("after", "2"));
    fs::remove(dir_.file("target/before"));
    fs::remove(dir_.file("target/after"));
    // The last argument lets names leave the target for a sibling folder, as in the webmail case;
    // even with it, names above the parent are refused, and names that lead back into the target
    // are accepted without it.
    EXPECT_EQ(ExtractDataPackage(file, Target(), true, "", 0, "", c.mayLeave), !c.refused);
    EXPECT_EQ(TempDir::read(dir_.file("target/before")), "1");
    EXPECT_EQ(TempDir::read(dir_.file("target/after")), "2");
    if (!c.landsAt.empty()) {
      EXPECT_EQ(TempDir::read(dir_.file(c.landsAt)), "payload");
    }
  }
  EXPECT_TRUE(TreeOf(dir_.file("outside")).empty());
  // Checks that no file named by the entry was created above the temporary root.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "corvane-package-escape"));
  EXPECT_TRUE(log_.Contains("refused"));
}

TEST_F(DataPackageTest, ExtractReplacesWhatItCarriesAndKeepsTheRest) {
  fs::create_directories(Target());
  dir_.write("target/keep.me", "not in the package");
  dir_.write("target/a", "old a");
  dir_.write("target/b", "old b");
  ::chmod(dir_.file("target/a").c_str(), 0640);
  // The entry B differs from the existing b only in case, so it is a new file beside b; the tree
  // results show that names on disk are matched with case.
  const std::string file = dir_.write("p.pkg", Header(false) + Entry("a", "new a") + Entry("B", "new b") + Entry("c", "new c"));
  struct Case {
    const char* name;
    bool overwrite;
    std::string kept;
    std::string wanted;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"no overwrite keeps every existing file", false, "", "",
       {{"keep.me", "not in the package"}, {"a", "old a"}, {"b", "old b"}, {"B", "new b"}, {"c", "new c"}}},
      {"kept names keep only those", false, ";a;", "",
       {{"keep.me", "not in the package"}, {"a", "old a"}, {"b", "old b"}, {"B", "new b"}, {"c", "new c"}}},
      {"wanted names only", true, "", "A;c",
       {{"keep.me", "not in the package"}, {"a", "new a"}, {"b", "old b"}, {"c", "new c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same target: a restored to its old text, and B and c removed.
    dir_.write("target/a", "old a");
    fs::remove(dir_.file("target/B"));
    fs::remove(dir_.file("target/c"));
    // In the third case "A" in the wanted list selects the entry a regardless of case, while B,
    // which is not wanted, is not written.
    ASSERT_TRUE(ExtractDataPackage(file, Target(), c.overwrite, c.kept, 0, c.wanted, false));
    EXPECT_EQ(TreeOf(Target()), c.tree);
  }
  // A replaced file keeps its mode; no temporary file stays behind.
  EXPECT_EQ(fs::status(dir_.file("target/a")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // keep.me, a, b and c: four files, so no temporary file from a replacement stayed behind.
  EXPECT_EQ(TreeOf(Target()).size(), 4u);
}

TEST_F(DataPackageTest, LargeFileStreamsWithFlatMemory) {
  constexpr std::int64_t kSize = 200ll * 1024 * 1024;
  const std::string big = dir_.file("src/big.bin");
  fs::create_directories(dir_.file("src"));
  {
    FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // ftruncate extends the file with zeros without writing them, so 200 MiB costs little to make
    // and deflates well.
    ASSERT_EQ(::ftruncate(fileno(f), kSize), 0);  // zeros, cheap to read and deflate
    std::fseek(f, kSize / 2, SEEK_SET);
    std::fputs("a mark in the middle", f);
    std::fclose(f);
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  ASSERT_TRUE(CreateDataPackage(Package(), Source(), false, "", true, "", true, 0, 0, false));
  // 200 MiB of zeros must deflate to less than 1 MiB.
  EXPECT_LT(fs::file_size(Package()), 1u << 20);
  ASSERT_TRUE(ExtractDataPackage(Package(), Target(), true, "", 0, "", false));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is in kilobytes on Linux; a growth limit of 64 MiB, far below the 200 MiB file,
  // shows that neither packing nor extracting held the file in memory.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB of peak memory grown";
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(dir_.file("target/big.bin"))), kSize);
  FILE* f = std::fopen(dir_.file("target/big.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, kSize / 2, SEEK_SET);
  // 21 zeroed bytes leave a NUL after the 20 read, which EXPECT_STREQ needs.
  char mark[21] = {};
  ASSERT_EQ(std::fread(mark, 1, 20, f), 20u);
  std::fclose(f);
  EXPECT_STREQ(mark, "a mark in the middle");
}

TEST(PackageNameTest, ResolvesWhereAnEntryMayGo) {
  std::vector<std::string> parts;
  bool above = false;
  std::string why;
  // "." parts and the empty part between the doubled separators are dropped, leaving a, b, c.
  ASSERT_TRUE(ResolvePackageName("a\\.\\b\\\\c", "config", false, parts, above, why));
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(above);
  // With the flag set, a leading ".." is removed from the parts and reported through above.
  ASSERT_TRUE(ResolvePackageName("..\\spam\\rules\\r.dat", "config", true, parts, above, why));
  EXPECT_EQ(parts, (std::vector<std::string>{"spam", "rules", "r.dat"}));
  EXPECT_TRUE(above);
  // ".." alone and an empty name resolve to no file and are refused.
  EXPECT_FALSE(ResolvePackageName("..", "config", true, parts, above, why));
  EXPECT_FALSE(ResolvePackageName("", "config", true, parts, above, why));
}

}  // namespace
