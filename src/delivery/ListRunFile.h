#pragma once
// The files that keep one mailing-list run (TListThread, ListThread.h)
// beside its message copy M in the temp folder, so that a run cut short by
// the program's end, a kill or a failed batch is taken up again where it
// stopped:
//   M + kListRunExt      the run: what it was started with and how far it got
//   M + kListMembersExt  the member lines of the run, one a line, in order
//   M + kListSourceExt   the private copy of a member file, until the member
//                        lines are kept
//   M + kListLockExt     the lock file whose flock a thread running the run
//                        holds (FileLock.h)
//
// The run file is a text of "Key=Value" lines, each ended by CR LF:
// "Account" (the list's account record image in base64), "Domain",
// "MemberSource", "Sender" and "DeadBase" (base64, as they may hold any
// byte), "Nesting", "Spam", "Digest", "All" (decimal), "Next" (decimal: the
// index of the first member line not yet handed to a batch), "Failed"
// (";"-separated ranges "first-end" of member lines whose delivery failed,
// to be sent again), "Attempts" (decimal: how many passes over the members
// ended with members still failed), "FirstFailure" and "LastAttempt" (the
// end of the first and of the latest such pass, in seconds since 1970, at
// most twelve digits). FormatListRun writes exactly these; ParseListRun
// skips unknown keys and lines without "=" (a file written before the last
// three existed reads as 0 attempts at time 0), and answers false for a
// text without a whole account image or with a number or range out of
// bounds (Next and range ends at most kMaxListRunMembers, Attempts at most
// kMaxListRunAttempts, at most kMaxListRunRanges ranges as written, each
// first < end). Ranges may stand in any order: they are read in linear time
// after one sort, and kept ordered and joined. The file holds the list's
// record with its passwords and database source, and is written mode 0600
// (SavePrivateStringToFile).
//
// AddListRunRange keeps the ranges ordered and joins a range to one it
// touches or overlaps (constant time for a range after all the others);
// JoinListRunRanges orders and joins a whole list at once. FindListRuns lists the message copies of a folder
// (server form, with its trailing separator) whose run file or lock file
// exists (a lock file alone is what a run killed while it was being
// recorded or removed leaves).
// Nothing here throws; no state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/accounts/TAccountRecord.h"

inline constexpr const char* kListRunExt = ".listrun";
inline constexpr const char* kListMembersExt = ".listmembers";
inline constexpr const char* kListSourceExt = ".listsrc";
inline constexpr const char* kListLockExt = ".listlock";

inline constexpr std::size_t kMaxListRunMembers = 100000000;
inline constexpr std::size_t kMaxListRunRanges = 1000000;
inline constexpr std::size_t kMaxListRunAttempts = 1000000;

struct TListRunRange {
  std::size_t First = 0;
  std::size_t End = 0;  // one past the last member line of the range
  bool operator==(const TListRunRange&) const = default;
};

struct TListRun {
  TAccountRecord List;
  std::string Domain;
  std::string MemberSource;
  std::string Sender;
  std::string DeadBase;
  std::uint16_t Nesting = 0;
  bool Spam = false;
  bool Digest = false;
  bool AllMembers = false;
  std::size_t Next = 0;
  std::vector<TListRunRange> Failed;
  std::size_t Attempts = 0;
  std::int64_t FirstFailure = 0;  // seconds since 1970
  std::int64_t LastAttempt = 0;
};

std::string FormatListRun(const TListRun& run);
bool ParseListRun(std::string_view text, TListRun& run);
void AddListRunRange(std::vector<TListRunRange>& ranges, TListRunRange range);
void JoinListRunRanges(std::vector<TListRunRange>& ranges);
std::vector<std::string> FindListRuns(const std::string& folder);
