// The database library through its binding, against SQLite and PostgreSQL
// over ODBC. Every store test runs on both back-ends; PostgreSQL tests are
// skipped with a message when its server cannot be started here.
#include "store/data/DatabaseLibrary.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dblib/OdbcSession.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/crypto/StoredPassword.h"
#include "store/settings/ServerPaths.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace {

// True when the thread `tid` of this process sleeps in the kernel waiting on
// a lock (the futex call under every mutex wait).
bool ThreadWaitsOnALock(pid_t tid) {
  // A thread's stat line is "tid (name) state ...", and the name may itself contain ')', so the
  // last ')' is searched for; the state letter sits two characters after it, and 'S' is an
  // interruptible sleep.
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'S') return false;
  // The first field of the syscall file is the number of the call the thread is blocked in; a
  // missing or unreadable number makes the extraction fail, and the result is false.
  std::ifstream call(task + "/syscall");
  long number = -1;
  return static_cast<bool>(call >> number) && number == SYS_futex;
}

using testsupport::BackendName;
using testsupport::TBackend;
using testsupport::TempDir;

// ---- Record images ----

void PutString(std::uint8_t* at, std::size_t max, const std::string& text) {
  // The field is max+1 bytes: a length byte, then the text, then zeros. The zeroing makes images
  // with the same texts byte-for-byte equal, which the whole-image comparisons in the tests rely
  // on. Callers pass texts that fit in max bytes.
  std::memset(at, 0, max + 1);
  at[0] = std::uint8_t(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

std::string GetString(const std::uint8_t* at, std::size_t max) {
  // The stored length byte is clamped to max, so a corrupt length never reads past the field.
  return std::string(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], max));
}

// Builds an account image with type, full name and alias list; only type 0 also gets a mailbox and
// password, so a list (type 1) leaves those fields zero.
TDBAccountImage DatabaseLibraryAccount(std::uint8_t type, const std::string& fullName, const std::string& aliases,
                        const std::string& mailbox = "", const std::string& password = "") {
  TDBAccountImage r{};
  r[0] = type;
  PutString(&r[4], 254, fullName);
  PutString(&r[260], 255, aliases);
  if (type == 0) {
    PutString(&r[516], 127, mailbox);
    PutString(&r[772], 127, password);
  }
  // Bytes the store does not interpret must come back as they were.
  r[1] = 0xA5;
  // Marker values in bytes the store ignores; whole-image comparisons after a read fail if the
  // library rewrites or drops them.
  r[2847] = 0x5A;
  return r;
}

// Aliases and passwords are read back from the same offsets DatabaseLibraryAccount writes them to.
std::string Aliases(const TDBAccountImage& r) { return GetString(&r[260], 255); }
std::string Password(const TDBAccountImage& r) { return GetString(&r[772], 127); }

std::string EntryName(const std::vector<std::uint8_t>& block, std::size_t i) {
  // Domain-list entries are kDBDomainListEntrySize bytes each, with the name as a length-prefixed
  // string at the start of the entry.
  return GetString(&block[i * kDBDomainListEntrySize], 94);
}

// ---- Back-ends ----


class DatabaseLibraryStore : public testing::TestWithParam<TBackend> {
 protected:
  void SetUp() override {
    std::string whyNot;
    // An empty connection text is how the support code reports that the back-end is unavailable,
    // with the reason in whyNot.
    connection_ = testsupport::BackendConnection(GetParam(), dir_.file("accounts.db"), whyNot);
    if (connection_.empty()) GTEST_SKIP() << "PostgreSQL back-end skipped: " << whyNot;
    // Tables are created fresh for each test, so every test starts from an empty store.
    ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
    DBSetConnection(connection_);
    ASSERT_TRUE(DBCreateTables()) << DBGetErrorString();
  }

  void TearDown() override {
    // A skipped test never loaded anything, and a test may unload the library itself; in both
    // cases there is nothing to drop.
    if (connection_.empty() || !DatabaseLibraryLoaded()) return;
    DBDropTables();
    DBChallengeDropTables(connection_);
    DBDropLogTables();
    // Removes the table the list test creates through the raw session, which the library's drop
    // calls do not cover.
    Raw().Execute("DROP TABLE IF EXISTS list_members");
    DBReloadConfig();
  }

  // A direct connection for looking at what the library stored.
  TOdbcSession& Raw() {
    // Opened lazily so tests that never inspect the database do not open a second connection.
    if (!raw_) raw_ = std::make_unique<TOdbcSession>(connection_);
    return *raw_;
  }

  std::int32_t Save(const std::string& domain, const TDBAccountImage& record) {
    // Starting from -1 asks for a new account; the replace-in-place step further down passes an
    // existing number instead. A failed save leaves -1 for the caller's assertions.
    std::int32_t number = -1;
    EXPECT_TRUE(DBSaveUsers(domain, record, number)) << DBGetErrorString();
    return number;
  }

  TempDir dir_;
  std::string connection_;
  std::unique_ptr<TOdbcSession> raw_;
};

TEST_P(DatabaseLibraryStore, AccountRoundTripsByNumberPositionAndAddress) {
  // Adding the domain in mixed case while saving under lower case checks that domain names match
  // case-insensitively.
  ASSERT_TRUE(DBAddDomain("Example.COM"));
  const TDBAccountImage john = DatabaseLibraryAccount(0, "John Smith;desk", "john;j.smith;jürgen", "jsmith", "s3cret pässword");
  const TDBAccountImage list = DatabaseLibraryAccount(1, "Team list", "team");
  const std::int32_t johnNumber = Save("example.com", john);
  const std::int32_t listNumber = Save("example.com", list);
  ASSERT_GE(johnNumber, 0);
  ASSERT_NE(johnNumber, listNumber);

  TDBAccountImage read{};
  // Reading by number; the next call reads by position, where position 1 is the second account
  // saved, the list.
  EXPECT_EQ(DBGetUsers("example.com", read, johnNumber), 2);
  EXPECT_EQ(read, john);
  EXPECT_EQ(DBGetUsersReal("EXAMPLE.com", read, 1), 2);
  EXPECT_EQ(read, list);
  // -1 for a number the domain does not have differs from 0 for a domain with no accounts at all.
  EXPECT_EQ(DBGetUsers("example.com", read, 9999), -1) << "a number the domain does not have";
  EXPECT_EQ(DBGetUsers("other.org", read, johnNumber), 0) << "a domain without accounts reads nothing";

  read = {};
  // Lookup by address matches any alias of the account, ignoring case in both the alias and the
  // domain.
  EXPECT_TRUE(DBGetLocalUser("J.Smith@Example.com", read));
  EXPECT_EQ(read, john);
  read = {};
  EXPECT_TRUE(DBGetLocalUser("jürgen@example.com", read)) << "an 8-bit alias";
  EXPECT_EQ(read, john);
  EXPECT_FALSE(DBGetLocalUser("nobody@example.com", read));
  // An alias list is checked alias by alias after splitting on ';', with surrounding spaces and
  // case ignored, so " TEAM" finds the list.
  EXPECT_EQ(DBGetUsersIndex("example.com", "x; TEAM"), listNumber);
  EXPECT_EQ(DBGetUsersIndex("example.com", "x;y"), -1);

  // Replace in place, then delete.
  TDBAccountImage changed = DatabaseLibraryAccount(0, "John Smith", "john", "jsmith", "new");
  // Passing the existing number replaces that account and must hand back the same number.
  std::int32_t number = johnNumber;
  ASSERT_TRUE(DBSaveUsers("example.com", changed, number));
  EXPECT_EQ(number, johnNumber);
  EXPECT_EQ(DBGetUsers("example.com", read, johnNumber), 2);
  EXPECT_EQ(Password(read), "new");
  EXPECT_FALSE(DBGetLocalUser("j.smith@example.com", read)) << "the dropped alias still finds the account";
  number = johnNumber;
  // Saving or deleting by number is tied to the domain given; a number belonging to example.com is
  // refused under other.org and the account stays intact.
  EXPECT_FALSE(DBSaveUsers("other.org", changed, number)) << "a number of another domain was overwritten";
  EXPECT_FALSE(DBDeleteUsers("other.org", johnNumber)) << "a number of another domain was deleted";
  EXPECT_EQ(DBGetUsers("example.com", read, johnNumber), 2);
  EXPECT_TRUE(DBDeleteUsers("EXAMPLE.com", johnNumber));
  // A second delete of the same number fails because the row is gone.
  EXPECT_FALSE(DBDeleteUsers("example.com", johnNumber));
  EXPECT_EQ(DBGetUsers("example.com", read, listNumber), 1);
  EXPECT_FALSE(DBGetLocalUser("john@example.com", read));
}

TEST_P(DatabaseLibraryStore, PasswordsAreStoredOnlyInTheStoredForm) {
  Save("example.com", DatabaseLibraryAccount(0, "A", "a", "a", "plain-secret-1"));
  // The raw session reads the password column and the stored image directly, bypassing the
  // library's decoding.
  const auto rows = Raw().Query("SELECT password, image FROM mail_accounts", {}, {TSqlColumn::Text, TSqlColumn::Blob});
  ASSERT_EQ(rows.size(), 1u);
  // The stored password carries the "~#1" prefix at position 0 and never the plain text.
  EXPECT_EQ(rows[0][0].bytes.rfind("~#1", 0), 0u);
  EXPECT_EQ(rows[0][0].bytes.find("plain-secret-1"), std::string::npos);
  EXPECT_EQ(rows[0][1].bytes.find("plain-secret-1"), std::string::npos) << "password left in the record image";
  std::string plain;
  // The stored form decodes back to the original password with the default key.
  ASSERT_TRUE(DecodeStoredPassword(rows[0][0].bytes, plain, kDefaultStoredPasswordKey));
  EXPECT_EQ(plain, "plain-secret-1");

  // The key setting reaches the library: an account saved under another key
  // reads back under that key.
  SetStoredPasswordKey("another key");
  // The account is saved and read back while the other key is set; a wrong key in either step
  // would not give back "second".
  Save("example.com", DatabaseLibraryAccount(0, "B", "b", "b", "second"));
  TDBAccountImage read{};
  ASSERT_TRUE(DBGetLocalUser("b@example.com", read));
  EXPECT_EQ(Password(read), "second");
  SetStoredPasswordKey("");
}

