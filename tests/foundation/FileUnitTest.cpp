/*
 * Tests the file helpers that turn server-style paths with drive letters and backslashes into
 * native ones and then read, write, copy, move and delete files and folders. Whole-file saves are
 * checked for replacement by rename, kept modes, writing through links, owner-only private saves
 * and the cleanup of temporaries left by killed saves; loads are checked for telling a missing
 * file from one that cannot be read. Folder helpers are checked for creating parents, pattern
 * deletion and copying without following links, and the special-folder helpers for a per-user temp
 * folder and configured roots. Results are inspected with raw stat calls and std::filesystem.
 */
#include "foundation/FileUnit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// lstat does not follow links, so a dangling or looping link still counts as present.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links; 07777 keeps the permission, setuid, setgid and sticky bits, and a missing
// file gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in a folder, for checks that nothing was left behind.
std::vector<std::string> Entries(const fs::path& dir) {
  // Sorted so comparisons do not depend on the order the folder returns its entries.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets TMPDIR for one test and puts the old value back.
class ScopedTmpDir {
 public:
  // Records whether TMPDIR was set and its value, so the destructor can restore it or unset it
  // again.
  explicit ScopedTmpDir(const std::string& value) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace

// ---- paths ---------------------------------------------------------------

TEST(NativePathTest, TurnsServerPathsIntoNativeOnes) {
  struct Case {
    const char* server;
    const char* native;
  } cases[] = {
      {"C:\\srv\\mail\\", "/srv/mail/"},
      {"d:/srv/x", "/srv/x"},
      {"\\srv\\config\\settings.cfg", "/srv/config/settings.cfg"},
      {"config\\domains.cfg", "config/domains.cfg"},
      {"/already/native", "/already/native"},
      {"C:", "C:"},  // no separator after the drive: not a drive path
      {"", ""},
  };
  // The drive is stripped in either letter case and with either separator; "C:" with nothing after
  // it is returned unchanged, and relative paths stay relative.
  for (const auto& c : cases) EXPECT_EQ(NativePath(c.server), c.native) << c.server;
  // ServerPath turns every "/" into "\" and keeps the trailing separator, so the round trip on the
  // next line gives back the same path.
  EXPECT_EQ(ServerPath("/tmp/a/b/"), "\\tmp\\a\\b\\");
  EXPECT_EQ(NativePath(ServerPath("/tmp/a/b/")), "/tmp/a/b/");
}

TEST(NativePathTest, SystemFolderDriversEtcIsTheSystemEtc) {
  // drivers\etc below the system folder maps to /etc, matched without regard to case.
  EXPECT_EQ(NativePath(GetSystemDir() + "drivers\\etc\\hosts"), "/etc/hosts");
  EXPECT_EQ(NativePath(GetSystemDir() + "Drivers\\Etc\\services"), "/etc/services");
  // Only below the system folder.
  EXPECT_EQ(NativePath("\\srv\\drivers\\etc\\hosts"), "/srv/drivers/etc/hosts");
}

TEST(IncludeSlashTest, AddsOrRemovesTheTrailingSeparator) {
  struct Case {
    const char* path;
    bool withSlash;
    bool convert;
    const char* expected;
  } cases[] = {
      {"C:/a", true, true, "C:\\a\\"},
      {"C:\\a\\", false, false, "C:\\a"},
      {"C:\\a", true, false, "C:\\a\\"},
      {"C:\\a", false, false, "C:\\a"},
      {"C:/a/", true, false, "C:/a/"},  // "/" counts as a separator
      {"C:/a/", false, false, "C:/a"},
      {"", true, true, ""},
  };
  // With convert true "/" becomes "\", so C:/a turns into C:\a\; without it an existing "/" counts
  // as the separator and stays. An empty path stays empty even when a separator is asked for.
  for (const auto& c : cases)
    EXPECT_EQ(IncludeSlash(c.path, c.withSlash, c.convert), c.expected)
        << c.path << " " << c.withSlash << c.convert;
}

TEST(IsAbsolutePathTest, KnowsRootsAndDrives) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"/srv", true}, {"\\srv", true}, {"C:\\srv", true}, {"c:x", true},
      {"srv\\x", false}, {"", false},
  };
  // Unlike NativePath's "C:" case, "c:x" counts as absolute: a drive letter alone is enough.
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
}

