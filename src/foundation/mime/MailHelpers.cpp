/*
 * Keeps the process-wide settings and the domain-list query as immutable shared snapshots. Setters
 * swap them under one mutex, and readers copy a snapshot and then use it without holding the lock.
 * On top of these values the code builds unique file names, which it claims by creating the file
 * exclusively, and mailbox folder paths with forbidden characters stripped. It sums folder sizes
 * by walking directories through open descriptors, reading and refreshing a "size.dat" cache as it
 * goes. It also converts day-count dates to and from text, checks address lists against local
 * domains and tests IP patterns.
 */
#include "foundation/CivilDate.h"
#include "foundation/mime/MailHelpers.h"

#include "foundation/mime/MessageStore.h"
#include "foundation/mime/MimeUnit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/ListToken.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"

namespace {

// ---- shared values -----------------------------------------------------------

std::mutex gValuesMutex;

std::shared_ptr<const TMailHelperSettings>& SettingsSlot() {
  // Created on first use with default settings, so a snapshot is never null; it is only read or
  // replaced under gValuesMutex.
  static std::shared_ptr<const TMailHelperSettings> slot = std::make_shared<const TMailHelperSettings>();
  return slot;
}

std::shared_ptr<const TDomainListQuery>& QuerySlot() {
  static std::shared_ptr<const TDomainListQuery> slot = std::make_shared<const TDomainListQuery>();
  return slot;
}

std::shared_ptr<const TMailHelperSettings> SettingsSnapshot() {
  // Copying the pointer under the lock keeps the snapshot alive for the caller even if
  // SetMailHelperSettings replaces the slot right after, so one call always sees one consistent
  // set of settings.
  std::lock_guard<std::mutex> lock(gValuesMutex);
  return SettingsSlot();
}

std::shared_ptr<const TDomainListQuery> QuerySnapshot() {
  std::lock_guard<std::mutex> lock(gValuesMutex);
  return QuerySlot();
}

std::string PrimaryDomain(const TDomainListQuery& query) {
  // With no callback installed there is no primary domain, and the empty string is returned.
  return query.PrimaryDomain ? query.PrimaryDomain() : std::string();
}

bool IsLocalDomain(const TDomainListQuery& query, const std::string& domain) {
  // An empty domain is never local, and with no callback installed no domain is local.
  return !domain.empty() && query.IsLocalDomain && query.IsLocalDomain(domain);
}

char Delimiter(const TMailHelperSettings& settings) {
  const char c = settings.PathDelimiter;
  // A delimiter at or below the blank, including an unset 0, falls back to the backslash.
  return static_cast<unsigned char>(c) <= ' ' ? '\\' : c;
}

// The node name that keeps unique names of several servers sharing a
// folder apart; the log owns it, as it puts it into its file names too.
std::string NodeName() {
  const auto config = ServerLog().Config();
  // Before the log has a configuration the node name is empty, and names simply start with the
  // timestamp.
  return config ? config->NodeName : std::string();
}

// ---- small text helpers ------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first count characters (UTF-8 sequences) of the text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  while (count > 0 && pos < text.size()) {
    // Steps over the lead byte, then over every continuation byte (10xxxxxx). For "é1" with count
    // 1 this gives pos 2, so the two-byte character is kept whole.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    --count;
  }
  return text.substr(0, pos);
}

// The characters the path style forbids in a path.
std::string_view StyleForbidden(std::uint8_t style) {
  switch (style) {
    case 0:
      // Style 0 also forbids '/'; style 1 lets it through; any other style forbids nothing, though
      // RemoveChars still drops separators when asked.
      return "\"*/<>?|";
    case 1:
      return "\"*<>?|";
    default:
      return "";
  }
}

std::string RemoveChars(const std::string& text, std::string_view forbidden, char delimiter, bool separators) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (forbidden.find(c) != std::string_view::npos) continue;
    // Separators means both slashes, the configured delimiter and NUL, so no path piece can add a
    // level or cut the path short.
    if (separators && (c == '/' || c == '\\' || c == delimiter || c == '\0')) continue;
    result += c;
  }
  return result;
}

// ---- dates ---------------------------------------------------------------------

// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kUnixEpochDays = 25569;
// Date values of 0001-01-01 and 9999-12-31.
constexpr std::int64_t kMinDateDays = -693593;
constexpr std::int64_t kMaxDateDays = 2958465;

