// The preference store: keys and values of every kind, the file that keeps
// them (round trip, Base64 binaries, missing and corrupt files, mode 0600),
// changes that could not be stored, and batches that store a burst of
// changes once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/mime/Base64.h"
#include "platform/FilePreferenceStore.h"
#include "platform/PreferenceStore.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// A multi-part key whose last part holds a space; the sample values live under it.
constexpr std::string_view kKey = "\\Software\\Pellridge\\Corvane DezaZizuvi";

// Every byte value from 0 to 255 in order, so a binary round trip covers NUL and the bytes above
// 127.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Writes one value of every kind and a few subkeys, the way the console does.
void FillSample(PreferenceStore& store) {
  const std::string sub = std::string(kKey) + "\\DynPanels";
  // CR, LF, '=', a backslash, a tab and non-ASCII letters must all survive storage.
  ASSERT_TRUE(store.WriteString(kKey, "MenuState", "line one\r\nline=two\\three\tüñí"));
  // A value name that starts with '[' and holds '=' must not be taken for a key line or split at
  // its '='.
  ASSERT_TRUE(store.WriteString(kKey, "[odd name=x", "value"));
  ASSERT_TRUE(store.WriteString(kKey, "Empty", ""));
  ASSERT_TRUE(store.WriteInteger(kKey, "Splash", 1));
  // The smallest 64-bit value, written as -max-1 because 9223372036854775808 is not a valid signed
  // literal.
  ASSERT_TRUE(store.WriteInteger(kKey, "Big", -9223372036854775807LL - 1));
  ASSERT_TRUE(store.WriteBool(kKey, "Flag", true));
  ASSERT_TRUE(store.WriteBinary(kKey, "Settings", AllBytes()));
  ASSERT_TRUE(store.WriteInteger(sub, "StatsPanel", 0));
  // A key with no values must still be kept.
  ASSERT_TRUE(store.CreateKey(std::string(kKey) + "\\EmptyKey"));
}

// Besides the values, the name lists must come back in the order they were written, not sorted.
void ExpectSample(PreferenceStore& store) {
  const std::string sub = std::string(kKey) + "\\DynPanels";
  EXPECT_EQ(store.ReadValue(kKey, "MenuState"), TPrefValue::Text("line one\r\nline=two\\three\tüñí"));
  EXPECT_EQ(store.ReadValue(kKey, "[odd name=x"), TPrefValue::Text("value"));
  EXPECT_EQ(store.ReadValue(kKey, "Empty"), TPrefValue::Text(""));
  EXPECT_EQ(store.ReadValue(kKey, "Splash"), TPrefValue::Integer(1));
  EXPECT_EQ(store.ReadValue(kKey, "Big"), TPrefValue::Integer(-9223372036854775807LL - 1));
  EXPECT_EQ(store.ReadValue(kKey, "Flag"), TPrefValue::Flag(true));
  EXPECT_EQ(store.ReadValue(kKey, "Settings"), TPrefValue::Bytes(AllBytes()));
  EXPECT_EQ(store.ReadValue(sub, "StatsPanel"), TPrefValue::Integer(0));
  EXPECT_TRUE(store.KeyExists(std::string(kKey) + "\\EmptyKey"));
  EXPECT_EQ(store.SubKeyNames(kKey), (std::vector<std::string>{"DynPanels", "EmptyKey"}));
  EXPECT_EQ(store.ValueNames(kKey),
            (std::vector<std::string>{"MenuState", "[odd name=x", "Empty", "Splash", "Big", "Flag", "Settings"}));
}

