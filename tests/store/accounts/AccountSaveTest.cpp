// Saving, renaming and deleting accounts, their follow-up actions, and the
// deletes of account files and data that must stay inside the server's
// folders.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dblib/OdbcSession.h"
#include "store/accounts/AccountFixture.h"
#include "store/services/ServiceFixture.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "support/TempDir.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;
using accounttest::TStorage;

// Every follow-up hook and every maintenance or error log line, in the
// order they happen.
class TFollowUps {
 public:
  // Redirects logging to debug output with maintenance lines on and no log files, then swaps every
  // save hook for one that only records a line the tests compare.
  TFollowUps() {
    TLogConfig config;
    config.NoLogFiles = true;
    config.DebugOutput = true;
    config.MaintenanceLog = true;
    SetLogConfig(config);
    ServerLog().SetDebugOutput([this](const std::string& line) {
      // The position after "] " is found first, then the next space after it. The kept substring
      // starts with that space, so entries read "log 'admin' created …".
      const std::size_t text = line.find(' ', line.find("] ") + 2);  // after the time
      Add("log" + line.substr(text));
    });
    TAccountSaveHooks hooks;
    hooks.RenameGroupMemberEverywhere = [this](const std::string& a, const std::string& b) {
      Add("rename " + a + " " + b);
    };
    hooks.RemoveMemberEverywhere = [this](const std::string& a) { Add("remove member " + a); };
    hooks.UpdateGroupAccount = [this](const std::string& d, const TAccountRecord& g, bool remove) {
      Add(std::string(remove ? "remove group " : "update group ") + g.PrimaryAlias() + "@" + d);
    };
    hooks.CreateWelcomeMessage = [this](const std::string& file, const std::string& d, const TAccountRecord& r) {
      Add("welcome " + std::filesystem::path(NativePath(file)).filename().string() + " " + r.PrimaryAlias() + "@" + d);
      // The folder is the file path with the length of "messages.dat" cut off its end. The welcome
      // test compares that folder with the installation's config folder.
      welcomeFolder_ = file.substr(0, file.size() - std::string("messages.dat").size());
    };
    // For a folder like "…/example.com/john/", parent_path drops the trailing separator and
    // filename then gives "john". The returned value lets a test make the conversion fail.
    hooks.ConvertMailboxFormat = [this](const std::string& folder, bool fromIMAP, bool keepFolders, bool flag) {
      Add(std::string("convert ") + (fromIMAP ? "from IMAP" : "from POP3") + (keepFolders ? " keep" : " move") +
          (flag ? "" : " noflag") + " " + std::filesystem::path(NativePath(folder)).parent_path().filename().string());
      return convertSucceeds_;
    };
    // The tests show mode 0 after a create, 1 after an update, and 2 when an entry goes (a delete,
    // or a user's old name).
    hooks.SyncAccountToLDAP = [this](const TAccountRecord& r, const std::string& d, int mode) {
      Add("ldap " + std::to_string(mode) + " " + r.PrimaryAlias() + "@" + d);
    };
    SetAccountSaveHooks(hooks);
  }
  // Puts back the hooks captured before the constructor body replaced them, then detaches the log
  // callback and resets the log configuration.
  ~TFollowUps() {
    SetAccountSaveHooks(saved_);
    ServerLog().SetDebugOutput(nullptr);
    SetLogConfig(TLogConfig{});
  }
  std::vector<std::string> Take() {
    // Swapped out under the same lock that Add uses, so each call returns only the entries since
    // the previous one. Tests call it just to discard setup noise.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> calls;
    calls.swap(calls_);
    return calls;
  }
  void ConvertSucceeds(bool value) { convertSucceeds_ = value; }
  std::string WelcomeFolder() const { return welcomeFolder_; }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // The program's own hooks, put back at the end.
  TAccountSaveHooks saved_ = AccountSaveHooks();
  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool convertSucceeds_ = true;
  std::string welcomeFolder_;
};

using Calls = std::vector<std::string>;

class AccountSaveTest : public ::testing::TestWithParam<TStorage> {
 protected:
  void SetUp() override {
    if (storetest::InDatabase(GetParam()) && !installation_.DatabaseReady())
      return storetest::DatabaseMissing(installation_.WhyNoDatabase());
    // Disabling GroupWare keeps account-data deletes from sending requests to the GroupWare
    // service, as the GroupWare test's last case shows.
    ServerSettings().SetGroupWareDisabled(true);
  }
  std::int32_t Save(const TAccountRecord& record, std::int32_t number = -1, const std::string& domain = "example.com") {
    // EXPECT rather than ASSERT, so a failed save still returns the number for the caller to use.
    // "admin" is the name that shows up in the log lines.
    EXPECT_TRUE(SaveAccount(domain, record, number, "admin")) << record.Aliases();
    return number;
  }
  bool Files() const { return GetParam() == TStorage::Files; }

