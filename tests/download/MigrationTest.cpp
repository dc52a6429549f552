// Migration: the job file and its scrambled passwords, queueing, the answers
// of the finishing request, the status record from the POP3 service, and
// the end of a migration pass (account creation, the error block, the
// counters and what happens to the downloaded messages).
#include "download/Migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/DownloadedMail.h"
#include "foundation/PipeUnit.h"
#include "foundation/StructureUnit.h"
#include "platform/FakeServiceManager.h"
#include "store/accounts/AccountFixture.h"
#include "store/settings/PathResolution.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "support/FakePOP3Server.h"
#include "support/LogCapture.h"
#include "support/PipeListener.h"
#include "support/RecordLayoutCheck.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

// The bound address and the IMAP flag stay at their defaults.
MigrationJob Job(const std::string& user, const std::string& password, std::uint8_t status = kJobQueued,
                 const std::string& target = "") {
  MigrationJob job;
  job.SetJobUser(user);
  job.SetJobPassword(password);
  job.SetJobStatus(status);
  job.SetJobTarget(target);
  return job;
}

// Polls every 2 ms for up to 5 seconds, for work the listener thread finishes after the call under
// test has returned.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// An installation with a private run folder, where a test may put a stand-in
// of the POP3 service's socket; no system service manager is asked.
class MigrationTest : public ::testing::Test {
 protected:
  // ServicePipePath looks for service sockets in the private run folder, and the fake manager
  // stands in for the system one; the counters start from zero in each test.
  MigrationTest() {
    SetServiceRunFolder(run.path().string());
    SetServiceManagers(units, nullptr);
    ResetMigrationCounters();
    ServerSettings().SetMigrationLogFile("migration.log");
  }
  // The listener is stopped before the managers and the run folder are reset.
  ~MigrationTest() override {
    pop3.reset();
    SetServiceManagers(nullptr, nullptr);
    SetServiceRunFolder("");
    ResetMigrationCounters();
  }

  // The POP3 service's socket: records every request, answers `reply`.
  void RunPOP3(std::string reply = "") {
    pop3 = std::make_unique<testsupport::PipeListener>(ServicePipePath(GetServiceName(kServicePOP3, false)));
    ASSERT_TRUE(pop3->ok());
    pop3->Serve([this, reply](int fd) {
      // Each accepted connection reads one request of at most 64 bytes.
      const std::string request = testsupport::ReadOnce(fd, 64);
      // A bare connection is the check whether the service runs.
      if (request.empty()) return;
      {
        // The listener's callback fills the list while the test thread reads it through Requests,
        // hence the lock.
        std::lock_guard<std::mutex> lock(requestsLock);
        requests.push_back(request);
      }
      if (!reply.empty()) testsupport::WriteAll(fd, reply);
    });
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(requestsLock);
    return requests;
  }
  // Five little-endian 32-bit words with the given number third and the last two zero.
  static std::string Notify(std::int32_t first) {
    using testsupport::LE32;
    return LE32(4096) + LE32(1536) + LE32(static_cast<std::uint32_t>(first)) + LE32(0) + LE32(0);
  }

  // Re-reads and parses the job file on every call, so each use sees the file as it is now.
  std::vector<MigrationJob> Jobs() const { return ParseMigrationJobs(installation.Read("config/migrate.dat")); }
  // Writes scrambled records straight to the file, bypassing AccessMigrationJobs, so a test can
  // lay out any set of jobs.
  void WriteJobs(const std::vector<MigrationJob>& jobs) const {
    std::string bytes;
    for (const MigrationJob& job : jobs) {
      const auto stored = job.ScrambledBytes();
      bytes.append(reinterpret_cast<const char*>(stored.data()), stored.size());
    }
    installation.Write("config/migrate.dat", bytes);
  }
  std::string Log() const { return installation.Read("config/migration.log"); }

  TAccountInstallation installation;
  testsupport::TempDir run;
  std::shared_ptr<FakeServiceManager> units = std::make_shared<FakeServiceManager>();
  std::unique_ptr<testsupport::PipeListener> pop3;
  std::mutex requestsLock;
  std::vector<std::string> requests;
};

// ---------------------------------------------------------------------------
// The job file.