// Key parts and value names match without regard to case, and leading, trailing or doubled
// backslashes add no empty parts. Writing under another spelling replaces the value, but the name
// keeps the spelling it was first written with.
TEST(PreferenceStore, KeysAndValueNamesIgnoreLetterCaseAndExtraSeparators) {
  MemoryPreferenceStore store;
  ASSERT_TRUE(store.WriteString("\\Software\\Pellridge\\", "Name", "one"));
  EXPECT_EQ(store.ReadValue("software\\\\PELLRIDGE", "NAME"), TPrefValue::Text("one"));
  ASSERT_TRUE(store.WriteString("SOFTWARE\\pellridge", "name", "two"));
  EXPECT_EQ(store.ValueNames("\\Software\\Pellridge"), std::vector<std::string>{"Name"});
  EXPECT_EQ(store.ReadValue("\\Software\\Pellridge", "Name"), TPrefValue::Text("two"));
  EXPECT_EQ(store.SubKeyNames(""), std::vector<std::string>{"Software"});
}

// A value holds one kind at a time, and the later write wins.
TEST(PreferenceStore, WritingAnotherKindReplacesTheValue) {
  MemoryPreferenceStore store;
  ASSERT_TRUE(store.WriteString("k", "v", "text"));
  ASSERT_TRUE(store.WriteInteger("k", "v", 5));
  EXPECT_EQ(store.ReadValue("k", "v"), TPrefValue::Integer(5));
}

// DeleteValue matches names without regard to case and fails when nothing is there. DeleteKey
// removes the whole subtree but leaves the parent, fails on a key that is already gone and refuses
// the root.
TEST(PreferenceStore, DeletesValuesAndWholeKeys) {
  MemoryPreferenceStore store;
  ASSERT_TRUE(store.WriteString("a\\b\\c", "v", "x"));
  ASSERT_TRUE(store.WriteString("a\\b", "w", "y"));
  EXPECT_TRUE(store.DeleteValue("a\\b", "W"));
  EXPECT_FALSE(store.DeleteValue("a\\b", "w"));
  EXPECT_TRUE(store.DeleteKey("A\\B"));
  EXPECT_FALSE(store.KeyExists("a\\b\\c"));
  EXPECT_TRUE(store.KeyExists("a"));
  EXPECT_FALSE(store.DeleteKey("a\\b"));
  EXPECT_FALSE(store.DeleteKey("\\"));
}

// A control character in a key part makes writes and CreateKey fail, and nothing is created;
// KeyExists simply answers false.
TEST(PreferenceStore, KeyNamesWithControlCharactersAreRefused) {
  MemoryPreferenceStore store;
  EXPECT_FALSE(store.WriteString("a\nb", "v", "x"));
  EXPECT_FALSE(store.CreateKey("a\\b\tc"));
  EXPECT_FALSE(store.KeyExists("a\nb"));
  EXPECT_TRUE(store.SubKeyNames("").empty());
}

// SetFailWrites makes every store fail. Each refused change is rolled back, so the old value stays
// and the new subkey never appears.
TEST(PreferenceStore, AChangeThatCannotBeStoredIsNotKept) {
  MemoryPreferenceStore store;
  ASSERT_TRUE(store.WriteString("k", "kept", "old"));
  store.SetFailWrites(true);
  EXPECT_FALSE(store.WriteString("k", "kept", "new"));
  EXPECT_FALSE(store.WriteString("k\\sub", "added", "x"));
  EXPECT_FALSE(store.DeleteKey("k"));
  EXPECT_EQ(store.ReadValue("k", "kept"), TPrefValue::Text("old"));
  EXPECT_FALSE(store.KeyExists("k\\sub"));
}

// Counts the stores of the backend.
template <class Store>
class CountingStore : public Store {
 public:
  using Store::Store;
  // The number of Commit calls, whether or not the store succeeded.
  int commits = 0;

 protected:
  // Counts the call and then hands on to the backend, so a test can see how many times the store
  // would be written.
  bool Commit() override {
    ++commits;
    return Store::Commit();
  }
};

