/*
 * Tests the server log: how FormatLogLine lays out the source, the hex id, the time and the text;
 * how AddFileNameCounter names rotated files; and how FileName picks a path and admits levels. It
 * also covers how TServerLog writes daily files per kind with buffering, rotation, flushing on
 * destruction or exit, and concurrent writes. Further tests cover the other sinks (the database
 * hook, debug output and syslog over UDP), the hiding of configured texts, LogCaughtException,
 * ApiFailure and ConfigChange. LogFixture gives each test a log that writes into a temporary
 * folder and reads its time from a field, so a test can move the day between writes. The
 * process-wide log is reached through SetLogConfig, WriteLog and ServerLog.
 */
#include "foundation/LogUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using LogClock = std::chrono::system_clock;
namespace fs = std::filesystem;

// mktime reads the fields as local time; tm_isdst of -1 lets it decide daylight saving, so the
// hour given is the wall-clock hour that appears in formatted lines.
LogClock::time_point LocalAt(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return LogClock::from_time_t(std::mktime(&t));
}

// kDec13 prints as 14:03:07 in lines; kDec14 is one second past the next midnight, so a write at
// it belongs to the following day's file.
const LogClock::time_point kDec13 = LocalAt(2024, 12, 13, 14, 3, 7);
const LogClock::time_point kDec14 = LocalAt(2024, 12, 14, 0, 0, 1);

// Pads a source to the 15 columns FormatLogLine gives it, to build expected lines.
std::string Padded(const std::string& source) { return source + std::string(15 - source.size(), ' '); }

// A log of its own writing into a temporary logs folder at a fixed time.
struct LogFixture {
  testsupport::TempDir dir;
  TServerLog log;
  LogClock::time_point now = kDec13;

  LogFixture() {
    // The clock returns the fixture's field by reference to this, so assigning f.now moves every
    // later write to that time.
    log.SetClock([this] { return now; });
    log.SetDebugOutput(nullptr);
  }
  TLogConfig Config() const {
    TLogConfig config;
    // The trailing slash is needed because FileName appends the kind's prefix straight onto the
    // folder, as in "L\\" giving "L\\s".
    config.LogsFolder = dir.path().string() + "/";
    // Setting 3 admits both summary and detail lines for every kind that checks its setting.
    config.Levels.fill(3);
    return config;
  }
  std::string File(const std::string& name) const { return testsupport::TempDir::read(dir.file(name)); }
  bool Exists(const std::string& name) const { return fs::exists(dir.file(name)); }
};

TEST(FormatLogLine, PadsTheSourceAndWritesTheIdInEvenHexDigits) {
  // SYSTEM, nine blanks to fill 15 characters, then " [".
  EXPECT_EQ(FormatLogLine(420, "SYSTEM", "started", kDec13, 0), "SYSTEM" + std::string(9, ' ') + " [01a4] 14:03:07 started");
  struct Case {
    std::uint32_t id;
    const char* shown;
  } cases[] = {{0x12345, "[012345]"}, {7, "[0007]"}, {0, "[0000]"}, {0xabcd, "[abcd]"}, {0xFFFFFFFF, "[ffffffff]"}};
  for (const Case& c : cases) {
    const std::string line = FormatLogLine(c.id, "SMTP", "x", kDec13, 0);
    // Offset 15 is just past the padded source, where one blank precedes the bracketed id.
    EXPECT_EQ(line.substr(15, std::strlen(c.shown) + 1), std::string(" ") + c.shown) << c.id;
  }
  const std::string longSource = "A-SOURCE-LONGER-THAN-FIFTEEN";
  // rfind at position 0 tests for a prefix: a source longer than 15 is written whole, not cut, and
  // is followed directly by " [".
  EXPECT_EQ(FormatLogLine(1, longSource, "x", kDec13, 0).rfind(longSource + " [0001] ", 0), 0u);
}

