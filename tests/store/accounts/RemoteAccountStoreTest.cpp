// The remote download accounts: the record's layout, "remote.cfg" read,
// written and rewritten under its locks, the deleted account's files, and
// the notification of the POP3 service.
#include "store/accounts/RemoteAccountStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerPaths.h"
#include "store/services/ServiceFixture.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/TRemoteAccountRecord.h"
#include "support/LogCapture.h"
#include "support/RecordLayoutCheck.h"

namespace {

namespace fs = std::filesystem;

TEST(TRemoteAccountRecord, TheLayoutTilesTheRecordAsTheFormatGivesIt) {
  EXPECT_EQ(sizeof(TRemoteAccountRecord().Bytes()), 1828u);
  // Each expected entry is a name, an offset and a size, and the entries run without gaps:
  // RemoteSchedule at 256 with 284 bytes ends at 540, where RemoteServer begins, and the last,
  // 1824 + 4, ends at the 1828 checked above. The two entries with empty names, at 1246 and 1278,
  // cover bytes that no accessor names.
  ExpectLayout(kRemoteAccountRecordFields, {
                                               {"RemoteName", 0, 64},
                                               {"RemoteForwardTo", 64, 192},
                                               {"RemoteSchedule", 256, 284},
                                               {"RemoteServer", 540, 256},
                                               {"RemoteUser", 796, 128},
                                               {"DomainPOP", 924, 1},
                                               {"ForwardExtraCopy", 925, 64},
                                               {"IfEmailMatch", 989, 61},
                                               {"RemoteIMAP", 1050, 1},
                                               {"NoReceived", 1051, 1},
                                               {"ParseHeaders", 1052, 1},
                                               {"NoRealNames", 1053, 1},
                                               {"RemotePassword", 1054, 128},
                                               {"RemoteDomain", 1182, 64},
                                               {"", 1246, 23},
                                               {"RemoteTLS", 1269, 1},
                                               {"StopParsingReceived", 1270, 1},
                                               {"ConvertDomainNames", 1271, 1},
                                               {"AddressRouting", 1272, 1},
                                               {"Dedupe", 1273, 1},
                                               {"DeleteOlderDays", 1274, 2},
                                               {"DeleteAboveCount", 1276, 2},
                                               {"", 1278, 32},
                                               {"UseAPOP", 1310, 1},
                                               {"LeaveOnServer", 1311, 1},
                                               {"RemoteDataFile", 1312, 256},
                                               {"RemoteFolder", 1568, 256},
                                               {"RemoteDomainIndex", 1824, 4},
                                           });
}

TEST(TRemoteAccountRecord, FieldsRoundTripAndAShorterPasswordLeavesNothingOfTheOld) {
  TRemoteAccountRecord r;
  r.SetRemoteName("Shop mail");
  r.SetRemoteServer("pop.example.net:995");
  r.SetRemotePassword("a-rather-long-secret");
  // 0xBEEF has distinct bytes, so the check on offset 1276 below shows that the low byte 0xEF is
  // stored first.
  r.SetDeleteAboveCount(0xBEEF);
  // A negative value checks that the 4-byte index keeps its sign when read back.
  r.SetRemoteDomainIndex(-3);
  TScheduleRecord schedule;
  schedule.SetItemCount(2);
  r.SetSchedule(schedule);
  // The shorter second password is what matters here: the loop at the end requires that nothing of
  // the longer first one survives.
  r.SetRemotePassword("short");
  EXPECT_EQ(r.RemoteName(), "Shop mail");
  EXPECT_EQ(r.RemoteServer(), "pop.example.net:995");
  EXPECT_EQ(r.RemotePassword(), "short");
  EXPECT_EQ(r.DeleteAboveCount(), 0xBEEF);
  EXPECT_EQ(r.RemoteDomainIndex(), -3);
  EXPECT_EQ(r.Schedule().ItemCount(), 2);
  EXPECT_EQ(r.Bytes()[1276], 0xEF);
  // 257 - 1 is 256, where RemoteSchedule begins, so an item count of 2 must land there.
  EXPECT_EQ(r.Bytes()[257 - 1], 2);  // the schedule's count, first byte
  // From 1060 up to 1182, where RemoteDomain begins, every byte must be zero. The lower bound
  // skips one byte and the five characters of the new password, so no trace of the 20-character
  // old one may remain.
  for (std::size_t i = 1054 + 1 + 5; i < 1182; ++i) ASSERT_EQ(r.Bytes()[i], 0) << i;
}

// An account whose every byte tells it apart, with the name and data file
// given.
TRemoteAccountImage Account(const std::string& name, const std::string& dataFile = "", std::uint8_t fill = 0) {
  TRemoteAccountRecord r;
  // i * 7 + fill wraps modulo 256, so neighbouring bytes differ by 7. A record that is read
  // shifted by any offset then no longer compares equal, and different fill values give different
  // accounts different patterns.
  for (std::size_t i = 0; i < r.Bytes().size(); ++i) r.Bytes()[i] = static_cast<std::uint8_t>(i * 7 + fill);
  r.SetRemoteName(name);
  r.SetRemoteDataFile(dataFile);
  // Each password is built from the name, which lets the first store test search the raw file for
  // it.
  r.SetRemotePassword("pw-" + name);
  return r.Bytes();
}

// The count that ReadRemoteAccount returns is dropped here, so callers check the count separately
// before relying on a name.
std::string NameAt(std::int32_t number) {
  TRemoteAccountImage image{};
  ReadRemoteAccount(image, number);
  return TRemoteAccountRecord(image).RemoteName();
}

class RemoteAccountStoreTest : public ::testing::Test {
 protected:
  // File() appends "remote.cfg" directly to this path, so the native config folder must end with a
  // separator.
  std::string Config() const { return NativePath(ConfigFolder()); }
  std::string File() const { return Config() + "remote.cfg"; }
  // Creates parent folders first, then writes a one-byte file, and returns its full native path.
  std::string Touch(const std::string& relative) {
    const std::string path = Config() + relative;
    fs::create_directories(fs::path(path).parent_path());
    SaveStringToFile("x", path);
    return path;
  }
  // Collects the names that start with "remote.cfg" other than the file itself and its ".lock"
  // file. These are the side files a write or a delete could leave behind, such as the ".torn-"
  // copy.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Config())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("remote.cfg", 0) == 0 && name != "remote.cfg" && name != "remote.cfg.lock") names.push_back(name);
    }
    return names;
  }

  accounttest::TAccountInstallation install_;
};