// ---- whole files -----------------------------------------------------------

TEST(WholeFileTest, RoundTripsEveryByteThroughServerPaths) {
  TempDir dir;
  // NUL, CR LF and high bytes together show that nothing is treated as text or cut at a NUL.
  std::string bytes("a\0b\r\n\xff\x80z", 8);
  std::string name = ServerPath(dir.file("data.bin"));
  // The name is in server form, so the save and load must convert it first.
  ASSERT_NE(name.find('\\'), std::string::npos);
  ASSERT_TRUE(SaveStringToFile(bytes, name));
  EXPECT_EQ(TempDir::read(dir.file("data.bin")), bytes);
  EXPECT_EQ(LoadFileToString(name), bytes);
}

TEST(WholeFileTest, EmptyTextDeletesOnlyWithTheFlag) {
  TempDir dir;
  std::string name = dir.write("f.txt", "old");
  // The third argument is the delete flag: without it an empty text leaves an empty file behind.
  EXPECT_TRUE(SaveStringToFile("", name, false));
  EXPECT_TRUE(Exists(name));
  EXPECT_EQ(TempDir::read(name), "");

  EXPECT_TRUE(SaveStringToFile("", name, true));
  EXPECT_FALSE(Exists(name));
  EXPECT_FALSE(SaveStringToFile("", name, true)) << "deleting a missing file is not a success";
}

TEST(WholeFileTest, CreatesMissingFoldersAndAppends) {
  TempDir dir;
  std::string name = dir.file("a/b/c/f.txt");
  EXPECT_TRUE(SaveStringToFile("one", name));
  EXPECT_EQ(TempDir::read(name), "one");

  std::string log = dir.file("logs/x/new.log");
  // The fourth argument appends; the missing logs/x folders are made for the first write.
  EXPECT_TRUE(SaveStringToFile("1\r\n", log, false, true)) << "append onto a missing file creates it";
  EXPECT_TRUE(SaveStringToFile("2\r\n", log, false, true));
  EXPECT_EQ(TempDir::read(log), "1\r\n2\r\n");
}