bool IsValidDate(std::int64_t y, std::int64_t m, std::int64_t d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  // The Gregorian rule: 1900 is not a leap year but 2000 is, so February 29 passes only in the
  // second.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// A decimal integer with an optional sign, nothing else; at most 9 digits.
bool ParseDecimal(const std::string& text, std::int64_t& value) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Fails on an empty text and on a bare sign. The cap of nine digits keeps v far inside the
  // 64-bit range.
  if (pos == text.size() || text.size() - pos > 9) return false;
  std::int64_t v = 0;
  for (; pos < text.size(); ++pos) {
    if (!IsDigit(text[pos])) return false;
    v = v * 10 + (text[pos] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Milliseconds since midnight of the value's time of day. Before the epoch
// day the fraction still counts forward: -1.25 is 06:00.
std::int64_t TimeOfDayMs(double value) {
  const double fraction = std::fabs(value - std::trunc(value));
  std::int64_t ms = std::llround(fraction * 86400000.0);
  // A fraction just under one day rounds up to 86,400,000 ms; clamping it to the last millisecond
  // keeps hours below 24 in TimeToShortText.
  return ms >= 86400000 ? 86399999 : ms;
}

// ---- folder sizes ----------------------------------------------------------------

constexpr const char* kSizeCacheName = "size.dat";
// Folders at this depth are still counted, but their subfolders are not entered, so a deep or
// looping tree cannot recurse without end.
constexpr int kMaxFolderDepth = 128;

struct TFolderTotals {
  std::int64_t size = 0;
  std::int64_t count = 0;
};

// Closes the descriptor when it leaves scope; copying is deleted so exactly one owner closes it.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ParseCacheNumber(const std::string& line, std::int64_t& value) {
  const std::string text = Trim(line);
  // Up to 18 unsigned digits after trimming, so the value stays below 10^18 and cannot overflow.
  // Lines written by WriteSizeCache carry a CR before the LF, which the trim must drop for the
  // digit check to pass.
  if (text.empty() || text.size() > 18) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// The totals of a "size.dat" in the folder when it is a regular file, holds
// two decimal numbers and is still fresh.
bool ReadSizeCache(int folderFd, std::int32_t seconds, TFolderTotals& totals) {
  // O_NOFOLLOW refuses a link of that name, and O_NONBLOCK keeps a FIFO of that name from blocking
  // the open; the S_ISREG test below then rejects it.
  FdCloser fd(::openat(folderFd, kSizeCacheName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat st {};
  // The size limit matches the single 256-byte read below, so the whole file is seen at once.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) return false;
  // A setting of zero means 1800 seconds (30 minutes).
  if (seconds == 0) seconds = 1800;
  // Stale once mtime plus the age limit has passed: with mtime 1000 and 1800 seconds, the cache is
  // rejected from time 2801 on.
  if (static_cast<std::int64_t>(st.st_mtime) + seconds < static_cast<std::int64_t>(std::time(nullptr)))
    return false;
  char buffer[257];
  const ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return false;
  const std::string text(buffer, static_cast<std::size_t>(got));
  const auto firstEnd = text.find('\n');
  if (firstEnd == std::string::npos) return false;
  const auto secondEnd = text.find('\n', firstEnd + 1);
  // The second line may lack its newline; without a second newline it runs to the end of the text.
  const std::string second =
      text.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos : secondEnd - firstEnd - 1);
  // Both numbers are parsed into a local, so totals is left untouched when either one fails.
  TFolderTotals cached;
  if (!ParseCacheNumber(text.substr(0, firstEnd), cached.size) || !ParseCacheNumber(second, cached.count))
    return false;
  totals = cached;
  return true;
}

// Replaces the folder's "size.dat" (a link of that name is replaced, never
// written through). Failures are ignored: the cache is only a cache.
void WriteSizeCache(int folderFd, const TFolderTotals& totals) {
  static std::atomic<std::uint32_t> serial{0};
  const std::string text = std::to_string(totals.size) + "\r\n" + std::to_string(totals.count) + "\r\n";
  // The temporary name's extension is a number, so a leftover is never
  // counted as a message file.
  const std::string temp = std::string(kSizeCacheName) + "." + std::to_string(::getpid()) + "." +
                           std::to_string(serial.fetch_add(1));
  GlobalLockGuard guard(3);
  {
    // O_EXCL with O_NOFOLLOW refuses to write through an existing file or link of the temporary
    // name. A short write removes the temporary.
    FdCloser fd(::openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return;
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::unlinkat(folderFd, temp.c_str(), 0);
      return;
    }
  }
  // renameat replaces "size.dat" in one step, so a reader sees either the old or the new file,
  // never a half-written one. A failed rename removes the temporary.
  if (::renameat(folderFd, temp.c_str(), folderFd, kSizeCacheName) != 0) ::unlinkat(folderFd, temp.c_str(), 0);
}

bool CountsAsMessage(const char* name) {
  const char* dot = std::strrchr(name, '.');
  // Only names whose last extension is ".imap" or ".tmp" count, so "a.b.imap" counts and
  // "a.imap.bak" does not.
  return dot != nullptr && (std::strcmp(dot, ".imap") == 0 || std::strcmp(dot, ".tmp") == 0);
}

// The totals of one folder, opened relative to parentFd. Only the folder the
// caller named may be reached through a symbolic link.
// fromCache tells whether the totals are those of a valid "size.dat".
bool FolderTotals(int parentFd, const char* name, bool followLink, bool allFiles, bool recursive,
                  const TMailHelperSettings& settings, int depth, TFolderTotals& totals, bool& fromCache) {
  fromCache = false;
  // The caller passes followLink only for the top folder; every subfolder is opened with
  // O_NOFOLLOW.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  FdCloser folderFd(::openat(parentFd, name, flags));
  if (folderFd.get() < 0) return false;
  // A fresh cache ends the walk here, so for a subfolder it stands for that subfolder's whole
  // subtree.
  if (settings.FolderSizeCache && ReadSizeCache(folderFd.get(), settings.FolderSizeCacheSeconds, totals)) {
    fromCache = true;
    return true;
  }

  TFolderTotals own;
  std::vector<std::string> subFolders;
  {
    // fdopendir takes over the descriptor it is given, and closedir closes it, while folderFd is
    // still needed for fstatat and for opening subfolders, hence the duplicate.
    const int listFd = ::dup(folderFd.get());
    if (listFd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
      ::close(listFd);
      return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
      const char* entryName = entry->d_name;
      if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0) continue;
      struct stat st {};
      // With AT_SYMLINK_NOFOLLOW a link is counted neither as a file nor as a folder. An entry
      // that vanishes during the listing is simply skipped.
      if (::fstatat(folderFd.get(), entryName, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        // A store's hidden temporary is no part of a mailbox, whole or not.
        if ((allFiles && !IsStoreTemporaryName(entryName)) || CountsAsMessage(entryName)) {
          own.size += st.st_size;
          own.count += 1;
        }
      } else if (S_ISDIR(st.st_mode) && recursive && depth < kMaxFolderDepth) {
        // Names are collected first and descended into after the listing is closed, so at most one
        // directory stream per level is open at a time.
        subFolders.emplace_back(entryName);
      }
    }
  }
  for (const std::string& sub : subFolders) {
    TFolderTotals subTotals;
    bool subFromCache = false;
    // Subfolders are always counted by message names only and never reached through links. A
    // subfolder that cannot be opened adds nothing instead of failing the whole total.
    if (FolderTotals(folderFd.get(), sub.c_str(), false, false, true, settings, depth + 1, subTotals,
                     subFromCache)) {
      own.size += subTotals.size;
      own.count += subTotals.count;
    }
  }
  // The cache stores this folder's totals with all of its subfolders included, which matches how a
  // fresh cache is used above.
  if (settings.FolderSizeCache) WriteSizeCache(folderFd.get(), own);
  totals = own;
  return true;
}

}  // namespace

// ---- settings ------------------------------------------------------------------------

void SetMailHelperSettings(TMailHelperSettings settings) {
  // The snapshot is built outside the lock; only the pointer swap is locked. The old settings are
  // freed when the last reader drops its copy.
  auto snapshot = std::make_shared<const TMailHelperSettings>(std::move(settings));
  std::lock_guard<std::mutex> lock(gValuesMutex);
  SettingsSlot() = std::move(snapshot);
}

TMailHelperSettings MailHelperSettings() { return *SettingsSnapshot(); }

void SetDomainListQuery(TDomainListQuery query) {
  auto snapshot = std::make_shared<const TDomainListQuery>(std::move(query));
  std::lock_guard<std::mutex> lock(gValuesMutex);
  QuerySlot() = std::move(snapshot);
}

// ---- names -------------------------------------------------------------------------

std::string NextUniqueFileName(const std::string& folder, const std::string& extension) {
  // Only the last four digits appear in a name, so the number repeats after 10,000 calls.
  static std::uint32_t counter = 0;  // guarded by global lock 0
  std::uint32_t number;
  {
    GlobalLockGuard guard(0);
    number = ++counter;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char digits[8];
  // "%.4u" pads with zeros: 7 becomes "0007".
  std::snprintf(digits, sizeof digits, "%.4u", static_cast<unsigned>(number % 10000));
  // The name is the folder, the node name, a 14-digit local timestamp, the four digits and the
  // extension.
  std::string name = folder + NodeName() + FormatDateTimePattern("yyyymmddhhnnss", local) + digits + extension;
  // Utf8CutLength caps the name at 255 bytes.
  name.resize(Utf8CutLength(name, 255));
  return name;
}

std::string UniqueFileName(const std::string& folder, const std::string& extension, bool doNotCreateFolder) {
  if (!doNotCreateFolder && !folder.empty()) ForceDirs(folder);
  // One full turn of the four-digit counter: by then the clock has moved on
  // or the folder is hopelessly full.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name = NextUniqueFileName(folder, extension);
    // O_EXCL claims the name in one step even against other processes. The empty file, with mode
    // 0600, marks the name as taken until the caller opens it.
    const int fd = ::open(NativePath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a taken name is worth another try; for any other failure the
    // caller's own open reports what is wrong with the folder.
    if (errno != EEXIST) return name;
  }
  // Every try found its name taken; the empty string tells the caller no name was claimed.
  return std::string();
}

void SplitAddress(const std::string& address, std::string& alias, std::string& domain) {
  // Only the domain is lowercased, never the alias. Without '@' the whole address is the alias and
  // the primary domain is used, which may be empty.
  const std::string bare = ExtractAddress(address, true);
  const auto at = bare.find('@');
  if (at != std::string::npos) {
    alias = bare.substr(0, at);
    domain = LowerCase(bare.substr(at + 1));
  } else {
    alias = bare;
    domain = PrimaryDomain(*QuerySnapshot());
  }
}

std::string RemoveIllegalPathChars(const std::string& text) {
  const auto settings = SettingsSnapshot();
  std::string result = RemoveChars(text, StyleForbidden(settings->PathStyle), Delimiter(*settings), true);
  // "." and ".." become "_" and "__", so a name can never point at its own folder or its parent.
  if (result == "." || result == "..") result.assign(result.size(), '_');
  return result;
}

std::string FixTrailingDot(std::string text) {
  // A trailing dot becomes an underscore: "john." gives "john_".
  if (!text.empty() && text.back() == '.') text.back() = '_';
  return text;
}

void MakeMailboxFolderName(const std::string& domain, const std::string& aliasText, const std::string& base,
                           std::string& folder) {
  const auto settings = SettingsSnapshot();
  const char delimiter = Delimiter(*settings);
  std::string prefix;
  // With sorting on and a prefix of 2, the alias "john" gets the level "jo", as in domain, "jo",
  // "john", each followed by the delimiter.
  if (settings->MailboxPathSorting && settings->MailboxPathPrefix > 0) {
    prefix = RemoveIllegalPathChars(FirstCharacters(aliasText, settings->MailboxPathPrefix));
    if (!prefix.empty()) prefix += delimiter;
  }
  std::string start;
  if (base.empty())
    start = RemoveIllegalPathChars(domain) + delimiter;
  else
    start = RemoveChars(base, StyleForbidden(settings->PathStyle), delimiter, false);
  // Anything from the first ';' on is no part of the alias.
  const std::string name = RemoveIllegalPathChars(FixTrailingDot(aliasText.substr(0, aliasText.find(';'))));
  folder = start + prefix + name + delimiter;
}

// ---- folder sizes -----------------------------------------------------------------------

void GetFolderSize(const std::string& folder, std::int64_t& size, std::int64_t& count, bool allFiles,
                   bool recursive) {
  // An empty name, like a folder that cannot be opened, leaves size and count as they were.
  if (folder.empty()) return;
  const auto settings = SettingsSnapshot();
  TFolderTotals totals;
  bool fromCache = false;
  if (!FolderTotals(AT_FDCWD, NativePath(folder).c_str(), true, allFiles, recursive, *settings, 0, totals,
                    fromCache))
    return;
  if (fromCache) {
    // A valid cache stands for the whole answer.
    size = totals.size;
    count = totals.count;
    return;
  }
  // Without a cache the totals are added to the caller's values, so several folders can be summed
  // one call after another.
  size += totals.size;
  count += totals.count;
}

// ---- local domains ---------------------------------------------------------------------

bool CheckLocalDomains(const std::string& addressList, int count, bool any) {
  if (addressList.empty()) return false;
  const auto query = QuerySnapshot();
  // Past the last item there is nothing to check.
  int items = 1;
  for (char c : addressList) items += c == ';';
  // Zero or less checks only the first item; a count above the item total is cut to it: "a;b;c"
  // with count 5 checks 3.
  const int wanted = count <= 0 ? 1 : (count < items ? count : items);
  bool checked = false;
  for (int i = 0; i < wanted; ++i) {
    const std::string item = GetListToken(addressList, i);
    // Empty items are skipped and do not count as checked.
    if (item.empty()) continue;
    std::string domain = GetAddressDomain(item);
    if (domain.empty()) domain = PrimaryDomain(*query);
    const bool local = IsLocalDomain(*query, domain);
    checked = true;
    if (any && local) return true;
    if (!any && !local) return false;
  }
  // In any-mode, reaching the end means nothing was local. In all-mode the answer is true only if
  // at least one item was actually checked.
  return !any && checked;
}

// ---- date and time texts ----------------------------------------------------------------

std::string DateToText(double date, bool emptyForZero) {
  if (emptyForZero && date == 0) return std::string();
  if (!std::isfinite(date)) return std::string();
  const double whole = std::trunc(date);
  // Non-finite values and whole days outside years 1 to 9999 give an empty text instead of a wrong
  // date.
  if (whole < kMinDateDays || whole > kMaxDateDays) return std::string();
  std::int64_t y, m, d;
  // The time of day is dropped: trunc moves toward zero, and subtracting 25569 turns the day count
  // into days since the Unix epoch for CivilFromDays.
  const TCivilDate civil = CivilFromDays(static_cast<std::int64_t>(whole) - kUnixEpochDays);
  y = civil.Year;
  m = civil.Month;
  d = civil.Day;
  char text[16];
  std::snprintf(text, sizeof text, "%d/%02d/%02d", static_cast<int>(y), static_cast<int>(m) % 100,
                static_cast<int>(d) % 100);
  return text;
}

double TextToDate(const std::string& text) {
  std::int64_t y, m, d;
  if (!ParseDecimal(GetToken(text, 0, '/'), y) || !ParseDecimal(GetToken(text, 1, '/'), m) ||
      !ParseDecimal(GetToken(text, 2, '/'), d) || !IsValidDate(y, m, d))
    return 0;
  // Failure returns 0, which is also the value of the epoch day itself, so callers cannot tell the
  // two apart.
  return static_cast<double>(DaysFromCivil(y, m, d) + kUnixEpochDays);
}

double TextToTime(const std::string& text) {
  std::int64_t h, n, s;
  if (!ParseDecimal(GetToken(text, 0, ':'), h) || !ParseDecimal(GetToken(text, 1, ':'), n) ||
      !ParseDecimal(GetToken(text, 2, ':'), s))
    return 0;
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59) return 0;
  // The result is a fraction of a day: 12:00:00 gives 0.5.
  return static_cast<double>(h * 3600 + n * 60 + s) / 86400.0;
}

std::string TimeToShortText(double time) {
  if (!std::isfinite(time)) return "00:00";
  const std::int64_t ms = TimeOfDayMs(time);
  char text[8];
  // Seconds are dropped, not rounded: 0.5 is 43,200,000 ms and prints "12:00".
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60));
  return text;
}

std::optional<double> ShortTextToTime(const std::string& text) {
  std::string t = text;
  for (char& c : t)
    if (c == '.') c = ':';
  const auto colon = t.find(':');
  // A text without a separator means midnight, not an error.
  if (colon == std::string::npos) return 0.0;
  std::int64_t h = 0, n = 0;
  if (!ParseDecimal(Trim(t.substr(0, colon)), h)) h = 0;
  if (!ParseDecimal(Trim(t.substr(colon + 1)), n)) n = 0;
  // A part that does not parse reads as 0, but a value out of range fails: "24:00" gives nullopt,
  // while "8.30" gives 510/1440.
  if (h < 0 || h > 23 || n < 0 || n > 59) return std::nullopt;
  return static_cast<double>(h * 60 + n) / 1440.0;
}

// ---- addresses and patterns ----------------------------------------------------------------

void GetServerNameForIP(const std::string& ip, std::string& hostName) {
  // The configured server title applies unless an entry's address matches exactly; a matching name
  // is capped at 127 bytes.
  hostName = SettingsSnapshot()->ServerTitle;
  if (ip.empty()) return;
  const auto titles = ServerTitles();
  for (const TServerTitleEntry& entry : *titles) {
    if (entry.Address == ip) {
      hostName = entry.Name.substr(0, Utf8CutLength(entry.Name, 127));
      return;
    }
  }
}

bool IsIPPattern(const std::string& text) {
  // Only a shape test, with no check of the octets: "10.0.0.*" passes, while "1.2.3" fails for
  // having just 5 characters.
  if (text.size() <= 5) return false;
  auto edge = [](char c) { return IsDigit(c) || c == '*'; };
  if (!edge(text.front()) || !edge(text.back())) return false;
  for (char c : text)
    if (!IsDigit(c) && c != '*' && c != '-' && c != '.' && c != '/') return false;
  return true;
}