TEST_F(MigrationTest, JobRecordHasTheStoredLayout) {
  // The fields run back to back over bytes 0 to 255; a text field holds one character less than
  // its width, so the 64-byte user keeps 63 characters.
  const std::vector<TExpectedField> rows = {
      {"JobUser", 0, 64},    {"JobPassword", 64, 48}, {"JobBoundIP", 112, 15},
      {"JobIMAP", 127, 1},   {"JobStatus", 128, 1},   {"JobTarget", 129, 127},
  };
  ExpectLayout(std::span<const TRecordField>(MigrationJobLayout::kFields), rows);
  // The status record is 40 bytes, with an unnamed 4-byte gap at 20 so the two 8-byte times start
  // at 24.
  const std::vector<TExpectedField> statusRows = {
      {"AccountsCreated", 0, 4},  {"MessagesMigrated", 4, 4}, {"AliasesCreated", 8, 4}, {"MailboxesMigrated", 12, 4},
      {"MigrationErrors", 16, 4}, {"", 20, 4},                {"MigrationStart", 24, 8}, {"LastMigrated", 32, 8},
  };
  ExpectLayout(std::span<const TRecordField>(MigrationStatusLayout::kFields), statusRows);
}

TEST_F(MigrationTest, JobsRoundTripWithTheirPasswordsScrambledInAPrivateFile) {
  MigrationJob first = Job("ann", "secret-one", kJobQueued, "ann@example.com");
  first.SetJobBoundIP("192.168.100.200");  // 15 characters: cut to 14
  first.SetJobIMAP(1);
  ASSERT_TRUE(AccessMigrationJobs(kJobAppend, first));
  MigrationJob second = Job("bob", "secret-two", kJobQueued, "bob@other.org");
  ASSERT_TRUE(AccessMigrationJobs(kJobAppend, second));
  EXPECT_NE(MigrationJobsFileDate(), 0);

  const std::string bytes = installation.Read("config/migrate.dat");
  ASSERT_EQ(bytes.size(), 2 * kMigrationJobSize);
  EXPECT_EQ(bytes.find("secret"), std::string::npos) << "a password in the clear";
  EXPECT_NE(bytes.find("ann@example.com"), std::string::npos);
  // Only the 48 password bytes are scrambled, from the table's first byte.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[64]), 10 ^ ScrambleTable[0]);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[65]), 's' ^ ScrambleTable[1]);
  struct stat st {};
  ASSERT_EQ(::stat(installation.Native("config/migrate.dat").c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  MigrationJob found = Job("ann", "secret-one");
  // A lookup by user and password fills the record with the whole stored job, byte for byte.
  ASSERT_TRUE(AccessMigrationJobs(kJobLookup, found));
  EXPECT_EQ(found.Bytes(), [&] {
    MigrationJob expected = first;
    return expected.Bytes();
  }());
  // The 15-character address lost its last character.
  EXPECT_EQ(found.JobBoundIP(), "192.168.100.20");
  EXPECT_EQ(found.JobIMAP(), 1);

  // Kinds other than 1 to 3 do nothing.
  MigrationJob other = Job("ann", "secret-one");
  EXPECT_FALSE(AccessMigrationJobs(0, other));
  EXPECT_FALSE(AccessMigrationJobs(4, other));
  EXPECT_EQ(installation.Read("config/migrate.dat"), bytes);
}

TEST_F(MigrationTest, AJobIsKnownByUserAndPasswordTogether) {
  // The user is matched with its case and the password exactly; jobs 0 and 3 share both, so only
  // job 0 is ever found for "ann:pw".
  WriteJobs({Job("ann", "pw"), Job("ann", "pw2"), Job("Ann", "pw"), Job("ann", "pw", kJobQueued, "second")});
  struct Case {
    const char* user;
    const char* password;
    bool found;
    std::size_t index;
  };
  const Case cases[] = {{"ann", "pw", true, 0}, {"ann", "pw2", true, 1}, {"Ann", "pw", true, 2},
                        {"ann", "p", false, 0}, {"ann", "pw ", false, 0}, {"ann", "", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    MigrationJob update = Job(c.user, c.password, kJobFinished, "changed@example.com");
    const std::string before = installation.Read("config/migrate.dat");
    EXPECT_EQ(AccessMigrationJobs(kJobUpdate, update), c.found);
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 4u);
    if (!c.found) {
      EXPECT_EQ(installation.Read("config/migrate.dat"), before);
      continue;
    }
    // Only the first job that matches changes.
    EXPECT_EQ(jobs[c.index].JobStatus(), kJobFinished);
    EXPECT_EQ(jobs[c.index].JobTarget(), "changed@example.com");
    EXPECT_EQ(jobs[3].JobTarget(), "second");
    // A found case changed the file, so it is written back for the next case.
    WriteJobs({Job("ann", "pw"), Job("ann", "pw2"), Job("Ann", "pw"), Job("ann", "pw", kJobQueued, "second")});
  }
}

TEST_F(MigrationTest, ATornRecordAtTheEndIsNoJobAndTheNextAppendCoversIt) {
  const auto stored = Job("ann", "pw").ScrambledBytes();
  installation.Write("config/migrate.dat",
                     std::string(reinterpret_cast<const char*>(stored.data()), stored.size()) + std::string(100, 'x'));
  MigrationJob lookup = Job("xxxx", "");
  // User "xxxx" finds nothing, so the tail is not read as a job.
  EXPECT_FALSE(AccessMigrationJobs(kJobLookup, lookup));
  EXPECT_EQ(FinishMigration(), 0);  // the one job is queued; the tail is ignored
  MigrationJob next = Job("bob", "pw");
  ASSERT_TRUE(AccessMigrationJobs(kJobAppend, next));
  // The new job lands right after the whole record, covering the tail.
  EXPECT_EQ(installation.Read("config/migrate.dat").size(), 2 * kMigrationJobSize);
  ASSERT_EQ(Jobs().size(), 2u);
  EXPECT_EQ(Jobs()[1].JobUser(), "bob");
}

TEST_F(MigrationTest, AnUnwritableJobFileIsReported) {
  // A folder where the file should be: nothing can be queued or found.
  fs::create_directories(installation.Native("config/migrate.dat"));
  MigrationJob job = Job("ann", "pw");
  EXPECT_FALSE(AccessMigrationJobs(kJobAppend, job));
  EXPECT_FALSE(AccessMigrationJobs(kJobLookup, job));
  EXPECT_TRUE(QueueMigrationJob("ann:pw:example.com"));
}

// ---------------------------------------------------------------------------
// Queueing.

TEST_F(MigrationTest, BulkQueueingTurnsABareDomainIntoTheUsersAddress) {
  RunPOP3();
  ServerSettings().SetMigrationProtocol(0);  // both: IMAP
  // Three lines are valid: "ann" with a bare domain, "bob" with spaces round every field, and an
  // oversized line. The empty line, the line without a target and the one without a user add no
  // job.
  const std::string bulk =
      "ann:pw1:example.com\r\n"
      "\r\n"
      "   bob : pw2 : robert@other.org   \n"
      "no-target:pw3\n"
      ":pw4:nouser.org\n"
      + std::string(70, 'u') + ":" + std::string(50, 'p') + ":" + std::string(130, 'd') + "\n";
  // In bulk mode the single user, password and default domain arguments are ignored.
  EXPECT_TRUE(QueueMigrationJobs(false, "ignored", "ignored", bulk, "ignored.org"));
  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].JobUser(), "ann");
  EXPECT_EQ(jobs[0].JobPassword(), "pw1");
  EXPECT_EQ(jobs[0].JobTarget(), "ann@example.com");
  EXPECT_EQ(jobs[1].JobUser(), "bob");
  EXPECT_EQ(jobs[1].JobPassword(), "pw2");
  EXPECT_EQ(jobs[1].JobTarget(), "robert@other.org");
  // The 70-character user is cut to 63 and the 50-character password to 47, but the target is
  // built from the whole user and then cut to 126 characters, which still keeps its "@".
  EXPECT_EQ(jobs[2].JobUser(), std::string(63, 'u'));
  EXPECT_EQ(jobs[2].JobPassword(), std::string(47, 'p'));
  EXPECT_EQ(jobs[2].JobTarget(), (std::string(70, 'u') + "@" + std::string(130, 'd')).substr(0, 126));
  for (const MigrationJob& job : jobs) {
    EXPECT_EQ(job.JobStatus(), kJobQueued);
    // Protocol setting 0 sets the IMAP flag; setting 1 below leaves it clear.
    EXPECT_EQ(job.JobIMAP(), 1);
    EXPECT_EQ(job.JobBoundIP(), "");
  }
  // The service is asked to run the jobs.
  ASSERT_TRUE(Eventually([&] { return Requests().size() == 1; }));
  // One notice for the three appended jobs, numbered 2.
  EXPECT_EQ(Requests()[0], Notify(2));

  // Single mode, POP3 alone.
  ServerSettings().SetMigrationProtocol(1);
  // In single mode the bulk text is ignored and the address is the user at the default domain.
  QueueMigrationJobs(true, "cid", "pw5", "ignored:bulk:x.org", "third.net");
  ASSERT_EQ(Jobs().size(), 4u);
  EXPECT_EQ(Jobs()[3].JobTarget(), "cid@third.net");
  EXPECT_EQ(Jobs()[3].JobIMAP(), 0);
}