TEST_P(DatabaseLibraryStore, HostileTextsAreStoredAndFoundAsText) {
  // As an alias list this is three aliases: "x')", "DROP TABLE mail_accounts"
  // and "--".
  const std::string hostile = "x'); DROP TABLE mail_accounts;--";
  // The full name carries quote-and-statement text too, so every text column of the insert is
  // exercised, not just the aliases.
  const std::int32_t number = Save("example.com", DatabaseLibraryAccount(0, "Robert'); DROP TABLE mail_domains;--", hostile, "m", "p"));
  TDBAccountImage read{};
  // Each alias is found in lower case, so the alias list is split on ';' and matched
  // case-insensitively, quotes and dashes included.
  for (const char* address : {"x')@example.com", "drop table mail_accounts@example.com", "--@example.com"}) {
    read = {};
    EXPECT_TRUE(DBGetLocalUser(address, read)) << address;
    EXPECT_EQ(Aliases(read), hostile);
  }
  // Text that would widen a concatenated query is just an address no alias matches.
  EXPECT_FALSE(DBGetLocalUser("x' OR '1'='1@example.com", read));
  EXPECT_EQ(DBGetUsersIndex("example.com", hostile), number);
  // The alias conflicts with the stored "x')" ignoring case, while a different quoted text is
  // free.
  EXPECT_FALSE(DBCheckNewAlias("example.com", "X')"));
  EXPECT_TRUE(DBCheckNewAlias("example.com", "x') OR ('1'='1"));
  std::string domain;
  // The search matches part of the full name case-insensitively; the quote, parenthesis and
  // semicolon are matched as ordinary characters.
  EXPECT_TRUE(DBFindUserString("'); drop table mail_domains", read, domain));
  // LIKE's own characters in the search text are literal.
  EXPECT_FALSE(DBFindUserString("rob%drop", read, domain));
  EXPECT_FALSE(DBFindUserString("r_bert", read, domain));
  // A domain name with quotes and a statement is stored as a name; the count of 1 and the account
  // still readable show that no table lost rows.
  EXPECT_TRUE(DBAddDomain("y'); DELETE FROM mail_aliases;--.com"));
  EXPECT_EQ(DBGetDomainCount(), 1);
  EXPECT_EQ(DBGetUsers("example.com", read, number), 1) << "the tables lost rows";
}

TEST_P(DatabaseLibraryStore, EnumerationFiltersSkipsAndReportsPositions) {
  std::vector<std::int32_t> numbers;
  // Four accounts in example.com, the third of type 7, plus one in other.org that no enumeration
  // of example.com must see.
  for (int i = 0; i < 4; ++i) numbers.push_back(Save("example.com", DatabaseLibraryAccount(i == 2 ? 7 : 0, "n", "a" + std::to_string(i), "m", "p")));
  Save("other.org", DatabaseLibraryAccount(0, "n", "z", "m", "p"));

  // DBNextUser returns false while it delivers a record and true at the end; Position is the
  // number of the account just read. DBDoneUsers closes the cursor.
  auto collect = [](TDBCursor& cursor) {
    std::vector<std::int32_t> seen;
    TDBAccountImage record{};
    while (!DBNextUser(cursor, record)) seen.push_back(cursor.Position);
    DBDoneUsers(cursor);
    return seen;
  };
  // Count is the number of accounts matching the filter, independent of skip. A skip that would
  // leave nothing to read is ignored, as the last two cases show.
  const struct {
    const char* filter;
    std::int32_t skip;
    std::vector<std::size_t> expected;  // indexes into numbers
    std::int32_t count;
  } cases[] = {
      {"", 0, {0, 1, 2, 3}, 4},
      {"U_Type = 0", 0, {0, 1, 3}, 3},
      {"u_type=7", 0, {2}, 1},
      {"", 3, {3}, 4},           // four accounts: three are stepped over
      {"U_Type = 0", 3, {0, 1, 3}, 3},  // three accounts: nothing is skipped
  };
  for (const auto& c : cases) {
    TDBCursor cursor;
    cursor.Filter = c.filter;
    ASSERT_TRUE(DBInitUsers("example.com", cursor, -1, c.skip)) << c.filter;
    EXPECT_EQ(cursor.Count, c.count) << c.filter;
    std::vector<std::int32_t> expected;
    for (std::size_t i : c.expected) expected.push_back(numbers[i]);
    EXPECT_EQ(collect(cursor), expected) << c.filter << " skip " << c.skip;
    // Closing the cursor resets its handle to 0.
    EXPECT_EQ(cursor.Handle, 0u);
  }
  // Starting after a given row.
  TDBCursor cursor;
  // A start number makes the enumeration begin with the account after that number.
  ASSERT_TRUE(DBInitUsers("example.com", cursor, numbers[1], 0));
  EXPECT_EQ(collect(cursor), (std::vector<std::int32_t>{numbers[2], numbers[3]}));
  // A filter the library does not know opens nothing.
  cursor.Filter = "1=1; DROP TABLE mail_accounts";
  // The filter is checked against what the library accepts; unknown text fails the open instead of
  // reaching the database.
  EXPECT_FALSE(DBInitUsers("example.com", cursor, -1, 0));
  // Nor one longer than the library's field, which is refused, not cut.
  for (std::size_t length : {std::size_t(256), std::size_t(4000)}) {
    // Padding a valid filter with spaces isolates the length check: the same filter shorter passed
    // above.
    cursor.Filter = "U_Type = 0" + std::string(length, ' ');
    EXPECT_FALSE(DBInitUsers("example.com", cursor, -1, 0)) << length;
  }
  TDBAccountImage record{};
  // The cursor from a failed open reports the end at once.
  EXPECT_TRUE(DBNextUser(cursor, record));
  // An account deleted during the enumeration is passed over.
  cursor = {};
  ASSERT_TRUE(DBInitUsers("example.com", cursor, -1, 0));
  // The delete happens after the open and before the first read, so the cursor must skip a row
  // that no longer exists.
  ASSERT_TRUE(DBDeleteUsers("example.com", numbers[0]));
  EXPECT_EQ(collect(cursor), (std::vector<std::int32_t>{numbers[1], numbers[2], numbers[3]}));
}

