/*
 * Tests per-domain records and the operations on whole domains: the byte layout of TDomainRecord,
 * reading and writing "domain.cfg", the record cache, adding, renaming, making primary, deleting,
 * and the quota and per-domain value files. DomainStoreTest runs once for each storage; where file
 * and database storage differ, a test branches on Database() or skips. RecordGroupCalls installs
 * group hooks that log each member rename or removal, so a test can check that group updates
 * happened exactly once or not at all. TDomainRecordLayout checks the accessors against a stored
 * image without any storage.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/DomainTestSupport.h"
#include "store/accounts/TDomainRecord.h"

namespace {

using domaintest::DomainStorageTest;
using domaintest::HexFixture;
using domaintest::Names;
using domaintest::Scrambled;
using domaintest::TStorage;

// Gives the whole record as raw bytes, so two records can be compared byte for byte.
std::string ImageOf(const TDomainRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

class DomainStoreTest : public DomainStorageTest {
 protected:
  // Each hook call is logged as "from>to"; removals are logged by member.
  std::vector<std::string> renamed;
  std::vector<std::string> removed;

  void RecordGroupCalls() {
    TDomainGroupHooks hooks;
    hooks.RenameMember = [this](const std::string& from, const std::string& to) { renamed.push_back(from + ">" + to); };
    hooks.RemoveMember = [this](const std::string& member) { removed.push_back(member); };
    SetDomainGroupHooks(hooks);
  }

  std::string Description(const std::string& domain) {
    TDomainRecord record;
    // "(none)" separates a record that fails to load from one with an empty description.
    return LoadDomainRecord(domain, record) ? record.Description() : "(none)";
  }
};

TEST(TDomainRecordLayout, FieldsSitAtTheirStoredOffsets) {
  // Written from the stored layout, not from the table the accessors use.
  TDomainRecord record;
  record.Overlay(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(HexFixture("store/domains/domain.cfg.hex").data()), TDomainRecord::kSize));
  EXPECT_EQ(record.Description(), "Main office");
  EXPECT_EQ(record.DomainDiskQuota(), 2048);
  // Services are bit flags, so the stored value is the two flags OR'd together.
  EXPECT_EQ(record.DomainServices(), kDomainServiceAntiVirus | kDomainServiceSIP);
  EXPECT_EQ(record.DomainAdminLimit(), 500);
  EXPECT_EQ(record.DomainType(), kDomainAlias);
  EXPECT_EQ(record.DomainValue(), "example.net");
  EXPECT_EQ(record.AdministratorAlias(), "postmaster");
  EXPECT_EQ(record.AdministratorEmail(), "admin@example.com");
  EXPECT_EQ(record.ForwardUnknown(), 1);
  EXPECT_EQ(record.ForwardUnknownTo(), "catchall@example.com");
  EXPECT_EQ(record.DomainVerifyMode(), 2);
  EXPECT_TRUE(record.DomainIM());
  EXPECT_TRUE(record.DomainGW());
  EXPECT_FALSE(record.DomainChallengeResponse());
  EXPECT_TRUE(record.DomainMIAS());
  EXPECT_TRUE(record.DisableLogin());
  EXPECT_EQ(record.DomainMailboxSize(), 10240);
  EXPECT_EQ(record.DomainMBLimit(), 100);
  EXPECT_EQ(record.DomainNumberLimit(), 1000);
  EXPECT_EQ(record.DomainMaxMessageSize(), 20480);
  EXPECT_TRUE(record.InfoToAdmin());
  EXPECT_TRUE(record.DomainExpires());
  EXPECT_DOUBLE_EQ(record.DomainExpiresOn(), 47484.5);
  EXPECT_TRUE(record.DomainNotifyBeforeExpiration());
  EXPECT_EQ(record.DomainNotifyBeforeExpirationValue(), 14);
  EXPECT_TRUE(record.DeleteDomainWhenExpired());
  EXPECT_EQ(record.DomainHost(), "mx.example.com");
  EXPECT_EQ(record.DomainFolder(), "mail2\\");

  // Writing every field again with its own value changes no byte.
  TDomainRecord copy = record;
#define CORVANE_REWRITE(name, row) copy.Set##name(record.name());
  // The field list macro expands CORVANE_REWRITE once for each field it names, so a field added to
  // that list is covered here without editing the test.
  CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_REWRITE, CORVANE_NO_ACCESSORS)
#undef CORVANE_REWRITE
  EXPECT_EQ(ImageOf(copy), ImageOf(record));
}

TEST_P(DomainStoreTest, ReadsAndWritesTheStoredRecordByteForByte) {
  const std::string image = HexFixture("store/domains/domain.cfg.hex");
  ASSERT_TRUE(AddDomainToList("example.com"));
  ASSERT_TRUE(NotifyDomainCreated("example.com"));
  TDomainRecord record;
  // In file storage the record is read from the scrambled file. In database storage the record
  // comes from the database, so the test starts from the image.
  if (!Database()) {
    installation.Write("config/example.com/domain.cfg", Scrambled(image));
    // The name is found regardless of case.
    ASSERT_TRUE(LoadDomainRecord("Example.COM", record));
    EXPECT_EQ(ImageOf(record), image);
  } else {
    record.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
  }

  // The file is written in every storage mode.
  ASSERT_TRUE(SaveDomainRecord(record, 0, false));
  EXPECT_EQ(installation.Read("config/example.com/domain.cfg"), Scrambled(image));
  // Frees and rebuilds the cache, so the next read cannot be served from memory.
  FreeDomainCache();
  InitDomainCache();
  TDomainRecord again;
  ASSERT_TRUE(LoadDomainRecordByIndex(again, 0));
  EXPECT_EQ(ImageOf(again), image);
  std::string root;
  // The mailbox root comes from the record's DomainFolder field.
  GetDomainMailboxRoot("example.com", root);
  EXPECT_EQ(root, "mail2\\");
}

TEST_P(DomainStoreTest, AShortRecordFileKeepsZerosAndAMissingOneIsNotFound) {
  if (Database()) GTEST_SKIP() << "the files are what is read only in file storage";
  const std::string image = HexFixture("store/domains/domain.cfg.hex");
  ASSERT_TRUE(AddDomainToList("example.com"));
  // Only the first 100 bytes of the record are written.
  installation.Write("config/example.com/domain.cfg", Scrambled(image.substr(0, 100)));
  TDomainRecord record;
  ASSERT_TRUE(LoadDomainRecord("example.com", record));
  EXPECT_EQ(record.Description(), "Main office");
  EXPECT_EQ(record.DomainType(), kDomainAlias);
  EXPECT_EQ(record.AdministratorAlias(), "");
  // Every byte past the short file stays zero.
  EXPECT_EQ(ImageOf(record).substr(100), std::string(TDomainRecord::kSize - 100, '\0'));

  // After a failed load the record is reset to a default TDomainRecord, so the "x" written here is
  // gone.
  record.SetDescription("x");
  EXPECT_FALSE(LoadDomainRecord("missing.example", record));
  EXPECT_EQ(ImageOf(record), ImageOf(TDomainRecord()));
  // Only index 0 exists.
  EXPECT_FALSE(LoadDomainRecordByIndex(record, 1));
}

TEST_P(DomainStoreTest, ARecordChangedOnDiskIsNotServedFromTheCache) {
  if (Database()) GTEST_SKIP() << "database records stay cached for their short age by design";
  AddDomain("example.com", "first");
  EXPECT_EQ(Description("example.com"), "first");
  EXPECT_EQ(Description("example.com"), "first");  // now from the cache
  TDomainRecord other;
  // Both images have the full record size, so the change that the cache must notice is not a
  // change in length.
  other.SetDescription("second, same size");
  installation.Write("config/example.com/domain.cfg", Scrambled(ImageOf(other)));
  EXPECT_EQ(Description("example.com"), "second, same size");
  ASSERT_TRUE(std::filesystem::remove(installation.Native("config/example.com/domain.cfg")));
  // Once the file is gone the load fails, and the cached copy is not returned.
  EXPECT_EQ(Description("example.com"), "(none)");
}

TEST_P(DomainStoreTest, AddedDomainsSurviveTheSaveAndLoad) {
  AddDomain("a.example", "A");
  AddDomain("B.Example", "B");
  AddDomain("c.example", "C");
  // The folder is named after the lowercased name.
  EXPECT_TRUE(installation.Exists("config/b.example/domain.cfg"));
  SaveAndReload();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.example", "b.example", "c.example"}));
  // In database storage the record comes from the database.
  if (Database()) std::filesystem::remove(installation.Native("config/b.example/domain.cfg"));
  EXPECT_EQ(Description("b.example"), "B");
  EXPECT_EQ(LookupDomain("C.EXAMPLE"), 2);
}

TEST_P(DomainStoreTest, RenameMovesTheFolderGroupsAndName) {
  AddDomain("a.example", "A");
  AddDomain("b.example", "B");
  // An extra file shows that the folder's contents move with the rename.
  installation.Write("config/b.example/users.cfg", "accounts");
  RecordGroupCalls();

  // The old name is matched regardless of case; the new one is stored in lower case.
  ASSERT_TRUE(RenameDomain("B.example", "New.Example"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.example", "new.example"}));
  EXPECT_EQ(LookupDomain("b.example"), -1);
  EXPECT_EQ(LookupDomain("new.example"), 1);
  EXPECT_FALSE(installation.Exists("config/b.example"));
  EXPECT_EQ(installation.Read("config/new.example/users.cfg"), "accounts");
  EXPECT_EQ(Description("new.example"), "B");
  // Exactly one group rename, from the old wildcard member to the new one.
  EXPECT_EQ(renamed, (std::vector<std::string>{"*@b.example>*@new.example"}));

  SaveAndReload();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.example", "new.example"}));
  EXPECT_EQ(Description("new.example"), "B");
}

TEST_P(DomainStoreTest, RenameRefusesWithoutChangingAnything) {
  AddDomain("a.example", "A");
  AddDomain("b.example", "B");
  installation.Write("config/taken.example/keep.txt", "someone else's");
  RecordGroupCalls();
  // Refused targets: a name already in the list, invalid names, and a folder that already exists
  // for no listed domain.
  for (const std::string& target : {std::string("a.example"), std::string(".."), std::string("x/y"),
                                    std::string("a..b"), std::string("taken.example")})
    EXPECT_FALSE(RenameDomain("b.example", target)) << target;
  EXPECT_FALSE(RenameDomain("unknown.example", "fresh.example"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(Description("b.example"), "B");
  EXPECT_EQ(installation.Read("config/taken.example/keep.txt"), "someone else's");
  // No refused rename reached the group hooks.
  EXPECT_TRUE(renamed.empty());
}

// The database holds the accounts under the domain's name: a rename it
// refuses must leave the folder and the list as they were, and a folder
// that cannot move must take the database's rename back.
TEST_P(DomainStoreTest, ARenameTheDatabaseRefusesOrTheFolderBlocksChangesNothing) {
  if (!Database()) GTEST_SKIP() << "only database storage renames in two places";
  AddDomain("a.example", "A");
  AddDomain("b.example", "B");
  installation.Write("config/b.example/users.cfg", "accounts");
  // The database now holds a domain that the list does not, so the database itself refuses a
  // rename to it.
  ASSERT_TRUE(DBAddDomain("hidden.example"));  // in the database, not in the list
  // A file sits where the new folder would go, so the folder move fails after the database has
  // renamed.
  installation.Write("config/file.example", "a file where the folder would go");
  RecordGroupCalls();

  for (const char* target : {"hidden.example", "file.example"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(RenameDomain("b.example", target));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(installation.Read("config/b.example/users.cfg"), "accounts");
    TDBDomainImage image{};
    EXPECT_TRUE(DBGetDomain("b.example", image)) << "the database keeps the old name";
    EXPECT_FALSE(DBGetDomain(target, image));
  }
  EXPECT_TRUE(renamed.empty());
  EXPECT_EQ(Description("b.example"), "B");
}

TEST_P(DomainStoreTest, MakePrimaryExchangesNamesAndBindings) {
  AddDomain("a.example", "A");
  AddDomain("b.example", "B");
  AddDomain("c.example", "C");
  ASSERT_TRUE(SetDomainBinding(2, "192.0.2.3"));
  // Only entry 2 has a binding.
  EXPECT_FALSE(FirstDomainHasBinding());

  ASSERT_TRUE(MakeDomainPrimary(2));
  EXPECT_EQ(GetDomainName(0), "c.example");
  EXPECT_EQ(LookupDomain("c.example"), 0);
  // In database storage the remaining entries may come back in another order, so the index is
  // compared with GetDomainIndex rather than with a fixed number.
  EXPECT_EQ(LookupDomain("a.example"), GetDomainIndex("a.example", true));
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_TRUE(FirstDomainHasBinding());
  std::string binding;
  GetDomainBinding(0, binding);
  EXPECT_EQ(binding, "192.0.2.3");
  EXPECT_EQ(Description("c.example"), "C");
  if (!Database()) {
    // In file storage entries 0 and 2 change places and entry 1 stays.
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.example", "b.example", "a.example"}));
  }
  // Index 0 is already primary and index 3 does not exist, so both are refused.
  EXPECT_FALSE(MakeDomainPrimary(0));
  EXPECT_FALSE(MakeDomainPrimary(3));

  SaveAndReload();
  EXPECT_EQ(GetDomainName(0), "c.example");
  GetDomainBinding(0, binding);
  EXPECT_EQ(binding, "192.0.2.3");
}

TEST_P(DomainStoreTest, DeleteRemovesOnlyTheDomainsOwnFolder) {
  AddDomain("a.example", "A");
  AddDomain("b.example", "B");
  installation.Write("config/b.example/users.cfg", "accounts");
  // A sibling folder whose name starts with the domain's name must survive.
  installation.Write("config/b.example.old/users.cfg", "a sibling");
  installation.Write("outside/precious.txt", "not the domain's");
  // A link inside the domain folder points outside it; the delete must remove the link without
  // touching its target.
  std::filesystem::create_directory_symlink(installation.Native("outside"), installation.Native("config/b.example/link"));
  RecordGroupCalls();

  // DeleteDomainData removes the data and the folder; the list entry is removed by a separate
  // call.
  ASSERT_TRUE(DeleteDomainData(1));
  ASSERT_TRUE(RemoveDomainFromList(1));
  EXPECT_FALSE(installation.Exists("config/b.example"));
  EXPECT_EQ(installation.Read("config/b.example.old/users.cfg"), "a sibling");
  EXPECT_EQ(installation.Read("outside/precious.txt"), "not the domain's");
  // The other domain's record file is still there at full size.
  EXPECT_EQ(installation.Read("config/a.example/domain.cfg").size(), TDomainRecord::kSize);
  EXPECT_EQ(removed, (std::vector<std::string>{"*@b.example"}));

  SaveAndReload();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.example"}));
}

TEST_P(DomainStoreTest, DeleteLeavesADomainFolderThatIsALinkAndAnUnnamedEntryAlone) {
  // Entries as a damaged or foreign list may hold them.
  TDomainListEntry linked;
  linked.SetName("linked.example");
  TDomainListEntry unnamed;
  TDomainListEntry climbing;
  climbing.SetName("..");
  std::string bytes;
  for (const TDomainListEntry* entry : {&linked, &unnamed, &climbing})
    bytes.append(reinterpret_cast<const char*>(entry->data()), entry->size());
  // Installs raw entries directly, bypassing the name checks that AddDomainToList applies.
  SetDomainListBytes(bytes, 3);
  installation.Write("outside/precious.txt", "not the domain's");
  // A file in the config folder itself, which must survive deletes of the unnamed and ".."
  // entries.
  installation.Write("config/settings.cfg", "x");
  std::filesystem::create_directory_symlink(installation.Native("outside"), installation.Native("config/linked.example"));

  // Refused in turn: a domain folder that is a link, an empty name, "..", and index 3, which does
  // not exist.
  EXPECT_FALSE(DeleteDomainData(0));
  EXPECT_FALSE(DeleteDomainData(1));
  EXPECT_FALSE(DeleteDomainData(2));
  EXPECT_FALSE(DeleteDomainData(3));
  EXPECT_EQ(installation.Read("outside/precious.txt"), "not the domain's");
  EXPECT_EQ(installation.Read("config/settings.cfg"), "x");
}

TEST_P(DomainStoreTest, QuotaComesFromTheRecordOrTheQuotaFile) {
  AddDomain("a.example");
  AddDomain("b.example");
  // The first matching line wins and names match regardless of case, so "*=1000" applies to
  // a.example before its own line.
  installation.Write("config/diskquot.dat", "B.Example=5000\r\n*=1000\r\na.example=9999\r\n");
  // 2 MB of mail in the domain's folders.
  installation.Write("mail/a.example/user1/00000001.tmp", std::string(1536 * 1024, 'm'));
  installation.Write("mail/a.example/user2/00000002.tmp", std::string(512 * 1024, 'm'));

  std::int64_t size = 0;
  // 2048 KB used is more than 1000 KB, so the check fails; size receives the bytes in use.
  EXPECT_FALSE(CheckDomainQuota("a.example", nullptr, size));  // "*=1000" comes first
  EXPECT_EQ(size, 2 * 1024 * 1024);
  EXPECT_TRUE(CheckDomainQuota("b.example", nullptr, size));  // 5000 KB, empty folder

  TDomainRecord record;
  record.SetDomainDiskQuota(3000);
  // A record passed in takes its quota from the record, not from the file.
  EXPECT_TRUE(CheckDomainQuota("a.example", &record, size));
  ASSERT_TRUE(SaveDomainRecord(record, 0, false));
  // With no record passed, the saved record's quota of 3000 KB is used.
  EXPECT_TRUE(CheckDomainQuota("a.example", nullptr, size));
  record.SetDomainDiskQuota(2048);  // 2,048 KB used is not below 2,048
  EXPECT_FALSE(CheckDomainQuota("a.example", &record, size));

  ASSERT_TRUE(std::filesystem::remove(installation.Native("config/diskquot.dat")));
  record.SetDomainDiskQuota(0);
  // With a quota of 0 and no quota file, the check passes.
  EXPECT_TRUE(CheckDomainQuota("a.example", &record, size));
}

TEST_P(DomainStoreTest, DomainValuesComeFromTheFirstMatchingLine) {
  // Holds a comment, a plain line, a line with blanks around "=", and a "*" fallback.
  installation.Write("config/limits.dat", "# comment\r\nother.example=1\r\nExample.COM = 42 \r\n*=7\r\n");
  std::string value;
  EXPECT_TRUE(ReadDomainValue("limits.dat", "example.com", value));
  EXPECT_EQ(value, "7");  // "example.com =" is not "example.com="
  EXPECT_EQ(ReadDomainNumber("limits.dat", "other.example"), 1);
  // A name with no line of its own falls back to "*".
  EXPECT_EQ(ReadDomainNumber("limits.dat", "unknown.example"), 7);
  installation.Write("config/limits.dat", "example.com=42\r\n");
  // A full path works as well as a file name inside the config folder, and the match ignores case.
  EXPECT_EQ(ReadDomainNumber(installation.Native("config/limits.dat"), "EXAMPLE.com"), 42);
  // With no matching line and no "*", the number is 0.
  EXPECT_EQ(ReadDomainNumber("limits.dat", "unknown.example"), 0);
  // A missing file reports false.
  EXPECT_FALSE(ReadDomainValue("missing.dat", "example.com", value));
}

// Creates one instance of every DomainStoreTest for each storage, named by
// domaintest::StorageName.
INSTANTIATE_TEST_SUITE_P(Storage, DomainStoreTest, domaintest::AllStorages(), domaintest::StorageName);

}  // namespace
