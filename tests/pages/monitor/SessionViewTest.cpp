// The sessions list's logic: reading a reply, the filters, the row texts and
// what "Display Log" makes of a row.
#include "pages/monitor/SessionView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/mime/MailHelpers.h"

namespace {

// Builds a record holding only the fields the filters look at; status and direction default to 1.
TSessionRecord SessionViewRecord(const std::string& address, const std::string& value, int status = 1,
                                 int direction = 1) {
  TSessionRecord record;
  record.SetRemoteAddress(address);
  record.SetValueText(value);
  record.SetStatus(static_cast<std::uint8_t>(status));
  record.SetDirection(static_cast<std::uint8_t>(direction));
  return record;
}

// The record's raw bytes, laid end to end the way a reply carries them.
std::string SessionViewBytes(const TSessionRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.Bytes().data()), record.Bytes().size());
}

TEST(SessionView, AReplyHoldsWholeRecordsOnly) {
  const std::string reply = SessionViewBytes(SessionViewRecord("10.0.0.5", "a")) +
                            SessionViewBytes(SessionViewRecord("10.0.0.6", "b")) + std::string(6, '\x7f');
  // Two records and six stray bytes make 250, so one record is (250 − 6) / 2 = 122 bytes; the
  // trailing six bytes and a 121-byte reply are each shorter than a record and yield nothing.
  ASSERT_EQ(reply.size(), 250u);
  const std::vector<TSessionRecord> records = ParseSessionRecords(reply);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].RemoteAddress(), "10.0.0.6");
  EXPECT_TRUE(ParseSessionRecords(std::string(121, 'x')).empty());
  EXPECT_TRUE(ParseSessionRecords("").empty());
}