TEST(WholeFileTest, ReplaceIsAtomicAndKeepsModeAndLinks) {
  TempDir dir;
  std::string name = dir.write("cfg/settings.cfg", "old");
  // 0640 is not the default mode, so a replacement that kept it must have copied it from the old
  // file.
  ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
  // A hard link still sees the old bytes: the file was replaced by a rename,
  // never rewritten in place where a crash would leave half a file.
  std::string oldCopy = dir.file("cfg/old-link");
  ASSERT_EQ(::link(name.c_str(), oldCopy.c_str()), 0);

  ASSERT_TRUE(SaveStringToFile("new", name));
  EXPECT_EQ(TempDir::read(name), "new");
  EXPECT_EQ(TempDir::read(oldCopy), "old");
  EXPECT_EQ(ModeOf(name), 0640u);
  // cfg holds only the old name and the hard link, so the temporary file used for the rename is
  // gone.
  EXPECT_EQ(Entries(dir.path() / "cfg"), (std::vector<std::string>{"old-link", "settings.cfg"}))
      << "no temporary file left behind";

  // Writing through a symbolic link changes the file it names, not the link.
  std::string real = dir.write("real.txt", "x");
  std::string link = dir.file("link.txt");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The link stays a link, and only the file it points to takes the new text.
  ASSERT_TRUE(SaveStringToFile("through", link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TempDir::read(real), "through");
}

// A private save is owner-only from its first byte and takes the name
// whole: a save that fails leaves no file, not an empty one.
TEST(WholeFileTest, APrivateSaveIsOwnerOnlyAndNeverEmptyMeanwhile) {
  TempDir dir;
  const std::string name = dir.write("private/run.dat", "old");
  // A private save does not keep this 0644: the replacement ends up 0600.
  ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
  ASSERT_TRUE(SavePrivateStringToFile("new", name));
  EXPECT_EQ(TempDir::read(name), "new");
  EXPECT_EQ(ModeOf(name), 0600u);
  const std::string fresh = dir.file("private/sub/fresh.dat");
  ASSERT_TRUE(SavePrivateStringToFile("x", fresh));
  EXPECT_EQ(ModeOf(fresh), 0600u);

  const std::string failing = dir.file("private/failing.dat");
  {
    // Within this scope both 64-byte saves fail: the new name is never created and the existing
    // run.dat keeps "new".
    testsupport::FileSizeLimit full(16);
    EXPECT_FALSE(SavePrivateStringToFile(std::string(64, 'x'), failing));
    EXPECT_FALSE(SavePrivateStringToFile(std::string(64, 'x'), name));
  }
  EXPECT_FALSE(Exists(failing));
  EXPECT_EQ(TempDir::read(name), "new");
  // private holds only run.dat and sub, so neither failed save left a temporary file.
  EXPECT_EQ(Entries(dir.path() / "private"), (std::vector<std::string>{"run.dat", "sub"}));
}

// What saves killed midway leave beside a file goes when its only writer
// asks, whatever its age; a save still running keeps its own.
TEST(WholeFileTest, LeftoversOfKilledSavesGoWhenTheWriterAsks) {
  TempDir dir;
  const std::string name = dir.write("run.dat", "kept");
  // Leftovers are named with a leading dot, the file's name, a 16-hex-digit part and ".tm$"; only
  // those with run.dat's name belong to it.
  const std::string left = dir.write(".run.dat.0123456789abcdef.tm$", "half");
  const std::string running = dir.write(".run.dat.fedcba9876543210.tm$", "writing");
  const std::string other = dir.write(".other.dat.0123456789abcdef.tm$", "not ours");
  const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The exclusive flock on this one marks a save that is still running, which RemoveSaveLeftovers
  // must skip.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RemoveSaveLeftovers(name);
  EXPECT_FALSE(Exists(left));
  EXPECT_TRUE(Exists(running));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(TempDir::read(name), "kept");
  ::close(held);
}

TEST(WholeFileTest, NamesLongerThan255FailInsteadOfBeingCut) {
  TempDir dir;
  std::string base = dir.file("");
  // The whole path is padded to exactly 255 bytes, so tooLong is 262; this requires the temp path
  // itself to be shorter than 255.
  std::string cut = base + std::string(255 - base.size(), 'n');
  std::string tooLong = cut + "-longer";
  ASSERT_EQ(cut.size(), 255u);
  EXPECT_FALSE(SaveStringToFile("x", tooLong));
  EXPECT_FALSE(Exists(cut)) << "a cut name must not write another file";

  ASSERT_TRUE(SaveStringToFile("at limit", cut));
  EXPECT_EQ(LoadFileToString(cut), "at limit");
  // Every helper treats the name that is too long as absent: empty load, failed ForceDirs, size 0
  // and date 0, rather than using a shortened name.
  EXPECT_EQ(LoadFileToString(tooLong), "");
  EXPECT_FALSE(ForceDirs(tooLong));
  EXPECT_EQ(FileSizeOrZero(tooLong), 0);
  EXPECT_EQ(FileDateOf(tooLong), 0);
}

// Callers keep what they had when a file could not be read, so only a file
// that is not there may read as plainly empty.
TEST(WholeFileTest, OnlyAMissingFileIsEmptyWithoutAnError) {
  TempDir dir;
  ASSERT_TRUE(fs::create_directory(dir.file("folder")));
  // A link to itself fails with a loop error when opened, unlike a missing name.
  fs::create_symlink(dir.file("loop"), dir.file("loop"));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    std::string name;
    bool error;
  } cases[] = {
      {dir.write("empty", ""), false},
      {dir.file("missing"), false},
      {dir.file("missing/below"), false},
      {dir.file("folder"), true},
      {dir.file("loop"), true},
      {dir.file("pipe"), true},
  };
  for (const auto& c : cases) {
    // The flag starts opposite to the expected value, so each case proves that the call writes it.
    bool ioError = !c.error;
    EXPECT_EQ(LoadFileToString(c.name, false, &ioError), "") << c.name;
    EXPECT_EQ(ioError, c.error) << c.name;
  }
}