TEST(FormatLogLine, TakesTheTrimmedFirstLineAndCutsAt255Bytes) {
  // Leading blanks and the tab are trimmed, the blank before CR LF is dropped, and everything
  // after the first line break is left out.
  EXPECT_EQ(FormatLogLine(1, "S", " \t first line \r\nsecond line", kDec13, 0), Padded("S") + " [0001] 14:03:07 first line");
  const std::string line = FormatLogLine(1, "S", std::string(400, 'x'), kDec13, 0);
  // 400 text bytes after a fixed-length prefix give exactly 255 bytes, the cap.
  EXPECT_EQ(line.size(), 255u);
  // A cut never splits a UTF-8 character.
  std::string accented;
  // Every pair is one two-byte UTF-8 character whose lead byte is 0xC3; a plain cut at 255 could
  // end on a lead byte, which the check below forbids.
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  const std::string cut = FormatLogLine(1, "S", accented, kDec13, 0);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_NE(static_cast<unsigned char>(cut.back()), 0xC3);
}

TEST(FormatLogLine, WritesTheTimeInTheConfiguredForm) {
  EXPECT_NE(FormatLogLine(1, "S", "t", kDec13, 0).find("] 14:03:07 t"), std::string::npos);
  EXPECT_NE(FormatLogLine(1, "S", "t", kDec13, 1).find("] 2024-12-13 14:03:07 t"), std::string::npos);
  const std::string mail = FormatLogLine(1, "S", "t", kDec13, 2);
  // Form 2 gives a mail-style date with a zone offset; the regex takes any sign and four digits
  // because the offset depends on the machine's zone.
  EXPECT_TRUE(std::regex_search(mail, std::regex(R"(\] Fri, 13 Dec 2024 14:03:07 [+-]\d{4} t$)"))) << mail;
}

TEST(AddFileNameCounter, InsertsTheNumberBeforeTheExtension) {
  struct Case {
    const char* name;
    int number;
    const char* expected;
  } cases[] = {
      {"C:\\logs\\s20241213.log", 0, "C:\\logs\\s20241213-00.log"},
      {"s20241213.log", 7, "s20241213-07.log"},
      {"s20241213.log", 99, "s20241213-99.log"},
      // Past part 99 every digit stays, so no full part is reused.
      {"s20241213.log", 100, "s20241213-100.log"},
      {"s20241213.log", 1234, "s20241213-1234.log"},
      {"a.b.log", 3, "a.b-03.log"},
      {"noextension", 1, "noextension-01"},
      {"logs.d\\noextension", 1, "logs.d\\noextension-01"},
  };
  // The counter goes before the last dot of the file name only: "a.b.log" keeps "a.b", and a dot
  // in the folder part, as in "logs.d", is not taken for an extension.
  for (const Case& c : cases) EXPECT_EQ(AddFileNameCounter(c.name, c.number), c.expected) << c.name;
}

TEST(LogFileName, AdmitsLevelsByTheKindsSetting) {
  TServerLog log;
  TLogConfig config;
  config.LogsFolder = "D:\\srv\\logs\\";
  config.NodeName = "Node1";
  config.Levels[0] = 2;  // summary only
  config.Levels[1] = 1;  // detail only
  config.Levels[2] = 3;  // both
  config.Levels[3] = 0;
  config.Levels[4] = 4;  // not a valid setting
  config.Levels[6] = 3;
  log.SetConfig(config);
  struct Case {
    // Settings: 1 admits detail, 2 summary, 3 both, 0 and 4 nothing. Kind 6 stays out even with
    // setting 3; kinds 11 to 13 are admitted whatever their setting; kind 14 only once
    // MaintenanceLog is on; 15 and -1 never.
    int kind;
    std::uint8_t level;
    bool wanted;
  } cases[] = {
      {0, 2, true},  {0, 3, true},  {0, 1, false}, {1, 1, true},   {1, 2, false},  {2, 1, true},
      {2, 2, true},  {2, 0, false}, {3, 3, false}, {4, 3, false},  {6, 3, false},  {11, 0, true},
      {12, 0, true}, {13, 0, true}, {14, 1, false}, {15, 1, false}, {-1, 1, false},
  };
  for (const Case& c : cases) {
    std::string path = "untouched";
    EXPECT_EQ(log.FileName(c.kind, path, c.level, true), c.wanted) << c.kind << "/" << int(c.level);
    // Only kinds in the table are checked here, because an out-of-range kind clears the path, as
    // the next test shows.
    if (c.kind >= 0 && c.kind < 15) {
      EXPECT_EQ(path != "untouched", c.wanted) << c.kind;
    }
  }
  config.MaintenanceLog = true;
  log.SetConfig(config);
  std::string path;
  EXPECT_TRUE(log.FileName(14, path, 0, true));
  // The node name is lowercased in the path, as it is in daily file names.
  EXPECT_EQ(path, "D:\\srv\\logs\\maintenance\\node1");
}