TEST_F(MigrationTest, AJobLineWhoseAddressDoesNotSurviveItsFieldIsRefusedAndLogged) {
  testsupport::LogCapture log;
  const struct {
    const char* name;
    std::string line;
  } refused[] = {
      // The user's own address cut before its "@".
      {"bare domain after a long user", std::string(130, 'u') + ":pw:example.com"},
      {"target cut before its @", "ann:pw:" + std::string(130, 't') + "@example.com"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    MigrationJob job;
    job.SetJobUser("untouched");
    // A refused line returns false and leaves the job untouched.
    EXPECT_FALSE(ParseMigrationJobLine(c.line, true, job));
    EXPECT_EQ(job.JobUser(), "untouched");
  }
  // The log names the user, cut to 63 characters, and never the password.
  EXPECT_TRUE(log.Contains("Migration job refused: no user or no address in the job of '" + std::string(63, 'u')));
  EXPECT_TRUE(log.Contains("Migration job refused: no user or no address in the job of 'ann'"));
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(":pw"), std::string::npos) << line;

  // Queued from a list, the refused line adds no job beside the good one.
  EXPECT_TRUE(QueueMigrationJobs(false, "", "", refused[0].line + "\nbob:pw:example.com\n", ""));
  ASSERT_EQ(Jobs().size(), 1u);
  EXPECT_EQ(Jobs()[0].JobTarget(), "bob@example.com");
}

