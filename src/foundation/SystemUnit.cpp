/*
 * Answers the server's platform questions with fixed values, POSIX clock readings and the /proc
 * link of the running program, and passes message boxes and shell requests to handlers that the
 * user interface installs, falling back to a notice on standard error. The argument list and both
 * handlers are process-wide state under one mutex. Readers copy them under the lock and work or
 * call outside it, so a handler may call the setters again without blocking on itself. The host,
 * URL, IP pattern and version helpers cut their input to 255 characters and read fields through
 * GetToken and StrToNum. Date-time values count days from 1899-12-30 and are shifted to and from
 * Unix time by 25569 days.
 */
#include "foundation/CivilDate.h"
#include "foundation/SystemUnit.h"

#include <filesystem>

#include <time.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/DateTimeFormat.h"
#include "foundation/SystemNotice.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

namespace {


// Days from 1899-12-30 (the date-time epoch) to 1970-01-01.
constexpr double kSystemUnixEpochDays = 25569.0;

// Guards the three globals below; it is held only to copy or replace them, never while a handler
// runs.
std::mutex gStateMutex;
std::vector<std::string> gArguments;  // without the program itself
TMsgBoxHandler gMsgBoxHandler;
TShellHandler gShellHandler;

// Cuts to the first 255 characters; shorter texts come back whole.
std::string ShortText(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Gregorian leap rule: 2000 is a leap year, but 1900 is not (divisible by 100 and not by 400), so
// 1900-02-29 is rejected.
bool SystemIsValidDate(int64_t y, int64_t m, int64_t d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// ---- the platform ----------------------------------------------------------

bool IsWindowsNT() { return true; }

int GetWindowsVersion() { return 7; }

// Whole seconds times 1000 plus the whole milliseconds of the nanoseconds, computed in 64 bits and
// then cut to 32 bits, so the count wraps about every 49.7 days.
uint32_t TickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void ThrottleTransfer(uint64_t byteCount, TThrottleRecord& throttle) {
  if (throttle.Limit == 0) return;
  uint32_t now = TickCount();
  // The unsigned difference is the wait when the next tick is ahead: NextTick 1500 at now 1000
  // gives 500 ms.
  uint32_t wait = throttle.NextTick - now;
  // Unsigned "now < next" as the record has always been read, but a wait of
  // 2^31 ms or more can only come from a wrapped counter: not waited for.
  if (now < throttle.NextTick && wait < 0x80000000u) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  // Read from the clock again after any sleep, so the allowance starts when this transfer starts.
  // With Limit 1000 bytes per second, 250 bytes push the next tick 250 ms on; the product is taken
  // in 64 bits before the division.
  throttle.NextTick = TickCount() + static_cast<uint32_t>(byteCount * 1000u / throttle.Limit);
}

bool SetPrivilege(const std::string& /*privilegeName*/, bool /*enable*/) { return true; }

bool ConnectNetShare(const std::string& remoteName, const std::string& /*user*/, const std::string& /*password*/) {
  WriteSystemNotice("Network shares are not supported on this platform: '" + remoteName + "' was not connected");
  return false;
}

void SetMsgBoxHandler(TMsgBoxHandler handler) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  gMsgBoxHandler = std::move(handler);
}

int MsgBox(const std::string& text, const std::string& caption, uint32_t flags) {
  // Copied under the lock and called outside it, so a slow or re-entrant handler does not hold
  // gStateMutex.
  TMsgBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(gStateMutex);
    handler = gMsgBoxHandler;
  }
  if (handler) return handler(text, caption, flags);
  WriteSystemNotice(caption + ": " + text);
  return 0;
}

void SetShellHandler(TShellHandler handler) {
  std::lock_guard<std::mutex> lock(gStateMutex);
  gShellHandler = std::move(handler);
}

void RunShell(void* ownerWindow, const std::string& operation, const std::string& file,
              const std::string& parameters, const std::string& folder, int showState) {
  // A cut name would open another file than the one asked for.
  for (const std::string* s : {&operation, &file, &parameters, &folder}) {
    if (s->size() > 255) {
      WriteSystemNotice("Shell request refused: a name is longer than 255 characters");
      return;
    }
  }
  // Same copy-then-call pattern as MsgBox.
  TShellHandler handler;
  {
    std::lock_guard<std::mutex> lock(gStateMutex);
    handler = gShellHandler;
  }
  if (!handler) {
    WriteSystemNotice("No shell is available to open '" + file + "'");
    return;
  }
  handler(ownerWindow, operation, file, parameters, folder, showState);
}

// ---- the command line --------------------------------------------------------

void SetCommandLine(int argc, const char* const* argv) {
  // Cleared first, so a second call replaces the list rather than extending it; a null argv entry
  // becomes an empty argument.
  std::lock_guard<std::mutex> lock(gStateMutex);
  gArguments.clear();
  for (int i = 1; i < argc; ++i) gArguments.emplace_back(argv[i] ? argv[i] : "");
}

std::string CommandLineParameter(int index) {
  if (index == 0) {
    std::error_code ec;
    // The error-code overload gives an empty path instead of throwing when the link cannot be
    // read.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  std::lock_guard<std::mutex> lock(gStateMutex);
  // Index n from 1 to the argument count maps to gArguments[n - 1]: with three arguments, 3 gives
  // the last one and 4 gives an empty text.
  if (index < 0 || static_cast<std::size_t>(index) > gArguments.size()) return {};
  return gArguments[static_cast<std::size_t>(index) - 1];
}

bool GetCmdSwitch(const std::string& name, std::string& value, bool caseSensitive, bool letterMode) {
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> lock(gStateMutex);
    // Scans a private copy so the lock is not held during the loop.
    args = gArguments;
  }
  const std::string wanted = caseSensitive ? name : LowerCase(name);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or "/" and any argument without such a prefix is not a switch.
    if (arg.size() <= 1 || (arg[0] != '-' && arg[0] != '/')) continue;
    std::string sw = arg.substr(1);
    // Only one extra prefix character is dropped: "--x" and "-/x" both give "x".
    if (!sw.empty() && (sw[0] == '-' || sw[0] == '/')) sw.erase(0, 1);
    std::string swName, swValue;
    if (letterMode) {
      swName = sw.substr(0, 1);
      // "-p25" gives name "p" and value "25"; "-p" followed by "25" takes the next argument,
      // whatever it holds, as the value.
      swValue = sw.size() > 1 ? sw.substr(1) : (i + 1 < args.size() ? args[i + 1] : "");
    } else {
      std::size_t eq = sw.find('=');
      // "-port=25" gives "port" and "25"; without "=" the whole text is the name (substr to npos)
      // and the value stays empty.
      swName = sw.substr(0, eq);
      if (eq != std::string::npos) swValue = sw.substr(eq + 1);
    }
    if (!caseSensitive) swName = LowerCase(swName);
    if (swName == wanted) {
      value = swValue;
      return true;
    }
  }
  value.clear();
  return false;
}

