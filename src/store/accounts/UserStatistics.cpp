/*
 * Keeps each account's daily traffic counters in a file of 32-byte records and builds the
 * comma-separated report over a period. An update opens the mailbox folder's stat file under an
 * exclusive flock through OpenLocked. It then either adds to the last record when that record is
 * of the same day, or appends a new one. On the first update of a new year it links the file to
 * that year's archive and swaps in an empty file under the same lock. The report walks every
 * domain and user account, sums each account's days from ReadPeriod, and gathers column totals in
 * TTotals for the closing "*" line.
 */
#include "store/accounts/UserStatistics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "foundation/CivilDate.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Size in bytes of one TUserStatRecord on disk; file sizes are divided by it to count records, and
// every read or write offset is a multiple of it.
constexpr std::size_t kRecord = 32;
// 0001-01-01 and 9999-12-31 as date values (days from 30 December 1899).
constexpr double kFirstStatDay = -693593.0;
constexpr double kLastStatDay = 2958465.0;

// The six counters in report column order: received messages and bytes,
// sent messages and bytes, sent-out messages and bytes.
using TCounters = std::array<std::uint64_t, 6>;

// Puts the counters in report column order rather than record field order, so even indexes are
// message counts and odd indexes are byte amounts; CounterColumns and the per-day lists rely on
// that split.
TCounters CountersOf(const TUserStatRecord& r) {
  return {r.Received(), r.ReceivedAmount(), r.Sent(), r.SentAmount(), r.SentOut(), r.SentOutAmount()};
}

// Element-wise sum, used both to fold days into an account's sum and to fold account sums into the
// totals.
void Add(TCounters& sum, const TCounters& more) {
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += more[i];
}

// Reads exactly size bytes at offset with pread, so no file position is used or moved; EINTR is
// retried, while an error or end of file before size bytes gives false with the buffer partly
// filled.
bool ReadAll(int fd, void* data, std::size_t size, off_t offset) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, offset += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Write counterpart of ReadAll: loops pwrite until every byte is at offset, retrying EINTR; a
// zero-length or failing write gives false.
bool UserStatisticsWriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, offset += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens and locks the file, retrying when an archiving update moved the
// name away between the open and the lock. -1 when it cannot be had.
int OpenLocked(const std::string& path, int flags, int lockKind) {
  // Each try opens, locks, then compares inode and device with what the path names now. A mismatch
  // means an archiving update renamed a new file over the path while this call waited for the
  // lock, so the stale descriptor is dropped and the path reopened; eight mismatches give -1.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without O_CREAT (the readers) a missing file ends here, so reading never creates a file;
    // O_NOFOLLOW refuses a symbolic link at the path.
    if (fd < 0) return -1;
    // No LOCK_NB is passed, so flock waits until the lock is granted; only a real failure gets
    // here.
    if (::flock(fd, lockKind) != 0) {
      ::close(fd);
      return -1;
    }
    struct stat opened{}, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev)
      return fd;
    ::close(fd);  // moved meanwhile: open the new one
  }
  return -1;
}

std::string NativeFolder(const std::string& folder) { return NativePath(IncludeSlash(folder)); }

// Every record of one statistics file whose day lies in [first, last],
// added to the day map. A missing or unreadable file adds nothing.
void ReadStatFile(const std::string& path, std::int64_t first, std::int64_t last,
                  std::map<std::int64_t, TCounters>& days) {
  const int fd = OpenLocked(path, O_RDONLY, LOCK_SH);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) == 0) {
    // Whole records only: a trailing partial record from a cut write is ignored, e.g. 100 bytes
    // give 3 records.
    const std::size_t records = static_cast<std::size_t>(st.st_size) / kRecord;
    // Reads in chunks of 2048 records (64 KiB) so a long history is never loaded at once.
    std::vector<std::uint8_t> buffer(kRecord * 2048);
    for (std::size_t done = 0; done < records;) {
      const std::size_t n = std::min<std::size_t>(records - done, 2048);
      // A short read stops the scan of this file; days already added stay in the map.
      if (!ReadAll(fd, buffer.data(), n * kRecord, static_cast<off_t>(done * kRecord))) break;
      for (std::size_t i = 0; i < n; ++i) {
        TUserStatRecord r;
        std::memcpy(r.Bytes().data(), buffer.data() + i * kRecord, kRecord);
        // The day is outside input: only a day inside the period is taken
        // (NaN and the infinities fail the comparison), so its whole part
        // always fits.
        const double day = std::floor(r.Day());
        if (!(day >= static_cast<double>(first) && day <= static_cast<double>(last))) continue;
        const auto whole = static_cast<std::int64_t>(day);
        // days[whole] starts a zeroed entry on first use, and records of the same day, from this
        // file or another, are summed into it.
        Add(days[whole], CountersOf(r));
      }
      done += n;
    }
  }
  ::close(fd);
}