  TAccountInstallation installation_{GetParam()};
  // Declared after installation_, so it is built after the installation and destroyed before it:
  // the hooks and log settings are restored while the installation still exists.
  TFollowUps followUps_;
};

TEST_P(AccountSaveTest, ANewAccountIsAddedAndAnExistingOneReplacedInPlace) {
  ServerSettings().SetLDAPSharedAddressBook(true);
  ServerSettings().SetLDAPActive(true);
  const std::int32_t john = Save(MakeAccount(TAccountType::User, "john", "john", "pw"));
  const std::int32_t ann = Save(MakeAccount(TAccountType::User, "ann", "ann", "pw"));
  EXPECT_NE(john, ann);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' created 'john@example.com'", "ldap 0 john@example.com",
                                       "log 'admin' created 'ann@example.com'", "ldap 0 ann@example.com"}));
  std::int32_t number = john;
  // An empty user name appears as 'System' in the log. The same number comes back, and the count
  // stays 2, because the record was replaced in place.
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, "john;jd", "john", "new"), number, ""));
  EXPECT_EQ(number, john);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'System' updated 'john@example.com'", "ldap 1 john@example.com"}));
  TAccountRecord record;
  ASSERT_TRUE(FindAccount("jd@example.com", record, false));
  EXPECT_EQ(record.Password(), "new");
  EXPECT_EQ(CountUserAccounts("example.com"), 2);
}

TEST_P(AccountSaveTest, SavingByAddressReplacesTheAccountOfThatAliasOrAddsOne) {
  Save(MakeAccount(TAccountType::User, "john;jd", "john", "old"));
  // "JD" matches the stored alias "jd" without regard to case, so that account is replaced. ann
  // matches nothing and is added, which gives two accounts.
  ASSERT_TRUE(SaveAccountByAddress("JD@example.com", MakeAccount(TAccountType::User, "john;jd", "john", "new"), ""));
  ASSERT_TRUE(SaveAccountByAddress("ann@example.com", MakeAccount(TAccountType::User, "ann", "ann", "pw"), ""));
  EXPECT_EQ(CountUserAccounts("example.com"), 2);
  TAccountRecord record;
  ASSERT_TRUE(FindAccount("john@example.com", record, false));
  EXPECT_EQ(record.Password(), "new");
}

TEST_P(AccountSaveTest, RecordsWithoutAliasesAreNotSaved) {
  std::int32_t number = -1;
  // Without aliases the save fails, leaves number at -1, and writes no log line and calls no hook.
  EXPECT_FALSE(SaveAccount("example.com", MakeAccount(TAccountType::User, "", "john", "pw"), number, ""));
  EXPECT_EQ(number, -1);
  EXPECT_TRUE(followUps_.Take().empty());
  EXPECT_EQ(CountUserAccounts("example.com"), 0);
}

TEST_P(AccountSaveTest, ChangingThePrimaryAliasRenamesTheGroupMembersAndTheGroup) {
  ServerSettings().SetLDAPSharedAddressBook(true);
  ServerSettings().SetLDAPActive(true);
  const std::int32_t team = Save(MakeAccount(TAccountType::Group, "team;crew"));
  const std::int32_t john = Save(MakeAccount(TAccountType::User, "john;jd", "john", "pw"));
  followUps_.Take();

  // A group rename logs, renames the member references, drops the old group, updates the new one,
  // and sends only an LDAP update, with no removal of the old entry.
  Save(MakeAccount(TAccountType::Group, "squad;crew"), team);
  EXPECT_EQ(followUps_.Take(),
            (Calls{"log 'admin' updated 'squad@example.com'", "rename team@example.com squad@example.com",
                   "remove group team@example.com", "update group squad@example.com", "ldap 1 squad@example.com"}));
  Save(MakeAccount(TAccountType::User, "john;johnny", "john", "pw"), john);  // only a secondary alias
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' updated 'john@example.com'", "ldap 1 john@example.com"}));
  // "john" and "John" differ, so this counts as a rename although the aliases match without regard
  // to case.
  Save(MakeAccount(TAccountType::User, "John;johnny", "john", "pw"), john);  // primary aliases compare with case
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' updated 'John@example.com'",
                                       "rename john@example.com John@example.com", "ldap 1 John@example.com"}));
  // A user's new name: the directory entry of the old one goes first.
  Save(MakeAccount(TAccountType::User, "jack;johnny", "john", "pw"), john);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' updated 'jack@example.com'", "rename John@example.com jack@example.com",
                                       "ldap 2 John@example.com", "ldap 1 jack@example.com"}));
}

