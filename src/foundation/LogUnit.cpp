/*
 * Implements the server log: each line is checked against a configuration snapshot, has its
 * secrets hidden, is formatted once and is handed under global lock 7 to the database hook, the
 * day files, the debug output and a syslog datagram, each inside its own try block. TServerLog
 * keeps its mutable parts in State: configuration and hooks behind configMutex, and per-kind
 * buffers, rotation counters and the syslog socket and address only under lock 7. A thread-local
 * depth marks calls made from inside the sinks, so LogCaughtException reports there on standard
 * error. The process log is never destroyed; a static flusher writes its buffers at exit.
 */
#include "foundation/LogUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>

#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"

namespace {

// Global lock number shared with other code through GlobalLockGuard; the database hook
// additionally takes lock 5, always after this one.
constexpr int kLogLock = 7;
// Byte limit of a composed line, applied by ComposeLine after padding and prefixes, so a long
// source leaves less room for the text.
constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxTimeText = 63;
// A shorter source is padded with blanks to this width; a longer one is kept whole, not cut.
constexpr std::size_t kSourceWidth = 15;
constexpr std::uint16_t kDefaultSyslogPort = 514;
constexpr const char* kHidden = "*****";

// Indexed by kind number, so its order must follow TLogKind; kind 12 has an empty prefix, so its
// files start with the node name.
constexpr std::array<const char*, kLogKindCount> kPrefixes = {
    "s", "p", "m", "c", "antivirus\\", "i", "im\\", "g", "f", "antispam\\", "sip\\", "e", "", "d", "maintenance\\",
};


// --- Time texts ------------------------------------------------------------

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  // localtime_r fills the caller's struct instead of a shared static one, so concurrent writers do
  // not overwrite each other's time.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

std::string Two(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string ClockText(const std::tm& t) { return FormatDateTimePattern("hh:nn:ss", t); }

std::string DateTimeText(const std::tm& t) { return FormatDateTimePattern("yyyy-mm-dd hh:nn:ss", t); }

// Days are kept as the number yyyymmdd, which is also their file name text.
int DayNumber(const std::tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

std::string DayText(int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", day);
  return text;
}

// Mail date form with the local zone; east of UTC is "+", UTC itself "-0000".
// Stands in for the mail date helper of the message unit.
std::string MailDateText(const std::tm& t) {
  // tm_gmtoff is seconds east of UTC: 3600 gives minutes 60 and "+0100", -18000 gives "-0500", and
  // 0 falls to the "-" branch, giving "-0000".
  const long offset = t.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::string zone = offset > 0 ? "+" : "-";
  zone += Two(static_cast<int>(minutes / 60)) + Two(static_cast<int>(minutes % 60));
  return FormatDateTimePattern("ddd, dd mmm yyyy hh:nn:ss ", t) + zone;
}

std::string TimeText(const std::tm& t, int timeFormat) {
  // TimeFormat 0 and 1 pick the clock and date-time forms; every other value, including ones
  // beyond 2, picks the mail date form.
  std::string text = timeFormat == 0 ? ClockText(t) : timeFormat == 1 ? DateTimeText(t) : MailDateText(t);
  if (text.size() > kMaxTimeText) text.resize(kMaxTimeText);
  return text;
}

// --- Line pieces -------------------------------------------------------------

std::string IdText(std::uint32_t id) { return IntToHexStr(static_cast<std::int32_t>(id)); }

// Bytes up to 32 are blanks and control characters; UTF-8 lead and continuation bytes are all 128
// or more, so multibyte characters at either end stay intact.
std::string TrimControls(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

// find returns npos when there is no newline, and substr then takes the whole text before
// trimming.
std::string FirstLine(const std::string& text) { return TrimControls(text.substr(0, text.find('\n'))); }

void HideSecret(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  // Searching resumes 5 bytes past the match, the length of kHidden, so the search continues right
  // after the inserted mask.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 5))
    text.replace(at, secret.size(), kHidden);
}

std::string ComposeLine(std::uint32_t id, const std::string& source, const std::string& firstLine,
                        const std::string& timeText) {
  std::string line = source;
  if (line.size() < kSourceWidth) line.append(kSourceWidth - line.size(), ' ');
  std::string idText = IdText(id);
  // IntToHexStr gives an even digit count, so "1f" becomes "001f" while six digits stay as they
  // are.
  if (idText.size() < 4) idText.insert(0, 4 - idText.size(), '0');
  line += " [" + idText + "] " + timeText + " " + firstLine;
  // Utf8CutLength gives the largest length up to 255 that does not split a UTF-8 sequence, so the
  // line may end a few bytes short of the limit.
  line.resize(Utf8CutLength(line, kMaxLine));
  return line;
}

// Kinds with a fixed answer are settled before the range check; for the rest the level setting
// decides, e.g. setting 2 admits level 2 or 3 but not 1.
bool Wanted(const TLogConfig& config, int kind, std::uint8_t level) {
  switch (kind) {
    case LogIMArchive:
      return false;
    case LogError:
    case LogPlain:
    case LogDebug:
      return true;
    case LogMaintenance:
      return config.MaintenanceLog;
    default:
      break;
  }
  // A kind outside 0..14 would index past Levels and kPrefixes; it is never wanted.
  if (kind < 0 || kind >= kLogKindCount) return false;
  switch (config.Levels[static_cast<std::size_t>(kind)]) {
    case 1:
      return (level & kLogDetail) != 0;
    case 2:
      return (level & kLogSummary) != 0;
    case 3:
      return (level & (kLogDetail | kLogSummary)) != 0;
    default:
      return false;
  }
}

std::string KindPath(const TLogConfig& config, int kind) {
  return config.LogsFolder + kPrefixes[static_cast<std::size_t>(kind)] + config.NodeName;
}

// Appends bytes to a file (a new one is owner-only: log lines carry
// addresses, and the spam log what mail a user gets), creating its folder
// path when the first open fails. False when the file could not be opened or written.
bool AppendToFile(const std::string& serverName, const std::string& bytes) {
  const std::string name = NativePath(serverName);
  // Mode 0600 applies only when the file is created; O_APPEND keeps writes from several processes
  // at the end of the file.
  int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The first open can fail because the logs folder or a prefix subfolder such as "antispam\"
    // does not exist yet; the folders are made and the open is tried once more.
    ForceDirs(std::filesystem::path(name).parent_path().string());
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a zero-byte write counts as a failure so the
    // loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

// What the exception being handled says about itself.
std::string CaughtWhat() {
  // Rethrowing the current exception and catching it again is the only way to reach its what()
  // from outside the original catch block.
  const std::exception_ptr caught = std::current_exception();
  if (!caught) return "no exception";
  try {
    std::rethrow_exception(caught);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

// How deep the calling thread is inside the log's outputs. An exception
// caught in there is reported on standard error: going back through the log
// would run the same outputs again, under the lock already held.
thread_local int tInsideOutputs = 0;

// Counts the depth on construction and undoes it on destruction, so the mark is removed on every
// path out of Write, exceptions included.
struct InsideOutputs {
  InsideOutputs() { ++tInsideOutputs; }
  ~InsideOutputs() { --tInsideOutputs; }
  InsideOutputs(const InsideOutputs&) = delete;
  InsideOutputs& operator=(const InsideOutputs&) = delete;
};

void HideSecrets(const TLogConfig& config, std::string& text) {
  // The database connection text is always hidden, because the database hook receives it and it
  // holds a password.
  HideSecret(text, config.DatabaseConnection);
  for (const std::string& secret : config.HiddenTexts) HideSecret(text, secret);
}

// One line on standard error, with the configured secrets hidden as in the log.
void WriteToStandardError(const TLogConfig& config, const std::string& text) noexcept {
  // Building the line allocates and can throw; the fallback fputs allocates nothing, which keeps
  // the function noexcept in practice.
  try {
    std::string line = "log: " + text;
    HideSecrets(config, line);
    std::fprintf(stderr, "%s\n", line.c_str());
  } catch (...) {
    std::fputs("log: a failure could not be reported\n", stderr);
  }
}

// An output of the log failed: reported once, on standard error. Called
// only while the output's exception is being handled.
void ReportOutputFailure(const TLogConfig& config, const char* output) noexcept {
  try {
    WriteToStandardError(config, std::string("the ") + output + " output failed: " + CaughtWhat());
  } catch (...) {
    std::fputs("log: an output failed\n", stderr);
  }
}

// The system log as debug output: the line is an argument, never a format.
void SystemDebugOutput(const std::string& line) { ::syslog(LOG_DEBUG, "%s", line.c_str()); }

// A function-local static, so the flag exists before any static destructor that might log.
std::atomic<bool>& AfterExit() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

// One kind's buffer and day state.
struct TLogData {
  // Compared with each new line's day to decide when the buffer belongs to a finished day and must
  // be written to that day's file.
  int day = 0;  // yyyymmdd of the last write, 0 before the first
  bool lastBuffered = false;
  // Kept across lines of the same day so each line does not probe the parts from 00 again; reset
  // to 0 whenever the day changes.
  int counter = 0;  // rotation part of the day
  std::string buffer;
};

struct TServerLog::State {
  mutable std::mutex configMutex;
  // Replaced as a whole by SetConfig; a writer holding an older snapshot keeps using it safely
  // until it releases it.
  std::shared_ptr<const TLogConfig> config = std::make_shared<const TLogConfig>();
  // Guarded by configMutex.
  TLogDatabaseHook databaseHook;
  TLogDebugOutput debugOutput = SystemDebugOutput;
  TLogClock clock = [] { return std::chrono::system_clock::now(); };
  // Atomic because ApiFailure reads it without taking any lock.
  std::atomic<bool> apiFailures{true};

  // Under lock 7.
  std::array<TLogData, 16> data;
  int syslogSocket4 = -1;
  int syslogSocket6 = -1;
  // The configured server text the cached address was resolved for; empty while unresolved, so a
  // changed or failed setting is resolved again.
  std::string syslogResolvedFor;
  sockaddr_storage syslogAddress{};
  socklen_t syslogAddressLength = 0;

  ~State() {
    if (syslogSocket4 >= 0) ::close(syslogSocket4);
    if (syslogSocket6 >= 0) ::close(syslogSocket6);
  }

  std::shared_ptr<const TLogConfig> Snapshot() const {
    std::lock_guard lock(configMutex);
    return config;
  }

  // The file of a day, with the rotation part chosen.
  std::string DayFile(const TLogConfig& cfg, int kind, int day) {
    std::string name = KindPath(cfg, kind) + DayText(day) + ".log";
    // Without rotation the day has a single file with no counter.
    if (cfg.RotationSize <= 0) return name;
    TLogData& d = data[static_cast<std::size_t>(kind)];
    for (;;) {
      std::string candidate = AddFileNameCounter(name, d.counter);
      // Sizes are compared in whole kB: with RotationSize 100, a part of 103423 bytes is 100 kB
      // and still used, one of 103424 bytes is 101 kB and moves on to the next part.
      if (FileSizeOrZero(candidate) / 1024 <= cfg.RotationSize) return candidate;
      ++d.counter;
    }
  }

  void WriteBuffer(const TLogConfig& cfg, int kind, int day) {
    TLogData& d = data[static_cast<std::size_t>(kind)];
    if (d.buffer.empty()) return;
    if (!cfg.LogsFolder.empty()) AppendToFile(DayFile(cfg, kind, day), d.buffer);
    d.buffer.clear();
  }

  void WriteLine(const TLogConfig& cfg, int kind, int day, const std::string& line) {
    if (!cfg.LogsFolder.empty()) AppendToFile(DayFile(cfg, kind, day), line + "\r\n");
  }

  void FileSink(const TLogConfig& cfg, int kind, int day, std::uint32_t id, const std::string& line) {
    TLogData& d = data[static_cast<std::size_t>(kind)];
    // Error lines bypass the buffer and go straight to the file, so they are on disk even if the
    // process stops right after.
    if (kind == LogError) {
      if (d.day != day) {
        d.counter = 0;
        d.day = day;
      }
      WriteLine(cfg, kind, day, line);
      return;
    }
    const bool buffering = cfg.CacheSize > 0 && !AfterExit().load();
    const int previous = d.day;
    // The buffer still holds the previous day's lines and must go to that day's file, using the
    // old counter, before the day and counter change.
    if (previous != day && !d.buffer.empty()) WriteBuffer(cfg, kind, previous);
    d.day = day;
    if (previous != day) d.counter = 0;
    if (!buffering) {
      // When buffering has just been switched off, lines still buffered are written first so the
      // file keeps line order.
      WriteBuffer(cfg, kind, day);
      WriteLine(cfg, kind, day, line);
    } else {
      d.buffer += line;
      d.buffer += "\r\n";
      // A line with id 0 forces the buffer out at once, as does reaching the cache size.
      if (d.buffer.size() >= static_cast<std::size_t>(cfg.CacheSize) || id == 0) WriteBuffer(cfg, kind, day);
    }
    d.lastBuffered = buffering;
  }

  void SyslogSink(const TLogConfig& cfg, const std::tm& local, const std::string& line) {
    if (cfg.SyslogServer.empty()) return;
    // Resolution is cached and redone only when the configured server text changes.
    if (syslogResolvedFor != cfg.SyslogServer) {
      // Cleared first so that any early return below leaves the server unresolved and the next
      // line tries again.
      syslogResolvedFor.clear();
      std::string address, host;
      std::uint16_t port = 0;
      ParseHostPort(cfg.SyslogServer, kDefaultSyslogPort, address, host, port);
      addrinfo hints{};
      hints.ai_socktype = SOCK_DGRAM;
      // Without a host name the address must be numeric, so getaddrinfo does no name lookup.
      hints.ai_flags = host.empty() ? AI_NUMERICHOST : 0;
      addrinfo* found = nullptr;
      const std::string target = host.empty() ? address : host;
      if (target.empty() || ::getaddrinfo(target.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return;
      std::memcpy(&syslogAddress, found->ai_addr, found->ai_addrlen);
      syslogAddressLength = static_cast<socklen_t>(found->ai_addrlen);
      ::freeaddrinfo(found);
      // getaddrinfo was given no service, so the port is written into the address here; a family
      // other than IPv4 or IPv6 leaves the server unresolved.
      if (syslogAddress.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&syslogAddress)->sin_port = htons(port);
      else if (syslogAddress.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&syslogAddress)->sin6_port = htons(port);
      else
        return;
      syslogResolvedFor = cfg.SyslogServer;
    }
    // One socket per address family, each opened on first use and kept until State is destroyed.
    int& socket = syslogAddress.ss_family == AF_INET6 ? syslogSocket6 : syslogSocket4;
    if (socket < 0) socket = ::socket(syslogAddress.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return;
    const std::string datagram =
        "<3> " + FormatDateTimePattern("mmm dd hh:nn:ss", local) + " " + cfg.HostName + " " + line;
    ::sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&syslogAddress),
             syslogAddressLength);
  }
};

TServerLog::TServerLog() : state_(std::make_unique<State>()) {}

// Buffered lines are written out before the state goes away.
TServerLog::~TServerLog() { Flush(); }

void TServerLog::SetConfig(TLogConfig config) {
  // Lower-casing before publishing makes every file name built from this snapshot use the same
  // node text.
  config.NodeName = LowerCase(config.NodeName);
  auto snapshot = std::make_shared<const TLogConfig>(std::move(config));
  std::lock_guard lock(state_->configMutex);
  state_->config = std::move(snapshot);
}

std::shared_ptr<const TLogConfig> TServerLog::Config() const { return state_->Snapshot(); }

// The hooks are guarded by the configuration mutex, not by lock 7, so that
// they can be set from code that holds any global lock.
void TServerLog::SetDatabaseHook(TLogDatabaseHook hook) {
  std::lock_guard lock(state_->configMutex);
  state_->databaseHook = std::move(hook);
}

void TServerLog::SetDebugOutput(TLogDebugOutput output) {
  std::lock_guard lock(state_->configMutex);
  state_->debugOutput = std::move(output);
}

void TServerLog::SetClock(TLogClock clock) {
  std::lock_guard lock(state_->configMutex);
  state_->clock = std::move(clock);
}

void TServerLog::SetApiFailureLogging(bool on) { state_->apiFailures = on; }

// Wanted checks the range itself, so it is safe to call before the range test; without
// onlyWhenWanted the path is filled even for a line that is not wanted.
bool TServerLog::FileName(int kind, std::string& path, std::uint8_t level, bool onlyWhenWanted) const {
  const std::shared_ptr<const TLogConfig> config = state_->Snapshot();
  const bool wanted = Wanted(*config, kind, level);
  if (kind < 0 || kind >= kLogKindCount) {
    path.clear();
    return false;
  }
  // With onlyWhenWanted and an unwanted line, path is left as the caller passed it.
  if (wanted || !onlyWhenWanted) path = KindPath(*config, kind);
  return wanted;
}

void TServerLog::Write(std::uint32_t id, int kind, const std::string& source, std::uint8_t level,
                       const std::string& text) {
  // A line without a source is dropped before any other work.
  if (source.empty()) return;
  const std::shared_ptr<const TLogConfig> config = state_->Snapshot();
  const TLogConfig& cfg = *config;
  if (!Wanted(cfg, kind, level)) return;

  std::string firstLine = FirstLine(text);
  // Secrets are hidden before any sink sees the text, including the database hook and the debug
  // output.
  HideSecrets(cfg, firstLine);

  // From here on, lines written by different threads reach every sink in the same order.
  GlobalLockGuard guard(kLogLock);
  State& s = *state_;
  TLogDatabaseHook databaseHook;
  TLogDebugOutput debugOutput;
  TLogClock clock;
  {
    // configMutex is taken inside lock 7; the setters take only configMutex, so both orders never
    // meet. The hooks are copied so they run with configMutex released.
    std::lock_guard lock(s.configMutex);
    if (cfg.DatabaseLogging) databaseHook = s.databaseHook;
    if (cfg.DebugOutput) debugOutput = s.debugOutput;
    clock = s.clock;
  }
  // The clock is read under lock 7, so with a clock that does not go back a file never receives a
  // line stamped earlier than the one before it.
  const std::tm local = LocalTime(clock());
  const std::string line = ComposeLine(id, source, firstLine, TimeText(local, cfg.TimeFormat));

  // Each sink is guarded on its own: a failing one must not cost the line
  // its other sinks.
  const InsideOutputs inside;
  // An empty hook means no database library is attached; the sink is also skipped when
  // DatabaseLogging is off, since the copy was never made.
  if (databaseHook) {
    SetDatabaseLock(true);
    try {
      databaseHook(cfg.DatabaseConnection, kind, level, cfg.NodeName, source, IdText(id), DateTimeText(local),
                   firstLine);
    } catch (...) {
      ReportOutputFailure(cfg, "database");
    }
    // Reached after a caught exception as well, so lock 5 is always released.
    SetDatabaseLock(false);
  }
  if (!cfg.NoLogFiles) {
    try {
      s.FileSink(cfg, kind, DayNumber(local), id, line);
    } catch (...) {
      ReportOutputFailure(cfg, "file");
    }
  }
  if (debugOutput) {
    try {
      debugOutput(line);
    } catch (...) {
      ReportOutputFailure(cfg, "debug");
    }
  }
  if (cfg.Syslog) {
    try {
      s.SyslogSink(cfg, local, line);
    } catch (...) {
      ReportOutputFailure(cfg, "syslog");
    }
  }
}

void TServerLog::Flush() {
  const std::shared_ptr<const TLogConfig> config = state_->Snapshot();
  GlobalLockGuard guard(kLogLock);
  for (int kind = 0; kind < kLogKindCount; ++kind) {
    try {
      // Each kind's buffer goes to the file of the day it was collected for; an empty buffer
      // writes nothing.
      state_->WriteBuffer(*config, kind, state_->data[static_cast<std::size_t>(kind)].day);
    } catch (...) {
      ReportOutputFailure(*config, "file");
    }
  }
}

void TServerLog::ApiFailure(const std::string& function, const std::string& arguments, bool argumentsLiteral,
                            int errorCode) {
  if (!state_->apiFailures) return;
  // errno is read first, before the calls below can change it.
  if (errorCode == 0) errorCode = errno;
  char buffer[256] = {};
  // The GNU strerror_r returns the message, which may be a static string rather than the buffer.
  const char* message = ::strerror_r(errorCode, buffer, sizeof buffer);
  const std::shared_ptr<const TLogConfig> config = state_->Snapshot();
  const std::string service = config->ServiceName.empty() ? std::string(program_invocation_short_name)
                                                          : config->ServiceName;
  const std::string shownArguments = argumentsLiteral ? arguments : "'" + arguments + "'";
  Write(0, LogError, "SYSTEM", kLogDetail,
        FormatText("%s function %s(%s) error %d : %s",
                   {service, function, shownArguments, errorCode, std::string(message ? message : "")}));
}

void TServerLog::ConfigChange(const std::string& who, const std::string& action, const std::string& object,
                              bool created) {
  // Checked here to skip formatting when the switch is off; Write checks it again on its own
  // snapshot.
  if (!state_->Snapshot()->MaintenanceLog) return;
  const std::string author = who.empty() ? "System" : who;
  const std::string verb = !action.empty() ? action : created ? "created" : "updated";
  Write(LogThreadId(), LogMaintenance, "SYSTEM", kLogDetail, FormatText("'%s' %s '%s'", {author, verb, object}));
}

namespace {

// Writes the process log's buffers when static objects are destroyed at
// exit; lines logged after that go out unbuffered. The log itself is never
// destroyed, so late lines from other destructors still find it.
struct ExitFlush {
  // Runs when static objects are destroyed: the flag is set first, so lines logged by later
  // destructors are written unbuffered.
  ~ExitFlush() {
    AfterExit() = true;
    ServerLog().Flush();
  }
};

}  // namespace

TServerLog& ServerLog() {
  // Allocated and never deleted, so the log outlives every static destructor that may still log.
  static TServerLog* const log = new TServerLog();
  // Constructed after the log, and so destroyed at exit before any static object constructed
  // earlier.
  static ExitFlush flushAtExit;
  return *log;
}

void SetLogConfig(TLogConfig config) { ServerLog().SetConfig(std::move(config)); }
void SetLogDatabaseHook(TLogDatabaseHook hook) { ServerLog().SetDatabaseHook(std::move(hook)); }
void SetApiFailureLogging(bool on) { ServerLog().SetApiFailureLogging(on); }

void WriteLog(std::uint32_t id, int kind, const std::string& source, std::uint8_t level, const std::string& text) {
  ServerLog().Write(id, kind, source, level, text);
}

bool LogFileName(int kind, std::string& path, std::uint8_t level, bool onlyWhenWanted) {
  return ServerLog().FileName(kind, path, level, onlyWhenWanted);
}

void LogApiFailure(const std::string& function, const std::string& arguments, bool argumentsLiteral, int errorCode) {
  ServerLog().ApiFailure(function, arguments, argumentsLiteral, errorCode);
}

bool LoadFileOrLogFailure(const std::string& fileName, std::string& text) {
  bool ioError = false;
  text = LoadFileToString(fileName, false, &ioError);
  // A missing file is not an I/O error, so an empty text returns true.
  if (!ioError) return true;
  LogApiFailure("ReadFile", fileName, false, errno);
  return false;
}

void LogConfigChange(const std::string& who, const std::string& action, const std::string& object, bool created) {
  ServerLog().ConfigChange(who, action, object, created);
}

void FlushLogs() { ServerLog().Flush(); }

void LogCaughtException(const std::string& doing) noexcept {
  try {
    const std::string text = doing + " failed: " + CaughtWhat();
    // Inside a sink, lock 7 is already held and WriteLog would run the same sinks again, so the
    // line goes to standard error.
    if (tInsideOutputs > 0)
      WriteToStandardError(*ServerLog().Config(), text);
    else
      WriteLog(LogThreadId(), LogError, "SYSTEM", kLogDetail, text);
  } catch (...) {
    std::fprintf(stderr, "log: %s failed, and the line saying so could not be written\n", doing.c_str());
  }
}

std::string FormatLogLine(std::uint32_t id, const std::string& source, const std::string& text,
                          std::chrono::system_clock::time_point time, int timeFormat) {
  return ComposeLine(id, source, FirstLine(text), TimeText(LocalTime(time), timeFormat));
}

std::string AddFileNameCounter(const std::string& fileName, int number) {
  // Negative numbers become 0; 3 gives "03" and 123 gives "123".
  std::string counter = std::to_string(number < 0 ? 0 : number);
  if (counter.size() < 2) counter.insert(0, "0");
  const std::size_t separator = fileName.find_last_of("\\/");
  std::size_t dot = fileName.rfind('.');
  // A dot before the last separator belongs to a folder name, so the counter goes at the end:
  // "a.b\log" becomes "a.b\log-03".
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) dot = fileName.size();
  return fileName.substr(0, dot) + "-" + counter + fileName.substr(dot);
}

// The kernel's thread id from the gettid system call, not a pthread handle.
std::uint32_t LogThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }
