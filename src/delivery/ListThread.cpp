/*
 * Sends one mailing-list message to its members on a detached thread. Create records a run: it
 * takes a lock file, makes an optional private copy of the member file and writes a run file, then
 * starts a TListThread. ResumeListRuns later takes up recorded runs whose lock it can get and
 * whose retry time has come. Each thread keeps its member list in a file, so indexes stay stable
 * across resumes. It sends in batches, saving Next and the Failed index ranges after each batch,
 * retries failed ranges on later runs and removes the run's files once finished or given up. A
 * process-wide counter with a condition variable tracks running threads, and an injectable
 * TListClock can replace the clocks and the one-second sleep.
 */
#include "delivery/ListThread.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "delivery/Delivery.h"
#include "delivery/ListFiles.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/UserGroups.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// MembersFrom values handled by name; the constructor treats 1 to 4 as account sources.
constexpr std::uint8_t kMembersFromFile = 0;
constexpr std::uint8_t kMembersFromDatabaseList = 5;

// Process-wide state; mutex guards both running and clock, and ended is signalled each time
// running drops.
struct TListThreadCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  TListClock clock;
};

TListThreadCount& ListThreads() {
  // Never destroyed: a thread still ending at the program's exit may use it.
  static TListThreadCount* count = new TListThreadCount;
  return *count;
}

// Returns a copy taken under the lock, so a thread keeps the clock it read even after SetListClock
// replaces it.
TListClock CurrentListClock() {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.clock;
}

// An unset Now hook falls back to the steady clock, which is what the per-minute send limit
// measures against.
std::chrono::steady_clock::time_point ListNow(const TListClock& clock) {
  return clock.Now ? clock.Now() : std::chrono::steady_clock::now();
}

// Seconds since 1970 as the run file keeps them.
std::int64_t ListWallSeconds(const TListClock& clock) {
  const auto now = clock.Wall ? clock.Wall() : std::chrono::system_clock::now();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Clamped to 0 through 999999999999, so a clock before 1970 or far in the future never gives a
  // negative value or more than twelve digits.
  return std::clamp<std::int64_t>(seconds, 0, 999999999999);
}

// A run kept for failed members is due once its retry time has come, or
// when the clock went back behind its last attempt.
bool ListRetryDue(const TListRun& run, std::int64_t now) {
  // A run never attempted is due at once. For example, with LastAttempt 1000 the run is due at
  // 1000 + kListRetryMinutes*60 or later, and also at any time before 1000.
  if (run.Attempts == 0) return true;
  return now < run.LastAttempt || now - run.LastAttempt >= std::int64_t{kListRetryMinutes} * 60;
}

// One thread fewer runs; the waiters look again.
void ListThreadEnded() {
  TListThreadCount& t = ListThreads();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // The count drops under the lock, but the notify happens after the lock is released, so woken
    // waiters do not block on it straight away.
    --t.running;
  }
  t.ended.notify_all();
}

void ListThreadRemove(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

// TempPath, or the system temp folder when it is unset, always with a trailing slash so names can
// be appended directly.
std::string ListThreadTempFolder() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

}  // namespace

// Threads that already copied the old clock keep using it; only later CurrentListClock calls see
// the new one.
void SetListClock(TListClock clock) {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.clock = std::move(clock);
}

int RunningListThreads() {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.running;
}

// True when no thread is running within the timeout, false when it runs out; the predicate is
// checked again after every wake-up.
bool WaitForListThreads(std::chrono::milliseconds timeout) {
  TListThreadCount& t = ListThreads();
  std::unique_lock<std::mutex> lock(t.mutex);
  return t.ended.wait_for(lock, timeout, [&] { return t.running == 0; });
}

namespace {

// The run's files, the message first: a run file without its message is a
// run that has ended, and a lock file alone is what is left of one that
// was never recorded or has ended, so a kill at any point here leaves
// nothing a later resume sends again. The lock file goes last.
void RemoveListRunFiles(const std::string& message) {
  ListThreadRemove(message);
  ListThreadRemove(message + kListMembersExt);
  ListThreadRemove(message + kListSourceExt);
  // Saves of a process killed midway leave their temporaries.
  RemoveSaveLeftovers(message + kListRunExt);
  RemoveSaveLeftovers(message + kListMembersExt);
  // The run file goes only after the message, members, source and save leftovers are gone, so a
  // run file found by a resume always still has whatever of these was not yet removed.
  ListThreadRemove(message + kListRunExt);
  ListThreadRemove(message + kListLockExt);
}

bool SaveListRun(const std::string& message, const TListRun& run) {
  // The run file is rewritten whole from FormatListRun on every save.
  return SavePrivateStringToFile(FormatListRun(run), message + kListRunExt);
}

}  // namespace

