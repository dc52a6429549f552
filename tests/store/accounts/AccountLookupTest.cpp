// Finding the account of an address: aliases, sub-addresses, alias domains,
// the all-domain search, and the account cache.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "store/accounts/AccountFixture.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;
using accounttest::TStorage;

// Builds a user account from the given alias list with password "pw", then sets the mailbox type
// and IMAP rules that the quoted-local-part cases compare the lookup's result against.
TAccountRecord ImapUser(const std::string& aliases, std::uint8_t mailboxType, const std::string& rules) {
  TAccountRecord record = MakeAccount(TAccountType::User, aliases, aliases, "pw");
  record.SetMailboxType(mailboxType);
  record.SetIMAPRules(rules);
  return record;
}

class AccountLookupTest : public ::testing::TestWithParam<TStorage> {
 protected:
  // A database storage without a ready database hands the reason to storetest::DatabaseMissing and
  // returns at once, so no test body works against a database that is not there.
  void SetUp() override {
    if (storetest::InDatabase(GetParam()) && !installation_.DatabaseReady())
      return storetest::DatabaseMissing(installation_.WhyNoDatabase());
  }
  // Number -1 asks for a new account. The assertion returns from this helper only, since gtest's
  // ASSERT leaves just the void function it is in, so a failed save still lets the test run on to
  // its own checks.
  void Save(const std::string& domain, const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, record, number, ""));
  }
  // Adds "alias.net", a domain alias of the given target.
  void AddAliasDomain(const std::string& target) {
    // The domain is registered with the installation first, so that GetDomainIndex can return its
    // slot before the alias record is written there.
    installation_.WithDomain("alias.net");
    TDomainRecord domain;
    domain.SetDomainType(2);
    domain.SetDomainValue(target);
    ASSERT_TRUE(SaveDomainRecord(domain, GetDomainIndex("alias.net", true), true));
  }

  // Built from the test parameter before SetUp runs, so each storage gets an installation of its
  // own.
  TAccountInstallation installation_{GetParam()};
};

TEST_P(AccountLookupTest, FindsAnAccountByAnyOfItsAliasesWithoutRegardToCase) {
  Save("example.com", MakeAccount(TAccountType::User, "john;J.Doe", "jdoe", "pw"));
  Save("example.com", MakeAccount(TAccountType::MailingList, "staff"));
  struct Case {
    std::string address;
    bool found;
    std::string aliases;
    std::string domain;
  };
  // On a miss the record's aliases are expected empty, and the domain is still reported as parsed
  // from the address, even for "@example.com" whose local part is empty.
  const Case cases[] = {
      {"j.doe@EXAMPLE.com", true, "john;J.Doe", "example.com"},
      {"\"John Doe\" <JOHN@example.com>", true, "john;J.Doe", "example.com"},
      {"staff", true, "staff", "example.com"},  // no domain: the primary one
      {"john@other.org", false, "", "other.org"},
      {"john@elsewhere.test", false, "", "elsewhere.test"},  // not a local domain
      {"@example.com", false, "", "example.com"},
  };
  for (const Case& c : cases) {
    // Pre-filled with "left over" so that a miss can be seen to clear the record rather than leave
    // stale data in it.
    TAccountRecord record = MakeAccount(TAccountType::User, "left over");
    std::string domain;
    EXPECT_EQ(FindAccount(c.address, record, true, &domain), c.found) << c.address;
    EXPECT_EQ(record.Aliases(), c.aliases) << c.address;
    EXPECT_EQ(domain, c.domain) << c.address;
  }
  // A lookup with the flag false still returns the whole record, password included.
  TAccountRecord record;
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "pw");
}