// Outside a batch each change commits. Inside, reads see the pending changes and only the
// outermost End commits, so six changes across two nested batches cost one commit, taking the
// count from 2 to 3.
TEST(PreferenceStore, ABatchStoresItsChangesOnceWhenTheOutermostBatchEnds) {
  CountingStore<MemoryPreferenceStore> store;
  ASSERT_TRUE(store.WriteString("k", "gone", "x"));
  ASSERT_TRUE(store.WriteString("k\\old", "v", "x"));
  EXPECT_EQ(store.commits, 2);  // outside a batch every change is stored at once
  {
    TPreferenceBatch batch(&store);
    ASSERT_TRUE(store.WriteString("k", "a", "1"));
    ASSERT_TRUE(store.WriteInteger("k\\sub", "b", 2));
    ASSERT_TRUE(store.DeleteValue("k", "gone"));
    ASSERT_TRUE(store.DeleteKey("k\\old"));
    ASSERT_TRUE(store.CreateKey("k\\empty"));
    {
      TPreferenceBatch inner(&store);
      ASSERT_TRUE(store.WriteBool("k", "c", true));
      // Ending the inner batch reports success but commits nothing; the outer batch still holds
      // the changes.
      EXPECT_TRUE(inner.End());
    }
    // Reads see the gathered changes before anything is stored.
    EXPECT_EQ(store.ReadValue("k\\sub", "b"), TPrefValue::Integer(2));
    EXPECT_FALSE(store.ReadValue("k", "gone"));
    EXPECT_EQ(store.SubKeyNames("k"), (std::vector<std::string>{"sub", "empty"}));
    EXPECT_FALSE(store.DeleteValue("k", "gone"));  // already deleted
    EXPECT_EQ(store.commits, 2);
    EXPECT_TRUE(store.InBatch());
    // This End commits, and the destructor that runs after it adds no second commit.
    EXPECT_TRUE(batch.End());
  }
  EXPECT_EQ(store.commits, 3);
  EXPECT_FALSE(store.InBatch());
  // The deleted value is gone, and the new ones are kept in the order they were written.
  EXPECT_EQ(store.ValueNames("k"), (std::vector<std::string>{"a", "c"}));
  // An empty batch stores nothing; a change after it is stored at once.
  { TPreferenceBatch batch(&store); }
  EXPECT_EQ(store.commits, 3);
  ASSERT_TRUE(store.WriteString("k", "a", "2"));
  EXPECT_EQ(store.commits, 4);
  // No store, no batch; an end without a batch does nothing.
  TPreferenceBatch none(nullptr);
  EXPECT_TRUE(none.End());
  EXPECT_TRUE(store.EndBatch());
  EXPECT_EQ(store.commits, 4);
}

// When the final commit fails, every change gathered in the batch is dropped, even those that each
// write accepted, and End reports false.
TEST(PreferenceStore, ABatchThatCannotBeStoredKeepsNoneOfItsChanges) {
  MemoryPreferenceStore store;
  ASSERT_TRUE(store.WriteString("k", "kept", "old"));
  TPreferenceBatch batch(&store);
  ASSERT_TRUE(store.WriteString("k", "kept", "new"));
  ASSERT_TRUE(store.WriteString("k\\sub", "added", "x"));
  EXPECT_FALSE(store.WriteString("bad\nkey", "v", "x"));  // refused at once, as outside a batch
  store.SetFailWrites(true);
  EXPECT_FALSE(batch.End());
  EXPECT_EQ(store.ReadValue("k", "kept"), TPrefValue::Text("old"));
  EXPECT_FALSE(store.KeyExists("k\\sub"));
}

