/*
 * Tests the fixed 122-byte session record and the registry that keeps sessions per service kind.
 * InitSessionRecord fills a record for the calling thread, starting now. StoreSessionRecord then
 * fixes the record's status and duration in place and puts a copy at the front of that service's
 * history, which holds at most kSessionHistoryLength entries. SessionHistory returns copies,
 * newest first. The history is process-wide, so each test uses its own service kind to keep counts
 * apart.
 */
#include "foundation/SessionRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Local time now as days since 1899-12-30, computed independently of the
// code under test.
double LocalNowAsDays() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // 25569 days separate 1899-12-30 from 1970-01-01. Adding tm_gmtoff shifts the UTC seconds to
  // local time before they are divided by the seconds in a day.
  return 25569.0 + static_cast<double>(now + local.tm_gmtoff) / 86400.0;
}

constexpr double kSecond = 1.0 / 86400.0;

TEST(SessionRecord, FieldsSitAtTheirFixedOffsets) {
  TSessionRecord r;
  // Setting the reserved byte before the setters run shows that none of them writes past its own
  // field.
  r.Bytes()[7] = 0xAA;  // reserved byte, must survive
  r.SetThreadId(0x04030201);
  r.SetStatus(2);
  r.SetDuration(0x0605);
  r.SetConnection(0x0C0B0A09);
  r.SetServiceKind(12);
  r.SetStartTime(1.5);
  r.SetDirection(1);
  r.SetVolume(0x19181716);
  r.SetRemoteAddress("ab");
  r.SetValueText("xyz");

  struct Field {
    const char* name;
    std::size_t offset;
    std::vector<uint8_t> bytes;
  };
  // Start time 1.5 is the double 0x3FF8000000000000, stored low byte first. The byte after each
  // string's text is 0 because the fresh record holds zeros there.
  const Field fields[] = {
      {"thread id", 0, {0x01, 0x02, 0x03, 0x04}},
      {"status", 4, {2}},
      {"duration", 5, {0x05, 0x06}},
      {"reserved", 7, {0xAA}},
      {"connection", 8, {0x09, 0x0A, 0x0B, 0x0C}},
      {"service kind", 12, {12}},
      {"start time", 13, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"direction", 21, {1}},
      {"volume", 22, {0x16, 0x17, 0x18, 0x19}},
      {"remote address", 26, {2, 'a', 'b', 0}},
      {"value text", 58, {3, 'x', 'y', 'z', 0}},
  };
  for (const Field& f : fields) {
    const std::vector<uint8_t> actual(r.Bytes().begin() + f.offset, r.Bytes().begin() + f.offset + f.bytes.size());
    EXPECT_EQ(actual, f.bytes) << f.name;
  }

  // Constructing a record from an image lets the getters read the same bytes back.
  const TSessionRecord copy(r.Bytes());
  EXPECT_EQ(copy.ThreadId(), 0x04030201u);
  EXPECT_EQ(copy.Duration(), 0x0605);
  EXPECT_EQ(copy.Connection(), 0x0C0B0A09u);
  EXPECT_EQ(copy.StartTime(), 1.5);
  EXPECT_EQ(copy.Volume(), 0x19181716u);
  EXPECT_EQ(copy.RemoteAddress(), "ab");
  EXPECT_EQ(copy.ValueText(), "xyz");
}

TEST(SessionRecord, TextsAreCutToTheirFields) {
  const std::string forty(40, 'r');
  const std::string seventy(70, 'v');
  // 30 bytes and then a two-byte character that would cross byte 31.
  const std::string splitChar = std::string(30, 'a') + "\xC3\xA9";

  TSessionRecord r;
  r.SetRemoteAddress(forty);
  // RemoteAddress has 32 bytes, one of them the length, so 31 bytes of text fit; ValueText keeps
  // 63 of its 64.
  EXPECT_EQ(r.RemoteAddress(), forty.substr(0, 31));
  r.SetValueText(seventy);
  EXPECT_EQ(r.ValueText(), seventy.substr(0, 63));
  // The two-byte character would need text bytes 31 and 32, one past the capacity, so the cut
  // falls before it, at 30.
  r.SetRemoteAddress(splitChar);
  EXPECT_EQ(r.RemoteAddress(), std::string(30, 'a'));

  // A shorter text leaves nothing of the longer one behind.
  r.SetValueText("u");
  // These setters zero the rest of the field, up to the last text byte at 58 + 63.
  EXPECT_EQ(r.Bytes()[58 + 2], 0);
  EXPECT_EQ(r.Bytes()[58 + 63], 0);

  // A length byte beyond the field, as a foreign image may carry, is clamped.
  TSessionRecord::Image image{};
  // A length byte of 200 is clamped to capacity 31, so the read covers bytes 27..57.
  image[26] = 200;
  for (std::size_t i = 27; i < 58; ++i) image[i] = 'x';
  EXPECT_EQ(TSessionRecord(image).RemoteAddress(), std::string(31, 'x'));
}