TEST_P(AccountLookupTest, AQuotedLocalPartNamesTheFolderOfAnImapUser) {
  Save("example.com", ImapUser("john", 1, "INBOX;1"));
  Save("example.com", ImapUser("imaponly", 2, ";01"));
  Save("example.com", ImapUser("pop", 0, ";1"));
  Save("example.com", ImapUser("noflag", 1, "INBOX;0"));
  Save("example.com", ImapUser("odd:name", 1, ";1"));
  struct Case {
    std::string address;
    bool found;
    std::string rules;
  };
  // With mailbox type 1 and rules "INBOX;1", the quoted "john:Projects" gives "Projects;!": the
  // text after the colon replaces the stored rules for this one lookup. Type 0 and the rules
  // "INBOX;0" keep what is stored.
  const Case cases[] = {
      {"\"john:Projects\"@example.com", true, "Projects;!"},
      {"\"imaponly:a/b\"@example.com", true, "a/b;!"},
      {"\"pop:Projects\"@example.com", true, ";1"},          // a POP3 mailbox has no folders
      {"\"noflag:Projects\"@example.com", true, "INBOX;0"},  // delivery into folders is off
      {"\"john\"@example.com", true, "INBOX;1"},             // nothing after the delimiter
      {"john:Projects@example.com", false, ""},              // unquoted: one alias, colon included
      {"odd:name@example.com", true, ";1"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so that the rules of one case cannot carry over into the next.
    TAccountRecord record;
    EXPECT_EQ(FindAccount(c.address, record, false), c.found) << c.address;
    EXPECT_EQ(record.IMAPRules(), c.rules) << c.address;
  }
  // The folder instruction is made for each lookup, never stored or cached.
  TAccountRecord record;
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.IMAPRules(), "INBOX;1");
}

TEST_P(AccountLookupTest, AnAliasDomainLeadsToTheAccountOfItsTarget) {
  Save("other.org", MakeAccount(TAccountType::User, "john", "john", "pw"));
  // The target is given with spaces around it, yet the lookup below reports "other.org", so the
  // stored target is trimmed before it is used.
  AddAliasDomain(" other.org ");
  TAccountRecord record;
  std::string domain;
  ASSERT_TRUE(FindAccount("John@alias.net", record, true, &domain));
  EXPECT_EQ(record.Aliases(), "john");
  EXPECT_EQ(domain, "other.org");
  // AccountExists follows the alias domain, while FindAccount with the flag false does not: it
  // fails and reports alias.net itself as the domain.
  EXPECT_TRUE(AccountExists("john@alias.net"));
  EXPECT_FALSE(FindAccount("john@alias.net", record, false, &domain));
  EXPECT_EQ(domain, "alias.net");
  EXPECT_FALSE(AccountExists("nobody@alias.net"));
}

// Each parameterized test runs once for every storage that AllStorages yields, and StorageName
// gives each run its name.
INSTANTIATE_TEST_SUITE_P(Storage, AccountLookupTest, accounttest::AllStorages(), accounttest::StorageName);

// ---- file storage only ---------------------------------------------------------

class AccountFileLookupTest : public ::testing::Test {
 protected:
  void Save(const std::string& domain, const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, record, number, ""));
  }
  TAccountInstallation installation_;
};

TEST_F(AccountFileLookupTest, SearchingAllDomainsFindsAnAliasElsewhereWithoutCachingIt) {
  Save("third.net", MakeAccount(TAccountType::User, "john", "john", "pw"));
  TAccountRecord record;
  std::string domain;
  // While search-all is off, an alias that exists only in third.net is not found from example.com.
  EXPECT_FALSE(FindAccount("john@example.com", record, true, &domain));
  ServerSettings().SetSearchAllDomains(true);
  // Counted after the setting is switched on, so the lookup below can be shown to add nothing to
  // the cache.
  const std::int32_t cached = AccountCacheCount();
  ASSERT_TRUE(FindAccount("john@example.com", record, true, &domain));
  EXPECT_EQ(record.Aliases(), "john");
  EXPECT_EQ(domain, "example.com") << "the requested domain is reported";
  EXPECT_EQ(AccountCacheCount(), cached);
  // Only a standard domain sends its unknown aliases elsewhere.
  TDomainRecord backup;
  // Overwrites domain record 0 with type 3. The same lookup then fails, so search-all applies only
  // from a standard domain.
  backup.SetDomainType(3);
  ASSERT_TRUE(SaveDomainRecord(backup, 0, false));
  EXPECT_FALSE(FindAccount("john@example.com", record, true, &domain));
}

