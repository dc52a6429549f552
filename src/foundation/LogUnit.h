#pragma once
// The server log: one entry point, WriteLog, for every log line of the
// shared server code.
//
// A line has a log kind (0 to 14, below), a source name, a level word (bit 0
// a detailed line, bit 1 a summary line) and a text. WriteLog decides from
// the log configuration whether the kind admits the level, formats the line
// once (FormatLogLine) and hands it, under global lock 7, to the sinks that
// are switched on, in this order: the database hook, the daily log files,
// the debug output and a syslog server over UDP. A sink that throws is
// reported once on standard error (never through the log, whose lock is
// held) and does not keep the line from the others. Nothing is returned and
// nothing is thrown.
//
// Kinds, their file prefix in the logs folder, and when they are wanted:
//    0 "s"  SMTP     1 "p" POP3     2 "m" IMAP     3 "c" web and control
//    4 "antivirus\"  5 "i" instant messaging       7 "g" groupware
//    8 "f"  FTP      9 "antispam\"  10 "sip\"
//         each by its level setting: 1 admits level bit 0, 2 bit 1, 3 either,
//         any other value nothing
//    6 "im\"  never
//   11 "e"  errors, always, never buffered
//   12 (no prefix) always    13 "d" always
//   14 "maintenance\" whenever the maintenance switch is on, at any level
//
// Files: logs folder + prefix + node name + the day as "yyyymmdd" + ".log";
// with a rotation size every file of the day carries "-NN" before ".log"
// (AddFileNameCounter) and a part whose size in whole kB exceeds the
// rotation size is followed by the next. With a cache size each kind
// collects complete lines (CR LF ended) in memory and appends them in one
// write when the cache is full, the day changes, a line with id 0 arrives,
// buffering is switched off, FlushLogs is called, or the process exits.
// Folders are server paths ("\" separators), turned native at the file call.
// An empty logs folder writes no files.
//
// Lines: the source padded with blanks to 15 characters, " [", the id in
// lower-case hexadecimal (even digit count, at least 4), "] ", the time in
// the configured form, a blank and the first line of the text (trimmed),
// cut to 255 bytes on a UTF-8 boundary. A configured secret (the database
// connection texts hold passwords) never appears in a line: every
// occurrence in the text is replaced by "*****" before anything is written.
//
// Threads: every function may be called from any thread. The configuration
// is replaced as a whole snapshot (SetLogConfig) and read without lock 7;
// buffers, rotation counters and the syslog socket are touched only under
// lock 7. The database hook runs under lock 7 and lock 5 (SetDatabaseLock),
// in that order, so it must not log itself: an exception that a sink's own
// code catches and hands to LogCaughtException goes to standard error.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kLogKindCount = 15;

// Log kinds by name, for callers.
enum TLogKind : std::uint8_t {
  LogSMTP = 0,
  LogPOP3 = 1,
  LogIMAP = 2,
  LogControl = 3,
  LogAntiVirus = 4,
  LogIM = 5,
  LogIMArchive = 6,
  LogGroupWare = 7,
  LogFTP = 8,
  LogAntiSpam = 9,
  LogSIP = 10,
  LogError = 11,
  LogPlain = 12,
  LogDebug = 13,
  LogMaintenance = 14,
};

// Level bits of a line.
inline constexpr std::uint8_t kLogDetail = 1;
inline constexpr std::uint8_t kLogSummary = 2;

// What the log reads from the server settings. The settings load fills it
// and hands it over with SetLogConfig; until then every member has the value
// given here, so no file, database, debug or syslog output happens.
struct TLogConfig {
  // Folder of all log files, server form, ending in "\".
  std::string LogsFolder;
  // Level setting per kind (index = kind); used for kinds 0-5 and 7-10.
  std::array<std::uint8_t, 16> Levels{};
  // Kind 14 switch ("Account maintenance").
  bool MaintenanceLog = false;
  // 0 "hh:nn:ss", 1 "yyyy-mm-dd hh:nn:ss", any other value the mail date
  // form with the local zone ("Mon, 05 Jan 2009 08:04:03 +0100").
  std::uint8_t TimeFormat = 0;
  // Bytes of each kind's write buffer; 0 or less: no buffering.
  std::int32_t CacheSize = 0;
  // Rotation size in kB; 0 or less: no rotation.
  std::int32_t RotationSize = 0;
  // No log files at all.
  bool NoLogFiles = false;
  // Lines also go to the database hook, with this connection text.
  bool DatabaseLogging = false;
  std::string DatabaseConnection;
  // Lines also go to the debug output.
  bool DebugOutput = false;
  // Lines also go to a syslog server: "host", "host:port", "address",
  // "[IPv6 address]:port"; port 514 when none is given.
  bool Syslog = false;
  std::string SyslogServer;
  // The server's host name, written into syslog datagrams.
  std::string HostName;
  // Node name: put after every file prefix; lower-cased by SetLogConfig.
  std::string NodeName;
  // Short name of the running program for LogApiFailure; empty: the
  // program's own file name.
  std::string ServiceName;
  // Further texts that must never appear in a line, such as the database
  // connection text of account storage. DatabaseConnection is always one.
  std::vector<std::string> HiddenTexts;
};

