/*
 * Keeps the migration job file, the migration counters and logs. It also queues jobs, runs login
 * checks and finishes each migrated mailbox after a download pass. Jobs are fixed-size records in
 * the config folder's jobs file. TJobsFile reads and writes them in place while global lock 3 and
 * an advisory file lock are held, and the password bytes are scrambled on disk. The counters are
 * one TMigrationStatus guarded by global lock 0. FinishMigratedMailbox ends each pass. In run mode
 * 2 it works out the domain and aliases, stores the job as queued with its new target, then
 * creates the account and moves the UIDL file and downloaded messages into its mailbox. In run
 * mode 3 it marks the job finished and removes the UIDL file.
 */
#include "download/Migration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "download/DownloadedMail.h"
#include "download/IMAPClient.h"
#include "download/POP3Client.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeDates.h"
#include "store/accounts/AccountDefaults.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/services/ServicePipe.h"

namespace {

// The password's bytes (length byte included) within a job.
constexpr std::size_t kPasswordOffset = MigrationJob::Field(TMigrationJobFieldId::JobPassword).offset;
constexpr std::size_t kPasswordBytes = MigrationJob::Field(TMigrationJobFieldId::JobPassword).size;
// The record layout is fixed on disk; these asserts stop a change of field layout from silently
// moving the scrambled byte range.
static_assert(kPasswordOffset == 64 && kPasswordBytes == 48);

// The service setting: 1 fetches over POP3 alone.
constexpr std::uint8_t kMigrationPOP3Only = 1;
// Access modes of the migration settings.
constexpr std::uint8_t kAccessStandard = 0;
// Compared with MigrationRecipientMode: standard always takes the aliases from the login, and
// username mode first clears the domain and aliases.
constexpr std::uint8_t kAccessUsername = 2;
// Global locks.
constexpr int kCountersLock = 0;
constexpr int kFilesLock = 3;

// Read and written only while global lock 0 is held; MigrationCounters returns a copy.
TMigrationStatus gCounters;  // global lock 0
// Atomic so that MigrationJobsFileDate can read it without taking any lock.
std::atomic<std::int32_t> gJobsFileDate{0};

// Files of the config folder; none while no config folder is known (never
// the working folder).
std::string ConfigFilePath(const char* name) {
  const std::string folder = ConfigFolder();
  // An unknown config folder gives an empty path, so TJobsFile stays closed and AppendToFile does
  // nothing, rather than using a relative path.
  return folder.empty() ? std::string() : NativePath(IncludeSlash(folder) + name);
}
std::string JobsPath() { return ConfigFilePath(kMigrationJobsFile); }
std::string ErrorsPath() { return ConfigFilePath(kMigrationErrorsFile); }

// An open "migrate.dat" with its advisory lock, closed when it goes.
class TJobsFile {
 public:
  // An append at Count() covers a torn tail (shorter than a record) whole,
  // so the file holds whole records again.
  explicit TJobsFile(bool write) {
    const std::string path = JobsPath();
    if (path.empty()) return;
    // Writers create the file with mode 0600. A reader fails when the file is absent, and Open
    // then reports false.
    fd_ = write ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Writers take an exclusive lock and readers a shared one, and flock waits for a conflicting
    // holder. If locking fails the descriptor is closed, so Open reports false.
    if (fd_ >= 0 && ::flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) Close();
  }
  ~TJobsFile() { Close(); }
  TJobsFile(const TJobsFile&) = delete;
  TJobsFile& operator=(const TJobsFile&) = delete;