TEST(LogFileName, FillsThePathOfEveryKindWhenAskedRegardless) {
  TServerLog log;
  TLogConfig config;
  config.LogsFolder = "L\\";
  log.SetConfig(config);
  // One entry per kind 0 to 14: a letter prefix, a subfolder, or for kind 12 the bare folder. With
  // the last argument false the path is filled whatever the level.
  const char* expected[] = {"L\\s",   "L\\p", "L\\m",         "L\\c", "L\\antivirus\\", "L\\i", "L\\im\\", "L\\g",
                            "L\\f",   "L\\antispam\\", "L\\sip\\", "L\\e", "L\\",         "L\\d", "L\\maintenance\\"};
  for (int kind = 0; kind < 15; ++kind) {
    std::string path;
    log.FileName(kind, path, 1, false);
    EXPECT_EQ(path, expected[kind]) << kind;
  }
  std::string path = "x";
  EXPECT_FALSE(log.FileName(15, path, 1, false));
  EXPECT_EQ(path, "");
}

TEST(LogFiles, UnbufferedLinesGoToTheDailyFileOfTheirKind) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.NodeName = "N1";
  f.log.SetConfig(config);
  f.log.Write(420, LogSMTP, "SMTP", kLogDetail, "first");
  f.log.Write(421, LogAntiVirus, "AV", kLogDetail, "found");
  f.log.Write(422, LogIMArchive, "IM", kLogDetail, "never");
  // A line with an empty source is not written: the file must hold only the first line.
  f.log.Write(423, LogSMTP, "", kLogDetail, "no source");
  // Daily name: the kind's prefix, the lowercased node name ("N1" becomes "n1"), the day, ".log";
  // each line ends in CR LF.
  EXPECT_EQ(f.File("sn120241213.log"), Padded("SMTP") + " [01a4] 14:03:07 first\r\n");
  EXPECT_EQ(f.File("antivirus/n120241213.log"), Padded("AV") + " [01a5] 14:03:07 found\r\n");
  // The image kind is not admitted, so not even its folder is created.
  EXPECT_FALSE(f.Exists("im"));
  EXPECT_FALSE(f.Exists("im/n120241213.log"));
}

TEST(LogFiles, NothingIsWrittenWhenFilesAreOff) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.NoLogFiles = true;
  f.log.SetConfig(config);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "x");
  f.log.Flush();
  // With files off, not even a folder appears, and Flush writes nothing.
  EXPECT_TRUE(fs::is_empty(f.dir.path()));
}

TEST(LogFiles, BufferedLinesAreWrittenTogetherWhenTheCacheIsFull) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 1024;
  f.log.SetConfig(config);
  // Each line is 40 bytes with its CR LF: the 26th reaches 1,040 bytes.
  const std::string text(40 - 2 - std::string(Padded("S") + " [0001] 14:03:07 ").size(), 't');
  for (int i = 0; i < 25; ++i) f.log.Write(1, LogSMTP, "S", kLogDetail, text);
  // 25 lines are 1,000 bytes, still under the 1,024-byte cache, so nothing has reached the file.
  EXPECT_FALSE(f.Exists("s20241213.log"));
  f.log.Write(1, LogSMTP, "S", kLogDetail, text);
  EXPECT_EQ(f.File("s20241213.log").size(), 26u * 40u);
}