TEST_P(AccountSaveTest, ChangingBetweenPopAndImapConvertsTheMailbox) {
  TAccountRecord user = MakeAccount(TAccountType::User, "john", "john", "pw");
  // The mailbox folder is given relative to the mail root, in backslash form.
  user.SetMailboxFolder("example.com\\john\\");
  const std::int32_t john = Save(user);
  struct Case {
    std::uint8_t to;
    bool succeeds;
    Calls calls;
  };
  // The last case finds nothing to convert, so the failed save before it still stored type 0. From
  // type 2, a change to 0 does convert, as the third case shows.
  const Case cases[] = {
      {1, true, {"convert from POP3 keep john", "convert from POP3 move john"}},
      {2, true, {}},  // IMAP and POP3 to IMAP: the layout stays
      {0, false, {"convert from IMAP keep john"}},  // the move only follows a conversion that worked
      {0, true, {}},
  };
  followUps_.Take();
  for (const Case& c : cases) {
    user.SetMailboxType(c.to);
    followUps_.ConvertSucceeds(c.succeeds);
    Save(user, john);
    Calls calls;
    for (const std::string& call : followUps_.Take())
      if (call.rfind("convert", 0) == 0) calls.push_back(call);
    EXPECT_EQ(calls, c.calls) << "to " << int(c.to);
  }
}

TEST_P(AccountSaveTest, ANewUserGetsTheWelcomeMessageAndItsMailboxFiles) {
  ServerSettings().SetWelcomeMessages(true);
  const std::string mailbox = installation_.Mail() + "example.com/john/";
  // respond.dat is written before the account exists, to see whether creating the account removes
  // it.
  installation_.Write("mail/example.com/john/respond.dat", "away");
  TAccountRecord user = MakeAccount(TAccountType::User, "john", "john", "pw");
  user.SetMailboxFolder("example.com\\john\\");
  user.SetExpiryDays(30u << 16);  // expires after 30 days without use
  const std::int32_t john = Save(user);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' created 'john@example.com'", "welcome messages.dat john@example.com"}));
  // The welcome hook received a messages.dat path inside the config folder.
  EXPECT_EQ(NativePath(followUps_.WelcomeFolder()), installation_.Config());
  EXPECT_FALSE(std::filesystem::exists(mailbox + "respond.dat")) << "no responder: its state goes";
  EXPECT_TRUE(std::filesystem::exists(mailbox + "active.dat"));

  installation_.Write("mail/example.com/john/respond.dat", "away");
  user.SetRespondMode(2);  // respond once: the file remembers who got an answer
  Save(user, john);
  EXPECT_TRUE(std::filesystem::exists(mailbox + "respond.dat"));
  followUps_.Take();

  TAccountRecord remote = MakeAccount(TAccountType::User, "far", "far", "pw");
  // A user with a remote address gets no welcome message; only the create is logged.
  remote.SetUseRemoteAddress(true);
  Save(remote);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' created 'far@example.com'"}));
}

TEST_P(AccountSaveTest, DeletingTellsTheGroupsLdapAndRemovesTheGroupsFiles) {
  ServerSettings().SetLDAPSharedAddressBook(true);
  ServerSettings().SetLDAPActive(true);
  installation_.Write("config/groups/team.txt", "john@example.com\r\n");
  TAccountRecord team = MakeAccount(TAccountType::Group, "team");
  // The members file is named relative to the config folder. The delete below is expected to
  // remove groups/team.txt.
  team.SetMembersSource("groups\\team.txt;post.txt");
  const std::int32_t group = Save(team);
  Save(MakeAccount(TAccountType::User, "john", "john", "pw"));
  followUps_.Take();

  // The hooks run in this order: LDAP removal first, then removal of the group from every member
  // list, then removal of the group itself.
  ASSERT_TRUE(DeleteAccount("example.com", group, "admin"));
  Calls expected = {"ldap 2 team@example.com", "remove member team@example.com", "remove group team@example.com"};
  // The maintenance line of a delete comes from the file store only.
  if (Files()) expected.insert(expected.begin(), "log 'admin' deleted 'team@example.com'");
  EXPECT_EQ(followUps_.Take(), expected);
  EXPECT_FALSE(installation_.Exists("config/groups/team.txt"));
  TAccountRecord record;
  EXPECT_FALSE(FindAccount("team@example.com", record, false));
  EXPECT_TRUE(FindAccount("john@example.com", record, false));
  // A negative number names no account, so the delete fails.
  EXPECT_FALSE(DeleteAccount("example.com", -1, "admin"));
}

// Database row numbers are unique over all domains, so a number named with
// the wrong domain must find nothing rather than another domain's account.
TEST_P(AccountSaveTest, ADeleteReachesOnlyAnAccountOfTheNamedDomain) {
  installation_.Write("config/route.sr", "x");
  TAccountRecord route = MakeAccount(TAccountType::StaticRoute, "route");
  route.SetRouteFilterFile("route.sr");
  const std::int32_t number = Save(route);
  followUps_.Take();

  // The wrong domain fails without touching anything: the account, its route file and the
  // follow-ups all stay as they were.
  EXPECT_FALSE(DeleteAccount("other.org", number, "admin"));
  TAccountRecord record;
  EXPECT_TRUE(FindAccount("route@example.com", record, false));
  EXPECT_TRUE(installation_.Exists("config/route.sr"));
  EXPECT_EQ(followUps_.Take(), Calls{});
  EXPECT_TRUE(DeleteAccount("example.com", number, "admin"));
  EXPECT_FALSE(installation_.Exists("config/route.sr"));
}