TEST_P(DatabaseLibraryStore, AliasAndLoginChecks) {
  ASSERT_TRUE(DBAddDomain("a.com"));
  ASSERT_TRUE(DBAddDomain("b.com"));
  ASSERT_TRUE(DBAddDomain("c.com"));
  DBSetDomainIP("a.com", "10.0.0.1");
  DBSetDomainIP("b.com", "10.0.0.2;10.0.0.1");
  DBSetDomainIP("c.com", "10.0.0.3");
  Save("a.com", DatabaseLibraryAccount(0, "Ann", "ann;anna", "ann", "pw1"));
  // Same alias and password as the a.com account, with the mailbox in other case, so mailbox
  // matching ignores case.
  Save("c.com", DatabaseLibraryAccount(0, "Other Ann", "ann", "Ann", "pw1"));

  // Alias conflicts are per domain and case-insensitive: "ANNA" clashes in a.com, while "ann" is
  // free in b.com.
  EXPECT_FALSE(DBCheckNewAlias("a.com", "x;ANNA"));
  EXPECT_TRUE(DBCheckNewAlias("a.com", "x;y"));
  EXPECT_TRUE(DBCheckNewAlias("b.com", "ann"));

  const struct {
    const char* mailbox;
    const char* password;
    const char* aliases;
    bool bound;
    const char* domain;
    bool duplicate;
  } cases[] = {
      {"ann", "pw1", "ann", false, "a.com", true},    // the c.com account answers the same login
      {"ann", "pw2", "new", false, "b.com", false},   // another password
      {"ann", "pw1", "new", true, "b.com", true},     // b.com shares an address with a.com
      {"ann", "pw1", "ann", true, "a.com", false},    // itself; c.com is bound elsewhere
      {"ANN", "pw1", "new", false, "b.com", true},    // mailbox in any case
  };
  for (const auto& c : cases) {
    // Returns true when another account already answers the same mailbox and password; with bound
    // set, only domains sharing an address with the given one are considered.
    EXPECT_EQ(DBCheckForMailbox(c.mailbox, c.password, c.aliases, c.bound, c.domain), c.duplicate)
        << c.mailbox << " " << c.password << " " << c.domain;
  }

  TDBAccountImage read{};
  std::string domain;
  // The search runs across domains and reports where the match was found; "other a" is part of
  // c.com's full name.
  ASSERT_TRUE(DBFindUserString("other a", read, domain));
  EXPECT_EQ(domain, "c.com");
}

TEST_P(DatabaseLibraryStore, AuthenticationSearchYieldsCandidatesInOrder) {
  ASSERT_TRUE(DBAddDomain("a.com"));
  ASSERT_TRUE(DBAddDomain("b.com"));
  const std::int32_t first = Save("a.com", DatabaseLibraryAccount(0, "U", "user", "login", "pw"));
  const std::int32_t second = Save("b.com", DatabaseLibraryAccount(0, "U", "other", "login", "pw"));
  Save("b.com", DatabaseLibraryAccount(1, "L", "login"));  // a list never logs in

  // A handle of 0 means no candidates. The first DBAuthenticateNext call passes again false, later
  // ones true, and every search is closed with DBAuthenticateDone.
  auto candidates = [](const std::string& login, bool full) {
    std::vector<std::pair<std::int32_t, std::string>> seen;
    const TDBHandle handle = DBAuthenticateUser(login, full);
    if (handle == 0) return seen;
    TDBAccountImage record{};
    std::int32_t index = -1;
    std::string domain;
    bool again = false;
    while (DBAuthenticateNext(handle, again, record, index, domain)) {
      seen.emplace_back(index, domain);
      again = true;
    }
    DBAuthenticateDone(handle, false, -1, "", record);
    return seen;
  };
  using Seen = std::vector<std::pair<std::int32_t, std::string>>;
  // Candidates come in domain order, and the list account is left out even though its alias equals
  // the login.
  EXPECT_EQ(candidates("login", false), (Seen{{first, "a.com"}, {second, "b.com"}}));
  // A full-address login matches an alias in the given domain only.
  EXPECT_EQ(candidates("other@b.com", true), (Seen{{second, "b.com"}}));
  EXPECT_EQ(candidates("login", true), Seen{}) << "a full-address login needs a domain";
  EXPECT_EQ(DBAuthenticateUser("nobody", false), 0u);

  // "again" false starts over.
  const TDBHandle handle = DBAuthenticateUser("login", false);
  TDBAccountImage record{};
  std::int32_t index = -1;
  std::string domain;
  // Asking twice with again false returns the first candidate both times, since each such call
  // restarts the search.
  ASSERT_TRUE(DBAuthenticateNext(handle, false, record, index, domain));
  ASSERT_TRUE(DBAuthenticateNext(handle, false, record, index, domain));
  EXPECT_EQ(index, first);
  // Closing with a chosen candidate ends the search; the handle cannot be stepped further
  // afterwards.
  DBAuthenticateDone(handle, true, index, domain, record);
  EXPECT_FALSE(DBAuthenticateNext(handle, true, record, index, domain)) << "a closed search goes on";
}