TEST(LogFiles, ALineWithIdZeroWritesTheBufferOut) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 4096;
  f.log.SetConfig(config);
  // A nonzero id with the cache on is held in memory.
  f.log.Write(5, LogPOP3, "POP3", kLogDetail, "held");
  EXPECT_FALSE(f.Exists("p20241213.log"));
  // An id of 0 writes the kind's buffer out together with its own line.
  f.log.Write(0, LogPOP3, "POP3", kLogDetail, "process-wide");
  const std::string file = f.File("p20241213.log");
  EXPECT_NE(file.find("held\r\n"), std::string::npos);
  EXPECT_NE(file.find("process-wide\r\n"), std::string::npos);
}

TEST(LogFiles, ErrorLinesAreNeverBuffered) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 4096;
  f.log.SetConfig(config);
  // The error kind skips the cache even with one configured, so the line is in the file without a
  // Flush.
  f.log.Write(5, LogError, "SYSTEM", kLogDetail, "failure");
  EXPECT_NE(f.File("e20241213.log").find("failure\r\n"), std::string::npos);
}

TEST(LogFiles, ABufferGoesToTheFileOfItsOwnDayWhenTheDayChanges) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 4096;
  f.log.SetConfig(config);
  f.log.Write(5, LogSMTP, "SMTP", kLogDetail, "on the 13th");
  f.now = kDec14;
  // The buffer holds a line of the earlier day, so it is written to that day's file before the new
  // line is buffered; the new line reaches the new day's file only at Flush.
  f.log.Write(5, LogSMTP, "SMTP", kLogDetail, "on the 14th");
  EXPECT_NE(f.File("s20241213.log").find("on the 13th"), std::string::npos);
  EXPECT_FALSE(f.Exists("s20241214.log"));
  f.log.Flush();
  EXPECT_EQ(f.File("s20241213.log").find("on the 14th"), std::string::npos);
  EXPECT_NE(f.File("s20241214.log").find("on the 14th"), std::string::npos);
}

TEST(LogFiles, SwitchingBufferingOffWritesTheBufferFirst) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 4096;
  f.log.SetConfig(config);
  f.log.Write(5, LogSMTP, "SMTP", kLogDetail, "buffered");
  config.CacheSize = 0;
  // Turning the cache off by a new config writes out what was buffered, so the buffered line stays
  // ahead of the direct one.
  f.log.SetConfig(config);
  f.log.Write(5, LogSMTP, "SMTP", kLogDetail, "direct");
  const std::string file = f.File("s20241213.log");
  ASSERT_NE(file.find("buffered"), std::string::npos);
  EXPECT_LT(file.find("buffered"), file.find("direct"));
}

TEST(LogFiles, DestroyingALogWritesItsBuffers) {
  testsupport::TempDir dir;
  {
    TServerLog log;
    log.SetClock([] { return kDec13; });
    TLogConfig config;
    config.LogsFolder = dir.path().string() + "/";
    config.Levels.fill(3);
    config.CacheSize = 4096;
    log.SetConfig(config);
    log.Write(5, LogIMAP, "IMAP", kLogDetail, "pending");
    // Still in memory here; only the destructor at the end of the block writes it.
    EXPECT_FALSE(fs::exists(dir.file("m20241213.log")));
  }
  EXPECT_NE(testsupport::TempDir::read(dir.file("m20241213.log")).find("pending"), std::string::npos);
}