TEST_F(RemoteAccountStoreTest, AppendingToAMissingFileCreatesItPrivateAndReadsBackByteIdentical) {
  TRemoteAccountImage record = Account("first", "", 3);
  // With no file yet, reading returns a count of 0.
  EXPECT_EQ(ReadRemoteAccount(record, 0), 0);
  // Number -1 appends, and here it also creates the file.
  ASSERT_TRUE(WriteRemoteAccount(record, -1));
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 1828);
  // Exactly one 1828-byte record, readable and writable by the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Stored scrambled: the password is not in the file as it stands.
  const std::string raw = LoadFileToString(File());
  EXPECT_EQ(raw.find("pw-first"), std::string::npos);
  TRemoteAccountImage descrambled{};
  // The raw file is exactly 1828 bytes here, so the copy fills the image with no bytes left over.
  std::copy(raw.begin(), raw.end(), descrambled.begin());
  // Scrambling the raw bytes must give back the written image exactly. The file therefore holds
  // nothing but the scrambled record.
  XorScramble(descrambled, 0);
  EXPECT_EQ(descrambled, record);

  TRemoteAccountImage back{};
  EXPECT_EQ(ReadRemoteAccount(back, 0), 1);
  EXPECT_EQ(back, record);
}

TEST_F(RemoteAccountStoreTest, NumbersOutsideTheRecordsReadNothingAndWriteNothing) {
  ASSERT_TRUE(WriteRemoteAccount(Account("a"), -1));
  // With one record stored, number 1 equals the count, and the store treats it like -1.
  ASSERT_TRUE(WriteRemoteAccount(Account("b"), 1));  // the count: an append
  const TRemoteAccountImage untouched = Account("untouched");
  // 2 and 5 lie past the two records, and -1 and -7 are negative. A read returns the count 2 and
  // must leave the caller's buffer exactly as it was passed.
  for (std::int32_t number : {2, 5, -1, -7}) {
    SCOPED_TRACE(number);
    TRemoteAccountImage record = untouched;
    EXPECT_EQ(ReadRemoteAccount(record, number), 2);
    EXPECT_EQ(record, untouched);
  }
  // A write past the end would leave records that were never written.
  EXPECT_FALSE(WriteRemoteAccount(Account("gap"), 3));
  // Only -1 means append; other negative numbers are refused.
  EXPECT_FALSE(WriteRemoteAccount(Account("negative"), -2));
  // Number 1 now names an existing record, so this overwrites it and the count stays 2.
  ASSERT_TRUE(WriteRemoteAccount(Account("b2"), 1));
  // A scratch buffer for a call made only to get the count.
  EXPECT_EQ(ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0), 2);
  EXPECT_EQ(NameAt(0), "a");
  EXPECT_EQ(NameAt(1), "b2");
}