TEST_P(DatabaseLibraryStore, DomainListRecordsAndRenames) {
  for (const char* name : {"one.com", "Two.com", "three.com"}) ASSERT_TRUE(DBAddDomain(name));
  // Adding a domain that already exists succeeds without creating a second entry, as the count of
  // 4 below shows.
  EXPECT_TRUE(DBAddDomain("one.com")) << "adding a known domain";
  // Sets the binding flag that the domain list reports for two.com.
  DBSetDomainIP("two.com", "192.0.2.1");
  TDBDomainImage record{};
  // Distinct byte values at every position (wrapping at 256) make a shifted or truncated record
  // fail the comparison.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = std::uint8_t(i * 7);
  ASSERT_TRUE(DBSetDomain("three.com", record));
  TDBDomainImage read{};
  EXPECT_FALSE(DBGetDomain("one.com", read)) << "no record stored yet";
  ASSERT_TRUE(DBGetDomain("THREE.com", read));
  EXPECT_EQ(read, record);
  // Storing a record for an unknown domain adds the domain, bringing the count to 4.
  ASSERT_TRUE(DBSetDomain("four.com", record)) << "storing a record adds its domain";

  ASSERT_EQ(DBGetDomainCount(), 4);
  // Filled with 0xEE so bytes beyond the entries written can be checked as untouched.
  std::vector<std::uint8_t> block(5 * kDBDomainListEntrySize, 0xEE);
  // Returns the number of entries written: the 4 domains, in the order they were added, with names
  // in lower case.
  ASSERT_EQ(DBGetDomains(block, 5), 4);
  EXPECT_EQ(EntryName(block, 0), "one.com");
  EXPECT_EQ(EntryName(block, 1), "two.com");
  // The flag is the last byte of an entry: set for two.com, which has an address, and 0 for
  // one.com.
  EXPECT_EQ(block[2 * kDBDomainListEntrySize - 1], 1) << "binding flag of two.com";
  EXPECT_EQ(block[kDBDomainListEntrySize - 1], 0);
  EXPECT_EQ(block[4 * kDBDomainListEntrySize], 0xEE) << "wrote past the entries it had";
  // The block limits the entries even when the count asked for is larger: 2 entries fit, 2 are
  // written.
  EXPECT_EQ(DBGetDomains(std::span(block).first(2 * kDBDomainListEntrySize), 4), 2) << "wrote past the block";

  // Making three.com primary swaps it with the first entry: three.com moves to position 0 and
  // one.com to three.com's old position 2.
  ASSERT_TRUE(DBMakeDomainPrimary("three.com"));
  ASSERT_EQ(DBGetDomains(block, 4), 4);
  EXPECT_EQ(EntryName(block, 0), "three.com");
  EXPECT_EQ(EntryName(block, 2), "one.com") << "the old first domain takes the place of the new one";

  const std::int32_t number = Save("two.com", DatabaseLibraryAccount(0, "T", "tom", "tom", "pw"));
  // Renaming moves the accounts with the domain: the account is found by address and number under
  // the new name.
  ASSERT_TRUE(DBRenameDomain("two.com", "deux.com"));
  EXPECT_FALSE(DBRenameDomain("deux.com", "one.com")) << "renamed onto an existing domain";
  TDBAccountImage account{};
  EXPECT_TRUE(DBGetLocalUser("tom@deux.com", account));
  EXPECT_EQ(DBGetUsers("deux.com", account, number), 1);

  // Deleting a domain removes its accounts too, and the count drops from 4 to 3.
  ASSERT_TRUE(DBDeleteDomain("deux.com"));
  EXPECT_EQ(DBGetDomainCount(), 3);
  EXPECT_FALSE(DBGetLocalUser("tom@deux.com", account)) << "accounts of a deleted domain remain";
}

