// Moving the account store between the files and the database, on the
// embedded SQLite and on PostgreSQL: what goes over is compared record by
// record, and the failures keep what they must.
#include "store/data/StorageConversion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "store/accounts/AccountFixture.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using storetest::TStorage;

using TImages = std::vector<std::array<std::uint8_t, kAccountRecordSize>>;
const std::vector<std::string> kDomains = {"example.com", "other.org", "third.net"};

// Switches the storage mode to files for the read and puts the caller's mode back afterwards, so
// the result comes from the users files in any mode. The loop runs while NextAccount returns
// false, that is, until the end of the list. A domain whose list will not open gives an empty
// vector.
TImages FileAccounts(const std::string& domain) {
  const std::uint8_t saved = ServerSettings().StorageMode();
  ServerSettings().SetStorageMode(kStorageFiles);
  TImages out;
  TAccountCursor cursor;
  if (OpenAccountList(domain, cursor, "", 0, 0))
    while (!NextAccount(cursor)) out.push_back(cursor.Record.Bytes());
  CloseAccountList(cursor);
  ServerSettings().SetStorageMode(saved);
  return out;
}

// Reads the database tables directly, whatever the storage mode. Each image is stored as a
// fixed-size array, so comparing with FileAccounts compares every byte of every record, in order.
TImages DatabaseAccounts(const std::string& domain) {
  TImages out;
  TDBCursor cursor;
  TDBAccountImage image{};
  if (DBInitUsers(domain, cursor, -1, 0))
    while (!DBNextUser(cursor, image)) out.push_back(image);
  DBDoneUsers(cursor);
  return out;
}

class StorageConversionTest : public ::testing::TestWithParam<TStorage> {
 protected:
  void SetUp() override {
    // Without a reachable database the fixture hands over to DatabaseMissing with the reason, and
    // returns before touching any table.
    if (!installation_.DatabaseReady()) return storetest::DatabaseMissing(installation_.WhyNoDatabase());
    ServerSettings().SetGroupWareDisabled(true);
    // The installation registered its domains in the database: start empty.
    ASSERT_TRUE(DropAccountTables()) << DBGetErrorString();
    ASSERT_TRUE(CreateAccountTables()) << DBGetErrorString();
    ASSERT_EQ(DBGetDomainCount(), 0);
    // Every test starts in files mode, and the conversions are expected to leave that mode
    // unchanged.
    ServerSettings().SetStorageMode(kStorageFiles);
  }

  // Accounts of every kind in the files: three, two and none.
  void FillFiles() {
    auto save = [](const std::string& domain, const TAccountRecord& record) {
      // Each save starts from a fresh number of -1, so one save cannot affect the next.
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount(domain, record, number, "admin")) << record.Aliases();
    };
    TAccountRecord john = MakeAccount(TAccountType::User, "john;jd", "john", "s3cret");
    john.SetFullName("John Doe");
    john.SetMailboxFolder("example.com\\john\\");
    save("example.com", john);
    TAccountRecord list = MakeAccount(TAccountType::MailingList, "staff");
    list.SetMembersSource("staff.txt");
    save("example.com", list);
    save("example.com", MakeAccount(TAccountType::Group, "team"));
    save("other.org", MakeAccount(TAccountType::User, "ann", "ann", "pw"));
    save("other.org", MakeAccount(TAccountType::Notification, "alerts"));

    TDomainRecord record;
    record.SetDescription("The other one");
    // Index 1 is other.org. Its description and its binding are checked after conversion, the
    // binding through the flag in the domain list.
    ASSERT_TRUE(SaveDomainRecord(record, 1, false));
    ASSERT_TRUE(SetDomainBinding(1, "192.0.2.7"));
    // A snapshot of what the files hold, taken before any conversion. Both directions are measured
    // against it.
    for (const std::string& domain : kDomains) files_.push_back(FileAccounts(domain));
  }

  TAccountInstallation installation_{GetParam()};
  std::vector<TImages> files_;  // per domain, as first written
};