// A batch must give the same file text as one commit per change. Writing and then deleting Before
// makes the file exist, so its inode and size can be checked while the batch gathers; those two
// single changes plus the one batch commit make three commits.
TEST(FilePreferenceStore, ABatchReplacesTheFileOnceWithTheTextSingleWritesGive) {
  TempDir dir;
  const std::string single = dir.file("single/p.ini");
  const std::string batched = dir.file("batched/p.ini");
  CountingStore<FilePreferenceStore> one(single);
  FillSample(one);
  const int singleWrites = one.commits;
  EXPECT_GT(singleWrites, 5);

  // Under umask 0 a plain create would give wide permissions, so the 0600 check below shows that
  // the store sets them itself.
  const mode_t old = ::umask(0);
  CountingStore<FilePreferenceStore> many(batched);
  ASSERT_TRUE(many.WriteString(kKey, "Before", "x"));
  ASSERT_TRUE(many.DeleteValue(kKey, "Before"));
  struct stat before;
  ASSERT_EQ(::stat(batched.c_str(), &before), 0);
  many.BeginBatch();
  FillSample(many);
  // Nothing reached the file yet: the same file, unchanged.
  struct stat during;
  ASSERT_EQ(::stat(batched.c_str(), &during), 0);
  // The same inode and size show that nothing was replaced or appended while the batch was open.
  EXPECT_EQ(during.st_ino, before.st_ino);
  EXPECT_EQ(during.st_size, before.st_size);
  // The result is kept and the umask restored before any ASSERT, so a failing check cannot leave
  // umask 0 behind.
  const bool stored = many.EndBatch();
  ::umask(old);
  ASSERT_TRUE(stored);
  EXPECT_EQ(many.commits, 3);
  EXPECT_EQ(TempDir::read(batched), TempDir::read(single));
  struct stat after;
  ASSERT_EQ(::stat(batched.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  FilePreferenceStore reopened(batched);
  ExpectSample(reopened);
}

// Dropping the first store and opening a fresh one shows that the values come from the file.
TEST(FilePreferenceStore, EveryValueKindAndSubkeySurvivesAReopen) {
  TempDir dir;
  const std::string file = dir.file("config/corvane/preferences.ini");
  {
    FilePreferenceStore store(file);
    FillSample(store);
  }
  FilePreferenceStore reopened(file);
  EXPECT_FALSE(reopened.Corrupt());
  ExpectSample(reopened);
}

// The key line is written in brackets and the binary value as binary: plus Base64, each ending in
// CRLF.
TEST(FilePreferenceStore, BinariesAreStoredAsBase64UnderTheKeyText) {
  TempDir dir;
  const std::string file = dir.file("p.ini");
  FilePreferenceStore store(file);
  ASSERT_TRUE(store.WriteBinary(kKey, "Settings", std::string("\x00\x01\xFF", 3)));
  const std::string text = TempDir::read(file);
  EXPECT_NE(text.find("[\\Software\\Pellridge\\Corvane DezaZizuvi]\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Settings=binary:" + Base64Encode(std::string("\x00\x01\xFF", 3)) + "\r\n"), std::string::npos)
      << text;
}

// A missing file is not corrupt; reads find nothing and do not create it.
TEST(FilePreferenceStore, AMissingFileReadsEmptyAndReadsDoNotCreateIt) {
  TempDir dir;
  const std::string file = dir.file("none/p.ini");
  FilePreferenceStore store(file);
  EXPECT_FALSE(store.Corrupt());
  EXPECT_FALSE(store.KeyExists(kKey));
  EXPECT_FALSE(store.ReadValue(kKey, "Settings").has_value());
  struct stat st;
  EXPECT_NE(::stat(file.c_str(), &st), 0);
}

// The copies that a save made of a file that did not load cleanly.
std::vector<std::string> UnreadCopies(const TempDir& dir) {
  // Collects entries whose file name starts with p.ini.unread-; rfind from position 0 works as a
  // prefix test.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("p.ini.unread-", 0) == 0) names.push_back(entry.path().string());
  return names;
}

// Each text has one unreadable line under key j, or before any key, followed by a good key k.
// Loading marks the store corrupt, keeps k, drops the bad value and leaves the file alone. The
// first save clears the flag and leaves exactly one 0600 copy of the old text, and a later save
// from the now clean file copies nothing. The raw byte is split into two literals so that \x01
// does not swallow the b.
TEST(FilePreferenceStore, LinesItCannotReadAreSkippedAndKeptInACopyAtTheNextSave) {
  const std::string good = "[\\k]\r\nkeep=string:x\r\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"value before any key", "v=string:x\r\n" + good},
      {"unknown kind", "[\\j]\r\nv=float:1.5\r\n" + good},
      {"missing equals sign", "[\\j]\r\nno value here\r\n" + good},
      {"bad escape", "[\\j]\r\nv=string:a\\qb\r\n" + good},
      {"cut hex escape", "[\\j]\r\nv=string:a\\x4\r\n" + good},
      {"number with junk", "[\\j]\r\nv=integer:12abc\r\n" + good},
      {"number out of range", "[\\j]\r\nv=integer:99999999999999999999\r\n" + good},
      {"bad flag", "[\\j]\r\nv=boolean:yes\r\n" + good},
      {"bad Base64", "[\\j]\r\nv=binary:AB*D\r\n" + good},
      {"Base64 of odd length", "[\\j]\r\nv=binary:ABC\r\n" + good},
      {"unclosed key line", "[\\j\r\nv=string:lost\r\n" + good},
      {"raw control byte", "[\\j]\r\nv=string:a\x01" "b\r\n" + good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.write("p.ini", c.text);
    FilePreferenceStore store(file);
    EXPECT_TRUE(store.Corrupt());
    EXPECT_EQ(store.ReadValue("k", "keep"), TPrefValue::Text("x")) << "one bad line costs the others nothing";
    EXPECT_FALSE(store.ReadValue("j", "v").has_value());
    EXPECT_EQ(TempDir::read(file), c.text);
    EXPECT_TRUE(UnreadCopies(dir).empty()) << "reading alone copies nothing";

    ASSERT_TRUE(store.WriteString("k", "fresh", "y"));
    EXPECT_FALSE(store.Corrupt());
    const auto copies = UnreadCopies(dir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(TempDir::read(copies[0]), c.text);
    struct stat st;
    ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    FilePreferenceStore reopened(file);
    EXPECT_FALSE(reopened.Corrupt());
    EXPECT_EQ(reopened.ReadValue("k", "fresh"), TPrefValue::Text("y"));
    EXPECT_EQ(reopened.ReadValue("k", "keep"), TPrefValue::Text("x"));
    ASSERT_TRUE(reopened.WriteString("k", "more", "z"));
    EXPECT_EQ(UnreadCopies(dir).size(), 1u) << "a clean file is not copied again";
  }
}

// The header is 21 bytes, so '#' plus max minus 21 dashes makes the file one byte over
// kMaxPreferenceFileSize. None of it is read, not even the good value, and it is copied before the
// first save replaces it.
TEST(FilePreferenceStore, AFileTooLargeToReadIsCopiedBeforeItIsReplaced) {
  TempDir dir;
  std::string text = "[\\k]\r\nkeep=string:x\r\n";
  text += "#" + std::string(static_cast<std::size_t>(kMaxPreferenceFileSize) - text.size(), '-');
  const std::string file = dir.write("p.ini", text);
  FilePreferenceStore store(file);
  EXPECT_TRUE(store.Corrupt());
  EXPECT_FALSE(store.ReadValue("k", "keep").has_value());
  ASSERT_TRUE(store.WriteString("k", "fresh", "y"));
  const auto copies = UnreadCopies(dir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(TempDir::read(copies[0]), text);
}

// Lines starting with # or ;, blank lines and LF-only endings do not mark the file corrupt.
TEST(FilePreferenceStore, CommentsBlankLinesAndLineFeedsAloneAreAccepted) {
  TempDir dir;
  const std::string file = dir.write("p.ini", "# note\n; other note\n\n[\\k]\nv=integer:-3\n");
  FilePreferenceStore store(file);
  EXPECT_FALSE(store.Corrupt());
  EXPECT_EQ(store.ReadValue("k", "v"), TPrefValue::Integer(-3));
}

// Under umask 0, the folder the store creates must be 0700 and the file 0600.
TEST(FilePreferenceStore, FileIsPrivateFromTheFirstSaveWhateverTheUmask) {
  TempDir dir;
  const std::string folder = dir.file("fresh");
  const std::string file = folder + "/p.ini";
  const mode_t old = ::umask(0);
  FilePreferenceStore store(file);
  const bool written = store.WriteString("k", "Password", "secret");
  ::umask(old);
  // The umask was restored before this ASSERT could end the test.
  ASSERT_TRUE(written);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A later save keeps it private even if someone widened it meanwhile.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(store.WriteString("k", "Password", "other"));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Each store sees the writes another store made to the same file, so reads and writes follow the
// file's current contents rather than a copy taken at open.
TEST(FilePreferenceStore, ChangesOfAnotherProgramAreSeenAndKept) {
  TempDir dir;
  const std::string file = dir.file("p.ini");
  FilePreferenceStore first(file);
  FilePreferenceStore second(file);
  ASSERT_TRUE(first.WriteString("\\Software\\One", "v", "1"));
  EXPECT_EQ(second.ReadValue("\\Software\\One", "v"), TPrefValue::Text("1"));
  ASSERT_TRUE(second.WriteString("\\Software\\Two", "v", "2"));
  FilePreferenceStore third(file);
  EXPECT_EQ(third.ReadValue("\\Software\\One", "v"), TPrefValue::Text("1"));
  EXPECT_EQ(third.ReadValue("\\Software\\Two", "v"), TPrefValue::Text("2"));

  // A batch lays its changes over what the file holds when it ends.
  {
    TPreferenceBatch batch(&first);
    ASSERT_TRUE(first.WriteString("k", "mine", "1"));
    ASSERT_TRUE(second.WriteString("k", "theirs", "2"));
    ASSERT_TRUE(second.WriteString("k", "shared", "second"));
    ASSERT_TRUE(first.WriteString("k", "shared", "batch"));
  }
  // The batch's own value wins over the one the second store wrote meanwhile, and values the
  // second store added are kept.
  FilePreferenceStore fourth(file);
  EXPECT_EQ(fourth.ReadValue("k", "mine"), TPrefValue::Text("1"));
  EXPECT_EQ(fourth.ReadValue("k", "theirs"), TPrefValue::Text("2"));
  EXPECT_EQ(fourth.ReadValue("k", "shared"), TPrefValue::Text("batch"));
  EXPECT_EQ(fourth.ReadValue("\\Software\\Two", "v"), TPrefValue::Text("2"));
}

TEST(FilePreferenceStore, AFailedSaveKeepsTheOldFileAndDropsTheChange) {
  TempDir dir;
  // The folder of the file is a plain file, so nothing can be created there.
  const std::string blocker = dir.write("blocker", "x");
  FilePreferenceStore store(blocker + "/p.ini");
  // The save fails, the change is dropped and the blocking file is left untouched.
  EXPECT_FALSE(store.WriteString("k", "v", "x"));
  EXPECT_FALSE(store.KeyExists("k"));
  EXPECT_EQ(TempDir::read(blocker), "x");
}

TEST(FilePreferenceStore, DefaultLocationFollowsTheConfigHome) {
  // The pointer getenv returns may not survive setenv, so its text is copied first; at the end the
  // variable is restored or unset.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/srv/conf/", 1);
  // An absolute config home is used, with its trailing slash not doubled.
  EXPECT_EQ(DefaultPreferenceFile(), "/srv/conf/corvane/preferences.ini");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative config home is ignored, and the default under .config is used instead.
  const std::string fallback = DefaultPreferenceFile();
  EXPECT_NE(fallback.find("/.config/corvane/preferences.ini"), std::string::npos) << fallback;
  if (saved)
    ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