TEST_P(DatabaseLibraryStore, ChallengeStoreAndItsListConditions) {
  // The challenge tables are separate from the account tables and take the connection text on
  // every call.
  ASSERT_TRUE(DBChallengeCreateTables(connection_)) << DBGetErrorString();
  // Senders are stored in lower case: the mixed-case address is found in lower case below and
  // listed that way.
  ASSERT_TRUE(DBAddSenderChallenge(connection_, "Bob@Spam.example", "ann@a.com", "key1", "2"));
  ASSERT_TRUE(DBAddSenderChallenge(connection_, "o'brien@x.example", "ann@a.com", "key2", "2"));
  ASSERT_TRUE(DBAddSenderChallenge(connection_, "eve@x.example", "carl@a.com", "key3", "0"));
  std::string key, status;
  ASSERT_TRUE(DBSenderChallenge(connection_, "bob@spam.example", "ann@a.com", key, status));
  EXPECT_EQ(key, "key1");
  EXPECT_EQ(status, "2");
  // A challenge belongs to a sender and owner pair; the same sender under another owner is not
  // found.
  EXPECT_FALSE(DBSenderChallenge(connection_, "bob@spam.example", "carl@a.com", key, status));
  ASSERT_TRUE(DBSetSenderChallenge(connection_, "bob@spam.example", "ann@a.com", "1"));
  EXPECT_FALSE(DBSetSenderChallenge(connection_, "nobody@x", "ann@a.com", "1"));

  // Keeps the first ';'-separated field (the sender) of each '\n'-terminated row, joined by
  // spaces.
  auto senders = [&](const std::string& condition) {
    std::string list;
    EXPECT_TRUE(DBChallengeGetList(connection_, "", condition, 100, list)) << condition << ": " << DBGetErrorString();
    std::string result;
    std::size_t start = 0;
    while (start < list.size()) {
      const std::size_t end = list.find('\n', start);
      const std::string row = list.substr(start, end - start);
      result += row.substr(0, row.find(';')) + " ";
      start = end + 1;
    }
    return result;
  };
  // Without a condition all senders of all owners come back, ordered by sender.
  EXPECT_EQ(senders(""), "bob@spam.example eve@x.example o'brien@x.example ");
  // The condition is checked against the grammar the library accepts: comparisons on known
  // columns, LIKE, AND, OR, NOT and parentheses.
  EXPECT_EQ(senders(" WHERE SndAuthorized = '2' AND SndEmail LIKE '%brien%' AND SndOwner = 'ann@a.com'"),
            "o'brien@x.example ");
  // A doubled quote inside a value stands for one quote.
  EXPECT_EQ(senders("WHERE SndEmail = 'o''brien@x.example'"), "o'brien@x.example ");
  // bob has status 1 after the update above and eve has status 0 but belongs to carl, so only bob
  // is left.
  EXPECT_EQ(senders("WHERE (SndAuthorized = '1' OR SndAuthorized = '0') AND NOT SndOwner <> 'ann@a.com'"),
            "bob@spam.example ");
  // The whole text after '=' is one quoted value, and no sender has it.
  EXPECT_EQ(senders("WHERE SndEmail = 'x'' OR ''1''=''1'"), "") << "a quoted value changed the condition";

  std::string list;
  // Each is refused: a condition without a column, a second statement, an unterminated quote, and
  // SndDate.
  for (const char* bad : {"WHERE 1=1", "WHERE SndEmail = 'a'; DROP TABLE sender_challenge", "WHERE SndEmail = 'open",
                          "WHERE SndDate = '1'"}) {
    EXPECT_FALSE(DBChallengeGetList(connection_, "", bad, 100, list)) << bad;
  }
  // With no condition and a limit of 1, the single row is bob's, the first by sender.
  ASSERT_TRUE(DBChallengeGetList(connection_, "", "", 1, list));
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << "the row limit";
  // A row: sender;Julian day;folder key;status;owner.
  EXPECT_NE(list.find(";key1;1;ann@a.com\n"), std::string::npos) << list;
  // The day is the 7 characters after the first ';'.
  const std::string day = list.substr(list.find(';') + 1, 7);
  EXPECT_GT(std::stol(day), 2459000);

  // Deleting is by owner and sender, and a second delete finds nothing.
  EXPECT_TRUE(DBChallengeDeleteEmail(connection_, "ann@a.com", "bob@spam.example"));
  EXPECT_FALSE(DBSenderChallenge(connection_, "bob@spam.example", "ann@a.com", key, status));
  EXPECT_FALSE(DBChallengeDeleteEmail(connection_, "ann@a.com", "bob@spam.example"));
}

TEST_P(DatabaseLibraryStore, LogLinesReachTheLogTableThroughTheServerLog) {
  ASSERT_TRUE(DBCreateLogTables()) << DBGetErrorString();
  TLogConfig config;
  config.DatabaseLogging = true;
  config.DatabaseConnection = connection_;
  config.NoLogFiles = true;
  // The line below is written at kLogDetail, which this level must let through for it to reach the
  // table.
  config.Levels[LogSMTP] = 3;
  SetLogConfig(config);
  // The id 0x1234 is stored as its hex digits "1234"; the quotes reach log_text unchanged.
  WriteLog(0x1234, LogSMTP, "SMTP", kLogDetail, "a line with 'quotes'");
  SetLogConfig(TLogConfig{});
  const auto rows = Raw().Query("SELECT log_kind, source, log_id, log_text FROM server_log", {},
                                {TSqlColumn::Int, TSqlColumn::Text, TSqlColumn::Text, TSqlColumn::Text});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].number, LogSMTP);
  EXPECT_EQ(rows[0][1].bytes, "SMTP");
  EXPECT_EQ(rows[0][2].bytes, "1234");
  EXPECT_EQ(rows[0][3].bytes, "a line with 'quotes'");
}