// ---- addresses, hosts and URLs -----------------------------------------------

bool ParseHostPort(const std::string& text, uint16_t defaultPort, std::string& address, std::string& hostName,
                   uint16_t& port) {
  std::string t = Trim(ShortText(text));
  address.clear();
  hostName.clear();
  port = defaultPort;
  std::size_t open = t.find('['), close = t.find(']');
  // "[::1]:8080" gives address "::1" and leaves ":8080" for the port step. With "]" before "[" the
  // address stays empty, but the text up to "]" is still dropped.
  if (open != std::string::npos && close != std::string::npos) {
    if (close > open) address = Trim(t.substr(open + 1, close - open - 1));
    t.erase(0, close + 1);
  } else {
    std::string first = GetToken(t, 0, ':');
    (IsHostName(first) ? hostName : address) = first;
  }
  // The number is cut to 16 bits, so 70000 becomes 4464.
  if (t.find(':') != std::string::npos) port = static_cast<uint16_t>(StrToNum(GetToken(t, 1, ':')));
  return true;
}

bool IsHostName(const std::string& text) {
  std::string t = ShortText(text);
  return !t.empty() && IsAsciiLetter(t.back());
}

std::string GetUrlHost(const std::string& url) {
  std::string s = ShortText(url);
  std::size_t at = s.find("//");
  if (at == std::string::npos) return "";
  s.erase(0, at + 2);
  std::size_t slash = s.find('/');
  if (slash != std::string::npos) s.erase(slash);
  // The user part ends at the last "@": a host never holds one, so
  // "a@b@host" names host, not "b@host".
  std::size_t user = s.rfind('@');
  if (user != std::string::npos) s.erase(0, user + 1);
  return s;
}