TEST(LogFiles, BufferedLinesOfTheProcessLogAreWrittenAtExit) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "/";
  // The block runs in a child process; the 1 MiB cache would hold the line, so finding it shows
  // the process log's buffers are written during std::exit.
  EXPECT_EXIT(
      {
        TLogConfig config;
        config.LogsFolder = folder;
        config.Levels.fill(3);
        config.CacheSize = 1 << 20;
        SetLogConfig(config);
        WriteLog(5, LogFTP, "FTP", kLogDetail, "written at exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string found;
  // Every file in the folder is read because the name depends on the default node name.
  for (const auto& entry : fs::directory_iterator(dir.path())) found += testsupport::TempDir::read(entry.path());
  EXPECT_NE(found.find("written at exit"), std::string::npos);
}

TEST(LogFiles, RotationMovesToTheNextPartWhenOneIsFull) {
  LogFixture f;
  TLogConfig config = f.Config();
  // RotationSize counts kilobytes: 1,100 kB is over 1,024 and moves on, while exactly 1,024 kB is
  // not over.
  config.RotationSize = 1024;
  f.log.SetConfig(config);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "first part");
  // With rotation on, even the first part carries a counter, "-00".
  EXPECT_NE(f.File("s20241213-00.log").find("first part"), std::string::npos);
  // Part 00 at 1,100 kB: the next line opens part 01.
  fs::resize_file(f.dir.file("s20241213-00.log"), 1100 * 1024);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "second part");
  EXPECT_NE(f.File("s20241213-01.log").find("second part"), std::string::npos);
  // A part exactly at the size is not over it.
  fs::resize_file(f.dir.file("s20241213-01.log"), 1024 * 1024);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "still second");
  EXPECT_NE(f.File("s20241213-01.log").find("still second"), std::string::npos);
  EXPECT_FALSE(f.Exists("s20241213-02.log"));
}

TEST(LogFiles, RotationPastPart99KeepsEveryDigit) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.RotationSize = 1;
  f.log.SetConfig(config);
  // RotationSize 1 makes each 2048-byte part full, so parts 00 to 99 all being present forces part
  // 100.
  for (int part = 0; part < 100; ++part)
    f.dir.write(AddFileNameCounter("s20241213.log", part), std::string(2048, 'x'));
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "part one hundred");
  EXPECT_NE(f.File("s20241213-100.log").find("part one hundred"), std::string::npos);
  // Part 10 keeps its 2048 bytes: part 100 did not fall back onto a name with fewer digits.
  EXPECT_EQ(f.File("s20241213-10.log").size(), 2048u);
}

TEST(LogFiles, TheRotationCounterStartsAgainOnANewDay) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.RotationSize = 1;
  f.log.SetConfig(config);
  f.dir.write("s20241213-00.log", std::string(2048, 'x'));
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "13th");
  // Part 00 was already over the size, so the line went to part 01.
  EXPECT_TRUE(f.Exists("s20241213-01.log"));
  f.now = kDec14;
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "14th");
  // On a new day the counter starts again at 00, whatever parts the earlier day reached.
  EXPECT_NE(f.File("s20241214-00.log").find("14th"), std::string::npos);
}

TEST(LogFiles, SeveralThreadsWritingAtOnceLoseAndMixNoLine) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.CacheSize = 2000;
  f.log.SetConfig(config);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  // 8 threads each write 200 lines to two kinds with a 2,000-byte cache, so buffered flushes and
  // direct writes interleave.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
        f.log.Write(static_cast<std::uint32_t>(t + 1), LogSMTP, "SMTP", kLogDetail, text);
        f.log.Write(static_cast<std::uint32_t>(t + 1), LogPOP3, "POP3", kLogDetail, text);
      }
    });
  for (std::thread& thread : threads) thread.join();
  f.log.Flush();
  for (const char* name : {"s20241213.log", "p20241213.log"}) {
    const std::string file = f.File(name);
    std::map<std::string, int> seen;
    std::size_t start = 0;
    for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = file.substr(start, end - start);
      const std::size_t text = line.find("thread ");
      ASSERT_NE(text, std::string::npos) << line;
      ++seen[line.substr(text)];
    }
    // start reaching the file's end means it ends in CR LF with no partial line left over.
    EXPECT_EQ(start, file.size()) << name;
    // 1,600 distinct texts, each seen once: no line was lost, doubled or mixed with another.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines)) << name;
    for (const auto& [text, count] : seen) EXPECT_EQ(count, 1) << text;
  }
}