TEST(WholeFileTest, LoadWithDeleteAfterRemovesOnlyWhatWasRead) {
  TempDir dir;
  std::string name = dir.write("queue.tmp", "payload");
  // The second argument deletes the file once it has been read.
  EXPECT_EQ(LoadFileToString(name, true), "payload");
  EXPECT_FALSE(Exists(name));

  EXPECT_EQ(LoadFileToString(dir.file("missing"), true), "");
  EXPECT_EQ(LoadFileToString(""), "");

  // A folder or a pipe under the name is not a file: nothing read, nothing
  // deleted, and the pipe does not block the reader.
  std::string folder = dir.file("folder");
  ASSERT_TRUE(fs::create_directory(folder));
  EXPECT_EQ(LoadFileToString(folder, true), "");
  EXPECT_TRUE(Exists(folder));
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Only a regular file is read, so the pipe is neither opened for a blocking read nor removed.
  EXPECT_EQ(LoadFileToString(fifo, true), "");
  EXPECT_TRUE(Exists(fifo));
}

TEST(WholeFileTest, UnwritableTargetFailsAndLeavesTheOldFile) {
  TempDir dir;
  std::string name = dir.write("ro/f.txt", "old");
  std::string folder = dir.file("ro");
  // 0500 denies writes to the folder; root bypasses that, so the root branch tests a folder that
  // takes the file's place.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  if (::geteuid() == 0) {
    ::chmod(folder.c_str(), 0700);
    // root writes anywhere; a folder in the place of the file fails as well.
    ASSERT_TRUE(fs::create_directory(dir.file("ro/sub")));
    EXPECT_FALSE(SaveStringToFile("new", dir.file("ro/sub")));
  } else {
    EXPECT_FALSE(SaveStringToFile("new", name));
    ::chmod(folder.c_str(), 0700);
  }
  EXPECT_EQ(TempDir::read(name), "old");
  // An empty file name fails as well.
  EXPECT_FALSE(SaveStringToFile("x", ""));
}

// ---- folders ------------------------------------------------------------------

TEST(ForceDirsTest, CreatesEveryMissingParent) {
  TempDir dir;
  // A server-form path with a trailing "\" is accepted.
  std::string deep = ServerPath(dir.file("a/b/c")) + "\\";
  EXPECT_TRUE(ForceDirs(deep));
  EXPECT_TRUE(DirExists(deep));
  EXPECT_TRUE(ForceDirs(deep)) << "an existing folder is fine";
  std::string file = dir.write("plain", "x");
  // A regular file in the path cannot become a folder, so ForceDirs fails.
  EXPECT_FALSE(ForceDirs(file + "/sub"));
  EXPECT_FALSE(DirExists(file));
}