// An account's files go only once the database has really let the account
// go: a refused delete keeps both.
TEST_P(AccountSaveTest, ARefusedDatabaseDeleteKeepsTheAccountsFiles) {
  if (Files()) GTEST_SKIP() << "the file store deletes files after its rewrite";
  installation_.Write("config/route.sr", "x");
  TAccountRecord route = MakeAccount(TAccountType::StaticRoute, "route");
  route.SetRouteFilterFile("route.sr");
  const std::int32_t number = Save(route);
  {
    // The raw session lives in its own block, so it is closed before the delete runs. Either
    // trigger makes every delete of a mail_accounts row raise an error.
    TOdbcSession raw(ServerSettings().DatabaseConnection());
    if (GetParam() == TStorage::Postgres) {
      raw.Execute("CREATE OR REPLACE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                  "'refused'; END $$ LANGUAGE plpgsql");
      raw.Execute("CREATE TRIGGER refuse BEFORE DELETE ON mail_accounts FOR EACH ROW EXECUTE FUNCTION refuse_delete()");
    } else {
      raw.Execute("CREATE TRIGGER refuse BEFORE DELETE ON mail_accounts BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
  }
  // The refused delete returns false, and both the account and its route file remain.
  EXPECT_FALSE(DeleteAccount("example.com", number, "admin"));
  EXPECT_TRUE(installation_.Exists("config/route.sr"));
  TAccountRecord record;
  EXPECT_TRUE(FindAccount("route@example.com", record, false));
}

INSTANTIATE_TEST_SUITE_P(Storage, AccountSaveTest, accounttest::AllStorages(), accounttest::StorageName);

// ---- the file store -------------------------------------------------------------

class AccountFileSaveTest : public ::testing::Test {
 protected:
  AccountFileSaveTest() { ServerSettings().SetGroupWareDisabled(true); }
  std::int32_t Save(const std::string& alias, std::int32_t number = -1) {
    EXPECT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, alias, alias, "pw"), number, "admin"));
    return number;
  }
  std::vector<std::string> Aliases() {
    std::vector<std::string> aliases;
    TAccountCursor cursor;
    // The loop runs while NextAccount returns false, so a true result ends the list. A list that
    // fails to open yields no aliases.
    if (OpenAccountList("example.com", cursor, "", 0, 0))
      while (!NextAccount(cursor)) aliases.push_back(cursor.Record.Aliases());
    return aliases;
  }
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    // Sorted, so that a comparison does not depend on the order the directory is read in.
    for (const auto& entry : std::filesystem::directory_iterator(installation_.Native("config/example.com")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TAccountInstallation installation_;
  TFollowUps followUps_;
};

TEST_F(AccountFileSaveTest, NumbersArePositionsAndTheCountItselfAppends) {
  for (const char* alias : {"a", "b", "c", "d", "e"}) Save(alias);
  followUps_.Take();
  // Five saves fill slots 0 to 4. Number 5 equals the count, so it appends and is logged as a
  // create; number 1 replaces "b" in place with "B".
  EXPECT_EQ(Save("f", 5), 5);
  EXPECT_EQ(followUps_.Take(), (Calls{"log 'admin' created 'f@example.com'"}));
  EXPECT_EQ(Save("B", 1), 1);
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"a", "B", "c", "d", "e", "f"}));
  followUps_.Take();

  // A number past the end would leave records that were never written.
  std::int32_t number = 8;
  // With six records, slot 8 would leave slots 6 and 7 unwritten, so the save is refused.
  EXPECT_FALSE(SaveAccount("example.com", MakeAccount(TAccountType::User, "x", "x", ""), number, ""));
  // The assignment inside the call resets number to -1. The domain ".." is refused all the same.
  EXPECT_FALSE(SaveAccount("..", MakeAccount(TAccountType::User, "x", "x", ""), number = -1, ""));
  // 6 records at 2848 bytes each is 17,088 bytes, the size unchanged by both refused saves.
  EXPECT_EQ(installation_.ReadUsers("example.com").size(), 6u * 2848);
  EXPECT_EQ(followUps_.Take(), Calls{});
}

