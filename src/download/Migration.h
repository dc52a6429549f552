#pragma once
// Migration of mailboxes from another mail server: the job file, the error
// file, the migration log, the status counters and the work at the end of a
// download pass.
//
// The POP3 service runs the jobs of the config folder's "migrate.dat" in the
// background; the console's migration page queues jobs, asks the service to
// run or to finish them, reads the service's counters and tests logins. A
// download client fetches a mailbox in run mode 2 (first pass: the account is
// created here) or 3 (finishing pass) and ends the pass with
// FinishMigratedMailbox.
//
// Files (config folder):
// - "migrate.dat": 256-byte MigrationJob records one after another, no
//   header. The 48 bytes of a job's password are stored scrambled (the
//   record scrambler, phase 0), so the file never shows it in the clear; the
//   file is created mode 0600. A job is identified by user and password
//   together, both compared exactly. A torn record at the end of the file
//   (size not a multiple of 256) is not a job: lookups skip it and an append
//   writes over it, so later jobs stay aligned.
// - "migrate.err": each failed account creation appends a three-line block
//   and an empty line.
// - the migration log: the file named by the migration log-file setting
//   (trimmed; a relative name lies under the config folder; none when
//   empty), one line per entry: "[" thread id as 8 upper-case hex digits
//   "] " RFC 822 date " " text (cut at its first line feed and trimmed).
// Nothing here writes a password into a log, an error file or a message.
//
// Locks: the three files only under global lock 3 (and, for "migrate.dat",
// an advisory file lock, so the console and the service never interleave a
// read-modify-write); the status counters and thread creation under global
// lock 0. The two are never held together.
//
// Service requests: message 1536 to the POP3 service (sent only while it
// runs): 2 asks it to run the queued jobs, 1 to finish the migration; the
// POP3 service's socket command 4100 answers the status record.
//
// Nothing here throws; file errors of the log and error files are ignored.
#include <atomic>
#include <cstdint>
#include <functional>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordLayout.h"

struct TPOP3ClientConnection;

// One more message fetched in a first migration pass (the status counters
// of this process).
void CountMigratedMessage();

// End of a migration pass (run modes 2 and 3); true when an account was
// created.
bool FinishMigratedMailbox(TPOP3ClientConnection& connection, std::uint8_t runMode);

// ---------------------------------------------------------------------------
// The job record of "migrate.dat".

inline constexpr std::size_t kMigrationJobSize = 256;
inline constexpr char kMigrationJobsFile[] = "migrate.dat";
inline constexpr char kMigrationErrorsFile[] = "migrate.err";
inline constexpr char kMigrationUIDLFile[] = "migrateuidl.dat";

#define CORVANE_MIGRATION_JOB_FIELDS(X, R)      \
  X(JobUser, Str(0, 63))                        \
  X(JobPassword, Str(64, 47).Secret())          \
  X(JobBoundIP, Str(112, 14))                   \
  X(JobIMAP, Byte(127))                         \
  X(JobStatus, Byte(128))                       \
  X(JobTarget, Str(129, 126))

namespace MigrationJobLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_MIGRATION_JOB_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kMigrationJobSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace MigrationJobLayout

enum class TMigrationJobFieldId : std::uint16_t {
  CORVANE_MIGRATION_JOB_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

// JobStatus values: 0 not yet processed, 1 queued or first pass done, 2
// finishing pass done.
inline constexpr std::uint8_t kJobNotProcessed = 0;
inline constexpr std::uint8_t kJobQueued = 1;
inline constexpr std::uint8_t kJobFinished = 2;

// A job as it is in memory: the password in the clear. The file holds the
// password bytes scrambled (ScrambledBytes / FromStored).
class MigrationJob : public TTableRecord<kMigrationJobSize, MigrationJobLayout::kFields, TMigrationJobFieldId> {
 public:
  CORVANE_MIGRATION_JOB_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)

  // The image as "migrate.dat" stores it, and a job from a stored image.
  std::array<std::uint8_t, kMigrationJobSize> ScrambledBytes() const;
  static MigrationJob FromStored(std::span<const std::uint8_t, kMigrationJobSize> stored);
  // Same user and same password, both exactly.
  bool SameJob(const MigrationJob& other) const;
};

// ---------------------------------------------------------------------------
// The status record: the POP3 service's 40-byte answer to 4100.

inline constexpr std::size_t kMigrationStatusSize = 40;
inline constexpr std::uint32_t kPipeMigrationStatus = 4100;

#define CORVANE_MIGRATION_STATUS_FIELDS(X, R) \
  X(AccountsCreated, I32(0))                  \
  X(MessagesMigrated, I32(4))                 \
  X(AliasesCreated, I32(8))                   \
  X(MailboxesMigrated, I32(12))               \
  X(MigrationErrors, I32(16))                 \
  R(20, 4)                                    \
  X(MigrationStart, Date(24))                 \
  X(LastMigrated, Date(32))