TEST(LogSinks, TheDatabaseHookGetsTheLineFieldsAndNoSecretReachesALine) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.NodeName = "NodeA";
  config.DatabaseLogging = true;
  // The connection string is hidden from line text just as the HiddenTexts entries are.
  config.DatabaseConnection = "maillog;sa;S3cret;dbhost;0";
  config.HiddenTexts = {"store;sa;0ther;dbhost;0"};
  f.log.SetConfig(config);
  std::vector<std::string> got;
  f.log.SetDatabaseHook([&got](const std::string& connection, int kind, int level, const std::string& node,
                               const std::string& source, const std::string& id, const std::string& time,
                               const std::string& text) {
    got = {connection, std::to_string(kind), std::to_string(level), node, source, id, time, text};
  });
  f.log.Write(0x1a4, LogPOP3, "POP3", kLogSummary,
              "cannot open maillog;sa;S3cret;dbhost;0 or store;sa;0ther;dbhost;0\r\nmore");
  // The hook gets the connection unhidden, kind 1 for POP3, level 2 for summary, the lowercased
  // node, the hex id, a date-and-time stamp, and the first line with every hidden text replaced by
  // *****.
  const std::vector<std::string> expected = {
      "maillog;sa;S3cret;dbhost;0", "1", "2", "nodea", "POP3", "01a4", "2024-12-13 14:03:07", "cannot open ***** or *****"};
  EXPECT_EQ(got, expected);
  const std::string file = f.File("pnodea20241213.log");
  EXPECT_NE(file.find("cannot open ***** or *****\r\n"), std::string::npos);
  EXPECT_EQ(file.find("S3cret"), std::string::npos);
  EXPECT_EQ(file.find("0ther"), std::string::npos);
}

TEST(LogSinks, AFailingDatabaseHookCostsTheLineNoOtherSink) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.DatabaseLogging = true;
  config.DebugOutput = true;
  f.log.SetConfig(config);
  config.DatabaseConnection = "DSN=mail;PWD=secret";
  // The second config changes only the connection, which the thrown message then carries.
  f.log.SetConfig(config);
  f.log.SetDatabaseHook([](const std::string& connection, int, int, const std::string&, const std::string&,
                           const std::string&, const std::string&, const std::string&) {
    throw std::runtime_error("db down at " + connection);
  });
  std::vector<std::string> debug;
  f.log.SetDebugOutput([&debug](const std::string& line) { debug.push_back(line); });
  testing::internal::CaptureStderr();
  f.log.Write(7, LogSMTP, "SMTP", kLogDetail, "kept");
  // The failure is told once on standard error, with the secret hidden, and
  // never comes back through the log as a line of its own.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "log: the database output failed: db down at *****\n");
  EXPECT_NE(f.File("s20241213.log").find("kept"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.dir.file("e20241213.log")));
  ASSERT_EQ(debug.size(), 1u);
  // The debug output gets the formatted line without CR LF, even though the database output failed
  // for it.
  EXPECT_EQ(debug[0], Padded("SMTP") + " [0007] 14:03:07 kept");
  // Debug output off: nothing more.
  config.DebugOutput = false;
  f.log.SetConfig(config);
  f.log.Write(7, LogSMTP, "SMTP", kLogDetail, "quiet");
  EXPECT_EQ(debug.size(), 1u);
}

// A UDP socket on a loopback address with a receive time-out; port 0 when
// the address family is not available.
struct UdpReceiver {
  int fd = -1;
  std::uint16_t port = 0;
  explicit UdpReceiver(bool ipv6) {
    fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    }
    // Binding to port 0 lets the system pick a free port, which getsockname then reads back; port
    // stays 0 if the socket or the bind fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // Five seconds keeps Receive from blocking forever when no datagram arrives.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~UdpReceiver() {
    if (fd >= 0) ::close(fd);
  }
  std::string Receive() {
    char buffer[2048];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Empty on time-out or error, which is how the tests see that nothing was sent.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
};

TEST(LogSinks, SyslogSendsOneDatagramWithPriorityMonthDayAndHost) {
  LogFixture f;
  f.now = LocalAt(2024, 3, 5, 9, 4, 3);
  UdpReceiver receiver(false);
  ASSERT_NE(receiver.port, 0);
  TLogConfig config = f.Config();
  config.NoLogFiles = true;
  config.Syslog = true;
  // The leading blank before the server address is trimmed; the port is the receiver's.
  config.SyslogServer = " 127.0.0.1:" + std::to_string(receiver.port);
  config.HostName = "mail.test";
  f.log.SetConfig(config);
  f.log.Write(0x1a4, LogSMTP, "SMTP", kLogDetail, "hello\r\nignored");
  // One datagram: priority, month abbreviation, day with a leading zero, time, host name, then the
  // formatted first line without CR LF.
  EXPECT_EQ(receiver.Receive(), "<3> Mar 05 09:04:03 mail.test " + Padded("SMTP") + " [01a4] 09:04:03 hello");

  UdpReceiver receiver6(true);
  if (receiver6.port == 0) GTEST_SKIP() << "no IPv6 loopback";
  // An IPv6 server is written in brackets before its port.
  config.SyslogServer = "[::1]:" + std::to_string(receiver6.port);
  f.log.SetConfig(config);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "over six");
  EXPECT_NE(receiver6.Receive().find("mail.test " + Padded("SMTP") + " [0001] 09:04:03 over six"), std::string::npos);
}

TEST(LogSinks, SyslogOffOrWithoutServerSendsNothing) {
  LogFixture f;
  UdpReceiver receiver(false);
  ASSERT_NE(receiver.port, 0);
  // A 100 ms wait keeps the expected empty receive short.
  timeval shortWait{0, 100000};
  ::setsockopt(receiver.fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
  TLogConfig config = f.Config();
  config.NoLogFiles = true;
  config.SyslogServer = "127.0.0.1:" + std::to_string(receiver.port);
  f.log.SetConfig(config);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "switch off");
  config.Syslog = true;
  config.SyslogServer = "";
  f.log.SetConfig(config);
  f.log.Write(1, LogSMTP, "SMTP", kLogDetail, "no server");
  // Nothing for syslog off with a server, or on without one.
  EXPECT_EQ(receiver.Receive(), "");
}