TEST_F(AccountFileSaveTest, ASaveIntoANewDomainMakesItsFolderAndAPrivateFile) {
  installation_.WithDomain("new.test");
  // The domain's config folder is removed, so the save has to create it and its users file.
  std::filesystem::remove_all(installation_.Native("config/new.test"));
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("new.test", MakeAccount(TAccountType::User, "a", "a", "pw"), number, ""));
  EXPECT_EQ(number, 0);
  struct stat info {};
  ASSERT_EQ(::stat(installation_.UsersFile("new.test").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AccountFileSaveTest, DeletingARecordMovesTheLaterOnesDownAndReplacesTheFileWhole) {
  for (const char* alias : {"a", "b", "c"}) Save(alias);
  ::chmod(installation_.UsersFile("example.com").c_str(), 0644);
  ASSERT_TRUE(DeleteAccount("example.com", 0, "admin"));
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"b", "c"}));
  TAccountRecord record;
  ASSERT_EQ(ReadAccountRecord("example.com", record, 0), 2);
  EXPECT_EQ(record.Aliases(), "b");
  struct stat info {};
  ASSERT_EQ(::stat(installation_.UsersFile("example.com").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"users.cfg", "users.cfg.lock"})) << "no temporary file is left";

  followUps_.Take();
  const std::string before = installation_.ReadUsers("example.com");
  // After one delete only slots 0 and 1 remain, so slot 2 is past the end. Neither failing call
  // changes the file or calls a hook.
  EXPECT_FALSE(DeleteAccount("example.com", 2, "admin")) << "past the last record";
  EXPECT_FALSE(DeleteAccount("third.net", 0, "admin")) << "no users.cfg";
  EXPECT_EQ(installation_.ReadUsers("example.com"), before);
  EXPECT_TRUE(followUps_.Take().empty());
}

// A write that finds half a record at the end (an append cut short) keeps
// its bytes in a private file of their own before covering them.
TEST_F(AccountFileSaveTest, ATornTailIsKeptAsideBeforeItIsOverwrittenOrDropped) {
  for (const char* alias : {"a", "b"}) Save(alias);
  // 1000 bytes is less than one 2848-byte record, so the file no longer ends on a record boundary.
  const std::string torn(1000, '\x5a');
  installation_.Write("config/example.com/users.cfg", installation_.ReadUsers("example.com") + torn);
  followUps_.Take();
  auto kept = [&] {
    std::vector<std::string> files;
    for (const std::string& name : FolderEntries())
      if (name.rfind("users.cfg.torn-", 0) == 0) files.push_back(name);
    return files;
  };

  // Slot 2 is the count of whole records, so the new record starts where the torn bytes begin. The
  // file ends at 3 × 2848 = 8,544 bytes.
  EXPECT_EQ(Save("c"), 2);
  EXPECT_EQ(installation_.ReadUsers("example.com").size(), 3u * 2848) << "the new record covers the torn bytes";
  auto files = kept();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(installation_.Read("config/example.com/" + files[0]), torn);
  struct stat info {};
  ASSERT_EQ(::stat(installation_.Native("config/example.com/" + files[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  bool logged = false;
  for (const std::string& call : followUps_.Take()) logged = logged || call.find(files[0]) != std::string::npos;
  EXPECT_TRUE(logged) << "the error log says where the bytes went";

  // A delete copies whole records only; the tail is kept as well.
  installation_.Write("config/example.com/users.cfg", installation_.ReadUsers("example.com") + "xyz");
  ASSERT_TRUE(DeleteAccount("example.com", 0, "admin"));
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(kept().size(), 2u);
}

// A rewrite killed before its rename leaves its temporary; the next
// rewrite, under the same lock, removes it and keeps what is not one.
TEST_F(AccountFileSaveTest, TheNextRewriteRemovesATemporaryAKilledOneLeft) {
  for (const char* alias : {"a", "b"}) Save(alias);
  // Only the first name is treated as a leftover temporary. The torn file, the ".backup" file and
  // "tmp-backup-1" all survive the rewrite.
  installation_.Write("config/example.com/users.cfg.tmp-Ab3xY9", installation_.ReadUsers("example.com"));
  installation_.Write("config/example.com/users.cfg.torn-Ab3xY9", "kept bytes");
  installation_.Write("config/example.com/users.cfg.backup", "not a temporary");
  installation_.Write("config/example.com/users.cfg.tmp-backup-1", "not a temporary");
  ASSERT_TRUE(DeleteAccount("example.com", 0, "admin"));
  EXPECT_EQ(Aliases(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"users.cfg", "users.cfg.backup", "users.cfg.lock",
                                                       "users.cfg.tmp-backup-1", "users.cfg.torn-Ab3xY9"}));
}

// A rewrite that fails half way (here: a file size limit) leaves the old
// file whole and no temporary file behind.
TEST_F(AccountFileSaveTest, AFailedDeleteLeavesTheFileWholeAndNoTemporaryFile) {
  for (const char* alias : {"a", "b", "c", "d", "e"}) Save(alias);
  const std::string before = installation_.ReadUsers("example.com");
  followUps_.Take();
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the
  // process.
  const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // The limit is 2 × 2848 = 5,696 bytes. Four records left after the delete need 11,392 bytes, so
  // writing the new file fails part way.
  small.rlim_cur = 2 * 2848;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool deleted = DeleteAccount("example.com", 0, "admin");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);

  EXPECT_FALSE(deleted);
  EXPECT_EQ(installation_.ReadUsers("example.com"), before);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"users.cfg", "users.cfg.lock"}));
  EXPECT_EQ(followUps_.Take(), Calls{}) << "nothing follows a delete that did not happen";
}