// ---------------------------------------------------------------------------
// The service.

TEST_F(MigrationTest, FinishMigrationJudgesTheJobs) {
  RunPOP3();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> statuses;  // empty: no file
    bool noFile;
    std::uint8_t result;
    std::vector<std::int32_t> sent;
  };
  // No file, an empty file or only status 2 give 2 with one notice numbered 1. A status 1 gives 0
  // and a second notice numbered 2. A status 0 gives 1 with a single notice, even beside a status
  // 1.
  const Case cases[] = {
      {"no file", {}, true, 2, {1}},
      {"empty file", {}, false, 2, {1}},
      {"all finished", {2, 2}, false, 2, {1}},
      {"some still queued", {2, 1, 2}, false, 0, {1, 2}},
      {"one not processed", {2, 1, 0}, false, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(requestsLock);
      requests.clear();
    }
    // Each case starts without a job file; the no-file case writes none.
    fs::remove(installation.Native("config/migrate.dat"));
    if (!c.noFile) {
      std::vector<MigrationJob> jobs;
      for (std::size_t i = 0; i < c.statuses.size(); ++i)
        jobs.push_back(Job("user" + std::to_string(i), "pw", c.statuses[i]));
      WriteJobs(jobs);
    }
    EXPECT_EQ(FinishMigration(), c.result);
    ASSERT_TRUE(Eventually([&] { return Requests().size() == c.sent.size(); }));
    // One request per connection; their order of arrival is not fixed.
    std::vector<std::string> expected;
    for (std::int32_t first : c.sent) expected.push_back(Notify(first));
    auto got = Requests();
    // Both lists are sorted so only their contents are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST_F(MigrationTest, StatusComesFromThePOP3ServiceOnlyWhileMigrationIsActive) {
  TMigrationStatus expected;
  expected.SetAccountsCreated(3);
  expected.SetMessagesMigrated(120);
  expected.SetAliasesCreated(4);
  expected.SetMailboxesMigrated(5);
  expected.SetMigrationErrors(1);
  expected.SetMigrationStart(46000.5);
  expected.SetLastMigrated(46001.25);
  // The reply starts with the raw 40-byte record.
  std::string reply(reinterpret_cast<const char*>(expected.data()), expected.size());
  reply += std::string(24, '\x7f');  // a longer answer: only 40 bytes count

  TMigrationStatus status;
  status.SetAccountsCreated(9);
  // No service: false and zeroed.
  ServerSettings().SetMigrationActive(true);
  EXPECT_FALSE(GetMigrationStatus(status));
  // The earlier 9 is cleared even though no answer came.
  EXPECT_EQ(status.AccountsCreated(), 0);

  RunPOP3(reply);
  ServerSettings().SetMigrationActive(false);
  // With migration off the call fails without connecting, although the service now answers.
  EXPECT_FALSE(GetMigrationStatus(status));
  EXPECT_TRUE(Requests().empty()) << "asked while migration was off";

  ServerSettings().SetMigrationActive(true);
  ASSERT_TRUE(GetMigrationStatus(status));
  EXPECT_EQ(status.Bytes(), expected.Bytes());
  ASSERT_EQ(Requests().size(), 1u);
  // The status is asked for with a single 4-byte request.
  EXPECT_EQ(Requests()[0], testsupport::LE32(4100));
}

