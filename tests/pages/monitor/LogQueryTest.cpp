// The log view's excerpt of a day's log: the time window over the three
// time-stamp forms, rotation parts, one session's lines, appending only what
// is new, and the request of the "0" virtual file.
#include "pages/monitor/LogQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "support/TempDir.h"

namespace {

// One line in each of the three stamp forms the server writes.
std::string LogQueryLine(int form, const std::string& source, const std::string& thread, const std::string& time,
                         const std::string& text) {
  std::string padded = source;
  if (padded.size() < 15) padded.resize(15, ' ');
  // Form 0 is the bare time, form 1 puts a numeric date before it, and form 2 wraps it in a
  // weekday, day-month-year date and a zone offset. The window and session tests run every case
  // over all three forms.
  const std::string stamp = form == 0   ? time
                            : form == 1 ? "2024-05-01 " + time
                                        : "Wed, 01 May 2024 " + time + " +0200";
  // Each line is the padded source, a space, the thread in brackets, the stamp, a space and the
  // text.
  return padded + " [" + thread + "] " + stamp + " " + text;
}

std::vector<std::string> LogQueryLines(const std::string& text) { return SplitLines(text); }

class LogQueryTest : public ::testing::Test {
 protected:
  // Each test starts with rotation off. The destructor restores a default configuration so no
  // later test reads this fixture's temporary folder.
  LogQueryTest() { Configure(0); }
  ~LogQueryTest() override { SetLogConfig(TLogConfig{}); }

  void Configure(int rotation) {
    TLogConfig config;
    config.LogsFolder = logs.path().string() + "/";
    config.RotationSize = rotation;
    SetLogConfig(config);
  }
  // The file of a kind's day (or its rotation part) with these lines.
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    // Each line is written with CR LF, the same ending the first test expects the query to hand
    // back.
    for (const std::string& line : lines) text += line + "\r\n";
    logs.write(name, text);
  }
  std::string Query(int kind, const std::string& from, const std::string& to, const std::string& session = {},
                     int skip = 0) {
    // The result is seeded with text, so a test only passes if QueryLogFile replaces it. A day
    // with no file comes back as "" rather than "left over".
    std::string text = "left over";
    QueryLogFile(kind, from, to, text, session, skip, day);
    return text;
  }

  testsupport::TempDir logs;
  // This date matches the "20240501" in every file name the tests write.
  const double day = TextToDate("2024/05/01");
};

TEST_F(LogQueryTest, TheWindowReadsTheTimeInEachStampForm) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> times;  // of the lines kept
  };
  // The cases show the window is compared by minute. "23:58" drops 23:59:30, and "10:07" to
  // "10:07" keeps 10:07:00. With "x:y" as the start, the garbled line (minute 0) and 00:00:05 fall
  // in a window ending at "0:0", so an unreadable start behaves as minute 0.
  const Case cases[] = {
      {"0:00", "23:59", {"00:00:05", "10:07:00", "23:59:30", "-"}},
      {"0:00", "23:58", {"00:00:05", "10:07:00", "-"}},
      {"10:07", "10:07", {"10:07:00"}},
      {"10:08", "23:59", {"23:59:30"}},
      {"x:y", "0:0", {"00:00:05", "-"}},
  };
  for (int form = 0; form < 3; ++form) {
    std::vector<std::string> lines;
    for (const char* time : {"00:00:05", "10:07:00", "23:59:30"})
      lines.push_back(LogQueryLine(form, "10.0.0.5", "01a4", time, "at " + std::string(time)));
    // A line without a readable time counts as minute 0. It is therefore kept only by windows that
    // include 0:00, and it always comes last.
    lines.push_back("garbled");  // no readable time: minute 0
    Write("s20240501.log", lines);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(form) + " " + c.from + "-" + c.to);
      std::vector<std::string> kept;
      for (const std::string& line : LogQueryLines(Query(LogSMTP, c.from, c.to))) {
        const std::size_t at = line.find(" at ");
        // Each kept line is reduced to the time after " at ". The garbled line has no " at " and
        // becomes "-".
        kept.push_back(at == std::string::npos ? "-" : line.substr(at + 4));
      }
      EXPECT_EQ(kept, c.times);
    }
  }
  const std::string all = Query(LogSMTP, "0:00", "23:59");
  // The last 9 characters are "garbled" plus CR LF, which shows the final line keeps its line end
  // too.
  EXPECT_EQ(all.substr(all.size() - 9), "garbled\r\n") << "every line ends with CR LF";
}

TEST_F(LogQueryTest, KindsReadTheirOwnFilesAndTheArchiveTakesItsFirstToken) {
  Write("e20240501.log", {LogQueryLine(0, "SYSTEM", "0001", "09:00:00", "an error")});
  // Instant-message archive lines start with a bracketed time, and that first token is what the
  // window reads. So 9:00 to 10:00 keeps 09:15 and drops 11:00.
  Write("im/20240501.log", {"[09:15:00] ann: hello", "[11:00:00] bob: bye"});
  EXPECT_EQ(Query(LogError, "0:00", "23:59"), LogQueryLine(0, "SYSTEM", "0001", "09:00:00", "an error") + "\r\n");
  // This test writes no SMTP file for the day.
  EXPECT_EQ(Query(LogSMTP, "0:00", "23:59"), "") << "no file: an empty text";
  EXPECT_EQ(Query(LogIMArchive, "9:00", "10:00"), "[09:15:00] ann: hello\r\n");
}