namespace MigrationStatusLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {
    CORVANE_MIGRATION_STATUS_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kMigrationStatusSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace MigrationStatusLayout

enum class TMigrationStatusFieldId : std::uint16_t {
  CORVANE_MIGRATION_STATUS_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

// Dates are date-time values (days since 1899-12-30); 0 means none.
class TMigrationStatus
    : public TTableRecord<kMigrationStatusSize, MigrationStatusLayout::kFields, TMigrationStatusFieldId> {
 public:
  CORVANE_MIGRATION_STATUS_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// A copy of this process's counters (global lock 0), and a reset of them
// (a test, or a service that starts a new migration).
TMigrationStatus MigrationCounters();
void ResetMigrationCounters();

// ---------------------------------------------------------------------------
// The job file.

inline constexpr std::uint8_t kJobAppend = 1;
inline constexpr std::uint8_t kJobUpdate = 2;
inline constexpr std::uint8_t kJobLookup = 3;

// kind 1 appends the job (the file is created when missing); kind 2
// overwrites the first job with the same user and password; kind 3 copies
// the first such job into `job`. Other kinds do nothing. True when a job was
// written or found. Afterwards the file's date-time stamp is remembered
// (MigrationJobsFileDate).
bool AccessMigrationJobs(std::uint8_t kind, MigrationJob& job);
// The packed date-time of "migrate.dat" as last seen by AccessMigrationJobs;
// 0 before.
std::int32_t MigrationJobsFileDate();

// Parses "user:password:target" (fields trimmed, cut to 63, 47 and 126
// characters; a target without "@" is a domain and becomes user "@" domain)
// and appends the job with status 1; IMAP unless the migration service
// setting is POP3 alone. True when the job could NOT be written, also for a
// line without a user or a target.
bool QueueMigrationJob(const std::string& line);
// Queues one job (single: user ":" password ":" domain) or one per trimmed,
// non-empty line of the bulk text, then asks the POP3 service to run the
// jobs. True.
bool QueueMigrationJobs(bool single, const std::string& user, const std::string& password,
                        const std::string& bulkText, const std::string& domain);

// Progress of a login check over a list: called before each user with the
// number done so far, the number of users and the user name (never the
// password); return false to stop before that user (the rest count as not
// checked, not as failed).
using TMigrationProgress = std::function<bool(int done, int total, const std::string& user)>;

// Login check of one user, or of each line "user:password" of the list text
// (trimmed; empty lines and lines without ":" skipped), against this
// server's own POP3 or IMAP service (the first service bind address, or
// "localhost"): logging in there makes that service fetch the mailbox from
// the source server. IMAP unless the migration service setting is POP3
// alone. True when any check failed (an exception counts as a failure).
// Waits for every login: call it off the user-interface thread.
bool MigrateAccounts(bool single, const std::string& user, const std::string& password, const std::string& listText,
                     const TMigrationProgress& progress = {});

// Runs one download thread in run mode 1 (login check, no TLS) against host
// ("host", "address", "[address]", each optionally with ":" port; port 143
// for IMAP, 110 for POP3 by default) and waits for it. True when the login
// succeeded; false for an empty user or password or a thread that could not
// be made.
bool RunMailboxDownload(const std::string& host, const std::string& user, const std::string& password, bool imap);

// Sends 1536/1 to the POP3 service, then judges "migrate.dat": 1 when a job
// has not been processed yet; 2 when every job is finished (also when the
// file is missing or empty); otherwise 1536/2 is sent again and the result
// is 0.
std::uint8_t FinishMigration();

// Zeroes the record; only while migration is active asks the POP3 service
// (command 4100) and copies at most 40 bytes of its answer. True when an
// answer arrived. May wait on the service: call it off the user-interface
// thread.
bool GetMigrationStatus(TMigrationStatus& status);

// One line in the migration log; `threadId` is the writer's id.
void WriteMigrationLog(std::uint32_t threadId, const std::string& text);
// Appends the text and a line end to "migrate.err".
void AppendMigrationError(const std::string& text);

// The parsers behind the files and the lists, for tests and fuzzing.
// The jobs of a "migrate.dat" image (a torn tail skipped).
std::vector<MigrationJob> ParseMigrationJobs(std::string_view fileBytes);
// A job from a queue line ("user:password:target", a target without "@"
// taken as the domain of user@target); false (job untouched) when the line
// lacks a user or a target, or when the user cut to its field is empty or
// the target cut to its field holds no "@" (such a line is logged to the
// error log, without its password).
bool ParseMigrationJobLine(const std::string& line, bool imap, MigrationJob& job);
// The "user:password" pairs of a login-check list.
struct TMigrationLogin {
  std::string User;
  std::string Password;
};
std::vector<TMigrationLogin> ParseMigrationLogins(const std::string& listText);