std::string GetUrlBaseDomain(const std::string& url) {
  std::string s = ShortText(url);
  if (s.size() <= 1) return s;
  std::size_t at = s.find("://");
  if (at != std::string::npos) s.erase(0, at + 3);
  // Cut at the first "/" and then at the first ":", so "a.b.c:8080/x" becomes "a.b.c".
  for (char stop : {'/', ':'}) {
    std::size_t p = s.find(stop);
    if (p != std::string::npos) s.erase(p);
  }
  while (!s.empty() && !IsAsciiLetter(s.back()) && !IsAsciiDigit(s.back())) s.pop_back();
  std::size_t last = s.rfind('.');
  if (last != std::string::npos && last > 0) {
    // Keeps what follows the second-to-last dot. A host with one dot or none is returned whole.
    std::size_t before = s.rfind('.', last - 1);
    if (before != std::string::npos) s.erase(0, before + 1);
  }
  return s;
}

uint32_t IPToNum(const std::string& address) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value += static_cast<uint32_t>(StrToNum(GetToken(address, i, '.'))) << (8 * (3 - i));
  return value;
}

bool IPInSubnet(const std::string& address, const std::string& network, int bits) {
  // The range starts at the network address as written, unmasked, and holds
  // 2^(32 - bits) addresses; its end wraps as a 32-bit number does, so /0
  // admits every address only from 0.0.0.0. A count outside 0..32 has no
  // range and admits nothing.
  if (bits < 0 || bits > 32) return false;
  const uint32_t first = IPToNum(network);
  // The block size is formed in 64 bits so that /0 (2^32) does not overflow before the 1 is taken
  // off.
  const uint32_t last = first + static_cast<uint32_t>((uint64_t{1} << (32 - bits)) - 1);
  const uint32_t value = IPToNum(address);
  return first <= value && value <= last;
}

bool IPMatches(const std::string& address, const std::string& pattern) {
  if (pattern.find_first_of("*-/") == std::string::npos) return address == pattern;
  std::size_t slash = pattern.find('/');
  if (slash != std::string::npos)
    return IPInSubnet(address, GetToken(pattern, 0, '/'), StrToNum(GetToken(pattern, 1, '/')));
  int dots = 0;
  for (char c : pattern) dots += c == '.';
  if (dots != 3) return false;
  for (int i = 0; i < 4; ++i) {
    std::string want = GetToken(pattern, i, '.');
    std::string have = GetToken(address, i, '.');
    if (want == "*") continue;
    if (want.find('-') != std::string::npos) {
      int32_t n = StrToNum(have);
      if (n < StrToNum(GetToken(want, 0, '-')) || n > StrToNum(GetToken(want, 1, '-'))) return false;
    } else if (want != have) {
      return false;
    }
  }
  return true;
}

// No sign, prefix or blank is accepted; "ff" passes only with allowHex.
bool IsNumeric(const std::string& text, bool allowHex) {
  if (text.empty()) return false;
  for (char c : text) {
    bool hex = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!IsAsciiDigit(c) && !(allowHex && hex)) return false;
  }
  return true;
}

// ---- versions and dates ----------------------------------------------------------