TEST_F(RemoteAccountStoreTest, ATruncatedFileKeepsItsWholeRecordsAndTheRestIsKeptAsideOnTheNextWrite) {
  ASSERT_TRUE(WriteRemoteAccount(Account("a"), -1));
  ASSERT_TRUE(WriteRemoteAccount(Account("b"), -1));
  // Keeps the first record whole plus 700 bytes of the second.
  fs::resize_file(File(), 1828 + 700);  // the second record cut short
  // Only whole records are counted, and the 700-byte tail is ignored on reading.
  EXPECT_EQ(ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0), 1);
  EXPECT_EQ(NameAt(0), "a");

  // Captures log lines from here on, so the message about the partial record can be matched at the
  // end.
  testsupport::LogCapture log;
  // The append lands right after the one whole record, at 1828. The file becomes 2 × 1828 bytes,
  // and the 700 torn bytes are moved into a single "remote.cfg.torn-" file.
  ASSERT_TRUE(WriteRemoteAccount(Account("c"), -1));
  EXPECT_EQ(fs::file_size(File()), 2u * 1828u);
  EXPECT_EQ(NameAt(1), "c");
  const std::vector<std::string> kept = Leftovers();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rfind("remote.cfg.torn-", 0), 0u);
  EXPECT_EQ(fs::file_size(Config() + kept[0]), 700u);
  EXPECT_TRUE(log.Contains("A partial record of 700 bytes"));
}

TEST_F(RemoteAccountStoreTest, AFileThatIsNoRegularFileIsNeitherReadNorWritten) {
  // Puts a directory where remote.cfg belongs. A read then counts 0, and both an append and a
  // delete fail.
  fs::create_directories(File());
  EXPECT_EQ(ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0), 0);
  EXPECT_FALSE(WriteRemoteAccount(Account("a"), -1));
  EXPECT_FALSE(DeleteRemoteAccount(0));
  // The directory is empty, so it can be removed to make room for the link.
  fs::remove(File());

  // A link planted in its place is not written through.
  const std::string target = Config() + "elsewhere";
  SaveStringToFile("keep", target);
  fs::create_symlink(target, File());
  // With remote.cfg being a link to another file, the append fails and the target keeps its
  // content.
  EXPECT_FALSE(WriteRemoteAccount(Account("a"), -1));
  EXPECT_EQ(LoadFileToString(target), "keep");
}

TEST_F(RemoteAccountStoreTest, DeletingTheMiddleRecordRenumbersTheRestAndDeletesItsFilesOnly) {
  // The data file itself and its three side files, which differ by suffix.
  const std::string kinds[] = {"", ".hdr", ".dom", ".rt"};
  for (const std::string name : {"one", "two", "three"}) {
    // The record names its data file relative to the config folder, with backslashes. Touch
    // creates the same file with forward slashes, so the store must resolve the backslash form to
    // it.
    const std::string data = "example.com\\remote." + name + ".1f.dat";
    for (const std::string& kind : kinds) Touch("example.com/remote." + name + ".1f.dat" + kind);
    ASSERT_TRUE(WriteRemoteAccount(Account(name, data), -1));
  }
  // Removes "two", and "three" moves up to number 1.
  ASSERT_TRUE(DeleteRemoteAccount(1));
  EXPECT_EQ(ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0), 2);
  EXPECT_EQ(NameAt(0), "one");
  EXPECT_EQ(NameAt(1), "three");
  TRemoteAccountImage third{};
  ReadRemoteAccount(third, 1);
  // The moved record must match byte for byte what was written as the third account.
  EXPECT_EQ(third, Account("three", "example.com\\remote.three.1f.dat"));
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(fs::exists(Config() + "example.com/remote.two.1f.dat" + kind));
    EXPECT_TRUE(fs::exists(Config() + "example.com/remote.one.1f.dat" + kind));
    EXPECT_TRUE(fs::exists(Config() + "example.com/remote.three.1f.dat" + kind));
  }
  // Rewriting after a delete leaves no side file behind, and the permissions check below shows the
  // rewrite keeps owner-only access.
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Numbers outside the records delete nothing.
  const std::string before = LoadFileToString(File());
  // Unlike a write, a delete at the count (2 here) fails, and so does -1.
  for (std::int32_t number : {2, -1}) EXPECT_FALSE(DeleteRemoteAccount(number)) << number;
  EXPECT_EQ(LoadFileToString(File()), before);
  fs::remove(File());
  EXPECT_FALSE(DeleteRemoteAccount(0));
}