TEST_F(LogQueryTest, RotationPartsAreReadInOrderUntilOneIsMissing) {
  // With a rotation size set, the query reads the numbered parts -00, -01 and so on. There is no
  // -02, so it stops there: part 3 and the unnumbered file are never read.
  Configure(100);
  Write("s20240501-00.log", {LogQueryLine(0, "a", "0001", "01:00:00", "part 0")});
  Write("s20240501-01.log", {LogQueryLine(0, "a", "0001", "02:00:00", "part 1")});
  Write("s20240501-03.log", {LogQueryLine(0, "a", "0001", "03:00:00", "part 3")});
  Write("s20240501.log", {LogQueryLine(0, "a", "0001", "04:00:00", "unrotated")});
  const std::vector<std::string> lines = LogQueryLines(Query(LogSMTP, "0:00", "23:59"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("part 0"), std::string::npos);
  EXPECT_NE(lines[1].find("part 1"), std::string::npos);

  Configure(0);
  // With rotation off again, only the unnumbered file is read.
  EXPECT_NE(Query(LogSMTP, "0:00", "23:59").find("unrotated"), std::string::npos);
}

TEST_F(LogQueryTest, ASessionRunsFromItsStartLineToItsDisconnection) {
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    // The session is named by address, bracketed thread and start time. The line from the other
    // address on the same thread at the start time is not a start. The SYSTEM "accepted" line is.
    // Other threads are skipped, and the session ends with its "Disconnected" line, which is
    // included.
    Write("s20240501.log",
          {LogQueryLine(form, "10.0.0.5", "01a4", "10:00:00", "earlier session of the thread"),
           LogQueryLine(form, "10.0.0.9", "01a4", "10:00:05", "other address at the start time"),
           LogQueryLine(form, "SYSTEM", "01a4", "10:00:05", "accepted"),
           LogQueryLine(form, "10.0.0.5", "0bcd", "10:00:06", "another thread"),
           LogQueryLine(form, "10.0.0.5", "01a4", "10:00:07", "EHLO"),
           LogQueryLine(form, "10.0.0.5", "01a4", "10:01:00", "Disconnected"),
           LogQueryLine(form, "10.0.0.5", "01a4", "10:02:00", "next session on the thread")});
    const std::vector<std::string> lines =
        LogQueryLines(Query(LogSMTP, "10:00", "10:30", "10.0.0.5;[01a4];10:00:05"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("accepted"), std::string::npos);
    EXPECT_NE(lines[1].find("EHLO"), std::string::npos);
    EXPECT_NE(lines[2].find("Disconnected"), std::string::npos);
  }
  // Started by its own address too.
  Write("s20240501.log", {LogQueryLine(0, "10.0.0.5", "01a4", "10:00:05", "connected")});
  EXPECT_NE(Query(LogSMTP, "10:00", "10:30", "10.0.0.5;[01a4];10:00:05").find("connected"), std::string::npos);
  EXPECT_EQ(Query(LogSMTP, "10:00", "10:30", "10.0.0.5;[01a4];10:00:06"), "");
}

TEST_F(LogQueryTest, ASecondLoadReturnsOnlyTheLinesWrittenSince) {
  std::vector<std::string> lines;
  // Four lines at 08:00:00 to 08:00:03 fall in the window, and the 22:00 line does not.
  for (int i = 0; i < 4; ++i) lines.push_back(LogQueryLine(0, "a", "0001", "08:00:0" + std::to_string(i), "n" + std::to_string(i)));
  lines.push_back(LogQueryLine(0, "a", "0001", "22:00:00", "outside the window"));
  Write("s20240501.log", lines);
  const std::string first = Query(LogSMTP, "0:00", "12:00");
  ASSERT_EQ(LogQueryLines(first).size(), 4u);

  lines.push_back(LogQueryLine(0, "a", "0001", "09:00:00", "new one"));
  lines.push_back(LogQueryLine(0, "a", "0001", "23:00:00", "new but outside"));
  Write("s20240501.log", lines);
  // The skip value counts lines already shown from the window. With 4, only the new 09:00 line
  // comes back, and the new 23:00 line is still outside. With 5 or with 9 there is nothing new.
  EXPECT_EQ(Query(LogSMTP, "0:00", "12:00", {}, 4), LogQueryLine(0, "a", "0001", "09:00:00", "new one") + "\r\n");
  EXPECT_EQ(Query(LogSMTP, "0:00", "12:00", {}, 5), "");
  EXPECT_EQ(Query(LogSMTP, "0:00", "12:00", {}, 9), "") << "more shown than there are";
}

TEST(LogQueryRequest, TheRequestTextRoundTripsAndOddTextsAreRefused) {
  // The fields are kind, day, start, end, skip and session, in the order the text joins them with
  // commas.
  const TLogLinesRequest request{9, 45413, "0:00", "23:59", 12, "10.0.0.5;[01a4];10:00:05"};
  const std::string text = LogLinesRequestText(request);
  EXPECT_EQ(text, "9,45413,0:00,23:59,12,10.0.0.5;[01a4];10:00:05");
  const auto back = ParseLogLinesRequest(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Kind, 9);
  EXPECT_EQ(back->Day, 45413);
  EXPECT_EQ(back->From, "0:00");
  EXPECT_EQ(back->To, "23:59");
  EXPECT_EQ(back->Skip, 12);
  EXPECT_EQ(back->Session, "10.0.0.5;[01a4];10:00:05");
  // The session is everything after the fifth comma, so it may itself contain commas.
  EXPECT_EQ(ParseLogLinesRequest("0,0,,,0,a,b")->Session, "a,b");
  // These texts are refused: an empty one, too few fields, a non-numeric kind, a day too large, a
  // negative kind, and a skip beyond the 32-bit int range.
  for (const char* odd : {"", "0,0,0:00,23:59", "x,0,,,0,", "0,99999999999,,,0,", "-1,0,,,0,", "0,0,,,9999999999,"})
    EXPECT_FALSE(ParseLogLinesRequest(odd)) << odd;
}

}  // namespace