TEST_F(AccountFileSaveTest, AnAccountsOwnFileIsDeletedOnlyInsideTheServerFolders) {
  testsupport::TempDir outside;
  const std::string outsideFile = outside.write("filter.sms", "x");
  installation_.Write("config/example.com/notify.sms", "x");
  installation_.Write("config/route.sr", "x");
  installation_.Write("config/cat.clg", "x");
  struct Case {
    TAccountType type;
    std::string name;
    std::string file;  // native
    bool deleted;
  };
  // The files inside the config folders go. A catalog named by an absolute outside path, or by one
  // that climbs out through "..", is kept.
  const Case cases[] = {
      {TAccountType::Notification, "example.com\\notify.sms", installation_.Native("config/example.com/notify.sms"), true},
      {TAccountType::StaticRoute, "route.sr", installation_.Native("config/route.sr"), true},
      {TAccountType::Catalog, outsideFile, outsideFile, false},
      {TAccountType::Catalog, "..\\..\\" + std::filesystem::path(outsideFile).filename().string(), outsideFile, false},
      {TAccountType::User, "cat.clg", installation_.Native("config/cat.clg"), false},  // users have no such file
  };
  for (const Case& c : cases) {
    TAccountRecord record = MakeAccount(c.type, "x");
    if (c.type == TAccountType::Notification) record.SetNotifyFilterFile(c.name);
    if (c.type == TAccountType::StaticRoute) record.SetRouteFilterFile(c.name);
    if (c.type == TAccountType::Catalog) record.SetCatalogFile(c.name);
    if (c.type == TAccountType::User) record.SetByte(516, 0);
    DeleteAccountFiles(record);
    EXPECT_EQ(std::filesystem::exists(c.file), !c.deleted) << c.name;
  }
  bool logged = false;
  // The refusal for the outside file is logged with its name.
  for (const std::string& call : followUps_.Take()) logged = logged || call.find("filter.sms") != std::string::npos;
  EXPECT_TRUE(logged) << "a refused delete is logged";
}

TEST_F(AccountFileSaveTest, AccountDataIsDeletedOnlyBelowTheMailRootWithoutFollowingLinks) {
  testsupport::TempDir outside;
  outside.write("keep/file.imap", "x");
  std::filesystem::create_directories(installation_.Native("mail/example.com"));
  // The link points from the domain's mail folder to the outside folder, so a delete that followed
  // links would reach keep/file.imap.
  std::filesystem::create_symlink(outside.file("keep"), installation_.Native("mail/example.com/link"));
  for (const char* box : {"john", "ann", "bob"}) installation_.Write(std::string("mail/example.com/") + box + "/1.imap", "x");
  installation_.Write("mail/loose.imap", "x");
  installation_.Write("webmail/users/example.com/john/prefs", "x");
  installation_.Write("webmail/users/example.com/keep", "x");
  struct Case {
    std::string folder;
    std::string address;
    std::string gone;  // native path expected gone; empty: nothing
  };
  // Each case also checks that the loose mail file, the outside file, bob's mailbox and
  // other.org's users.cfg are still there.
  const Case cases[] = {
      {"example.com\\john\\", "john@example.com", installation_.Native("mail/example.com/john")},
      {"\\", "x@example.com", ""},  // a root is never a mailbox
      {installation_.Native("mail/"), "x@example.com", ""},  // nor the mail root itself
      {outside.file("keep"), "x@example.com", ""},
      {"example.com\\link\\", "x@example.com", ""},
      {installation_.Native("mail/example.com/ann/"), "", installation_.Native("mail/example.com/ann")},
      {outside.file("keep"), "", ""},
      // Another domain's account store is no mailbox, however it is named.
      {"..\\config\\other.org\\", "x@example.com", ""},
      {installation_.Native("config/other.org/"), "x@example.com", ""},
      {installation_.Native("config/other.org/"), "", ""},
  };
  installation_.Write("config/other.org/users.cfg", "accounts");
  for (const Case& c : cases) {
    // The call returns true even in cases where it deletes nothing.
    EXPECT_TRUE(DeleteAccountData(c.folder, c.address)) << c.folder;
    if (!c.gone.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.gone)) << c.folder;
    }
    EXPECT_TRUE(std::filesystem::exists(installation_.Native("mail/loose.imap"))) << c.folder;
    EXPECT_TRUE(std::filesystem::exists(outside.file("keep/file.imap"))) << c.folder;
    EXPECT_TRUE(std::filesystem::exists(installation_.Native("mail/example.com/bob/1.imap"))) << c.folder;
    EXPECT_TRUE(installation_.Exists("config/other.org/users.cfg")) << c.folder;
  }
  // The first case's address took john's web-mail folder with it.
  EXPECT_FALSE(installation_.Exists("webmail/users/example.com/john")) << "the web-mail folder goes with the account";
  // A local part of ".." does not reach the domain's web-mail folder, so the file "keep" there
  // stays.
  EXPECT_TRUE(DeleteAccountData("", "..@example.com"));
  EXPECT_TRUE(installation_.Exists("webmail/users/example.com/keep"));
}

