#pragma once
// TListThread: sends one prepared mailing-list message to the list's
// members on a thread of its own, and frees itself when done.
//
// TListThread::Create(messageFile, allMembers, digestRun, spamFlag, list,
// nesting, domain, memberSource, sender) takes over messageFile (the
// thread deletes it at the end) and, on the caller's thread:
//   - a database list (MembersFrom 5): memberSource is the database source
//     (ListFiles.h); the removals of DeadAddressesFile + ".rem" go to the
//     database;
//   - a member-file list (MembersFrom 0): the removals of memberSource +
//     ".rem" are applied to the member file, which is then copied to a
//     private ".tmp" file in the temp folder that the run reads and deletes;
//   - the other sources (1 to 4) read the server's accounts
//     (ListUserAddresses modes 0 to 3).
// The run loads the members (group references expanded, at most
// kMaxGroupDepth deep), keeps those with the receive right and, on a normal
// run, without the digest right (a digest run keeps the digest members;
// allMembers keeps everybody), and sends the message through DeliverMessage
// in batches of at most kListBatchSize recipients, or one copy per member
// with SeparateTo (the member as written in its line becomes "To: ") or
// personalization (ListFlags, and "{{name}}" in the message). Members are
// skipped when empty, when they hold "*" or "?" (patterns only decide who
// may post), when they are the sender (unless SendToSender) and when they
// are one of the list's own addresses (its aliases at its domain), or were
// added once already in this run (any letter case), so a
// list that lists itself never mails itself; a loop through two lists ends
// at local delivery's nesting limit, which the batches carry on.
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
// The clock and the sleep can be replaced (SetListClock) for tests.
//
// Lifetime: RunningListThreads counts the threads started and not yet
// ended; WaitForListThreads waits until none runs (or the time-out passed),
// which the program's end and tests call before the globals the run uses go
// away. A thread that cannot be started deletes the message file and counts
// nothing. Exceptions of the run are logged and end it. Nothing throws.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "message/SMTPConnection.h"
#include "store/accounts/TAccountRecord.h"

inline constexpr int kListBatchSize = 100;

struct TListClock {
  std::function<std::chrono::steady_clock::time_point()> Now;  // empty: steady_clock
  std::function<void()> SleepSecond;                             // empty: sleeps one second
};
// Replaces the clock of the list threads; an empty member is the real one.
void SetListClock(TListClock clock);

class TListThread {
 public:
  static void Create(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
                     const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
                     const std::string& memberSource, const std::string& sender);

  TListThread(const TListThread&) = delete;
  TListThread& operator=(const TListThread&) = delete;

 private:
  TListThread(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
              const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
              const std::string& memberSource, const std::string& sender);
  void Execute();
  void Run();
  void ResetBatchConnection();
  void AddBatchRecipient(const std::string& member, const std::string& memberData);
  void SendBatch(bool last);
  bool IsOwnAddress(const std::string& address) const;

  TAccountRecord list_;
  std::string domain_;
  std::string memberSource_;
  std::string sender_;
  std::string messageFile_;
  std::uint16_t nesting_ = 0;
  bool spam_ = false;
  bool personalized_ = false;
  bool accountsSource_ = false;
  bool databaseSource_ = false;
  bool digestRun_ = false;
  bool allMembers_ = false;
  std::string deadBase_;
  int defaultRights_ = 0;

  TSMTPConnection connection_;
  std::vector<std::string> placeholders_;
  std::set<std::string> added_;
  std::string personalCopy_;
  bool sendNow_ = false;
  int minuteCount_ = 0;
  std::chrono::steady_clock::time_point minuteEnd_;
};

int RunningListThreads();
// True when no list thread runs any more.
bool WaitForListThreads(std::chrono::milliseconds timeout);