TEST(LogCaughtException, OneErrorLineTellsWhatWasBeingDoneAndWhatWasCaught) {
  struct Custom {};
  const struct {
    std::function<void()> raise;
    std::string line;
  } cases[] = {
      {[] { throw std::runtime_error("disk full"); }, "Saving domain a.example failed: disk full"},
      {[] { throw std::bad_alloc(); }, "Saving domain a.example failed: std::bad_alloc"},
      {[] { throw Custom(); }, "Saving domain a.example failed: unknown exception"},
      {[] { throw 7; }, "Saving domain a.example failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testsupport::LogCapture capture;
    try {
      c.raise();
    } catch (...) {
      LogCaughtException("Saving domain a.example");
    }
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // 17 characters: SYSTEM padded to 15, then " [".
    EXPECT_EQ(lines[0].substr(0, 17), Padded("SYSTEM") + " [");
    // A std::exception adds its what() after "failed: "; anything else gives "unknown exception".
    EXPECT_TRUE(lines[0].ends_with(" " + c.line)) << lines[0];
  }
}

TEST(LogCaughtException, CaughtInsideAnOutputOfTheLogItGoesToStandardErrorOnce) {
  testsupport::LogCapture capture;
  // Copies the process log's current config so that only the hidden text is added.
  TLogConfig config = *ServerLog().Config();
  config.HiddenTexts = {"hunter2"};
  SetLogConfig(config);
  int outputs = 0;
  // An output whose own code catches an exception and logs it, as the
  // database library's calls do when the database output runs through them.
  ServerLog().SetDebugOutput([&outputs](const std::string&) {
    ++outputs;
    try {
      throw std::runtime_error("password hunter2 refused");
    } catch (...) {
      LogCaughtException("Writing a log line to the database");
    }
  });
  testing::internal::CaptureStderr();
  WriteLog(1, LogPlain, "Test", kLogDetail, "one line");
  // Logged from inside an output while a line is being written, the exception goes once to
  // standard error, with its hidden text replaced, instead of coming back through the log.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "log: Writing a log line to the database failed: password ***** refused\n");
  // The output ran once: the caught exception did not send another line through it.
  EXPECT_EQ(outputs, 1);
}

TEST(LogApiFailure, WritesAnErrorLineWithTheSystemMessage) {
  LogFixture f;
  TLogConfig config = f.Config();
  config.ServiceName = "corvane";
  f.log.SetConfig(config);
  f.log.ApiFailure("LoadLibrary", "/srv/db.so", false, ENOENT);
  errno = EACCES;
  // The two calls differ in both the flag and the code: the first shows its argument quoted with
  // the given code, the second shows it bare and takes the code from errno.
  f.log.ApiFailure("CreateFile", "a, b", true, 0);
  const std::string file = f.File("e20241213.log");
  // Written to the error file with source SYSTEM, id 0 and the service name ahead of the function.
  EXPECT_NE(file.find(Padded("SYSTEM") + " [0000] 14:03:07 corvane function LoadLibrary('/srv/db.so') error 2 : " +
                      std::strerror(ENOENT) + "\r\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("corvane function CreateFile(a, b) error 13 : " + std::string(std::strerror(EACCES))),
            std::string::npos)
      << file;

  f.log.SetApiFailureLogging(false);
  f.log.ApiFailure("Silent", "", true, 1);
  // Turned off, ApiFailure writes nothing.
  EXPECT_EQ(f.File("e20241213.log").find("Silent"), std::string::npos);
}

TEST(LogConfigChange, WritesTheMaintenanceLineOnlyWhenSwitchedOn) {
  LogFixture f;
  TLogConfig config = f.Config();
  f.log.SetConfig(config);
  f.log.ConfigChange("admin", "", "a@b.test", true);
  // With the maintenance log off, not even its folder is made.
  EXPECT_FALSE(f.Exists("maintenance"));
  config.MaintenanceLog = true;
  f.log.SetConfig(config);
  struct Case {
    const char* who;
    const char* action;
    const char* object;
    bool created;
    const char* text;
  } cases[] = {
      {"", "", "a@b.test", true, "'System' created 'a@b.test'"},
      {"admin", "", "b.test", false, "'admin' updated 'b.test'"},
      {"admin", "deleted", "c@b.test", false, "'admin' deleted 'c@b.test'"},
      {"%n%x", "", "%s%d", true, "'%n%x' created '%s%d'"},
  };
  // An empty actor is written as 'System'; an empty action becomes created or updated by the flag;
  // a given action is used as is; percent signs are written literally.
  for (const Case& c : cases) f.log.ConfigChange(c.who, c.action, c.object, c.created);
  // The maintenance file is named by the day alone, in its own subfolder.
  const std::string file = f.File("maintenance/20241213.log");
  for (const Case& c : cases) EXPECT_NE(file.find(std::string(c.text) + "\r\n"), std::string::npos) << c.text;
}

}  // namespace