// An account that still names a folder as its mailbox keeps it, whoever's
// data is deleted: an account of another domain that was given this
// domain's folder (an import from an export of it), an account of the same
// domain sharing it, a mailbox inside a deleted domain's folder. The account
// whose data goes is the one deleted; its own record, if still stored,
// protects nothing.
TEST_F(AccountFileSaveTest, AFolderAnotherAccountNamesAsItsMailboxIsKept) {
  const auto store = [](const std::string& domain, const std::string& alias, const std::string& folder) {
    TAccountRecord record = MakeAccount(TAccountType::User, alias, alias, "pw");
    record.SetMailboxFolder(folder);
    std::int32_t number = -1;
    // Saved with user name "", so these setup saves log no administrator.
    EXPECT_TRUE(SaveAccount(domain, record, number, ""));
  };
  // erin of other.org was imported with the mailbox of erin of example.com,
  // which was deleted since; cleo of third.net shares ann's folder; dan of
  // third.net lives in a folder of example.com's folder.
  store("other.org", "erin", "example.com\\erin\\");
  store("third.net", "cleo", "example.com\\ann\\");
  store("third.net", "dan", "example.com\\deep\\dan\\");
  store("example.com", "john", "example.com\\john\\");
  for (const char* box : {"erin", "ann", "john", "deep/dan", "deep/other", "loose"})
    installation_.Write(std::string("mail/example.com/") + box + "/1.imap", "x");
  installation_.Write("mail/example.com/top.imap", "x");
  followUps_.Take();
  const auto kept = [&] {
    std::vector<std::string> logged;
    for (const std::string& line : followUps_.Take())
      if (line.find("was kept") != std::string::npos) logged.push_back(line.substr(line.find("Folder ")));
    return logged;
  };
  // The log lines join the mail path with the folder as the account stores it, in backslash form.
  const std::string mail = ServerSettings().MailPath();

  // The account itself names its folder: that does not keep it.
  EXPECT_TRUE(DeleteAccountData("example.com\\john\\", "john@example.com"));
  EXPECT_FALSE(installation_.Exists("mail/example.com/john"));
  // Another address names it: kept, and the log says so.
  EXPECT_TRUE(DeleteAccountData("example.com\\erin\\", "erin@example.com"));
  EXPECT_TRUE(installation_.Exists("mail/example.com/erin/1.imap"));
  EXPECT_EQ(kept(), (std::vector<std::string>{"Folder " + mail + "example.com\\erin\\ is the mailbox of erin@other.org and was kept"}));
  // A folder inside another account's mailbox is part of its mail.
  installation_.Write("mail/example.com/ann/Sent/1.imap", "x");
  // Sent lies inside ann's folder, which cleo of third.net names as her mailbox, so it is kept and
  // one more line is logged.
  EXPECT_TRUE(DeleteAccountData("example.com\\ann\\Sent\\", "ann@example.com"));
  EXPECT_TRUE(installation_.Exists("mail/example.com/ann/Sent/1.imap"));
  EXPECT_EQ(kept().size(), 1u);

  // The domain's data (no address): everything but the other domains'
  // mailboxes and the folders on the way to them.
  EXPECT_TRUE(DeleteAccountData(mail + "example.com", ""));
  EXPECT_TRUE(installation_.Exists("mail/example.com/erin/1.imap"));
  EXPECT_TRUE(installation_.Exists("mail/example.com/ann/1.imap"));
  EXPECT_TRUE(installation_.Exists("mail/example.com/deep/dan/1.imap"));
  for (const char* gone : {"mail/example.com/deep/other", "mail/example.com/loose", "mail/example.com/top.imap"})
    EXPECT_FALSE(installation_.Exists(gone)) << gone;
  std::vector<std::string> logged = kept();
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Folder " + mail + "example.com\\ann\\ is the mailbox of cleo@third.net and was kept",
                        "Folder " + mail + "example.com\\deep\\dan\\ is the mailbox of dan@third.net and was kept",
                        "Folder " + mail + "example.com\\erin\\ is the mailbox of erin@other.org and was kept"}));

  // Once no account names it, the folder goes.
  ASSERT_TRUE(DeleteAccount("other.org", 0, ""));
  EXPECT_TRUE(DeleteAccountData("example.com\\erin\\", "erin@other.org"));
  EXPECT_FALSE(installation_.Exists("mail/example.com/erin"));
}

}  // namespace

