/*
 * Checks the packed local date-time stamp and the queue file names built from it.
 * PackedDosDateTime turns a local moment into a 32-bit value with the date in the upper half and
 * the time in the lower half. QueueFileNameWithStamp puts that stamp and an attempt number before
 * a name's extension. MakeQueueFileName rewrites a path in place the same way and creates its
 * folder when the folder is missing.
 */
#include "message/QueueFileName.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative DST flag lets mktime work out daylight saving itself. A fixed flag could shift the
  // hour by one and change the packed time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(QueueFileName, TheStampIsThePackedLocalDateAndTime) {
  // 2026-12-14 13:07:09: date (46 << 9 | 12 << 5 | 14), time (13 << 11 | 7 << 5 | 4).
  const std::uint32_t expected = (46u << 9 | 12u << 5 | 14u) << 16 | (13u << 11 | 7u << 5 | 4u);
  EXPECT_EQ(PackedDosDateTime(LocalMoment(2026, 12, 14, 13, 7, 9)), expected);
  // A moment before 1980 packs as year 0, month 1, day 1 at midnight, which is the lowest date the
  // format holds.
  EXPECT_EQ(PackedDosDateTime(LocalMoment(1975, 6, 1, 0, 0, 0)), (1u << 5 | 1u) << 16) << "before 1980";
}

TEST(QueueFileName, NamesGetTheStampAndAttemptBeforeTheirExtension) {
  const std::time_t moment = LocalMoment(2026, 12, 14, 13, 7, 9);
  const std::string stamp = std::to_string(PackedDosDateTime(moment));
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"abc.tmp", "abc-" + stamp + "_129.tmp"},
      {"abc-123_4.tmp", "abc-" + stamp + "_129.tmp"},  // the earlier stamp goes
      {"abc", "abc-" + stamp + "_129"},
      {"abc.tm$.x", "abc-" + stamp + "_129.tm$.x"},
      {"a-b", "a-" + stamp + "_129"},
  };
  // Everything from the first dot on is kept as the extension, and text after a hyphen is dropped
  // before the new stamp goes in. So "a-b" becomes "a-" plus the stamp, and an older "-123_4" is
  // replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueueFileNameWithStamp(c.name, 129, moment), c.expected);
  }
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "/forward/";
  std::string path = folder + "abc.tmp";
  MakeQueueFileName(path, 1, true, moment);
  EXPECT_EQ(path, folder + "abc-" + stamp + "_1.tmp") << "keeps its own folder";
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder is made when missing";
}

}  // namespace