TEST_F(MigrationTest, AShortStatusAnswerFillsWhatCame) {
  // Only 8 bytes come back: they fill the first two counters and every later field stays 0.
  RunPOP3(testsupport::LE32(7) + testsupport::LE32(8));
  ServerSettings().SetMigrationActive(true);
  TMigrationStatus status;
  ASSERT_TRUE(GetMigrationStatus(status));
  EXPECT_EQ(status.AccountsCreated(), 7);
  EXPECT_EQ(status.MessagesMigrated(), 8);
  EXPECT_EQ(status.MailboxesMigrated(), 0);
  EXPECT_EQ(status.LastMigrated(), 0);
}

// ---------------------------------------------------------------------------
// Login checks (the download clients answer 0 until they can log in).

TEST_F(MigrationTest, LoginChecksReportFailuresAndProgressWithoutPasswords) {
  // Without a user or a password the check fails.
  EXPECT_FALSE(RunMailboxDownload("127.0.0.1:1", "", "pw", false));
  EXPECT_FALSE(RunMailboxDownload("127.0.0.1:1", "ann", "", true));
  // An empty password fails without a session.
  EXPECT_TRUE(MigrateAccounts(true, "ann", "", ""));
  // An empty list checks nobody and fails nobody.
  EXPECT_FALSE(MigrateAccounts(false, "", "", "\r\n  \r\nno colon here\r\n"));

  std::vector<std::string> seen;
  // MigrateAccounts returns true when any user failed. The callback gets the count done, the
  // number of lines holding a colon and the next user, ending with a call of total over total and
  // an empty user; spaces round a line are trimmed.
  const bool failed = MigrateAccounts(false, "", "", " ann:secret-a \r\nnocolon\r\nbob:secret-b", [&](int done, int total,
                                                                                               const std::string& user) {
    seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + user);
    return true;
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(seen, (std::vector<std::string>{"0/2 ann", "1/2 bob", "2/2 "}));
  // A stop before the next user ends the list; nothing after it is checked.
  seen.clear();
  MigrateAccounts(false, "", "", "ann:a\nbob:b\ncid:c", [&](int done, int total, const std::string& user) {
    seen.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + user);
    // Returning false at the second call stops the list; the closing call still reports 3 of 3.
    return done < 1;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0/3 ann", "1/3 bob", "3/3 "}));
  // The log names the user whose check failed but no password.
  EXPECT_EQ(Log().find("secret"), std::string::npos);
  EXPECT_NE(Log().find("'bob' login check failed"), std::string::npos);
}

TEST_F(MigrationTest, ALoginCheckLogsInAtTheServerAndFetchesNothing) {
  testsupport::FakePOP3Server server;
  server.AddUser("ann", "secret-a");
  server.AddMessage("Subject: kept\r\n\r\nbody\r\n");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // A real POP3 exchange: the right password passes and a wrong one fails.
  EXPECT_TRUE(RunMailboxDownload(host, "ann", "secret-a", false));
  EXPECT_FALSE(RunMailboxDownload(host, "ann", "wrong", false));
  // A check logs in without retrieving or deleting any message.
  for (const std::string& command : server.Commands()) {
    EXPECT_EQ(command.rfind("RETR", 0), std::string::npos) << command;
    EXPECT_EQ(command.rfind("DELE", 0), std::string::npos) << command;
  }
}

// ---------------------------------------------------------------------------
// The end of a pass.

class MigratedMailboxTest : public MigrationTest {
 protected:
  // E-mail login is off unless a case turns it on, and the download folder exists before each
  // test.
  MigratedMailboxTest() {
    ServerSettings().SetEmailLogin(false);
    download = installation.Native("download/ann/");
    fs::create_directories(download);
  }
  TPOP3ClientConnection Connection(const std::string& user, const std::string& password, bool imap = false) {
    TPOP3ClientConnection c;
    c.RemoteAccount.SetRemoteUser(user);
    c.RemoteAccount.SetRemotePassword(password);
    c.RemoteAccount.SetRemoteIMAP(imap ? 1 : 0);
    c.RemoteAccount.SetRemoteFolder(download);
    c.RemoteAccount.SetRemoteDataFile("uidl\\ann.dat");
    c.RemoteAccount.SetRemoteForwardTo("ann@example.com");
    c.MigratedCount = 3;
    return c;
  }
  void Downloaded() {
    // Two messages with .tmp extensions in different case, a file that is no message, and the
    // download's UIDL record.
    installation.Write("download/ann/0001p.tmp", "message one\r\n");
    installation.Write("download/ann/0002P.TMP", "message two\r\n");
    installation.Write("download/ann/notes.txt", "not a message");
    installation.Write("config/uidl/ann.dat", "uid1 0 10\r\n");
  }
  // The messages in a mailbox folder, by content.
  std::vector<std::string> Messages(const std::string& mailbox) const {
    std::vector<std::string> found;
    if (!fs::exists(mailbox)) return found;
    for (const auto& entry : fs::directory_iterator(mailbox))
      if (entry.path().extension() == ".tmp") found.push_back(testsupport::TempDir::read(entry.path().string()));
    std::sort(found.begin(), found.end());
    return found;
  }
  bool FindAccount(const std::string& domain, const std::string& alias, TAccountRecord& record) {
    const std::int32_t index = FindAccountIndex(domain, alias);
    // Found only when the alias has an index and the record there can be read.
    return index >= 0 && ReadAccountRecord(domain, record, index) > 0;
  }
  std::string download;
};

TEST_F(MigratedMailboxTest, FirstPassCreatesTheAccountAndMovesTheMessages) {
  WriteJobs({Job("other", "pw"), Job("ann", "secret-ann", kJobQueued, "ann@example.com")});
  Downloaded();
  TPOP3ClientConnection c = Connection("ann", "secret-ann");
  c.MigratedAliases = "annie;ann.smith";  // what the headers suggested; Standard ignores it
  ServerSettings().SetMigrationRecipientMode(0);

  // With 2 as the pass argument the account is created and the download moved into its mailbox.
  ASSERT_TRUE(FinishMigratedMailbox(c, 2));
  EXPECT_EQ(c.MigratedAliases, "ann");
  EXPECT_EQ(c.MigratedDomain, "example.com");
  TAccountRecord account;
  ASSERT_TRUE(FindAccount("example.com", "ann", account));
  EXPECT_EQ(account.Aliases(), "ann");
  // The full name is the login with its first letter capitalised.
  EXPECT_EQ(account.FullName(), "Ann");
  EXPECT_EQ(account.Password(), "secret-ann");
  EXPECT_EQ(account.Mailbox(), "ann");
  EXPECT_EQ(account.MailboxType(), 0);
  const std::string mailbox = installation.Mail() + "example.com/ann/";
  // Both messages count, so the ".TMP" file arrives under a lower-case ".tmp" name.
  EXPECT_EQ(Messages(mailbox), (std::vector<std::string>{"message one\r\n", "message two\r\n"}));
  // The UIDL record moves into the mailbox as migrateuidl.dat.
  EXPECT_EQ(testsupport::TempDir::read(mailbox + "migrateuidl.dat"), "uid1 0 10\r\n");
  EXPECT_FALSE(fs::exists(installation.Native("config/uidl/ann.dat")));
  EXPECT_FALSE(fs::exists(download)) << "the download folder stays";

  const auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  // The matching job stays queued and the other job is not touched.
  EXPECT_EQ(jobs[1].JobStatus(), kJobQueued);
  EXPECT_EQ(jobs[1].JobTarget(), "ann@example.com");
  EXPECT_EQ(jobs[0].JobTarget(), "");
  const TMigrationStatus counters = MigrationCounters();
  EXPECT_EQ(counters.AccountsCreated(), 1);
  EXPECT_EQ(counters.MailboxesMigrated(), 1);
  EXPECT_EQ(counters.AliasesCreated(), 1);
  EXPECT_EQ(counters.MigrationErrors(), 0);
  EXPECT_GT(counters.LastMigrated(), 0);
  EXPECT_NE(Log().find("] "), std::string::npos);
  // The log line starts with a bracketed stamp and names the target and the migrated count.
  EXPECT_NE(Log().find(" 'ann@example.com' migrated, 3 messages\r\n"), std::string::npos);
  EXPECT_EQ(Log().rfind("[", 0), 0u);
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

TEST_F(MigratedMailboxTest, AccessModesChooseTheAliasesAndTheDomain) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool emailLogin;
    const char* user;
    const char* foundAliases;
    const char* foundDomain;
    const char* aliases;
    const char* domain;
  };
  // Mode 0 takes the login whatever was found; mode 1 keeps the found aliases without the trailing
  // ";" and the found domain, else the login; mode 2 takes the login and the default domain. With
  // e-mail login on, the part after "@" or "%" becomes the domain, lower-cased.
  const Case cases[] = {
      {"standard: the login whatever the headers said", 0, false, "bob", "robert;bobby", "", "bob", "example.com"},
      {"extended keeps what resolving found", 1, false, "bob", "robert;bobby;", "other.org", "robert;bobby",
       "other.org"},
      {"extended without a find takes the login", 1, false, "bob", "", "", "bob", "example.com"},
      {"username: named after the login", 2, false, "bob", "robert", "other.org", "bob", "example.com"},
      {"e-mail login gives the domain", 2, true, "bob@Third.net", "robert", "", "bob", "third.net"},
      {"e-mail login with % as @", 0, true, "bob%other.org", "", "", "bob", "other.org"},
  };
  // Lets "%" stand for "@" in the last case.
  ServerSettings().SetConvertAuth(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings().SetMigrationRecipientMode(c.mode);
    ServerSettings().SetEmailLogin(c.emailLogin);
    fs::create_directories(download);
    TPOP3ClientConnection connection = Connection(c.user, "pw");
    connection.MigratedAliases = c.foundAliases;
    connection.MigratedDomain = c.foundDomain;
    ASSERT_TRUE(FinishMigratedMailbox(connection, 2));
    EXPECT_EQ(connection.MigratedAliases, c.aliases);
    EXPECT_EQ(connection.MigratedDomain, c.domain);
    TAccountRecord account;
    // The account is looked up by its first alias.
    ASSERT_TRUE(FindAccount(c.domain, FirstListItem(c.aliases), account));
    EXPECT_EQ(account.Aliases(), c.aliases);
    // Next case on a clean domain.
    ASSERT_TRUE(DeleteAccount(c.domain, FindAccountIndex(c.domain, FirstListItem(c.aliases)), "test"));
  }
}

TEST_F(MigratedMailboxTest, MultiDomainMigrationTakesTheDomainBoundToTheJobsAddress) {
  ASSERT_TRUE(SetDomainBinding(GetDomainIndex("other.org", true), "10.0.0.7"));
  MigrationJob job = Job("ann", "pw");
  job.SetJobBoundIP("10.0.0.7");
  WriteJobs({job});
  ServerSettings().SetMigrationMultiDomain(true);
  TPOP3ClientConnection c = Connection("ann", "pw");
  ASSERT_TRUE(FinishMigratedMailbox(c, 2));
  EXPECT_EQ(c.MigratedDomain, "other.org");
  EXPECT_EQ(Jobs()[0].JobTarget(), "ann@other.org");
  EXPECT_EQ(Jobs()[0].JobBoundIP(), "10.0.0.7") << "the job keeps its bound address";
}

TEST_F(MigratedMailboxTest, AnAliasInUseIsCountedLoggedAndLeavesTheMessagesWhereTheyAre) {
  std::int32_t number = -1;
  // An existing account already holds the alias "ann".
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, "ann", "ann", "old"), number, "test"));
  Downloaded();
  TPOP3ClientConnection c = Connection("ann", "secret-ann");

  // The clash returns false, counts one error, and neither creates an account nor moves a message.
  EXPECT_FALSE(FinishMigratedMailbox(c, 2));
  const TMigrationStatus counters = MigrationCounters();
  EXPECT_EQ(counters.MigrationErrors(), 1);
  EXPECT_EQ(counters.AccountsCreated(), 0);
  EXPECT_EQ(counters.MailboxesMigrated(), 0);
  const std::string folder = testsupport::TempDir::read(installation.Native("config/migrate.err"));
  std::string shown;
  // The error block shows the download folder as MailboxPath formats it.
  MailboxPath(download, false, "", shown);
  EXPECT_EQ(folder,
            "Error, 'ann@example.com' cannot be created, alias or mailbox violation\r\n"
            "You have to create and trim this account manually.\r\n"
            "Downloaded messages for the account can be found in " + shown + "\r\n\r\n");
  EXPECT_NE(Log().find("Error, 'ann@example.com' cannot be created, alias or mailbox violation"), std::string::npos);
  EXPECT_TRUE(fs::exists(download + "0001p.tmp"));
  EXPECT_TRUE(fs::exists(download + "0002P.TMP"));
  EXPECT_TRUE(fs::exists(installation.Native("config/uidl/ann.dat")));
  TAccountRecord account;
  ASSERT_TRUE(FindAccount("example.com", "ann", account));
  EXPECT_EQ(account.Password(), "old");
  // A second clash appends a second block.
  EXPECT_FALSE(FinishMigratedMailbox(c, 2));
  EXPECT_EQ(MigrationCounters().MigrationErrors(), 2);
  // The second clash writes the same block again, so the file doubles.
  EXPECT_EQ(testsupport::TempDir::read(installation.Native("config/migrate.err")).size(), 2 * folder.size());
  EXPECT_EQ(folder.find("secret"), std::string::npos);
}