uint32_t VersionToNumber(const std::string& version) {
  std::string v = ShortText(version);
  std::string patch = GetToken(v, 2, '.');
  auto num = [](const std::string& s) { return static_cast<uint32_t>(StrToNum(s)); };
  // "1.2.3-4" gives 1020304. A part above its width spills upward: "1.100" equals "2.0" (2000000).
  return num(GetToken(v, 0, '.')) * 1000000u + num(GetToken(v, 1, '.')) * 10000u +
         num(GetToken(patch, 0, '-')) * 100u + num(GetToken(patch, 1, '-'));
}

bool VersionAtLeast(const std::string& version, const std::string& minimum) {
  return VersionToNumber(version) >= VersionToNumber(minimum);
}

// Integer Julian-to-Gregorian steps: 2451545 gives 2000-01-01. DaysFromCivil's count is then
// shifted by 25569 days to the 1899-12-30 epoch.
double JulianDayToDate(int64_t j) {
  if (j == 0) return 0;
  int64_t a = 4 * j - 6884477;
  int64_t b = a / 146097;
  int64_t c = a - 146097 * b;
  int64_t d = c / 4;
  int64_t e = (4 * d + 3) / 1461;
  int64_t f = (4 * d - 1461 * e + 7) / 4;
  int64_t g = (5 * f - 3) / 153;
  int64_t day = (5 * f - 153 * g + 2) / 5;
  int64_t month = g < 10 ? g + 3 : g - 9;
  int64_t year = 100 * b + e + (g > 9 ? 1 : 0);
  if (!SystemIsValidDate(year, month, day)) return 0;
  return static_cast<double>(DaysFromCivil(year, month, day)) + kSystemUnixEpochDays;
}

double LocalDateTimeNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double sinceEpoch = static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count()) / 1e6;
  // Adding tm_gmtoff turns UTC seconds into local wall-clock seconds; at UTC+2 that adds 7200 s,
  // one twelfth of a day.
  return kSystemUnixEpochDays + (sinceEpoch + static_cast<double>(local.tm_gmtoff)) / 86400.0;
}

int64_t DateTimeToUnixTime(double dateTime) {
  if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6) return 0;
  // Before the epoch day the whole part counts back and the fraction still
  // forward: -1.25 is 06:00 of the day before 1899-12-30.
  double day = std::trunc(dateTime);
  // -1.25 gives trunc -1 plus fraction 0.25, so the value is -0.75 on a continuous day scale;
  // values from 0 up pass unchanged.
  double linear = dateTime < 0 ? day + std::fabs(dateTime - day) : dateTime;
  // Through whole milliseconds first, so that 12:00:01 stored as
  // 0.50001157... does not truncate to 12:00:00.
  int64_t ms = std::llround((linear - kSystemUnixEpochDays) * 86400000.0);
  // Integer division truncates toward zero: -1500 ms gives -1 s.
  return ms / 1000;
}

std::string ExpandDateMacros(const std::string& text) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // Milliseconds come from the same clock reading as `local`, so the seconds and milliseconds of a
  // stamp agree.
  int ms = static_cast<int>(now.tv_nsec / 1000000);

  std::string s = text;
  std::size_t from = 0;
  for (;;) {
    std::size_t open = s.find('"', from);
    if (open == std::string::npos) break;
    std::size_t close = s.find('"', open + 1);
    std::size_t innerEnd = close == std::string::npos ? s.size() : close;
    // The replaced span includes both quotes; with no closing quote it runs to the end of the
    // text.
    std::size_t segmentEnd = close == std::string::npos ? s.size() : close + 1;
    std::string pattern = Trim(s.substr(open + 1, innerEnd - open - 1));
    std::string stamp = FormatDateTimePattern(pattern, local, ms);
    s.replace(open, segmentEnd - open, stamp);
    // The search resumes after the inserted stamp, so a quote produced by the formatter is never
    // read as a new pattern.
    from = open + stamp.size();
  }
  return s;
}