bool TListThread::Create(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
                         const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
                         const std::string& memberSource, const std::string& sender) {
  try {
    TListRun run;
    run.List = list;
    run.Domain = LowerCase(domain);
    run.Sender = sender;
    run.Nesting = nesting;
    run.Spam = spamFlag;
    run.Digest = digestRun;
    run.AllMembers = allMembers;
    // Held from before the run file exists: no resume takes the run up
    // while it is being recorded.
    auto lock = std::make_unique<TFileLock>(NativePath(messageFile + kListLockExt), false);
    // When the lock is not held, recorded stays false, so nothing further is set up and the
    // failure path below removes the run's files.
    bool recorded = lock->Held();
    const std::uint8_t from = list.MembersFrom();
    // Database lists get the dead-address file applied to the database source. File lists get it
    // applied to the member file, which is then copied under kListFilesLock. When the copy fails
    // an empty copy is written, so the run still proceeds with no members.
    if (recorded && from == kMembersFromDatabaseList) {
      run.MemberSource = memberSource;
      ApplyRemoveFile(DeadAddressesFile(run.Domain, Trim(list.PrimaryAlias())), true, memberSource);
    } else if (recorded && from == kMembersFromFile && !memberSource.empty()) {
      run.MemberSource = memberSource;
      ApplyRemoveFile(memberSource, false);
      // The run reads a private copy, so the list server may change the
      // file meanwhile; an unreadable member file gives no members.
      const std::string copy = messageFile + kListSourceExt;
      GlobalLockGuard guard(kListFilesLock);
      recorded = FileCopy(memberSource, copy, false) || SaveStringToFile("", copy);
    }
    // DeadBase, the file delivery uses for dead addresses, is set only when RemoveDead is on: the
    // dead-address file for database lists, or the member file itself otherwise.
    if (list.RemoveDead())
      run.DeadBase =
          from == kMembersFromDatabaseList ? DeadAddressesFile(run.Domain, Trim(list.PrimaryAlias())) : memberSource;
    if (recorded) recorded = SaveListRun(messageFile, run);
    if (!recorded) {
      WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
               "Mailing list " + Trim(list.PrimaryAlias()) + "@" + run.Domain + ": the run cannot be recorded");
      RemoveListRunFiles(messageFile);
      return false;
    }
    // The lock passes to the thread, so the run stays held from recording until the thread object
    // is deleted.
    Start(new TListThread(messageFile, std::move(run), std::move(lock)));
    return true;
  } catch (...) {
    LogCaughtException("Starting a mailing list run");
    // After an exception, a run file already on disk is left for a later resume and counts as
    // started.
    if (FileSizeOf(messageFile + kListRunExt) >= 0) return true;
    RemoveListRunFiles(messageFile);
    return false;
  }
}

int ResumeListRuns() {
  int started = 0;
  // One clock reading serves the retry test of every run found.
  const std::int64_t now = ListWallSeconds(CurrentListClock());
  for (const std::string& message : FindListRuns(ListThreadTempFolder())) {
    try {
      const std::string lockName = NativePath(message + kListLockExt);
      auto lock = std::make_unique<TFileLock>(lockName, false);
      // Held elsewhere means running; a lock on a file already deleted is
      // one of a run that ended meanwhile.
      if (!lock->Held() || !lock->NamesFile(lockName)) continue;
      // What a run left that ended, or was never recorded, while its
      // process was killed.
      if (FileSizeOf(message + kListRunExt) < 0 || FileSizeOf(message) < 0) {
        RemoveListRunFiles(message);
        continue;
      }
      bool ioError = false;
      const std::string text = LoadFileToString(message + kListRunExt, false, &ioError);
      // A run file that cannot be read now is left as it is for the next resume.
      if (ioError) continue;
      TListRun run;
      if (!ParseListRun(text, run)) {
        WriteLog(0, LogError, "SYSTEM", kLogSummary, "Mailing list run " + message + " cannot be read and is removed");
        RemoveListRunFiles(message);
        continue;
      }
      // A run not yet due is skipped and its lock object dropped here; a later resume checks it
      // again.
      if (!ListRetryDue(run, now)) continue;
      TListThread::Start(new TListThread(message, std::move(run), std::move(lock)));
      ++started;
    } catch (...) {
      LogCaughtException("Taking up a mailing list run");
    }
  }
  return started;
}