TEST_F(MigratedMailboxTest, AnIMAPPassMovesTheWholeFolderTree) {
  // An IMAP download is a tree of folders holding .imap files.
  installation.Write("download/ann/inbox/1.imap", "one");
  installation.Write("download/ann/Sent/2.imap", "two");
  WriteJobs({Job("ann", "pw")});
  TPOP3ClientConnection c = Connection("ann", "pw", true);
  ASSERT_TRUE(FinishMigratedMailbox(c, 2));
  TAccountRecord account;
  ASSERT_TRUE(FindAccount("example.com", "ann", account));
  // An IMAP pass makes mailbox type 2; the POP3 pass earlier made type 0.
  EXPECT_EQ(account.MailboxType(), 2);
  const std::string mailbox = installation.Mail() + "example.com/ann/";
  EXPECT_EQ(testsupport::TempDir::read(mailbox + "inbox/1.imap"), "one");
  EXPECT_EQ(testsupport::TempDir::read(mailbox + "Sent/2.imap"), "two");
  EXPECT_FALSE(fs::exists(download));
}

TEST_F(MigratedMailboxTest, AMessageThatCannotBeMovedKeepsTheDownloadFolder) {
  // A mailbox folder left over from before holds a file of the same name.
  installation.Write("mail/example.com/ann/inbox/1.imap", "old");
  installation.Write("download/ann/inbox/1.imap", "one");
  installation.Write("download/ann/inbox/2.imap", "two");
  TPOP3ClientConnection c = Connection("ann", "pw", true);
  // The pass still succeeds: the clashing file stays on both sides while the other message moves.
  ASSERT_TRUE(FinishMigratedMailbox(c, 2));
  const std::string mailbox = installation.Mail() + "example.com/ann/";
  EXPECT_EQ(testsupport::TempDir::read(mailbox + "inbox/1.imap"), "old");
  EXPECT_EQ(testsupport::TempDir::read(mailbox + "inbox/2.imap"), "two");
  EXPECT_EQ(testsupport::TempDir::read(download + "inbox/1.imap"), "one") << "a downloaded message was lost";
  EXPECT_NE(Log().find("some downloaded messages remain in"), std::string::npos);
}