TEST(DeleteDirTreeTest, RemovesATreeAndFailsWhileUnmatchedFilesRemain) {
  TempDir dir;
  dir.write("t/a.txt", "1");
  dir.write("t/b.LOG", "2");
  dir.write("t/sub/c.txt", "3");
  dir.write("t/sub/deeper/d", "4");
  // An empty pattern removes every file, every subfolder and the folder itself.
  EXPECT_TRUE(DeleteDirTree(dir.file("t"), "", true));
  EXPECT_FALSE(Exists(dir.file("t")));

  dir.write("m/a.txt", "1");
  dir.write("m/B.TXT", "2");
  dir.write("m/keep.log", "3");
  // "*.txt" also removes B.TXT, so patterns ignore case; the folder stays because keep.log
  // remains, and the call reports false.
  EXPECT_FALSE(DeleteDirTree(dir.file("m"), "*.txt", true)) << "keep.log stays, so the folder does";
  EXPECT_EQ(Entries(dir.path() / "m"), (std::vector<std::string>{"keep.log"}));

  dir.write("n/a", "1");
  dir.write("n/sub/b", "2");
  // "*.*" also removed "a", which has no dot, yet the sub-folder stays because there is no
  // recursion.
  EXPECT_FALSE(DeleteDirTree(dir.file("n"), "*.*", false)) << "without recursion the sub-folder stays";
  EXPECT_EQ(Entries(dir.path() / "n"), (std::vector<std::string>{"sub"}));

  // An empty path and a folder that is missing both fail.
  EXPECT_FALSE(DeleteDirTree("", "", true));
  EXPECT_FALSE(DeleteDirTree(dir.file("missing"), "", true));
}

TEST(DeleteDirTreeTest, NeverFollowsSymbolicLinks) {
  TempDir dir;
  std::string outside = dir.write("outside/precious.dat", "keep me");
  dir.write("t/f", "x");
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("t/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), dir.file("t/filelink").c_str()), 0);

  // Both links are removed as links; the files they point to stay untouched.
  EXPECT_TRUE(DeleteDirTree(dir.file("t"), "", true));
  EXPECT_FALSE(Exists(dir.file("t")));
  EXPECT_EQ(TempDir::read(outside), "keep me");

  // A folder that is itself a link is left alone.
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("toplink").c_str()), 0);
  // A link given as the folder itself is refused, and nothing behind it is deleted.
  EXPECT_FALSE(DeleteDirTree(dir.file("toplink"), "", true));
  EXPECT_EQ(TempDir::read(outside), "keep me");
}

TEST(CopyDirTreeTest, CopiesATreeAndOverwrites) {
  TempDir dir;
  dir.write("src/a.txt", "A");
  dir.write("src/sub/b.txt", "B");
  dir.write("dst/a.txt", "old");
  std::string target = ServerPath(dir.file("dst"));  // no trailing separator
  // A source that ends in a separator and a target that does not both work; the existing a.txt is
  // overwritten, and with the last argument false the source stays.
  EXPECT_TRUE(CopyDirTree(dir.file("src") + "/", target, "", true, false));
  EXPECT_EQ(TempDir::read(dir.file("dst/a.txt")), "A");
  EXPECT_EQ(TempDir::read(dir.file("dst/sub/b.txt")), "B");
  EXPECT_EQ(TempDir::read(dir.file("src/sub/b.txt")), "B");

  dir.write("src/sub/c.txt", "C");
  // With "sub\" as the third argument and no recursion, src/sub/c.txt arrives as only/sub/c.txt.
  EXPECT_TRUE(CopyDirTree(dir.file("src"), dir.file("only"), "sub\\", false, false));
  EXPECT_EQ(TempDir::read(dir.file("only/sub/c.txt")), "C");

  // A source that does not exist copies nothing, yet succeeds and still creates the target folder.
  EXPECT_TRUE(CopyDirTree(dir.file("nothing-here"), dir.file("empty"), "", true, false));
  EXPECT_TRUE(DirExists(dir.file("empty")));
}

TEST(CopyDirTreeTest, MoveRefusesTakenNamesAndKeepsSourceFolders) {
  TempDir dir;
  dir.write("src/a", "A");
  dir.write("src/sub/b", "B");
  dir.write("src/sub/taken", "new");
  dir.write("dst/sub/taken", "existing");
  // The move takes every file it can and reports false because one name was taken; the taken file
  // stays in the source, and the source folders remain.
  EXPECT_FALSE(CopyDirTree(dir.file("src"), dir.file("dst"), "", true, true));
  EXPECT_EQ(TempDir::read(dir.file("dst/a")), "A");
  EXPECT_EQ(TempDir::read(dir.file("dst/sub/b")), "B");
  EXPECT_EQ(TempDir::read(dir.file("dst/sub/taken")), "existing");
  EXPECT_EQ(TempDir::read(dir.file("src/sub/taken")), "new");
  EXPECT_FALSE(Exists(dir.file("src/a")));
  EXPECT_TRUE(DirExists(dir.file("src/sub")));
}