void TListThread::Start(TListThread* thread) {
  {
    TListThreadCount& t = ListThreads();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The count rises before the thread exists, so WaitForListThreads cannot see zero between the
    // start and the thread's first step.
    ++t.running;
  }
  try {
    std::thread([thread] { thread->Execute(); }).detach();
  } catch (...) {
    // The run stays recorded; the next resume takes it up.
    LogCaughtException("Starting a mailing list thread");
    // When the thread cannot be created, the object is deleted and the count taken back, leaving
    // the recorded run for ResumeListRuns.
    delete thread;
    ListThreadEnded();
  }
}

TListThread::TListThread(const std::string& messageFile, TListRun run, std::unique_ptr<TFileLock> lock)
    : messageFile_(messageFile), run_(std::move(run)), lock_(std::move(lock)) {
  // These flags are derived once from the run's list record: personalization when ListFlags is
  // nonzero, and an account source for MembersFrom 1 to 4.
  const std::uint8_t from = run_.List.MembersFrom();
  databaseSource_ = from == kMembersFromDatabaseList;
  personalized_ = run_.List.ListFlags() != 0;
  accountsSource_ = from >= 1 && from <= 4;
  defaultRights_ = run_.List.DefaultRights();
}

void TListThread::Execute() {
  bool finished = false;
  // Cleanup below runs even when Run throws; the run files go only when Run reported the run
  // finished, otherwise they stay for a resume.
  try {
    finished = Run();
  } catch (...) {
    LogCaughtException("Sending a mailing list message");
  }
  try {
    ResetSMTPConnection(connection_, false);
    ListThreadRemove(personalCopy_);
    ListThreadRemove(headerCopy_);
    if (finished) RemoveListRunFiles(messageFile_);
  } catch (...) {
    LogCaughtException("Ending a mailing list thread");
  }
  // The object is deleted before the count drops, so once waiters see zero no thread still touches
  // its members.
  delete this;
  ListThreadEnded();
}

bool TListThread::Run() {
  const TListClock clock = CurrentListClock();
  minuteCount_ = 0;
  // The first per-minute window for the MaxBatch limit starts with the run.
  minuteEnd_ = ListNow(clock) + std::chrono::minutes(1);
  ResetBatchConnection();

  // Placeholders are collected before loading members because a database export needs their names
  // as columns; personalization is dropped afterwards when the message has none.
  if (personalized_) CollectPlaceholders(messageFile_, placeholders_);
  std::vector<std::string> members;
  if (!LoadMembers(members)) return false;
  personalized_ = personalized_ && !placeholders_.empty();
  // Next from the run file is clamped, so a kept list shorter than expected cannot index past its
  // end.
  run_.Next = std::min(run_.Next, members.size());

  // Members before Next are recalled first so duplicates are known, then failed ranges are
  // retried, then sending continues at Next.
  RecallEarlierMembers(members);
  RetryFailedMembers(members);
  for (std::size_t i = run_.Next; i < members.size(); ++i) {
    std::string data;
    const std::string member = KeptMember(members[i], data);
    const std::string address = BatchAddress(member);
    // A member listed twice (directly and through a group, or by a list
    // that holds itself) gets one copy.
    sendNow_ = false;
    // A skipped or duplicate member leaves sendNow_ false, so SendBatch flushes only on batch size
    // or at the last index; Next still advances past the member.
    if (!address.empty() && added_.insert(LowerCase(address)).second) AddBatchRecipient(member, address, data, i);
    SendBatch(i + 1 == members.size(), i + 1);
  }
  // The run counts as finished when nothing failed or when the failed members are given up.
  return run_.Failed.empty() || GiveUpFailedMembers(members);
}