TEST_F(MigratedMailboxTest, FinishingPassMarksTheJobAndDropsTheUIDLFile) {
  WriteJobs({Job("ann", "pw", kJobQueued, "ann@example.com")});
  Downloaded();
  TPOP3ClientConnection c = Connection("ann", "pw");
  c.RemoteAccount.SetRemoteForwardTo("ann.final@example.com");
  c.MigratedCount = 2;
  // A pass argument of 3 finishes the job: it returns false, marks the job finished with the
  // forward address as target and deletes the UIDL record.
  EXPECT_FALSE(FinishMigratedMailbox(c, 3));
  EXPECT_EQ(Jobs()[0].JobStatus(), kJobFinished);
  EXPECT_EQ(Jobs()[0].JobTarget(), "ann.final@example.com");
  EXPECT_FALSE(fs::exists(installation.Native("config/uidl/ann.dat")));
  EXPECT_NE(Log().find("'ann.final@example.com' migration finished, 2 additional messages"), std::string::npos);
  EXPECT_EQ(FindAccountIndex("example.com", "ann"), -1) << "no account in a finishing pass";
  EXPECT_EQ(MigrationCounters().AccountsCreated(), 0);

  // No user, or another run mode: nothing at all.
  const std::string before = installation.Read("config/migrate.dat");
  TPOP3ClientConnection none = Connection("", "pw");
  EXPECT_FALSE(FinishMigratedMailbox(none, 2));
  TPOP3ClientConnection collect = Connection("ann", "pw");
  // A pass argument of 0 changes nothing either.
  EXPECT_FALSE(FinishMigratedMailbox(collect, 0));
  EXPECT_EQ(installation.Read("config/migrate.dat"), before);
  EXPECT_TRUE(fs::exists(download + "0001p.tmp"));
}

TEST_F(MigratedMailboxTest, NoDownloadFolderNeverMeansTheMailRoot) {
  installation.Write("mail/keep.txt", "keep");
  TPOP3ClientConnection c = Connection("ann", "pw");
  c.RemoteAccount.SetRemoteFolder("");
  // With no download folder set, the pass still makes the mailbox but moves nothing out of the
  // mail root.
  ASSERT_TRUE(FinishMigratedMailbox(c, 2));
  EXPECT_TRUE(fs::exists(installation.Mail() + "keep.txt"));
  EXPECT_TRUE(fs::exists(installation.Mail() + "example.com/ann/"));
}

}  // namespace
