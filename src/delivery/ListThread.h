#pragma once
// TListThread: sends one prepared mailing-list message to the list's
// members on a thread of its own, and frees itself when done.
//
// TListThread::Create(messageFile, allMembers, digestRun, spamFlag, list,
// nesting, domain, memberSource, sender) takes over messageFile and, on the
// caller's thread, records the run beside it (ListRunFile.h) before the
// thread starts, holding the run's lock from before its run file exists:
//   - a database list (MembersFrom 5): memberSource is the database source
//     (ListFiles.h); the removals of DeadAddressesFile + ".rem" go to the
//     database;
//   - a member-file list (MembersFrom 0): the removals of memberSource +
//     ".rem" are applied to the member file, which is then copied beside
//     the message (kListSourceExt) for the run to read;
//   - the other sources (1 to 4) read the server's accounts
//     (ListUserAddresses modes 0 to 3).
// The answer is true once the run is recorded (it is then sent, now or by a
// later resume, even when the thread cannot start); false, with messageFile
// and every run file deleted, when it could not be recorded, so the caller
// keeps the message.
//
// The run loads the members (group references expanded, at most
// kMaxGroupDepth deep, comments removed) and keeps them, one line each, in
// the member file of the run (kListMembersExt) before it sends anything;
// members it cannot keep are not sent (the run waits for a later resume).
// It keeps those with the receive right and, on a normal run, without the
// digest right (a digest run keeps the digest members; allMembers keeps
// everybody), and sends the message through DeliverMessage in batches of
// at most kListBatchSize recipients, or one copy per member with SeparateTo
// (the member as written in its line becomes "To: " of the run's message,
// which keeps its name) or personalization (ListFlags, and "{{name}}" in the
// message). Members are skipped when empty, when they hold "*" or "?"
// (patterns only decide who may post), when they are the sender (unless
// SendToSender) and when they are one of the list's own addresses (its
// aliases at its domain), or were added once already in this run (any
// letter case), so a list that lists itself never mails itself; a loop
// through two lists ends at local delivery's nesting limit, which the
// batches carry on.
//
// Progress: after every batch handed to DeliverMessage the run file gets
// the index of the next member line; the members of a batch that the
// delivery refused (DeliverMessageNotingRefused, Delivery.h: a local one
// whose delivery failed, or every remote one when the queue refused the
// copy) are added to the run's failed ranges, and only those: the others
// have their copy. A run killed midway is taken up at its recorded index:
// nobody is skipped, and only the batch in flight at the kill may get a
// second copy. Failed members are sent again when the run is taken up, in
// batches like the others (at most kListBatchSize recipients, one copy a
// member for SeparateTo and personalization), the run file saved once a
// batch; a member that had its copy before (by its first line in the run)
// is the one retried. A run with nothing left to send removes its files
// (the run file first). A pass that ends with failed members counts an
// attempt (the run file keeps the count and the times of the first and the
// latest, by the list clock's Wall) and keeps the run, which is taken up
// again no sooner than kListRetryMinutes after its latest attempt; once
// kListRetryAttempts attempts have failed and they span at least
// kListRetrySpanMinutes, the run logs each member it gives up on ("Mailing
// list L@D: gave up on ADDRESS after N failed attempts") and removes its
// files.
//
// ResumeListRuns: every run file in the temp folder whose lock no thread or
// process holds, and that is not a kept run waiting for its retry time,
// starts a thread that takes the run up; called at each list distribution
// and, by the program, after each load of the settings and domains (at
// start, Reload Config, a restore): a run in flight holds its lock, so a
// load meanwhile takes it up nowhere else. The number of runs taken up. A
// run file that cannot be read is removed with its files and a log line; a
// run file whose message is gone, or a lock file alone, is what a kill left
// of a run that had ended or was never recorded, and is removed quietly.
//
// Batch records: State 4, the thread's nesting, the thread's message file,
// Sender by ListSender (0 "<>", 1 the sender, 2 the first Owner), IsSpam,
// a new MessageId, and with RemoveDead the dead-address base in ListFile
// (IsListMessage set) so that unknown local members land in its ".rem"
// file; a base longer than ListFile holds is not cut but left out, so no
// ".rem" file is written beside the wrong name.
//
// MaxBatch (per minute): members outside the server's domains count; when
// the count reaches MaxBatch the batch is sent and the run waits in
// 1-second steps until its minute has passed, then starts a new minute.
// The clocks and the sleep can be replaced (SetListClock) for tests.
//
// Lifetime: RunningListThreads counts the threads started and not yet
// ended; WaitForListThreads waits until none runs (or the time-out passed),
// which the program's end and tests call before the globals the run uses go
// away. Exceptions of the run are logged and end the thread; the run stays
// recorded. Nothing throws.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "delivery/ListRunFile.h"
#include "foundation/FileLock.h"
#include "message/SMTPConnection.h"
#include "store/accounts/TAccountRecord.h"