  bool Open() const { return fd_ >= 0; }
  // The whole records of the file; a torn tail is not counted.
  std::size_t Count() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    // A file one and a half records long counts 1, so the next append overwrites the torn half at
    // the end of the first record.
    return static_cast<std::size_t>(st.st_size) / kMigrationJobSize;
  }
  bool Read(std::size_t index, MigrationJob& job) const {
    std::array<std::uint8_t, kMigrationJobSize> stored{};
    // A short read at end of file returns false, so the callers' loops stop at the first
    // unreadable record.
    if (!ReadAll(index * kMigrationJobSize, stored.data(), stored.size())) return false;
    job = MigrationJob::FromStored(stored);
    return true;
  }
  bool Write(std::size_t index, const MigrationJob& job) {
    // Only the password range is scrambled on disk; the other fields are written as they stand.
    const auto stored = job.ScrambledBytes();
    std::size_t done = 0;
    const off_t at = static_cast<off_t>(index * kMigrationJobSize);
    while (done < stored.size()) {
      const ssize_t n = ::pwrite(fd_, stored.data() + done, stored.size() - done, at + static_cast<off_t>(done));
      // A failed write can leave part of a record; if that part is the file's tail, Count ignores
      // it as torn.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  bool ReadAll(std::size_t offset, std::uint8_t* buffer, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Appends text to a file, creating it; errors are ignored.
void AppendToFile(const std::string& nativePath, const std::string& text, mode_t mode) {
  if (nativePath.empty()) return;
  // O_APPEND puts each write at the current end; callers hold global lock 3, so entries from
  // different threads are not interleaved.
  const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The download folder of a pass: TargetFolder as a folder, below the mail
// root unless absolute; empty when there is none (never the mail root
// itself, which a migration must not move or delete).
std::string DownloadFolderOf(const TRemoteAccountRecord& account) {
  const std::string folder = Trim(account.RemoteFolder());
  if (folder.empty()) return {};
  std::string path;
  MailboxPath(folder, false, "", path);
  std::string root;
  MailboxPath("", false, "", root);
  // The root comes from the same call with an empty folder. Both paths get a trailing slash before
  // comparing, so "root" and "root/" count as the same folder.
  if (path.empty() || IncludeSlash(path) == IncludeSlash(root)) return {};
  return IncludeSlash(path);
}

// The first letter upper-cased.
std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The pieces of a migrated POP3 download: every "...p.tmp" file of the
// folder, under a new unique name ending ".tmp" in the mailbox. False when
// any stayed behind.
bool MovePOP3Messages(const std::string& downloadFolder, const std::string& mailbox) {
  std::error_code error;
  std::vector<std::string> names;
  // The error-code overloads never throw; an error that ends the listing makes the function return
  // false before anything is moved.
  for (const auto& entry : std::filesystem::directory_iterator(NativePath(downloadFolder), error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string name = entry.path().filename().string();
    // The suffix test ignores case, so "00012P.TMP" counts as a piece.
    if (name.size() >= 5 && LowerCase(name.substr(name.size() - 5)) == "p.tmp") names.push_back(name);
  }
  if (error) return false;
  std::sort(names.begin(), names.end());
  bool all = true;
  for (const std::string& name : names) {
    // An empty name means the move failed; the remaining pieces are still moved, and the result
    // reports the failure.
    if (MoveMessageInto(downloadFolder + name, mailbox, ".tmp").empty()) all = false;
  }
  return all;
}

// A created mailbox adds one each to mailboxes, accounts and aliases and stamps the time; a failed
// one adds only one error.
void CountFinishedMailbox(bool created) {
  GlobalLockGuard lock(kCountersLock);
  if (!created) {
    gCounters.SetMigrationErrors(gCounters.MigrationErrors() + 1);
    return;
  }
  gCounters.SetMailboxesMigrated(gCounters.MailboxesMigrated() + 1);
  gCounters.SetAccountsCreated(gCounters.AccountsCreated() + 1);
  gCounters.SetAliasesCreated(gCounters.AliasesCreated() + 1);
  gCounters.SetLastMigrated(LocalDateTimeNow());
}

// An account that could not be made: counted as an error, logged, and
// written to migrate.err with where its downloaded messages wait.
void ReportAccountNotCreated(const std::string& target, const std::string& downloadFolder) {
  CountFinishedMailbox(false);
  const std::string error = FormatText("Error, '%s' cannot be created, alias or mailbox violation", {target});
  WriteMigrationLog(LogThreadId(), error);
  AppendMigrationError(error + "\r\nYou have to create and trim this account manually.\r\n" +
                       FormatText("Downloaded messages for the account can be found in %s", {downloadFolder}) +
                       "\r\n");
}

// Creates the account of a first pass and moves what was downloaded into
// its mailbox. False when an alias is taken (the messages stay).
bool CreateMigratedAccount(TPOP3ClientConnection& connection, const MigrationJob& job, const std::string& login,
                           const std::string& target) {
  const TServerSettings& settings = ServerSettings();
  const TRemoteAccountRecord& remote = connection.RemoteAccount;
  const std::string& domain = connection.MigratedDomain;
  const std::string& aliases = connection.MigratedAliases;
  const std::string downloadFolder = DownloadFolderOf(remote);

  TAccountRecord account;
  // The defaults fill the raw record first, so the setters below override whatever the defaults
  // set for those fields.
  if (settings.UseAccountDefaults())
    LoadAccountDefaults(true, domain, std::span<std::uint8_t>(account.Bytes().data(), account.Bytes().size()), false,
                        "");
  account.SetU_Type(0);
  account.SetAliases(aliases);
  // The first item of the alias list becomes the full name, with its first letter upper-cased.
  account.SetFullName(Capitalized(FirstListItem(aliases)));
  account.SetPassword(job.JobPassword());
  account.SetMailbox(login);
  std::string root;
  GetDomainMailboxRoot(domain, root);
  std::string relative;
  MakeMailboxFolderName(domain, aliases, root, relative);
  account.SetMailboxFolder(relative);
  // An IMAP job whose defaults give mailbox type 0 gets type 2 instead; POP3 jobs keep the default
  // type.
  if (job.JobIMAP() != 0 && account.MailboxType() == 0) account.SetMailboxType(2);

  // The alias check comes before SaveAccount, so a clash leaves no partial account, and the
  // downloaded messages stay where they are.
  if (!IsAliasFree(domain, aliases)) {
    ReportAccountNotCreated(target, downloadFolder);
    return false;
  }

  std::int32_t number = -1;
  if (!SaveAccount(domain, account, number, "Migration")) {
    // Not an alias clash, but the account is missing all the same: handled
    // as the clash is, so nothing downloaded is lost.
    ReportAccountNotCreated(target, downloadFolder);
    return false;
  }
  CountFinishedMailbox(true);

  std::string mailbox;
  MailboxPath(account.MailboxFolder(), false, "", mailbox);
  // With no mailbox path the account still counts as created, but nothing is moved.
  if (mailbox.empty()) return true;
  ForceDirs(mailbox);

  std::string uidl;
  ResolveConfigPath(remote.RemoteDataFile(), "", uidl);
  if (!uidl.empty() && FileSizeOf(uidl) >= 0) {
    const std::string moved = mailbox + kMigrationUIDLFile;
    ::unlink(NativePath(moved).c_str());
    FileMove(uidl, moved);
  }

  if (!downloadFolder.empty() && DirExists(downloadFolder)) {
    bool moved = false;
    if (job.JobIMAP() != 0) {
      // IMAP downloads keep their folder tree and are copied whole; POP3 pieces are moved one by
      // one by MovePOP3Messages.
      moved = CopyDirTree(downloadFolder, mailbox, "", true, true);
    } else {
      moved = MovePOP3Messages(downloadFolder, mailbox);
      if (account.MailboxType() != 0) {
        const auto hooks = AccountSaveHooks();
        // The second conversion call, with its third argument changed, runs only when the first
        // call reports success.
        if (hooks.ConvertMailboxFormat && hooks.ConvertMailboxFormat(mailbox, false, true, true))
          hooks.ConvertMailboxFormat(mailbox, false, false, true);
      }
    }
    // A message that could not be moved keeps the folder, so nothing
    // downloaded is lost; the log says where it is.
    if (moved)
      DeleteDirTree(downloadFolder, "", true);
    else
      WriteMigrationLog(LogThreadId(), FormatText("Error, '%s' some downloaded messages remain in %s",
                                                  {target, downloadFolder}));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records.

std::array<std::uint8_t, kMigrationJobSize> MigrationJob::ScrambledBytes() const {
  std::array<std::uint8_t, kMigrationJobSize> stored = Bytes();
  // The copy is scrambled, so the job in memory keeps its plain password.
  XorScramble(stored.data() + kPasswordOffset, kPasswordBytes, 0);
  return stored;
}

MigrationJob MigrationJob::FromStored(std::span<const std::uint8_t, kMigrationJobSize> stored) {
  MigrationJob job;
  std::copy(stored.begin(), stored.end(), job.Bytes().begin());
  // The raw bytes are copied first, and the same call that ScrambledBytes uses on writing is then
  // applied to the password range.
  XorScramble(job.Bytes().data() + kPasswordOffset, kPasswordBytes, 0);
  return job;
}

bool MigrationJob::SameJob(const MigrationJob& other) const {
  // Jobs are matched by user and password alone, so lookup and update find a job even after its
  // target has changed.
  return JobUser() == other.JobUser() && JobPassword() == other.JobPassword();
}

std::vector<MigrationJob> ParseMigrationJobs(std::string_view fileBytes) {
  std::vector<MigrationJob> jobs;
  // Only whole records are parsed; a trailing part shorter than a record is dropped.
  for (std::size_t at = 0; at + kMigrationJobSize <= fileBytes.size(); at += kMigrationJobSize) {
    std::array<std::uint8_t, kMigrationJobSize> stored{};
    std::memcpy(stored.data(), fileBytes.data() + at, kMigrationJobSize);
    jobs.push_back(MigrationJob::FromStored(stored));
  }
  return jobs;
}

bool ParseMigrationJobLine(const std::string& line, bool imap, MigrationJob& job) {
  const std::string user = GetToken(line, 0, ':');
  const std::string password = GetToken(line, 1, ':');
  std::string target = GetToken(line, 2, ':');
  if (user.empty() || target.empty()) return false;
  if (target.find('@') == std::string::npos) target = user + "@" + target;
  MigrationJob parsed;
  parsed.SetJobStatus(kJobQueued);
  parsed.SetJobUser(user);
  parsed.SetJobPassword(password);
  parsed.SetJobIMAP(imap ? 1 : 0);
  parsed.SetJobTarget(target);
  // Texts are cut to their fields; a job whose user is then empty or whose
  // target lost its "@" names no mailbox to log in to or to create.
  if (parsed.JobUser().empty() || parsed.JobTarget().find('@') == std::string::npos) {
    std::string shown = user.substr(0, 63);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    WriteLog(LogThreadId(), LogError, "SYSTEM", kLogSummary,
             "Migration job refused: no user or no address in the job of '" + shown + "'");
    return false;
  }
  job = parsed;
  return true;
}

std::vector<TMigrationLogin> ParseMigrationLogins(const std::string& listText) {
  std::vector<TMigrationLogin> logins;
  for (const std::string& raw : SplitLines(listText)) {
    const std::string line = Trim(raw);
    // Lines without ":" are skipped silently; the rest give the user before the first ":" and the
    // password after it.
    if (line.empty() || line.find(':') == std::string::npos) continue;
    logins.push_back({GetToken(line, 0, ':'), GetToken(line, 1, ':')});
  }
  return logins;
}

// ---------------------------------------------------------------------------
// Counters.

void CountMigratedMessage() {
  GlobalLockGuard lock(kCountersLock);
  gCounters.SetMessagesMigrated(gCounters.MessagesMigrated() + 1);
}

TMigrationStatus MigrationCounters() {
  GlobalLockGuard lock(kCountersLock);
  return gCounters;
}

void ResetMigrationCounters() {
  GlobalLockGuard lock(kCountersLock);
  gCounters = TMigrationStatus();
}

// ---------------------------------------------------------------------------
// Files.

bool AccessMigrationJobs(std::uint8_t kind, MigrationJob& job) {
  // Append and update open the file for writing; lookup opens it read-only with a shared lock.
  if (kind < kJobAppend || kind > kJobLookup) return false;
  bool done = false;
  {
    GlobalLockGuard lock(kFilesLock);
    TJobsFile file(kind != kJobLookup);
    if (!file.Open()) return false;
    const std::size_t count = file.Count();
    if (kind == kJobAppend) {
      done = file.Write(count, job);
    } else {
      MigrationJob stored;
      // Only the first job that matches is read or rewritten.
      for (std::size_t i = 0; i < count && file.Read(i, stored); ++i) {
        if (!stored.SameJob(job)) continue;
        if (kind == kJobUpdate)
          done = file.Write(i, job);
        else {
          job = stored;
          done = true;
        }
        break;
      }
    }
  }
  // The date is refreshed after the lock is released, whether or not the operation succeeded. When
  // the file could not be opened, the early return skips it.
  gJobsFileDate.store(FileDateOf(IncludeSlash(ConfigFolder()) + kMigrationJobsFile));
  return done;
}

std::int32_t MigrationJobsFileDate() { return gJobsFileDate.load(); }

void WriteMigrationLog(std::uint32_t threadId, const std::string& text) {
  const std::string name = Trim(ServerSettings().MigrationLogFile());
  if (name.empty()) return;
  std::string path;
  ResolveConfigPath(name, "", path);
  if (path.empty()) return;
  // Only the first line of the text is logged, trimmed, after "[thread id as eight hex digits]
  // date ".
  std::string line = text.substr(0, text.find('\n'));
  line = Trim(line);
  char id[16];
  std::snprintf(id, sizeof id, "%08X", threadId);
  const std::string entry = "[" + std::string(id) + "] " + RfcDateNow() + " " + line + "\r\n";
  // This takes the same lock as the job file, so log appends wait while the job file is in use.
  GlobalLockGuard lock(kFilesLock);
  AppendToFile(NativePath(path), entry, 0600);
}

void AppendMigrationError(const std::string& text) {
  GlobalLockGuard lock(kFilesLock);
  AppendToFile(ErrorsPath(), text + "\r\n", 0600);
}

// ---------------------------------------------------------------------------
// Queueing and the service.

bool QueueMigrationJob(const std::string& line) {
  MigrationJob job;
  // True means the line was not queued, either refused by the parser or not appended; false means
  // it was appended.
  if (!ParseMigrationJobLine(line, ServerSettings().MigrationProtocol() != kMigrationPOP3Only, job)) return true;
  return !AccessMigrationJobs(kJobAppend, job);
}

bool QueueMigrationJobs(bool single, const std::string& user, const std::string& password,
                        const std::string& bulkText, const std::string& domain) {
  if (single) {
    // A single job is built as "user:password:domain" and goes through the same parser as bulk
    // lines.
    QueueMigrationJob(user + ":" + password + ":" + domain);
  } else {
    for (const std::string& raw : SplitLines(bulkText)) {
      const std::string line = Trim(raw);
      if (!line.empty()) QueueMigrationJob(line);
    }
  }
  // The service is notified once, after every line has been tried, and the result is always true.
  NotifyService(kServicePOP3, smMigration, mgJobsQueued, 0);
  return true;
}

bool RunMailboxDownload(const std::string& host, const std::string& user, const std::string& password, bool imap) {
  if (user.empty() || password.empty()) return false;
  std::string address;
  std::string hostName;
  std::uint16_t port = 0;
  // 143 and 110 are the standard IMAP and POP3 ports, used when the host text names no port.
  ParseHostPort(host, imap ? 143 : 110, address, hostName, port);
  if (hostName.empty()) hostName = address;
  TRemoteAccountRecord account;
  account.SetRemoteUser(user);
  account.SetRemotePassword(password);
  account.SetRemoteIMAP(imap ? kRemoteProtocolIMAP4 : kRemoteProtocolPOP3);
  account.SetRemoteTLS(kRemoteTLSNone);
  std::unique_ptr<TIMAPClientThread> imapThread;
  std::unique_ptr<TPOP3ClientThread> pop3Thread;
  try {
    // Global lock 0 is held only while the thread is constructed and is released before waiting.
    GlobalLockGuard lock(kCountersLock);
    if (imap)
      imapThread = std::make_unique<TIMAPClientThread>(hostName, nullptr, 1, kRemoteTLSNone, account, port, address);
    else
      pop3Thread = std::make_unique<TPOP3ClientThread>(hostName, nullptr, 1, kRemoteTLSNone, account, port, address);
  } catch (...) {
    LogCaughtException("Starting a migration login check");
    return false;
  }
  if (imapThread) {
    // Run mode 1: the creator waits, reads ReturnValue, and the unique_ptr deletes the thread.
    imapThread->WaitFor();
    return imapThread->ReturnValue() != 0;
  }
  pop3Thread->WaitFor();
  return pop3Thread->ReturnValue() != 0;
}

bool MigrateAccounts(bool single, const std::string& user, const std::string& password, const std::string& listText,
                     const TMigrationProgress& progress) {
  std::string host;
  GetLocalServerHost(host);
  const bool imap = ServerSettings().MigrationProtocol() != kMigrationPOP3Only;
  std::vector<TMigrationLogin> logins;
  if (single)
    logins.push_back({user, password});
  else
    logins = ParseMigrationLogins(listText);
  bool failed = false;
  const int total = static_cast<int>(logins.size());
  for (int i = 0; i < total; ++i) {
    // A progress callback that returns false stops before that login; the final call below still
    // reports completion.
    if (progress && !progress(i, total, logins[i].User)) break;
    bool ok = false;
    try {
      ok = RunMailboxDownload(host, logins[i].User, logins[i].Password, imap);
    } catch (...) {
      LogCaughtException("A migration login check");
      ok = false;
    }
    if (!ok) {
      failed = true;
      WriteMigrationLog(LogThreadId(), "'" + logins[i].User + "' login check failed");
    }
  }
  if (progress) progress(total, total, "");
  // True when at least one login check failed.
  return failed;
}

std::uint8_t FinishMigration() {
  NotifyService(kServicePOP3, smMigration, mgSettingsApplied, 0);
  bool pending = false;
  {
    GlobalLockGuard lock(kFilesLock);
    TJobsFile file(false);
    // 2 means nothing to do: no readable jobs file, or no job that is still pending.
    if (!file.Open()) return 2;
    const std::size_t count = file.Count();
    MigrationJob job;
    for (std::size_t i = 0; i < count && file.Read(i, job); ++i) {
      // A job not yet processed returns 1 at once, without notifying the service that jobs are
      // queued.
      if (job.JobStatus() == kJobNotProcessed) return 1;
      if (job.JobStatus() != kJobFinished) pending = true;
    }
  }
  if (!pending) return 2;
  // 0: some jobs are pending, and the service is told to take them up.
  NotifyService(kServicePOP3, smMigration, mgJobsQueued, 0);
  return 0;
}

bool GetMigrationStatus(TMigrationStatus& status) {
  status = TMigrationStatus();
  if (!ServerSettings().MigrationActive()) return false;
  std::string answer;
  if (!PipeCommandAnswer(kServicePOP3, kPipeMigrationStatus, answer)) return false;
  // The pipe answer's bytes are laid over a zeroed status; a short answer leaves the remaining
  // fields zero.
  status.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
  return true;
}

// ---------------------------------------------------------------------------
// The end of a pass.

bool FinishMigratedMailbox(TPOP3ClientConnection& connection, std::uint8_t runMode) {
  const TRemoteAccountRecord& remote = connection.RemoteAccount;
  if (remote.RemoteUser().empty()) return false;
  if (runMode != 2 && runMode != 3) return false;
  try {
    const TServerSettings& settings = ServerSettings();
    MigrationJob job;
    job.SetJobUser(remote.RemoteUser());
    job.SetJobPassword(remote.RemotePassword());
    job.SetJobIMAP(remote.RemoteIMAP());
    std::string login = remote.RemoteUser();

    if (runMode == 2) {
      // Username mode drops whatever domain and aliases the connection carried, so they are
      // rebuilt below from the login alone.
      if (settings.MigrationRecipientMode() == kAccessUsername) {
        connection.MigratedDomain.clear();
        connection.MigratedAliases.clear();
      }
      if (settings.EmailLogin()) {
        if (settings.ConvertAuth())
          for (char& c : login)
            if (c == '%' || c == '&' || c == '/') c = '@';
        const std::size_t at = login.find('@');
        if (at != std::string::npos) {
          connection.MigratedDomain = LowerCase(Trim(login.substr(at + 1)));
          login = Trim(login.substr(0, at));
        }
      }
      if (settings.MigrationMultiDomain()) {
        MigrationJob stored = job;
        int index = -1;
        // A stored job with a bound IP that matches a domain's binding overrides the domain taken
        // from the login.
        if (AccessMigrationJobs(kJobLookup, stored) && !Trim(stored.JobBoundIP()).empty() &&
            FindDomainByBinding(Trim(stored.JobBoundIP()), index) && index >= 0)
          connection.MigratedDomain = GetDomainName(index);
      }
      // Without a domain, the domain at index 0 is used.
      if (connection.MigratedDomain.empty()) connection.MigratedDomain = GetDomainName(0);
      if (connection.MigratedAliases.empty() || settings.MigrationRecipientMode() == kAccessStandard)
        connection.MigratedAliases = Trim(login.substr(0, login.find('@')));
      // One trailing ";" is dropped from the alias list before it names the account.
      if (!connection.MigratedAliases.empty() && connection.MigratedAliases.back() == ';')
        connection.MigratedAliases.pop_back();
    }

    // The job in the file keeps its own fields (the bound IP); status and
    // target change.
    MigrationJob stored = job;
    // When no stored job matches, the job built here is used, so the update below finds nothing to
    // rewrite.
    if (!AccessMigrationJobs(kJobLookup, stored)) stored = job;
    const std::string target = runMode == 2
                                   ? FirstListItem(connection.MigratedAliases) + "@" + connection.MigratedDomain
                                   : remote.RemoteForwardTo();
    stored.SetJobStatus(runMode == 2 ? kJobQueued : kJobFinished);
    stored.SetJobTarget(target);
    // The update's result is not checked; the log and the account creation go ahead either way.
    AccessMigrationJobs(kJobUpdate, stored);
    const std::string shownTarget = stored.JobTarget();

    const std::string count = std::to_string(connection.MigratedCount);
    WriteMigrationLog(LogThreadId(), runMode == 2
                                         ? FormatText("'%s' migrated, %s messages", {shownTarget, count})
                                         : FormatText("'%s' migration finished, %s additional messages",
                                                      {shownTarget, count}));

    // Only run mode 2 creates the account; its result is this function's result.
    if (runMode == 2) return CreateMigratedAccount(connection, job, login, shownTarget);

    std::string uidl;
    ResolveConfigPath(remote.RemoteDataFile(), "", uidl);
    // Run mode 3 removes the UIDL file and always returns false.
    if (!uidl.empty()) ::unlink(NativePath(uidl).c_str());
    return false;
  } catch (...) {
    LogCaughtException("Finishing a migrated mailbox");
    return false;
  }
}