TEST_P(StorageConversionTest, FilesToDatabaseAndBackKeepEveryRecord) {
  FillFiles();
  ASSERT_EQ(files_[0].size(), 3u);

  TConversionOutcome toDatabase = ConvertFilesToDatabase();
  ASSERT_TRUE(toDatabase.Ok) << toDatabase.Error << " " << DBGetErrorString();
  // Five accounts are three in example.com, two in other.org and none in third.net. Three domains
  // means the empty third.net still counts.
  EXPECT_EQ(toDatabase.Accounts, 5);
  EXPECT_EQ(toDatabase.Domains, 3);
  EXPECT_EQ(ServerSettings().StorageMode(), kStorageFiles) << "the storage mode is set back";
  ASSERT_EQ(DBGetDomainCount(), 3);
  for (std::size_t i = 0; i < kDomains.size(); ++i) {
    SCOPED_TRACE(kDomains[i]);
    EXPECT_EQ(DatabaseAccounts(kDomains[i]), files_[i]);
  }
  TDBDomainImage stored{};
  ASSERT_TRUE(DBGetDomain("other.org", stored));
  TDomainRecord domainRecord;
  // The stored domain image is copied into a record, so that the description can be read through
  // the record's accessor.
  domainRecord.Bytes() = stored;
  EXPECT_EQ(domainRecord.Description(), "The other one");
  std::vector<std::uint8_t> block(3 * kDBDomainListEntrySize);
  ASSERT_EQ(DBGetDomains(block, 3), 3);
  // With three entries in the block, index 2 * size - 1 is the last byte of the second entry,
  // other.org's. The test reads that byte as its binding flag.
  EXPECT_EQ(block[2 * kDBDomainListEntrySize - 1], 1) << "other.org keeps its IP binding flag";

  // The files are replaced by what the database holds, not added to.
  installation_.WriteUsers("third.net", {accounttest::TRecordBytes::User("stale", "stale", "x")});
  // The stale account written just before must be gone. Otherwise third.net would not come back
  // empty.
  TConversionOutcome toFiles = ConvertDatabaseToFiles();
  ASSERT_TRUE(toFiles.Ok) << toFiles.Error;
  EXPECT_EQ(toFiles.Accounts, 5);
  for (std::size_t i = 0; i < kDomains.size(); ++i) {
    SCOPED_TRACE(kDomains[i]);
    EXPECT_EQ(FileAccounts(kDomains[i]), files_[i]);
    EXPECT_TRUE(installation_.Exists("config/" + kDomains[i] + "/users.cfg"));
  }
  struct stat info {};
  ASSERT_EQ(::stat(installation_.UsersFile("example.com").c_str(), &info), 0);
  // Only the owner may read or write the rewritten users file, because it holds passwords.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the new file holds passwords";

  // And into an emptied database once more.
  ASSERT_TRUE(DropAccountTables());
  ASSERT_TRUE(CreateAccountTables());
  // A second round from the rewritten files must give the same records, so the files written back
  // are complete.
  ASSERT_TRUE(ConvertFilesToDatabase().Ok) << DBGetErrorString();
  for (std::size_t i = 0; i < kDomains.size(); ++i) EXPECT_EQ(DatabaseAccounts(kDomains[i]), files_[i]);
}

TEST_P(StorageConversionTest, ADatabaseWithDomainsIsRefusedBeforeAnythingIsCopied) {
  FillFiles();
  ASSERT_TRUE(DBAddDomain("already.net"));
  TConversionOutcome outcome = ConvertFilesToDatabase();
  EXPECT_FALSE(outcome.Ok);
  EXPECT_TRUE(outcome.Refused);
  EXPECT_EQ(outcome.Accounts, 0);
  // Only already.net is present. The refusal happened before any domain or account was added.
  EXPECT_EQ(DBGetDomainCount(), 1);
  EXPECT_TRUE(DatabaseAccounts("example.com").empty());
}

TEST_P(StorageConversionTest, AFailedDomainKeepsItsOldFileAndThoseAfterIt) {
  FillFiles();
  ASSERT_TRUE(ConvertFilesToDatabase().Ok) << DBGetErrorString();
  // Other accounts in the files now, so that a replaced file shows.
  const std::vector<accounttest::TRecordBytes> old = {accounttest::TRecordBytes::User("old", "old", "x")};
  // Every domain now holds the same single old account. That is why oldBytes, read from other.org,
  // also serves for third.net.
  for (const std::string& domain : kDomains) installation_.WriteUsers(domain, old);
  const std::string oldBytes = installation_.ReadUsers("other.org");

  // The second domain refuses every write: a read-only folder, or, for
  // root, whom modes do not stop, a folder where the lock file goes.
  const std::string folder = installation_.Native("config/other.org");
  // Root ignores permission bits. A directory where the lock file belongs stops the write instead.
  if (::geteuid() == 0) {
    std::filesystem::remove(folder + "/users.cfg.lock");
    std::filesystem::create_directory(folder + "/users.cfg.lock");
  }
  else ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  TConversionOutcome outcome = ConvertDatabaseToFiles();
  ::chmod(folder.c_str(), 0755);

  EXPECT_FALSE(outcome.Ok);
  EXPECT_FALSE(outcome.Error.empty());
  // Only example.com, which comes before the failing domain, counts as converted.
  EXPECT_EQ(outcome.Domains, 1);
  EXPECT_EQ(ServerSettings().StorageMode(), kStorageFiles);
  EXPECT_EQ(FileAccounts("example.com"), files_[0]) << "the domain before the failure is converted";
  EXPECT_EQ(installation_.ReadUsers("other.org"), oldBytes);
  EXPECT_EQ(installation_.ReadUsers("third.net"), oldBytes);
  // No temporary conversion file may be left in the failing domain's folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find("users.cfg.convert"), std::string::npos)
        << "left behind: " << entry.path();
}

TEST_P(StorageConversionTest, ADatabaseThatCannotBeReachedConvertsNothing) {
  FillFiles();
  // The working connection is saved so it can be restored at the end. The checks before that point
  // are all non-fatal, so the restore is always reached.
  const std::string connection = DBGetConnection();
  const std::string before = installation_.ReadUsers("example.com");
  DBSetConnection("DRIVER={No Such Driver};DATABASE=nowhere");
  EXPECT_FALSE(CreateAccountTables());
  EXPECT_FALSE(DBGetErrorString().empty());
  TConversionOutcome outcome = ConvertDatabaseToFiles();
  EXPECT_FALSE(outcome.Ok) << "an unreadable database is a failure, not an empty one";
  EXPECT_FALSE(outcome.Error.empty());
  EXPECT_EQ(installation_.ReadUsers("example.com"), before);
  DBSetConnection(connection);
}

// Each test runs once for SQLite and once for PostgreSQL, and StorageName gives each run its name.
INSTANTIATE_TEST_SUITE_P(Storage, StorageConversionTest, ::testing::Values(TStorage::Database, TStorage::Postgres),
                         storetest::StorageName);

}  // namespace