inline constexpr int kListBatchSize = 100;
// A run kept for members whose delivery failed is tried again at most once
// every kListRetryMinutes, and given up once kListRetryAttempts passes have
// failed and at least kListRetrySpanMinutes lie between the first and the
// last of them.
inline constexpr int kListRetryMinutes = 30;
inline constexpr int kListRetryAttempts = 8;
inline constexpr int kListRetrySpanMinutes = 24 * 60;

struct TListClock {
  std::function<std::chrono::steady_clock::time_point()> Now;  // empty: steady_clock
  std::function<void()> SleepSecond;                             // empty: sleeps one second
  // The time kept in run files, which outlive the process: empty, system_clock.
  std::function<std::chrono::system_clock::time_point()> Wall;
};
// Replaces the clock of the list threads; an empty member is the real one.
void SetListClock(TListClock clock);

class TListThread {
 public:
  static bool Create(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
                     const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
                     const std::string& memberSource, const std::string& sender);

  TListThread(const TListThread&) = delete;
  TListThread& operator=(const TListThread&) = delete;

 private:
  friend int ResumeListRuns();
  TListThread(const std::string& messageFile, TListRun run, std::unique_ptr<TFileLock> lock);
  static void Start(TListThread* thread);
  void Execute();
  bool Run();
  bool LoadMembers(std::vector<std::string>& members);
  std::string KeptMember(const std::string& line, std::string& data) const;
  std::string BatchAddress(const std::string& member) const;
  void RecallEarlierMembers(const std::vector<std::string>& members);
  void RetryFailedMembers(const std::vector<std::string>& members);
  void ResetBatchConnection();
  void AddBatchRecipient(const std::string& member, const std::string& address, const std::string& memberData,
                         std::size_t index);
  void SendBatch(bool last, std::size_t end);
  void DeliverBatch();
  void EndBatch();
  void SaveProgress(const std::vector<TListRunRange>& stillToRetry = {});
  bool GiveUpFailedMembers(const std::vector<std::string>& members);
  bool IsOwnAddress(const std::string& address) const;

  std::string messageFile_;
  TListRun run_;
  std::unique_ptr<TFileLock> lock_;
  bool personalized_ = false;
  bool accountsSource_ = false;
  bool databaseSource_ = false;
  int defaultRights_ = 0;

  TSMTPConnection connection_;
  std::vector<std::string> placeholders_;
  std::set<std::string> added_;
  std::map<std::string, std::size_t> firstIndex_;
  std::string personalCopy_;
  std::string headerCopy_;
  std::vector<std::size_t> batchMembers_;  // the member line of each recipient of the batch
  bool sendNow_ = false;
  int minuteCount_ = 0;
  std::chrono::steady_clock::time_point minuteEnd_;
};

int ResumeListRuns();
int RunningListThreads();
// True when no list thread runs any more.
bool WaitForListThreads(std::chrono::milliseconds timeout);