// The days of the period with traffic, from "userstat.dat" and the archive
// of every year the period touches.
std::map<std::int64_t, TCounters> ReadPeriod(const std::string& folder, std::int64_t first, std::int64_t last) {
  std::map<std::int64_t, TCounters> days;
  // An account without a mailbox folder, or a start after the end, yields no days.
  if (folder.empty() || first > last) return days;
  const std::string native = NativeFolder(folder);
  ReadStatFile(native + kUserStatFile, first, last, days);
  // Archives are named by year, so every year from the start's to the end's is read. The live file
  // is read as well, since it holds the current year and, when an archive already existed at the
  // turn of the year, older records too.
  const int firstYear = YearOfDate(static_cast<double>(first));
  const int lastYear = YearOfDate(static_cast<double>(last));
  for (int year = firstYear; year <= lastYear; ++year)
    ReadStatFile(native + "~stat/" + std::to_string(year) + ".dat", first, last, days);
  return days;
}

// Formats a date value as the date text plus hh:nn:ss; zero (no time recorded) and non-finite
// values give an empty column. The day fraction is rounded to whole seconds and clamped, so
// 0.99999999 of a day (which rounds to 86400) shows 23:59:59 instead of rolling over.
std::string DateTimeText(double value) {
  if (value == 0 || !std::isfinite(value)) return {};
  const std::string date = DateToText(value, true);
  if (date.empty()) return {};
  const double fraction = value - std::floor(value);
  long seconds = std::lround(fraction * 86400.0);
  if (seconds >= 86400) seconds = 86399;
  char time[64];
  std::snprintf(time, sizeof time, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return date + " " + time;
}

// Running sums for the "*" line: counters add up, each of the three times keeps the latest across
// accounts, and messages and size add up mailbox contents.
struct TTotals {
  TCounters Counters{};
  std::array<double, 3> Times{};  // last sent, last received, last login
  std::int64_t Messages = 0;
  std::int64_t Size = 0;
};

// Six ",value" columns; byte amounts at odd indexes are shown in whole kB by integer division,
// e.g. 5000 bytes give 4.
std::string CounterColumns(const TCounters& c) {
  std::string text;
  for (std::size_t i = 0; i < c.size(); ++i)
    text += "," + std::to_string(i % 2 == 1 ? c[i] / 1024 : c[i]);
  return text;
}

// The three access times of "useraccess.dat"; zeros when it is missing or short.
std::array<double, 3> AccessTimes(const std::string& folder) {
  // Three 8-byte doubles, in the same order as TTotals::Times; a missing or shorter file leaves
  // all three zero, which DateTimeText shows as empty.
  std::array<double, 3> times{};
  const int fd = ::open((NativeFolder(folder) + kUserAccessFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return times;
  std::uint8_t bytes[24];
  if (ReadAll(fd, bytes, sizeof bytes, 0))
    for (int i = 0; i < 3; ++i) {
      std::memcpy(&times[i], bytes + 8 * i, 8);  // little-endian doubles, as stored
      // A non-finite stored value counts as no time, so it neither prints nor wins the maximum in
      // the totals.
      if (!std::isfinite(times[i])) times[i] = 0;
    }
  ::close(fd);
  return times;
}

std::string AccountLine(const std::string& domain, const TAccountRecord& account, std::int64_t first,
                        std::int64_t last, bool perDay, TTotals& totals) {
  std::string folder;
  // folder stays empty when the account has no mailbox path; the period then reads nothing and the
  // mailbox columns stay 0.
  if (!account.MailboxFolder().empty()) MailboxPath(account.MailboxFolder(), false, "", folder);
  const auto days = ReadPeriod(folder, first, last);
  std::string line = domain + "," + account.Aliases();
  TCounters sum{};
  for (const auto& [day, counters] : days) Add(sum, counters);
  // The period sum reaches the totals in both layouts, so the "*" line is the same with or without
  // perDay.
  Add(totals.Counters, sum);
  if (perDay) {
    std::array<std::string, 6> lists;
    // Every day of the period gets a value, 0 for a day without a record, so each list has last -
    // first + 1 entries; e.g. three days with 5 messages received only on the middle day give
    // "0;5;0;".
    for (std::int64_t day = first; day <= last; ++day) {
      const auto hit = days.find(day);
      const TCounters c = hit == days.end() ? TCounters{} : hit->second;
      for (std::size_t i = 0; i < c.size(); ++i) lists[i] += std::to_string(i % 2 == 1 ? c[i] / 1024 : c[i]) + ";";
    }
    for (const std::string& list : lists) line += "," + list;
  } else {
    line += CounterColumns(sum);
  }
  std::array<double, 3> times{};
  std::int64_t size = 0, count = 0;
  if (!folder.empty()) {
    // The mailbox's message count and byte size join the totals, and each access time column keeps
    // its maximum.
    GetFolderSize(folder, size, count, true, true);
    times = AccessTimes(folder);
    totals.Messages += count;
    totals.Size += size;
    for (int i = 0; i < 3; ++i) totals.Times[i] = std::max(totals.Times[i], times[i]);
  }
  for (double t : times) line += "," + DateTimeText(t);
  line += "," + std::to_string(count) + "," + std::to_string(size / 1024);
  return line;
}

}  // namespace

int YearOfDate(double date) {
  // Years 1 to 9999; any other value (a record's stored day is outside
  // input) has no year.
  const double day = std::floor(date);
  if (!(day >= kFirstStatDay && day <= kLastStatDay)) return 0;
  return static_cast<int>(CivilFromDays(static_cast<std::int64_t>(day) - 25569).Year);
}

// The exclusive lock is held from open to write, so concurrent deliveries cannot both pick the
// same slot. The file is trimmed to whole records before the last record is read, so a cut write
// cannot shift record boundaries. The last record is then reused when it is of today, and
// otherwise the new record goes at the end.
void UpdateUserStatisticsIn(const std::string& folder, const TUserStatRecord& counters, double today) {
  if (folder.empty()) return;
  const std::string native = NativeFolder(folder);
  const std::string path = native + kUserStatFile;
  // Only the whole day is compared with the stored day, so any time of day is dropped first, e.g.
  // 45123.6 becomes 45123.
  today = std::floor(today);
  int fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_EX);
  if (fd < 0) return;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  // Rounds the size down to whole records: e.g. 70 bytes give 64, and the 6 stray bytes are cut
  // below.
  const off_t end = st.st_size / static_cast<off_t>(kRecord) * static_cast<off_t>(kRecord);
  // A record cut short by an interrupted write is dropped.
  if (end != st.st_size && ::ftruncate(fd, end) != 0) {
    ::close(fd);
    return;
  }
  TUserStatRecord record;
  // A new day starts from zeroed counters.
  record.Bytes().fill(0);
  off_t at = end;
  if (end > 0) {
    TUserStatRecord lastRecord;
    if (!ReadAll(fd, lastRecord.Bytes().data(), kRecord, end - static_cast<off_t>(kRecord))) {
      ::close(fd);
      return;
    }
    // A record of the same day is rewritten in place at its own offset, not appended.
    if (lastRecord.Day() == today) {
      record = lastRecord;
      at = end - static_cast<off_t>(kRecord);
    } else if (YearOfDate(lastRecord.Day()) != 0 && YearOfDate(lastRecord.Day()) != YearOfDate(today)) {
      // The last record is of another year (a day that is no date has
      // none, and its record stays where it is): the file becomes that year's
      // archive, unless the archive exists (link refuses to replace), and a
      // new file starts. The lock stays on the moved file until the new one
      // exists, so a waiting update finds the name changed and reopens.
      const std::string archive =
          native + "~stat/" + std::to_string(YearOfDate(lastRecord.Day())) + ".dat";
      // link fails when the archive name is taken, so an existing archive is never overwritten and
      // the records then stay in this file; ForceDirs makes the archive folder first.
      if (ForceDirs(native + "~stat/") && ::link(path.c_str(), archive.c_str()) == 0) {
        // The empty file is made under a side name, locked, then renamed over the path, so the
        // path names either the old or the new file. The old descriptor is closed only after the
        // swap, keeping waiters blocked until the path names the locked new file; their inode
        // check in OpenLocked then sends them to it.
        const int fresh = ::open((path + ".new").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fresh >= 0 && ::flock(fresh, LOCK_EX) == 0 && ::rename((path + ".new").c_str(), path.c_str()) == 0) {
          ::close(fd);
          fd = fresh;
          // Today's record becomes the first record of the new file.
          at = 0;
        } else {
          // On any failure the side file and the archive link are removed, and the record goes
          // into the old file as on any other day.
          if (fresh >= 0) ::close(fresh);
          ::unlink((path + ".new").c_str());
          ::unlink(archive.c_str());  // the records stay where they were
        }
      }
    }
  }
  // The day is set in case the record is new; each counter is added to its own field.
  record.SetDay(today);
  record.SetReceived(record.Received() + counters.Received());
  record.SetSent(record.Sent() + counters.Sent());
  record.SetSentOut(record.SentOut() + counters.SentOut());
  record.SetReceivedAmount(record.ReceivedAmount() + counters.ReceivedAmount());
  record.SetSentAmount(record.SentAmount() + counters.SentAmount());
  record.SetSentOutAmount(record.SentOutAmount() + counters.SentOutAmount());
  (void)UserStatisticsWriteAllAt(fd, record.Bytes().data(), kRecord, at);
  ::close(fd);
}

// Resolves the mailbox path, creates the folder when it is missing, and adds the counters to the
// record of today's local date.
void UpdateUserStatistics(const TAccountRecord& account, const TUserStatRecord& counters) {
  if (account.MailboxFolder().empty()) return;
  std::string folder;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  if (folder.empty() || !ForceDirs(folder)) return;
  UpdateUserStatisticsIn(folder, counters, std::floor(LocalDateTimeNow()));
}

// Splits on ";", trims and lower-cases each item and drops a leading "@", so "@Example.com;
// bob@*.org;" gives "example.com" and "bob@*.org". Empty items are skipped, and the loop runs
// while start <= size so that a last item without ";" is still taken.
std::vector<std::string> UserStatFilter(const std::string& filter) {
  std::vector<std::string> items;
  const std::string text = Trim(filter);
  if (text.empty() || text == "*") return items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = LowerCase(Trim(text.substr(start, end - start)));
    start = end + 1;
    if (!item.empty() && item[0] == '@') item.erase(0, 1);
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// An item without "@" names domains only. An item "alias@pattern" needs the domain to match the
// pattern and, when aliases are given, the alias to match one of them. With empty aliases, the
// per-domain check done before accounts are listed, only the domain part counts, so a domain is
// entered whenever some item could match an account in it.
bool AccountMatchesFilter(const std::string& domain, const std::string& aliases,
                          const std::vector<std::string>& filter) {
  if (filter.empty()) return true;
  const std::string lowerDomain = LowerCase(domain);
  for (const std::string& item : filter) {
    const std::size_t at = item.find('@');
    if (at == std::string::npos) {
      if (WildcardMatch(lowerDomain, item)) return true;
      continue;
    }
    const std::string alias = item.substr(0, at);
    const std::string pattern = item.substr(at + 1);
    if (WildcardMatch(lowerDomain, pattern) && (aliases.empty() || AliasListsMatch(alias, aliases, true)))
      return true;
  }
  return false;
}

// Text dates become whole day numbers. Domains that no item matches are skipped before their
// accounts are opened, and within the others only records of U_Type 0 are reported.
bool ExportUserStatistics(const std::string& startText, const std::string& endText, const std::string& filter,
                          bool perDay, const std::string& outputFile) {
  const auto first = static_cast<std::int64_t>(std::floor(TextToDate(startText)));
  const auto last = static_cast<std::int64_t>(std::floor(TextToDate(endText)));
  const std::vector<std::string> items = UserStatFilter(filter);
  TTotals totals;
  std::string report = std::string(kUserStatHeader) + "\r\n";
  // A thrown error is logged and ends the account walk; the lines built so far, the "-" line and
  // the totals are still written.
  try {
    const int count = GetDomainCount();
    for (int i = 0; i < count; ++i) {
      const std::string domain = GetDomainName(i);
      if (!AccountMatchesFilter(domain, "", items)) continue;
      TAccountCursor cursor;
      if (!OpenAccountList(domain, cursor, AccountTypeFilter(TAccountType::User), 0, 0)) continue;
      // The loop reads records while NextAccount returns false.
      while (!NextAccount(cursor)) {
        if (cursor.Record.U_Type() != 0) continue;
        if (!AccountMatchesFilter(domain, cursor.Record.Aliases(), items)) continue;
        report += AccountLine(domain, cursor.Record, first, last, perDay, totals) + "\r\n";
      }
      CloseAccountList(cursor);
    }
  } catch (...) {
    LogCaughtException("The user statistics of the accounts");
  }
  // With no filter, the statistics in the mail folder itself form the "-" line: counters only,
  // empty times and zero mailbox columns; they count in the totals as well.
  if (items.empty()) {
    TCounters own{};
    for (const auto& [day, counters] : ReadPeriod(IncludeSlash(ServerSettings().MailPath()), first, last))
      Add(own, counters);
    Add(totals.Counters, own);
    report += "-,-" + CounterColumns(own) + ",,,,0,0\r\n";
  }
  // The totals line: summed counters, the latest time of each column across accounts, and mailbox
  // messages and kB.
  report += "*,*" + CounterColumns(totals.Counters);
  for (double t : totals.Times) report += "," + DateTimeText(t);
  report += "," + std::to_string(totals.Messages) + "," + std::to_string(totals.Size / 1024) + "\r\n";
  // The report is built in memory and written with a single call, whose result is the function's
  // result.
  return SaveStringToFile(report, outputFile);
}