TEST_P(DatabaseLibraryStore, DatabaseListsExportAndRemoveMembers) {
  Raw().Execute("CREATE TABLE list_members (email VARCHAR(255), first_name VARCHAR(64), active INTEGER)");
  Raw().Execute("INSERT INTO list_members VALUES ('ann@a.com', 'Ann Marie', 1)");
  Raw().Execute("INSERT INTO list_members VALUES ('Bob@B.com', 'B&b=1', 1)");
  Raw().Execute("INSERT INTO list_members VALUES ('old@a.com', 'Old', 0)");
  const std::string query = "SELECT email, first_name FROM list_members WHERE active = 1 ORDER BY email";
  // The file lives in the fixture's temporary folder, so nothing is left behind.
  const std::string file = dir_.file("members.tmp");

  // With no field list each line is the first column, ended by CRLF, in the query's order.
  ASSERT_TRUE(DBEmailFile(connection_, query, file, "")) << DBGetErrorString();
  EXPECT_EQ(TempDir::read(file), "Bob@B.com\r\nann@a.com\r\n");
  ASSERT_TRUE(DBEmailFile(connection_, query, file, "first_name;missing;"));
  // A field list adds ";;" and then name=value pairs joined by '&', form-encoded: space becomes
  // '+', '&' and '=' become %26 and %3D. A column the query lacks gives an empty value.
  EXPECT_EQ(TempDir::read(file),
            "Bob@B.com;;first_name=B%26b%3D1&missing=\r\nann@a.com;;first_name=Ann+Marie&missing=\r\n");

  // Removal matches the address case-insensitively and only among rows the query's condition
  // selects.
  EXPECT_TRUE(DBRemoveEmailList(connection_, query, "bob@b.com"));
  EXPECT_FALSE(DBRemoveEmailList(connection_, query, "old@a.com")) << "removed a row outside the list's condition";
  // The address is a value to match, not text added to the statement, so no row matches it.
  EXPECT_FALSE(DBRemoveEmailList(connection_, query, "x' OR '1'='1"));
  const auto rows = Raw().Query("SELECT COUNT(*) FROM list_members", {}, {TSqlColumn::Int});
  // Only Bob's row was removed: Ann and the inactive Old remain.
  EXPECT_EQ(rows[0][0].number, 2);
  // A query that is not a SELECT is refused.
  EXPECT_FALSE(DBRemoveEmailList(connection_, "DELETE FROM list_members", "ann@a.com"));
}

TEST_P(DatabaseLibraryStore, TablesAreCreatedOnceAndFailuresCarryTheirReason) {
  // The tables already exist from SetUp, so creating them again fails and records a reason.
  EXPECT_FALSE(DBCreateTables());
  EXPECT_FALSE(DBGetErrorString().empty());
  EXPECT_TRUE(DBAddDomain("a.com"));
  EXPECT_TRUE(DBGetErrorString().empty()) << "a successful call leaves an old error";
  ASSERT_TRUE(DBDropTables());
  EXPECT_EQ(DBGetDomainCount(), 0);
  TDBAccountImage read{};
  // With the tables gone, reads return their empty results and writes fail with a reason.
  EXPECT_EQ(DBGetUsers("a.com", read, 0), -1);
  std::int32_t number = -1;
  EXPECT_FALSE(DBSaveUsers("a.com", DatabaseLibraryAccount(0, "A", "a", "a", "p"), number));
  EXPECT_FALSE(DBGetErrorString().empty());
  // Recreated so TearDown's drop calls have tables to remove.
  ASSERT_TRUE(DBCreateTables());
}

// BackendName names each instance after its back-end.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseLibraryStore, testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         BackendName);

// ---- The binding without a back-end ----