namespace {

// The GroupWare service (the stand-in program) receives the account's
// removal as the super user.
class AccountDataGroupWareTest : public ServiceFixture {
 protected:
  TAccountInstallation installation_;
};

TEST_F(AccountDataGroupWareTest, TheGroupWareOwnerIsDeletedAsTheSuperUser) {
  Run(kServiceGroupWare);
  ServerSettings().SetGroupwareSuperUser("gwadmin");
  ServerSettings().SetGroupwareSuperPassword("gw-secret");
  ASSERT_TRUE(DeleteAccountData("", "john@example.com"));
  // The stand-in answers with the fields it got, which then stand for the
  // session; arguments travel as A, D, C, B.
  const std::string login = "LoginUser|gwadmin|||gw-secret";
  // Login, then DeleteOwner with the session fields and the address, then logout, each as a
  // separate request.
  EXPECT_EQ(Requests("CorvaneCalendar"), "4105 " + login + "\n4105 DeleteOwner|" + login + "|||john@example.com\n" +
                                             "4105 LogoutUser|" + login + "|||\n");

  ServerSettings().SetGroupWareDisabled(true);
  // With GroupWare disabled, no request mentioning ann reaches the service.
  ASSERT_TRUE(DeleteAccountData("", "ann@example.com"));
  EXPECT_EQ(Requests("CorvaneCalendar").find("ann@example.com"), std::string::npos);
}

}  // namespace

namespace {

// The console in local mode and a running service write the same domain's
// "users.cfg"; here each side is a process of its own.
class AccountFileProcessTest : public ::testing::Test {
 protected:
  AccountFileProcessTest() { ServerSettings().SetGroupWareDisabled(true); }

  // Runs work in a child process that starts when Go is called; the pid.
  template <typename Work>
  pid_t Spawn(Work work) {
    int fds[2];
    // If the pipe cannot be made, no child is started and -1 is returned.
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char go = 0;
      // The child blocks here until Go writes its byte, so both processes start their work at
      // almost the same moment.
      const bool started = ::read(fds[0], &go, 1) == 1;
      ::_exit(started && work() ? 0 : 1);
    }
    ::close(fds[0]);
    start_ = fds[1];
    return pid;
  }
  void Go() {
    (void)!::write(start_, "g", 1);
    ::close(start_);
  }
  static bool Succeeded(pid_t pid) {
    int status = 0;
    // True only if the child ended normally with exit status 0.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  static bool Add(const std::string& alias) {
    std::int32_t number = -1;
    return SaveAccount("example.com", MakeAccount(TAccountType::User, alias, alias, "pw"), number, "");
  }
  static bool AddMany(const std::string& prefix, int count) {
    bool ok = true;
    // Add is placed before "&& ok", so every alias is still attempted after a failure; the other
    // order would skip the rest.
    for (int i = 0; i < count; ++i) ok = Add(prefix + std::to_string(i)) && ok;
    return ok;
  }
  // A multiset keeps duplicates, so a record written twice shows up as a mismatch and is not
  // hidden.
  static std::multiset<std::string> Aliases() {
    std::multiset<std::string> aliases;
    TAccountCursor cursor;
    if (OpenAccountList("example.com", cursor, "", 0, 0))
      while (!NextAccount(cursor)) aliases.insert(cursor.Record.Aliases());
    return aliases;
  }
  static std::multiset<std::string> Named(const std::string& prefix, int count) {
    std::multiset<std::string> names;
    for (int i = 0; i < count; ++i) names.insert(prefix + std::to_string(i));
    return names;
  }

  TAccountInstallation installation_;
  int start_ = -1;
};

TEST_F(AccountFileProcessTest, AppendsOfTwoProcessesAllArrive) {
  const pid_t child = Spawn([] { return AddMany("c", 200); });
  Go();
  const bool added = AddMany("p", 200);
  ASSERT_TRUE(Succeeded(child));
  EXPECT_TRUE(added);
  // 400 records at 2848 bytes each is 1,139,200 bytes: no append overwrote another.
  EXPECT_EQ(installation_.ReadUsers("example.com").size(), 400u * 2848);
  std::multiset<std::string> expected = Named("c", 200);
  expected.merge(Named("p", 200));
  EXPECT_EQ(Aliases(), expected);
}

TEST_F(AccountFileProcessTest, DeletesRacingAppendsLoseNothing) {
  ASSERT_TRUE(AddMany("p", 150));
  const pid_t child = Spawn([] { return AddMany("c", 200); });
  Go();
  bool deleted = true;
  for (int i = 0; i < 150; ++i) {
    // The number is looked up again before each delete, because deletes move later records down
    // and the child keeps appending. A negative number counts as a failed delete.
    const std::int32_t number = FindAccountIndex("example.com", "p" + std::to_string(i));
    deleted = number >= 0 && DeleteAccount("example.com", number, "") && deleted;
  }
  ASSERT_TRUE(Succeeded(child));
  EXPECT_TRUE(deleted);
  // Every p record is gone and all 200 c records remain.
  EXPECT_EQ(Aliases(), Named("c", 200));
}

}  // namespace