TEST_F(RemoteAccountStoreTest, ADataFileNamedOutsideTheConfigFolderIsNotDeleted) {
  testsupport::TempDir outside;
  // The outside file and its three side files all hold "precious". Each is checked after every
  // delete below.
  const std::string victim = outside.write("victim.dat", "precious");
  for (const std::string kind : {".hdr", ".dom", ".rt"}) outside.write("victim.dat" + kind, "precious");
  // A folder inside the config folder that links out of it.
  fs::create_directory_symlink(outside.path(), Config() + "linked");
  // A side file inside that is itself a link to the outside.
  Touch("own.dat");
  fs::create_symlink(victim, Config() + "own.dat.hdr");
  // Four data-file names, each reaching outside the config folder in its own way. Account(name,
  // name) uses the same string both as the account name and as the data file.
  const std::vector<std::string> named = {
      victim,                       // absolute, outside
      "..\\..\\victim.dat",         // climbs out
      "linked\\victim.dat",         // through a linked folder
      "own.dat",                    // its ".hdr" links out
  };
  // Appended in order, so deleting record 0 four times removes them from first to last.
  for (const std::string& name : named) ASSERT_TRUE(WriteRemoteAccount(Account(name, name), -1));
  testsupport::LogCapture log;
  for (std::size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(named[i]);
    ASSERT_TRUE(DeleteRemoteAccount(0));
    EXPECT_EQ(LoadFileToString(victim), "precious");
    for (const std::string kind : {".hdr", ".dom", ".rt"}) EXPECT_EQ(LoadFileToString(victim + kind), "precious");
  }
  // own.dat lies inside the config folder, so it is deleted. Its ".hdr" link is not followed,
  // which is why the outside file stays intact.
  EXPECT_FALSE(fs::exists(Config() + "own.dat"));  // inside: deleted
  EXPECT_TRUE(log.Contains("was not deleted"));
  // All four records are gone even though their outside files were spared.
  EXPECT_EQ(ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0), 0);
}

TEST_F(RemoteAccountStoreTest, ConcurrentWritersAndDeletersLoseNoRecord) {
  // Four appending threads with 15 records each give 60 records, which is what the final checks
  // expect.
  constexpr int kThreads = 4, kEach = 15;
  ASSERT_TRUE(WriteRemoteAccount(Account("doomed-0"), -1));
  ASSERT_TRUE(WriteRemoteAccount(Account("doomed-1"), -1));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Return values are not checked here; the final count and names show whether any append was
      // lost.
      for (int i = 0; i < kEach; ++i) WriteRemoteAccount(Account("t" + std::to_string(t) + "-" + std::to_string(i)), -1);
    });
  threads.emplace_back([] {
    // The doomed records stay at the front until both are gone.
    DeleteRemoteAccount(0);
    DeleteRemoteAccount(0);
  });
  for (auto& thread : threads) thread.join();
  std::set<std::string> names;
  const std::int32_t count = ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0);
  for (std::int32_t i = 0; i < count; ++i) names.insert(NameAt(i));
  EXPECT_EQ(count, kThreads * kEach);
  EXPECT_EQ(names.size(), std::size_t(kThreads * kEach));
  // 60 distinct names and neither doomed one: no append was lost or overwritten while a delete
  // rewrote the file.
  EXPECT_FALSE(names.count("doomed-0") || names.count("doomed-1"));
}

// The other process of the test below: this program again, asked through
// its environment to append records to the config folder it names.
constexpr const char* kChildFolder = "CORVANE_REMOTE_ACCOUNTS_CHILD_CONFIG";
constexpr const char* kChildPrefix = "CORVANE_REMOTE_ACCOUNTS_CHILD_PREFIX";
constexpr int kChildRecords = 25;