bool TListThread::GiveUpFailedMembers(const std::vector<std::string>& members) {
  const std::int64_t now = ListWallSeconds(CurrentListClock());
  // Attempts is capped at kMaxListRunAttempts. FirstFailure restarts on the first attempt, when it
  // is unset or when it lies in the future after a clock change.
  run_.Attempts = std::min(run_.Attempts + 1, kMaxListRunAttempts);
  if (run_.Attempts == 1 || run_.FirstFailure == 0 || run_.FirstFailure > now) run_.FirstFailure = now;
  run_.LastAttempt = now;
  const std::string list = Trim(run_.List.PrimaryAlias()) + "@" + run_.Domain;
  // Giving up needs both enough attempts and an elapsed retry span; until then progress is saved,
  // false is returned and the run files stay for a resume.
  if (run_.Attempts < static_cast<std::size_t>(kListRetryAttempts) ||
      now - run_.FirstFailure < std::int64_t{kListRetrySpanMinutes} * 60) {
    SaveProgress();
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
             "Mailing list " + list + ": members whose delivery failed are sent again later");
    return false;
  }
  for (const TListRunRange& range : run_.Failed)
    for (std::size_t i = range.First; i < range.End && i < members.size(); ++i) {
      std::string data;
      const std::string address = BatchAddress(KeptMember(members[i], data));
      if (!address.empty())
        WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
                 "Mailing list " + list + ": gave up on " + address + " after " + std::to_string(run_.Attempts) +
                     " failed attempts");
    }
  return true;
}

bool TListThread::LoadMembers(std::vector<std::string>& members) {
  const std::string kept = messageFile_ + kListMembersExt;
  // An existing kept list is reused as it stands, since Next and the Failed ranges are indexes
  // into it; a read error leaves the run unfinished.
  if (FileSizeOf(kept) >= 0) {
    bool ioError = false;
    const std::string text = LoadFileToString(kept, false, &ioError);
    if (ioError) return false;
    members = SplitLines(text);
    return true;
  }
  std::string memberFile;
  bool exported = false;
  if (databaseSource_) {
    std::string connectionText, sql;
    if (LoadDatabaseLibrary() && ParseDatabaseSource(run_.MemberSource, connectionText, sql)) {
      std::string fields;
      // Variables of the server are no columns of the list.
      if (personalized_)
        for (const std::string& name : placeholders_)
          if (name.find("%%") == std::string::npos) fields += name + ";";
      // An export that fails leaves memberFile empty, so no members are loaded and an empty list
      // is kept.
      memberFile = UniqueFileName(ListThreadTempFolder(), ".tmp");
      if (memberFile.empty()) return false;
      exported = DBEmailFile(connectionText, sql, NativePath(memberFile), fields);
      if (!exported) {
        ListThreadRemove(memberFile);
        memberFile.clear();
      }
    }
  } else if (!accountsSource_) {
    memberFile = messageFile_ + kListSourceExt;
  }
  if (accountsSource_) {
    // MembersFrom minus one, 0 to 3, selects which users ListUserAddresses returns.
    ListUserAddresses(run_.Domain, members, run_.List.MembersFrom() - 1);
  } else if (!memberFile.empty() && FileSizeOf(memberFile) >= 0) {
    IsGroupMember(memberFile, &members, "", nullptr, true, true);
  }
  // One member a line: a line break inside one would move every member
  // after it to another index.
  std::string text;
  for (std::string& member : members) {
    for (char& c : member)
      if (c == '\r' || c == '\n') c = ' ';
    text += member + "\r\n";
  }
  // The kept list is saved before anything is sent; when saving fails, the run stays unfinished
  // and a resume tries again.
  if (!SavePrivateStringToFile(text, kept)) {
    if (exported) ListThreadRemove(memberFile);
    WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
             "Mailing list " + Trim(run_.List.PrimaryAlias()) + "@" + run_.Domain +
                 ": the members cannot be kept; the message is sent later");
    return false;
  }
  // This also deletes the private copy of the member file, since the kept list now takes its
  // place.
  ListThreadRemove(memberFile);
  return true;
}

std::string TListThread::KeptMember(const std::string& line, std::string& data) const {
  const TMemberLine parsed = ParseMemberLine(line);
  // Personalization data is the first parameter item between "&" signs; it is set only when the
  // message is personalized.
  if (personalized_) data = "&" + GetToken(parsed.Params, 0, ';', false, true) + "&";
  if (!run_.AllMembers) {
    const bool receives = MemberHasRight(parsed.Rights, kListRightReceive, defaultRights_);
    const bool digest = MemberHasRight(parsed.Rights, kListRightDigest, defaultRights_);
    // Unless every member is wanted, a member without the receive right, or whose digest right
    // does not match the run type, yields "" and is skipped.
    if (!receives || digest != run_.Digest) return "";
  }
  return parsed.Member;
}