TEST(SessionView, FiltersMatchAnywhereCaseSensitivelyAndBySideAndStatus) {
  struct Case {
    TSessionFilter filter;
    std::vector<std::string> kept;
  };
  const std::vector<TSessionRecord> records = {
      SessionViewRecord("10.0.0.5", "admin@example.com", 1, 1), SessionViewRecord("110.0.1.1", "Admin", 2, 0),
      SessionViewRecord("10.1.0.5", "bob", 3, 1), SessionViewRecord("192.168.0.1", "", 0, 0)};
  const Case cases[] = {
      {{}, {"10.0.0.5", "110.0.1.1", "10.1.0.5", "192.168.0.1"}},
      {{"10.0", "", 0, 0}, {"10.0.0.5", "110.0.1.1"}},
      {{"10.?.0.5", "", 0, 0}, {"10.0.0.5", "10.1.0.5"}},
      {{"", "admin", 0, 0}, {"10.0.0.5"}},
      {{"", "Admin", 0, 0}, {"110.0.1.1"}},
      {{"", "", 2, 0}, {"110.0.1.1"}},
      {{"", "", 3, 1}, {"10.1.0.5"}},
      {{"", "", 0, 1}, {"10.0.0.5", "10.1.0.5"}},
      {{"", "", 0, 2}, {"110.0.1.1", "192.168.0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.IP + "|" + c.filter.Value + "|" + std::to_string(c.filter.Status) + "|" +
                 std::to_string(c.filter.Side));
    std::vector<std::string> kept;
    for (const TSessionRecord& record : records)
      if (SessionPassesFilter(record, c.filter)) kept.push_back(record.RemoteAddress());
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(SessionView, RowTextsOfOpenAndFinishedSessions) {
  // 13:07:09 on that day: the day number plus 47229 / 86400.
  const double start = TextToDate("2024/05/01") + (13 * 3600 + 7 * 60 + 9) / 86400.0;
  TSessionRecord finished = SessionViewRecord("10.0.0.5", "ann@example.com", 2, 1);
  finished.SetThreadId(0x1a4);
  finished.SetServiceKind(0);
  finished.SetStartTime(start);
  finished.SetDuration(309);
  finished.SetVolume(2048);
  // A finished session shows its stored duration, 309 s as "0:05:09", the thread id as eight hex
  // digits and 2048 bytes as "2.00kB", whatever the current time.
  const TSessionRow row = SessionRowOf(finished, start + 1);
  EXPECT_EQ(row.Caption, "SMTP");
  EXPECT_EQ(row.SubItems, (std::vector<std::string>{"000001a4", "10.0.0.5", "2024/05/01 13:07:09", "0:05:09",
                                                   "2.00kB", "ann@example.com"}));
  EXPECT_EQ(row.Image, 23);

  TSessionRecord open = finished;
  open.SetStatus(kSessionRunning);
  open.SetDirection(0);
  open.SetServiceKind(10);
  open.SetThreadId(0xDEADBEEF);
  // A running session's time is now minus start: 26/24 of a day is 1 day and 2 hours, and only
  // "2:00:00" is shown.
  const TSessionRow running = SessionRowOf(open, start + 26.0 / 24);
  EXPECT_EQ(running.Caption, "FTP");
  EXPECT_EQ(running.SubItems[0], "deadbeef");
  EXPECT_EQ(running.SubItems[3], "2:00:00") << "the hours of the day only";
  EXPECT_EQ(running.Image, 20);
  EXPECT_EQ(SessionRowOf(open, start - 1).SubItems[3], "0:00:00") << "a start still to come";

  // A start too large to be a date leaves the date column empty; status 9 gives image -1 and
  // service kind 5 gives no caption.
  open.SetStartTime(1e300);
  open.SetStatus(9);
  open.SetServiceKind(5);
  const TSessionRow odd = SessionRowOf(open, start);
  EXPECT_EQ(odd.Caption, "");
  EXPECT_EQ(odd.SubItems[2], "");
  EXPECT_EQ(odd.Image, -1);
}

TEST(SessionView, DisplayLogTurnsARowIntoTheLogsSessionAndWindow) {
  struct Case {
    const char* caption;
    const char* id;
    const char* time;
    int choice;
    const char* session;
    const char* from;
    const char* to;
  };
  // The session text is address;[id];time. Leading zeros are dropped from the id down to four
  // digits ("000001a4" → "01a4", "00012345" → "012345"), and an id with none stays whole. The
  // window runs from the start's minute to 30 minutes later, held at 23:59 so that 23:45 does not
  // pass midnight.
  const Case cases[] = {
      {"SMTP", "000001a4", "2024/05/01 23:45:10", 0, "10.0.0.5;[01a4];23:45:10", "23:45", "23:59"},
      {"IMAP", "00012345", "2024/05/01 09:05:00", 2, "10.0.0.5;[012345];09:05:00", "09:05", "09:35"},
      {"Control", "0000000a", "2024/05/01 23:29:59", 5, "10.0.0.5;[000a];23:29:59", "23:29", "23:59"},
      {"GW", "deadbeef", "2024/05/01 00:00:00", 7, "10.0.0.5;[deadbeef];00:00:00", "00:00", "00:30"},
      {"IM", "00000001", "2024/05/01 12:40:00", 8, "10.0.0.5;[0001];12:40:00", "12:40", "13:10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const auto jump = SessionLogJumpOf(c.caption, c.id, "10.0.0.5", c.time);
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->LogChoice, c.choice);
    // Choices 5, 7 and 8 have longer names in the logs list than the row captions that lead to
    // them.
    EXPECT_EQ(kLogServiceNames[jump->LogChoice], c.caption == std::string("Control") ? "Web / Control"
                                                 : c.caption == std::string("GW")    ? "GroupWare"
                                                 : c.caption == std::string("IM")    ? "Instant Messaging"
                                                                                     : c.caption);
    EXPECT_EQ(jump->Session, c.session);
    EXPECT_EQ(jump->From, c.from);
    EXPECT_EQ(jump->To, c.to);
  }
  // A caption with no log choice, an empty caption or an empty start time gives no jump.
  EXPECT_FALSE(SessionLogJumpOf("SIP", "000001a4", "10.0.0.5", "2024/05/01 10:00:00"));
  EXPECT_FALSE(SessionLogJumpOf("", "000001a4", "10.0.0.5", "2024/05/01 10:00:00"));
  EXPECT_FALSE(SessionLogJumpOf("SMTP", "000001a4", "10.0.0.5", ""));
}

TEST(SessionView, ChoicesMapToServiceCodesAndLogKinds) {
  // An index of -1 falls back to service code 0; for the log kinds, the index one past the eleven
  // choices gives 0.
  const int codes[] = {0, 1, 8, 2, 10, 4, 3, 12};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SessionServiceCode(i), codes[i]) << kSessionServiceNames[i];
  EXPECT_EQ(SessionServiceCode(-1), 0);
  const int kinds[] = {0, 1, 2, 9, 4, 3, 8, 7, 5, 6, 11};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(LogKindOfChoice(i), kinds[i]) << kLogServiceNames[i];
  EXPECT_EQ(LogKindOfChoice(11), 0);
}

}  // namespace