// Runs only in a spawned child, which has both variables set; in a normal run it is skipped. It
// points the config folder at the parent's before writing, then appends 25 records named with its
// prefix.
TEST(RemoteAccountStoreChild, AppendsWhenAsked) {
  const char* folder = std::getenv(kChildFolder);
  const char* prefix = std::getenv(kChildPrefix);
  if (!folder || !prefix) GTEST_SKIP() << "the other process of TwoProcessesAppendingLoseNoRecord";
  SetConfigFolder(folder);
  for (int i = 0; i < kChildRecords; ++i)
    ASSERT_TRUE(WriteRemoteAccount(Account(std::string(prefix) + std::to_string(i)), -1));
}

TEST_F(RemoteAccountStoreTest, TwoProcessesAppendingLoseNoRecord) {
  char program[4096] = {};
  // The path of this running binary. The buffer is zeroed and readlink is given one byte less, so
  // the result stays terminated.
  ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
  std::vector<pid_t> children;
  for (const std::string prefix : {"p0-", "p1-"}) {
    // Makes the child run only the child test above.
    const std::string filter = "--gtest_filter=RemoteAccountStoreChild.AppendsWhenAsked";
    const std::string folderVar = std::string(kChildFolder) + "=" + ConfigFolder();
    const std::string prefixVar = std::string(kChildPrefix) + "=" + prefix;
    std::vector<char*> argv = {program, const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp = {const_cast<char*>(folderVar.c_str()), const_cast<char*>(prefixVar.c_str())};
    // The child also gets the parent's whole environment. The list must end with nullptr, as
    // posix_spawn requires.
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    // Both children are spawned before either is waited for, so their appends overlap.
    ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()), 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child exits 0 only if its assertions passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  const std::int32_t count = ReadRemoteAccount(*std::make_unique<TRemoteAccountImage>(), 0);
  for (std::int32_t i = 0; i < count; ++i) names.insert(NameAt(i));
  // 50 distinct records from two processes that appended at the same time: the store's locking
  // must also hold across processes, not only across threads.
  EXPECT_EQ(count, 2 * kChildRecords);
  EXPECT_EQ(names.size(), std::size_t(2 * kChildRecords));
}

TEST_F(RemoteAccountStoreTest, TheDataAccessLayerUsesTheStoreInLocalMode) {
  // TDataAccess is given a pointer to false. The records it puts are expected to read back through
  // the same layer, and every error is counted through the ShowError hook.
  bool remote = false;
  TDataAccess data(&remote);
  int shown = 0;
  data.Hooks.ShowError = [&](TDataAccessError, const std::string&) { ++shown; };
  data.ServerPutRemoteAccount(Account("via-page"), -1);
  EXPECT_FALSE(data.OperationFailed);
  TRemoteAccountImage back{};
  EXPECT_EQ(data.ServerGetRemoteAccount(back, 0), 1);
  EXPECT_EQ(back, Account("via-page"));
  data.ServerDeleteRemoteAccount(0);
  EXPECT_FALSE(data.OperationFailed);
  EXPECT_EQ(shown, 0);
  // A second delete finds no record: OperationFailed is set and exactly one error is shown.
  data.ServerDeleteRemoteAccount(0);  // nothing left to delete
  EXPECT_TRUE(data.OperationFailed);
  EXPECT_EQ(shown, 1);
}

class RemoteAccountNotifyTest : public ServiceFixture {
 protected:
  accounttest::TAccountInstallation install_;
};

TEST_F(RemoteAccountNotifyTest, ThePOP3ServiceIsToldAfterEveryChangeAlsoAFailedOne) {
  Run(kServicePOP3);
  ASSERT_TRUE(WriteRemoteAccount(Account("a"), -1));
  ASSERT_TRUE(DeleteRemoteAccount(0));
  // The failed delete still notifies, so three identical lines are expected, one for each call.
  ASSERT_FALSE(DeleteRemoteAccount(0));
  const std::string expected = "4096 1280 0 0\n4096 1280 0 0\n4096 1280 0 0\n";
  // The requests arrive asynchronously, so the check waits until they match and then asserts them.
  Eventually([&] { return Requests("CorvanePOP3") == expected; });
  EXPECT_EQ(Requests("CorvanePOP3"), expected);
}

}  // namespace