// Sets the modification time of a file to a given second and nanosecond.
void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  // times[0] is the access time and times[1] the modification time. Flags 0 follows symbolic
  // links, and AT_FDCWD resolves a relative path from the working directory.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(AccountFileLookupTest, TheCacheSeesARewriteWithinTheSameSecond) {
  const std::string file = installation_.UsersFile("example.com");
  TRecordBytes first = TRecordBytes::User("john", "john", "one");
  TRecordBytes second = TRecordBytes::User("john", "john", "two");
  installation_.WriteUsers("example.com", {first});
  SetModified(file, 1700000000, 100);
  TAccountRecord record;
  // The first lookup reads the file and caches its one account, so the count is 1.
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "one");
  EXPECT_EQ(AccountCacheCount(), 1);

  // Another writer replaces the record: same size, same second, the
  // modification time differs in its nanoseconds only.
  installation_.WriteUsers("example.com", {second});
  // Same size, same second, only the nanoseconds differ: the fresh "two" proves that the cache
  // compares the stamp down to the nanosecond.
  SetModified(file, 1700000000, 200);
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "two");

  // While the stamp stays, the cached copy answers.
  installation_.WriteUsers("example.com", {first});
  SetModified(file, 1700000000, 200);
  // The file holds "one" again, but its stamp is unchanged, so the cached "two" comes back. The
  // cache checks the stamp, not the content.
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "two");
}

TEST_F(AccountFileLookupTest, SavingAnyAccountOfADomainDropsItsCachedAccounts) {
  Save("example.com", MakeAccount(TAccountType::User, "john", "john", "old"));
  Save("other.org", MakeAccount(TAccountType::User, "ann", "ann", "pw"));
  TAccountRecord record;
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  ASSERT_TRUE(FindAccount("ann@other.org", record, false));
  std::int32_t number = 0;
  // Number 0 is john's slot, the first record of example.com. "new" coming back shows that the
  // domain's cached copy was dropped on save.
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, "john", "john", "new"), number, ""));
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "new");
  // Deleting slot 0 removes john. ann, in the other domain, is still found afterwards.
  ASSERT_TRUE(DeleteAccount("example.com", 0, ""));
  EXPECT_FALSE(FindAccount("john@example.com", record, false));
  EXPECT_TRUE(FindAccount("ann@other.org", record, false));
}

TEST_F(AccountFileLookupTest, WithCachesOffNothingIsCached) {
  Save("example.com", MakeAccount(TAccountType::User, "john", "john", "pw"));
  ServerSettings().SetCachesOff(true);
  // The cache is set up again after the setting changes, so that caches-off takes effect for the
  // lookups below.
  ASSERT_TRUE(InitAccountCache());
  TAccountRecord record;
  EXPECT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(AccountCacheCount(), 0);
  EXPECT_FALSE(AccountCacheLookup("john", "example.com", record, false));
}

TEST(AccountCacheTest, SizeFollowsTheSettingOrTheMemoryOfTheMemoryFileSystem) {
  struct Case {
    std::int32_t size, memoryMB;
    std::uint8_t storage;
    std::int32_t count;
  };
  // 10 MB is 10,485,760 bytes; divided by 11,392 that is 920.4, truncated to 920. This is above
  // the setting of 64, while a setting of 5000 beats it. Plain files and 0 MB keep the setting,
  // and the last case is capped at the int32 maximum.
  const Case cases[] = {
      {64, 10, kStorageMemoryFiles, 920},  // 10 MB / 11,392 bytes an account
      {64, 10, kStorageFiles, 64},
      {5000, 10, kStorageMemoryFiles, 5000},
      {64, 0, kStorageMemoryFiles, 64},
      {0, 0, kStorageDatabase, 0},
      {1, 2147483647, kStorageMemoryFiles, 2147483647},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AccountCacheMaxCount(c.size, c.memoryMB, c.storage), c.count) << c.size << " " << c.memoryMB;
}

}  // namespace