// The database sink: connection text, kind, level, node name, source, id in
// hexadecimal (even digit count, not widened), time as
// "yyyy-mm-dd hh:nn:ss", first line of the text (secrets already hidden).
// Connected by the database library binding once the library is loaded; an
// empty hook means no library and the sink is skipped.
using TLogDatabaseHook =
    std::function<void(const std::string& connection, int kind, int level, const std::string& node,
                       const std::string& source, const std::string& idHex, const std::string& time,
                       const std::string& text)>;
// Receives each formatted line when the debug output is on. The default
// passes it to the system log (syslog(3), priority LOG_DEBUG).
using TLogDebugOutput = std::function<void(const std::string& line)>;
using TLogClock = std::function<std::chrono::system_clock::time_point()>;

// One log with its own configuration, buffers and syslog socket. The process
// has one (ServerLog), which the free functions below use; tests make their
// own. The destructor writes out what is still buffered.
class TServerLog {
 public:
  TServerLog();
  ~TServerLog();
  TServerLog(const TServerLog&) = delete;
  TServerLog& operator=(const TServerLog&) = delete;

  void SetConfig(TLogConfig config);
  std::shared_ptr<const TLogConfig> Config() const;
  void SetDatabaseHook(TLogDatabaseHook hook);
  void SetDebugOutput(TLogDebugOutput output);
  // The clock that stamps lines (the system clock unless set).
  void SetClock(TLogClock clock);
  // LogApiFailure lines are written only while this is on (the default).
  void SetApiFailureLogging(bool on);

  void Write(std::uint32_t id, int kind, const std::string& source, std::uint8_t level, const std::string& text);
  bool FileName(int kind, std::string& path, std::uint8_t level, bool onlyWhenWanted) const;
  void ApiFailure(const std::string& function, const std::string& arguments, bool argumentsLiteral, int errorCode);
  void ConfigChange(const std::string& who, const std::string& action, const std::string& object, bool created);
  // Writes out every kind's buffer to the file of its day.
  void Flush();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's log. It lives until the process ends; its buffers are
// written out at exit, and lines logged after that are written unbuffered.
TServerLog& ServerLog();

// The process-wide entry points (on ServerLog()).
void SetLogConfig(TLogConfig config);
void SetLogDatabaseHook(TLogDatabaseHook hook);
void SetApiFailureLogging(bool on);
void WriteLog(std::uint32_t id, int kind, const std::string& source, std::uint8_t level, const std::string& text);
// True when the kind admits the level. Fills path with logs folder + prefix
// + node name (no day, no extension): always without onlyWhenWanted, only
// for a wanted line with it. A kind outside 0..14 is never wanted and gives
// an empty path.
bool LogFileName(int kind, std::string& path, std::uint8_t level, bool onlyWhenWanted);
// "<function> failed" line of kind 11: "%s function %s(%s) error %d : %s"
// with the service name, the function, the arguments (in single quotes
// unless argumentsLiteral), the code (errno when 0) and its system message.
void LogApiFailure(const std::string& function, const std::string& arguments, bool argumentsLiteral,
                   int errorCode = 0);
// The whole file (LoadFileToString) into text; false, after a "ReadFile"
// failure line, when the file exists but could not be read, so that the
// caller keeps what it had. A missing file is an empty text and true.
bool LoadFileOrLogFailure(const std::string& fileName, std::string& text);
// Maintenance line "'who' action 'object'" of kind 14 when the switch is on;
// an empty who is "System", an empty action "created" or "updated".
void LogConfigChange(const std::string& who, const std::string& action, const std::string& object,
                     bool created);
void FlushLogs();

// For a catch block that turns an exception into the failure its caller
// expects: writes one error line (kind 11, source "SYSTEM")
// "<doing> failed: <what>", with what() of a std::exception and "unknown
// exception" for anything else. Call it only while an exception is being
// handled. It never throws; if even the line cannot be made, one line goes
// to standard error instead.
void LogCaughtException(const std::string& doing) noexcept;

// The formatted line of one entry (see the top of this file); time is taken
// as local time.
std::string FormatLogLine(std::uint32_t id, const std::string& source, const std::string& text,
                          std::chrono::system_clock::time_point time, int timeFormat);

// Inserts "-" and the number before the last "." of the file name (at the
// end when the name has none): two digits from 00 to 99, all digits above.
std::string AddFileNameCounter(const std::string& fileName, int number);

// The id of the calling thread, as lines carry it.
std::uint32_t LogThreadId();