std::string TListThread::BatchAddress(const std::string& member) const {
  const std::string address = Trim(ExtractAddress(Trim(member), true));
  // Addresses holding wildcards, brackets or ";" are not sent to; neither is the sender unless
  // SendToSender is on, nor any of the list's own addresses.
  if (address.empty() || address.find_first_of("*?<>;") != std::string::npos) return "";
  if (!run_.List.SendToSender() && SameText(address, ExtractAddress(run_.Sender, true))) return "";
  if (IsOwnAddress(address)) return "";
  return address;
}

void TListThread::RecallEarlierMembers(const std::vector<std::string>& members) {
  // Every member before Next was handled in an earlier attempt; recording its first index lets the
  // retry pass send only a member's first occurrence.
  for (std::size_t i = 0; i < run_.Next; ++i) {
    std::string data;
    const std::string address = BatchAddress(KeptMember(members[i], data));
    if (address.empty()) continue;
    const std::string key = LowerCase(address);
    added_.insert(key);
    firstIndex_.emplace(key, i);
  }
}

void TListThread::RetryFailedMembers(const std::vector<std::string>& members) {
  // The pending ranges are taken out of run_. Members refused again during the retry are added
  // back to run_.Failed by DeliverBatch.
  const std::vector<TListRunRange> pending = std::move(run_.Failed);
  run_.Failed.clear();
  // What is left of pending once a batch went: saved with the batch's
  // outcome, so a kill repeats at most the batch in flight.
  auto flush = [&](std::size_t range, std::size_t next) {
    DeliverBatch();
    std::vector<TListRunRange> rest;
    // The rest is the unsent tail of the current range from next onwards, plus every later range;
    // for example, pending {3,7} and {9,10} with next 5 save {5,7} and {9,10}.
    if (range < pending.size() && next < pending[range].End) rest.push_back({next, pending[range].End});
    if (range < pending.size())
      rest.insert(rest.end(), pending.begin() + static_cast<std::ptrdiff_t>(range) + 1, pending.end());
    SaveProgress(rest);
    EndBatch();
  };
  for (std::size_t r = 0; r < pending.size(); ++r) {
    for (std::size_t i = pending[r].First; i < pending[r].End && i < members.size(); ++i) {
      std::string data;
      const std::string member = KeptMember(members[i], data);
      const std::string address = BatchAddress(member);
      if (address.empty()) continue;
      const auto first = firstIndex_.find(LowerCase(address));
      if (first == firstIndex_.end() || first->second != i) continue;
      AddBatchRecipient(member, address, data, i);
      if (connection_.RecipientCount >= kListBatchSize || sendNow_) flush(r, i + 1);
    }
  }
  // The final flush passes pending.size(), so nothing of pending is saved as still to retry.
  if (connection_.RecipientCount > 0) flush(pending.size(), 0);
}

void TListThread::SaveProgress(const std::vector<TListRunRange>& stillToRetry) {
  TListRun saved = run_;
  // A copy is saved, so stillToRetry joins the Failed ranges on disk without entering run_.Failed.
  saved.Failed.insert(saved.Failed.end(), stillToRetry.begin(), stillToRetry.end());
  JoinListRunRanges(saved.Failed);
  // A progress that cannot be written leaves the older one: a later resume
  // then sends some members again rather than none.
  SaveListRun(messageFile_, saved);
}

void TListThread::ResetBatchConnection() {
  ResetSMTPConnection(connection_, false);
  connection_ = TSMTPConnection();
  // Mode 1 uses the run's sender in brackets, mode 2 the first Owner item, and any other value the
  // null sender.
  switch (run_.List.ListSender()) {
    case 1:
      connection_.Sender = "<" + ExtractAddress(run_.Sender, true) + ">";
      break;
    case 2:
      connection_.Sender = "<" + ExtractAddress(Trim(FirstListItem(run_.List.Owner())), true) + ">";
      break;
    default:
      connection_.Sender = "<>";
      break;
  }
  connection_.Nesting = run_.Nesting;
  connection_.MessageFile = messageFile_;
  connection_.State = kConnectionReady;
  connection_.RecipientCount = 0;
  // A base the record cannot hold whole would name another file.
  if (!run_.DeadBase.empty() && run_.DeadBase.size() <= decltype(connection_.ListFile)::kCapacity) {
    connection_.ListFile = run_.DeadBase;
    connection_.IsListMessage = true;
  }
  connection_.IsSpam = run_.Spam;
  // Every batch gets a new message ID and starts again from the run's message file.
  connection_.MessageId = NewMessageId();
  batchMembers_.clear();
}

bool TListThread::IsOwnAddress(const std::string& address) const {
  std::string alias, domain;
  SplitAddress(address, alias, domain);
  // run_.Domain is lower-cased when the run is created, so only the domain being compared needs
  // lowering.
  if (LowerCase(domain) != run_.Domain) return false;
  for (int i = 0;; ++i) {
    const std::string own = Trim(GetToken(run_.List.Aliases(), i, ';', false, true));
    if (own.empty() && GetToken(run_.List.Aliases(), i, ';', true, true).empty()) return false;
    if (!own.empty() && SameText(own, alias)) return true;
  }
}

void TListThread::AddBatchRecipient(const std::string& member, const std::string& address,
                                    const std::string& memberData, std::size_t index) {
  sendNow_ = false;
  connection_.Recipients += "<" + address + ">;";
  ++connection_.RecipientCount;
  batchMembers_.push_back(index);
  // SeparateTo gives each member a message of its own with that member in To. When
  // SetMessageHeader rewrites the file, the new file is moved onto the run's name; if the rename
  // fails, it stays as headerCopy_ and is deleted after the batch.
  if (run_.List.SeparateTo()) {
    sendNow_ = true;
    std::string to = Trim(member);
    for (char& c : to)
      if (c == '\r' || c == '\n') c = ' ';
    if (SetMessageHeader(connection_, "To: ", to, true, false)) {
      // The run's message keeps its name, where a resume finds it.
      if (::rename(NativePath(connection_.MessageFile).c_str(), NativePath(messageFile_).c_str()) == 0)
        connection_.MessageFile = messageFile_;
      else
        headerCopy_ = connection_.MessageFile;
    }
  }
  // A personalized copy forces one recipient per message; when PersonalizeMessage returns no file,
  // the batch sends the unpersonalized message.
  if (personalized_) {
    sendNow_ = true;
    personalCopy_ = PersonalizeMessage(connection_, placeholders_, memberData);
    if (!personalCopy_.empty()) connection_.MessageFile = personalCopy_;
  }
  if (run_.List.MaxBatch() > 0) {
    std::string alias, domain;
    SplitAddress(address, alias, domain);
    // Only non-local recipients count toward MaxBatch; reaching it sends at once and makes
    // EndBatch wait for the minute's end.
    if (!IsLocalDomain(domain) && ++minuteCount_ >= run_.List.MaxBatch()) sendNow_ = true;
  }
}

void TListThread::SendBatch(bool last, std::size_t end) {
  if (connection_.RecipientCount < kListBatchSize && !sendNow_ && !last) return;
  // Next moves to end even when the batch was empty, but progress is saved only after a real
  // delivery.
  const bool sent = connection_.RecipientCount > 0;
  DeliverBatch();
  run_.Next = end;
  if (sent) SaveProgress();
  EndBatch();
}

void TListThread::DeliverBatch() {
  if (connection_.RecipientCount > 0) {
    // Only the members the delivery refused are failed: the others have
    // their copy, and another would be a second one.
    std::vector<int> refused;
    DeliverMessageNotingRefused(connection_, false, refused);
    // Refused positions are indexes into this batch's recipients, mapped to member indexes through
    // batchMembers_; positions out of range are ignored.
    for (const int r : refused)
      if (r >= 0 && static_cast<std::size_t>(r) < batchMembers_.size())
        AddListRunRange(run_.Failed, {batchMembers_[r], batchMembers_[r] + 1});
  }
  batchMembers_.clear();
  ListThreadRemove(personalCopy_);
  personalCopy_.clear();
  ListThreadRemove(headerCopy_);
  headerCopy_.clear();
}

void TListThread::EndBatch() {
  // The minute window is renewed only after a wait, so minuteCount_ keeps counting across batches
  // until the limit is reached.
  if (run_.List.MaxBatch() > 0 && minuteCount_ >= run_.List.MaxBatch()) {
    const TListClock clock = CurrentListClock();
    while (ListNow(clock) < minuteEnd_) {
      if (clock.SleepSecond)
        clock.SleepSecond();
      else
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    minuteCount_ = 0;
    minuteEnd_ = ListNow(clock) + std::chrono::minutes(1);
  }
  ResetBatchConnection();
}