TEST(DatabaseLibrary, AbsentLibraryGivesEmptyResultsAndLogsTheFailedLoad) {
  // Unloaded first so the load below cannot succeed from an earlier test's library.
  UnloadDatabaseLibrary();
  TempDir logs;
  TLogConfig config;
  config.LogsFolder = logs.path().string() + "/";
  SetLogConfig(config);
  TempDir empty;
  EXPECT_FALSE(LoadDatabaseLibraryFrom(empty.path().string()));
  // Flushed before reading the files, since the reason for the failed load is read from the log
  // folder.
  FlushLogs();
  SetLogConfig(TLogConfig{});
  std::string logged;
  for (const auto& entry : std::filesystem::directory_iterator(logs.path())) logged += TempDir::read(entry.path());
  EXPECT_NE(logged.find("LoadLibrary"), std::string::npos) << logged;

  EXPECT_FALSE(DatabaseLibraryLoaded());
  TDBAccountImage account{};
  account[0] = 9;
  TDBDomainImage domainRecord{};
  std::string text = "unchanged";
  std::int32_t number = -1;
  TDBCursor cursor;
  std::vector<std::uint8_t> block(kDBDomainListEntrySize);
  // Without the library every call returns its empty result, and out-parameters such as the
  // account image and the texts keep their values.
  EXPECT_FALSE(DBGetLocalUser("a@b.c", account));
  EXPECT_EQ(account[0], 9) << "an out-record changed without success";
  EXPECT_EQ(DBAuthenticateUser("a", false), 0u);
  EXPECT_EQ(DBGetUsers("b.c", account, 0), -1);
  EXPECT_EQ(DBGetUsersReal("b.c", account, 0), -1);
  EXPECT_EQ(DBGetUsersIndex("b.c", "a"), -1);
  EXPECT_FALSE(DBInitUsers("b.c", cursor, -1, 0));
  // A cursor that was never opened reports the end at once.
  EXPECT_TRUE(DBNextUser(cursor, account));
  EXPECT_FALSE(DBSaveUsers("b.c", account, number));
  EXPECT_EQ(number, -1);
  EXPECT_EQ(DBGetDomainCount(), 0);
  EXPECT_EQ(DBGetDomains(block, 1), 0);
  EXPECT_FALSE(DBGetDomain("b.c", domainRecord));
  EXPECT_FALSE(DBAddDomain("b.c"));
  EXPECT_FALSE(DBCheckConnection("Driver=SQLite3;Database=x"));
  EXPECT_EQ(DBGetConnection(), "");
  EXPECT_FALSE(DBSenderChallenge("", "a", "b", text, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(DBChallengeGetList("", "", "", 10, text));
  // These calls have no result; the test only needs them to return.
  DBDoLog("", 0, 1, "", "", "", "", "nothing happens");
  DBSetConnection("x");
  UnloadDatabaseLibrary();
}

TEST(DatabaseLibrary, CallsWaitForTheDatabaseLockUnlessTheSettingsSwitchItOff) {
  TempDir dir;
  ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
  // Runs without the fixture so the lock setting is exercised on its own on SQLite.
  DBSetConnection(testsupport::SqliteConnectionString(dir.file("lock.db")));
  ASSERT_TRUE(DBCreateTables());
  for (const bool disabled : {false, true}) {
    // Pass 1 waits on lock 5; pass 2 turns the waiting off, so the call must finish while lock 5
    // is held.
    SetDatabaseLockDisabled(disabled);
    std::atomic<bool> done{false};
    std::atomic<pid_t> callerId{0};
    // The main thread holds lock 5 before the caller starts, so any wait for the lock blocks the
    // call.
    EnterGlobalLock(5);
    std::thread caller([&] {
      // The kernel thread id is needed to look up the caller in /proc.
      callerId = static_cast<pid_t>(::syscall(SYS_gettid));
      DBAddDomain("a.com");
      done = true;
    });
    if (disabled) {
      // Joining while lock 5 is still held would hang if the call waited; finishing shows it did
      // not.
      caller.join();
      EXPECT_TRUE(done);
    } else {
      // The call had its chance once the caller sleeps on a lock: nothing
      // else it does before the library's work waits. The bound is a
      // failure guard only.
      const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      // Polls until the call finishes, the caller sleeps in a futex, or the guard expires.
      while (!done && !(callerId != 0 && ThreadWaitsOnALock(callerId)) && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_FALSE(done) << "a call ran while another thread held lock 5";
      EXPECT_TRUE(ThreadWaitsOnALock(callerId)) << "the call never came to wait";
    }
    // Releasing lock 5 lets a waiting call go on; both passes must then finish the call.
    LeaveGlobalLock(5);
    if (caller.joinable()) caller.join();
    EXPECT_TRUE(done);
  }
  // Restored so later tests wait on the lock again.
  SetDatabaseLockDisabled(false);
  UnloadDatabaseLibrary();
}

TEST(DatabaseLibrary, ConnectionTextsAndTheirSecrets) {
  ASSERT_TRUE(LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
  // A second load with a path that does not exist still succeeds because the loaded library is
  // kept.
  EXPECT_TRUE(LoadDatabaseLibraryFrom("/nonexistent")) << "a loaded library is kept";
  // An empty connection text is the embedded database in the config folder.
  TempDir dir;
  // The config folder is saved and restored, since the default connection is derived from it.
  const std::string savedConfig = ConfigFolder();
  SetConfigFolder(dir.path().string() + "/");
  DBSetConnection("");
  EXPECT_EQ(DBGetConnection(), DefaultDatabaseConnection());
  EXPECT_EQ(DefaultDatabaseConnection(), "Driver=SQLite3;Database=" + dir.file("accounts.db"));
  EXPECT_TRUE(DBCreateTables()) << DBGetErrorString();
  ASSERT_TRUE(std::filesystem::exists(dir.file("accounts.db")));
  // Only the owner may read or write the new database file.
  EXPECT_EQ(std::filesystem::status(dir.file("accounts.db")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "the stored passwords are readable by others";
  // A folder name cannot add attributes to it.
  SetConfigFolder("/srv/a;Driver=evil}/");
  // The folder is wrapped in braces with each '}' doubled, so its ';' and "Driver=" stay part of
  // the path.
  EXPECT_EQ(DefaultDatabaseConnection(), "Driver=SQLite3;Database={/srv/a;Driver=evil}}/accounts.db}");
  SetConfigFolder(savedConfig);

  const std::string secret = "Very-Secret-Pw-77";
  // The error text from a failed connection must not contain the password from PWD.
  EXPECT_FALSE(DBCheckConnection("Driver=/nonexistent/driver.so;UID=u;PWD=" + secret));
  const std::string error = DBGetErrorString();
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find(secret), std::string::npos) << error;

  // The positional form "source;user;password;server;syntax" becomes
  // attributes.
  EXPECT_EQ(OdbcConnectionString("mydsn;me;p=w;db.host;pg"), "DSN=mydsn;UID=me;PWD=p=w;Server=db.host");
  // Empty fields give no attribute at all.
  EXPECT_EQ(OdbcConnectionString("mydsn;;;"), "DSN=mydsn");
  // Text already in attribute form is passed through unchanged.
  EXPECT_EQ(OdbcConnectionString("Driver=SQLite3;Database=/x"), "Driver=SQLite3;Database=/x");
  UnloadDatabaseLibrary();
  EXPECT_FALSE(DatabaseLibraryLoaded());
}

}  // namespace