TEST(SessionRegistry, InitFillsARecordForASessionStartingNow) {
  TSessionRecord r;
  // Filling with 0xFF shows which fields InitSessionRecord resets, the reserved byte 7 among them.
  r.Bytes().fill(0xFF);
  InitSessionRecord(r, 8, "mail.example.org:143 and a long tail", 77, 0);

  EXPECT_EQ(r.ThreadId(), static_cast<uint32_t>(::gettid()));
  EXPECT_EQ(r.ServiceKind(), 8);
  EXPECT_EQ(r.Connection(), 77u);
  EXPECT_EQ(r.Direction(), 0);
  // The address is cut to the field's 31 bytes.
  EXPECT_EQ(r.RemoteAddress(), std::string("mail.example.org:143 and a long tail").substr(0, 31));
  EXPECT_EQ(r.Status(), kSessionRunning);
  EXPECT_EQ(r.Duration(), 0);
  EXPECT_EQ(r.Volume(), 0u);
  EXPECT_EQ(r.ValueText(), "");
  EXPECT_EQ(r.Bytes()[7], 0);
  // The start time is compared with a clock read separately, so five seconds of slack are allowed.
  EXPECT_NEAR(r.StartTime(), LocalNowAsDays(), 5 * kSecond);
}

TEST(SessionRegistry, KeepsTheNewestHundredNewestFirst) {
  constexpr uint8_t kFtp = 10;
  // This makes 101 stores with connections 0..100, so the oldest, 0, falls out of the hundred
  // kept.
  for (uint32_t i = 0; i <= 100; ++i) {
    TSessionRecord r;
    InitSessionRecord(r, kFtp, "10.0.0.1", i, 1);
    StoreSessionRecord(r);
  }
  const std::vector<TSessionRecord> history = SessionHistory(kFtp);
  ASSERT_EQ(history.size(), kSessionHistoryLength);
  for (std::size_t i = 0; i < history.size(); ++i) {
    // Newest first: position 0 holds connection 100 and position 99 holds 1.
    EXPECT_EQ(history[i].Connection(), 100 - i) << "position " << i;
  }
}

TEST(SessionRegistry, StoringSetsDurationAndFinishesRunningSessions) {
  struct Case {
    const char* name;
    uint8_t status;
    double secondsAgo;
    uint8_t storedStatus;
    uint16_t duration;
  };
  // A running session becomes a success, while warning and error stay. Duration is in seconds: a
  // future start gives 0, and two days, 172800 seconds, saturates at 65535, the 16-bit field's
  // largest value.
  const Case cases[] = {
      {"running becomes success", kSessionRunning, 5, kSessionSuccess, 5},
      {"warning stays", kSessionWarning, 0, kSessionWarning, 0},
      {"error stays", kSessionError, 0, kSessionError, 0},
      {"start in the future", kSessionSuccess, -60, kSessionSuccess, 0},
      {"longer than the field", kSessionRunning, 2 * 86400, kSessionSuccess, 65535},
  };
  constexpr uint8_t kInstantMessaging = 3;
  for (const Case& c : cases) {
    TSessionRecord r;
    InitSessionRecord(r, kInstantMessaging, "192.0.2.7", 1, 1);
    r.SetStatus(c.status);
    // Moving the start back by secondsAgo fixes the duration each case measures; a negative value
    // puts the start in the future.
    r.SetStartTime(r.StartTime() - c.secondsAgo * kSecond);
    // StoreSessionRecord changes the record passed in. The checks below read the status and
    // duration it set, and the history's front must equal those bytes.
    StoreSessionRecord(r);
    EXPECT_EQ(r.Status(), c.storedStatus) << c.name;
    EXPECT_EQ(r.Duration(), c.duration) << c.name;
    const auto history = SessionHistory(kInstantMessaging);
    ASSERT_FALSE(history.empty()) << c.name;
    EXPECT_EQ(history.front().Bytes(), r.Bytes()) << c.name;
  }
}

TEST(SessionRegistry, NothingIsStoredWhenSwitchedOffOrForAnUnknownService) {
  constexpr uint8_t kGroupware = 4;
  const std::size_t before = SessionHistory(kGroupware).size();
  TSessionRecord r;
  InitSessionRecord(r, kGroupware, "192.0.2.8", 2, 1);

  // While the history is disabled, storing adds nothing. Switching it back at once keeps later
  // stores in this process recorded.
  SetSessionHistoryDisabled(true);
  StoreSessionRecord(r);
  SetSessionHistoryDisabled(false);
  EXPECT_EQ(SessionHistory(kGroupware).size(), before);

  TSessionRecord unknown;
  // Service kind 14 gets no history, and a negative kind returns an empty list.
  InitSessionRecord(unknown, 14, "192.0.2.9", 3, 1);
  StoreSessionRecord(unknown);
  EXPECT_TRUE(SessionHistory(14).empty());
  EXPECT_TRUE(SessionHistory(-1).empty());
}

TEST(SessionRegistry, ThreadsStoringAtOnceLoseNothingButTheOldest) {
  constexpr uint8_t kSip = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads store 60 records each, 240 in all. The history must still hold exactly
    // kSessionHistoryLength, every entry of this service kind.
    threads.emplace_back([] {
      for (int i = 0; i < 60; ++i) {
        TSessionRecord r;
        InitSessionRecord(r, kSip, "198.51.100.1", 0, 1);
        StoreSessionRecord(r);
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto history = SessionHistory(kSip);
  EXPECT_EQ(history.size(), kSessionHistoryLength);
  for (const auto& r : history) EXPECT_EQ(r.ServiceKind(), kSip);
}

}  // namespace