TEST(CopyDirTreeTest, CopiesLinksAsLinks) {
  TempDir dir;
  dir.write("secret/key", "private");
  ASSERT_TRUE(fs::create_directory(dir.file("src")));
  ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("src/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("secret/key").c_str(), dir.file("src/filelink").c_str()), 0);
  EXPECT_TRUE(CopyDirTree(dir.file("src"), dir.file("dst"), "", true, false));
  EXPECT_TRUE(fs::is_symlink(dir.file("dst/dirlink")));
  EXPECT_TRUE(fs::is_symlink(dir.file("dst/filelink")));
  // The link is copied with its own target text, not by reading through it, so secret's contents
  // are never copied.
  EXPECT_EQ(fs::read_symlink(dir.file("dst/filelink")).string(), dir.file("secret/key"));
}

// ---- single files --------------------------------------------------------------

TEST(FileCopyTest, CopiesContentModeAndTimeAndHonoursFailIfExists) {
  TempDir dir;
  std::string src = dir.write("src.bin", "content");
  ASSERT_EQ(::chmod(src.c_str(), 0751), 0);
  // A fixed time on the source lets the copy's time be compared exactly through FileDateOf.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
  std::string dst = dir.write("dst.bin", "old");

  // The third argument refuses an existing target, which is left untouched.
  EXPECT_FALSE(FileCopy(src, dst, true));
  EXPECT_EQ(TempDir::read(dst), "old");
  EXPECT_TRUE(FileCopy(src, dst, false));
  EXPECT_EQ(TempDir::read(dst), "content");
  EXPECT_EQ(ModeOf(dst), 0751u);
  EXPECT_EQ(FileDateOf(dst), FileDateOf(src));
  EXPECT_TRUE(FileCopy(src, dir.file("fresh.bin"), true));

  EXPECT_FALSE(FileCopy(dir.file("missing"), dir.file("x"), false));
  std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(FileCopy(fifo, dir.file("y"), false)) << "a pipe is not copied (and does not block)";
}

TEST(FileMoveTest, MovesButNeverOverwrites) {
  TempDir dir;
  std::string a = dir.write("a", "A");
  std::string b = dir.write("b", "B");
  // FileMove does not replace an existing target; both files keep their contents.
  EXPECT_FALSE(FileMove(a, b));
  EXPECT_EQ(TempDir::read(a), "A");
  EXPECT_EQ(TempDir::read(b), "B");

  EXPECT_TRUE(FileMove(ServerPath(a), ServerPath(dir.file("c"))));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(TempDir::read(dir.file("c")), "A");

  dir.write("folder/x", "X");
  // Folders move as well as files.
  EXPECT_TRUE(FileMove(dir.file("folder"), dir.file("moved")));
  EXPECT_EQ(TempDir::read(dir.file("moved/x")), "X");
  EXPECT_FALSE(FileMove(dir.file("missing"), dir.file("d")));
}

// ---- file facts ------------------------------------------------------------------

TEST(FileFactsTest, SizesOfPresentAndMissingFiles) {
  TempDir dir;
  std::string f = dir.write("f", std::string(1234, 'x'));
  EXPECT_EQ(FileSizeOf(f), 1234);
  EXPECT_EQ(FileSizeOrZero(f), 1234);
  EXPECT_EQ(FileSizeOf(dir.file("none")), -1);
  EXPECT_EQ(FileSizeOrZero(dir.file("none")), 0);
  // dir.file("") names the temp folder itself, and a folder has no file size.
  EXPECT_EQ(FileSizeOf(dir.file("")), -1) << "a folder is not a file";
}

TEST(FileFactsTest, DateIsThePackedLocalWriteTime) {
  TempDir dir;
  std::string f = dir.write("f", "x");
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 6;  // July
  local.tm_mday = 14;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;  // odd seconds round down to the 2-second step
  // -1 lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  time_t when = std::mktime(&local);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  // The date's bits from 9 up hold years since 1980, bits 5-8 the month counted from 1 (tm_mon 6
  // is stored as 7) and bits 0-4 the day: 41 << 9 | 7 << 5 | 14.
  uint32_t date = (2021 - 1980) << 9 | 7 << 5 | 14;
  // The time's bits from 11 up hold the hour, bits 5-10 the minute and bits 0-4 the second halved:
  // 31 / 2 = 15. The date then fills the upper 16 bits.
  uint32_t time = 13 << 11 | 45 << 5 | 15;
  EXPECT_EQ(static_cast<uint32_t>(FileDateOf(f)), date << 16 | time);
  EXPECT_EQ(FileDateOf(dir.file("none")), 0);
}

// ---- special folders ---------------------------------------------------------------

TEST(SpecialDirTest, TempDirIsAPrivateFolderOfThisUser) {
  TempDir dir;
  ScopedTmpDir env(dir.path().string());
  std::string temp = GetTempDir();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  std::string native = NativePath(temp);
  // The folder lies under TMPDIR, named with the effective user id, and is 0700, so other users
  // cannot reach it.
  EXPECT_EQ(native, dir.file("corvane-" + std::to_string(::geteuid())) + "/");
  EXPECT_EQ(ModeOf(native), 0700u);
  EXPECT_EQ(GetTempDir(), temp) << "the same folder on every call";
}

TEST(SpecialDirTest, TempDirNameTakenByALinkIsNotUsed) {
  TempDir dir;
  ScopedTmpDir env(dir.path().string());
  ASSERT_TRUE(fs::create_directory(dir.file("elsewhere")));
  std::string usual = dir.file("corvane-" + std::to_string(::geteuid()));
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), usual.c_str()), 0);
  // A link has taken the usual name, so another folder must be chosen instead of following the
  // link.
  std::string native = NativePath(GetTempDir(true));
  ASSERT_FALSE(native.empty());
  // The folder must be neither the link nor inside it; a random fallback name
  // may well start with the same letters.
  EXPECT_NE(native, usual) << native;
  EXPECT_NE(native.rfind(usual + "/", 0), 0u) << native;
  EXPECT_EQ(ModeOf(native), 0700u);
  // elsewhere stays empty, so nothing was created through the link.
  EXPECT_TRUE(Entries(dir.path() / "elsewhere").empty());
}

TEST(SpecialDirTest, ConfiguredRootsAndTheProgramFolderFallback) {
  TempDir dir;
  SetSpecialDirRoot(kSpecialDirWindows, ServerPath(dir.file("win")));
  // The configured root comes back in server form with a trailing "\".
  EXPECT_EQ(GetWindowsDir(), ServerPath(dir.file("win")) + "\\");
  SetSpecialDirRoot(kSpecialDirWindows, "  ");
  // A root of only blanks counts as unset: with true the result is empty, with false it falls back
  // to the program folder.
  EXPECT_EQ(GetWindowsDir(true), "");
  EXPECT_EQ(GetWindowsDir(false), ProgramFolder());
  SetSpecialDirRoot(kSpecialDirWindows, "/etc/");
  EXPECT_EQ(GetSpecialDir(9, true), "");

  std::string program = NativePath(ProgramFolder());
  // ProgramFolder is the folder of the running test binary.
  EXPECT_TRUE(fs::exists(program + "foundation_tests")) << program;
}

TEST(SpecialDirTest, FreeDiskSpace) {
  TempDir dir;
  EXPECT_GT(GetFreeDiskSpace(dir.path().string()), 0);
  // An empty path still reports free space; a path that does not exist reports 0.
  EXPECT_GT(GetFreeDiskSpace(""), 0);
  EXPECT_EQ(GetFreeDiskSpace(dir.file("missing/deeper")), 0);
}
