// The schedule record: defaults of a new item, the documented byte positions
// of an item, the count limit, and the record kept inside the settings.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "store/settings/TScheduleRecord.h"
#include "store/settings/TServerSettings.h"

namespace {

TEST(TScheduleRecord, NewItemRunsOnceAtSixEveryDayWithoutTimeWindow) {
  // Times are fractions of a day, so 0.25 is 06:00 and the window 0.25 to 0.75 runs from 06:00 to
  // 18:00.
  TScheduleItem item = NewScheduleItem();
  for (bool day : item.days) EXPECT_TRUE(day);
  EXPECT_EQ(item.kind, kScheduleOnce);
  EXPECT_DOUBLE_EQ(item.at, 0.25);
  EXPECT_EQ(item.interval, 1200);
  EXPECT_TRUE(item.allDay);
  EXPECT_DOUBLE_EQ(item.windowStart, 0.25);
  EXPECT_DOUBLE_EQ(item.windowEnd, 0.75);
}

double DoubleAt(const TScheduleRecord& r, std::size_t at) {
  std::uint64_t bits = 0;
  // Assembles eight bytes little-endian: starting from byte at+7 and shifting left makes that byte
  // the most significant, then the bits are reinterpreted as a double.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | r.Bytes()[at + i];
  return std::bit_cast<double>(bits);
}

TEST(TScheduleRecord, ItemFieldsSitAtTheirDocumentedBytesAndReservedBytesSurvive) {
  TScheduleRecord r;
  // Prefilling with 0xAA makes every byte the setters leave alone detectable.
  r.Bytes().fill(0xAA);  // old data in every slot
  TScheduleItem item;
  item.days = {true, false, true, false, false, false, true};
  item.kind = kScheduleEveryInterval;
  item.at = 0.5;
  item.interval = 900;
  item.allDay = false;
  item.windowStart = 8.0 / 24;
  item.windowEnd = 17.0 / 24;
  r.SetItem(2, item);
  r.SetItemCount(3);
  r.SetForceDial(true);

  // The layout is a 4-byte header, then 40-byte items, so item 2 starts at 84. Seven items give 4
  // + 7*40 = 284 bytes, the record size used in the settings.
  const std::size_t slot = 4 + 2 * 40;
  const std::uint8_t days[7] = {1, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&r.Bytes()[slot], days, 7), 0);
  // The kind byte follows the seven day bytes, and kScheduleEveryInterval is stored there as 0.
  EXPECT_EQ(r.Bytes()[slot + 7], 0);
  EXPECT_EQ(DoubleAt(r, slot + 8), 0.5);
  EXPECT_EQ(r.Bytes()[slot + 16], 0x84);  // 900 = 0x0384, little-endian
  EXPECT_EQ(r.Bytes()[slot + 17], 0x03);
  EXPECT_EQ(r.Bytes()[slot + 20], 0);
  EXPECT_EQ(r.Bytes()[slot + 21], 0xAA);  // reserved
  EXPECT_EQ(r.Bytes()[slot + 23], 0xAA);
  EXPECT_EQ(DoubleAt(r, slot + 24), 8.0 / 24);
  EXPECT_EQ(DoubleAt(r, slot + 32), 17.0 / 24);
  // Header: the item count is a little-endian uint16 in bytes 0 and 1, the force-dial flag is byte
  // 2, and byte 3 is reserved.
  EXPECT_EQ(r.Bytes()[0], 3);
  EXPECT_EQ(r.Bytes()[1], 0);
  EXPECT_EQ(r.Bytes()[2], 1);
  EXPECT_EQ(r.Bytes()[3], 0xAA);          // reserved
  EXPECT_EQ(r.Bytes()[slot - 1], 0xAA);   // the slot before is untouched
  EXPECT_EQ(r.Bytes()[slot + 40], 0xAA);  // and the one after
  EXPECT_EQ(r.Item(2), item);
}

TEST(TScheduleRecord, StoredCountAboveSevenIsReadAsSevenAndKept) {
  TScheduleRecord r;
  // ItemCount caps at the seven item slots, while StoredItemCount returns the raw value, so a
  // foreign count of 9 or 0xFFFF is kept on disk but never indexes past item 6.
  r.SetUInt16(0, 9);
  EXPECT_EQ(r.ItemCount(), 7);
  EXPECT_EQ(r.StoredItemCount(), 9);
  r.SetUInt16(0, 0xFFFF);
  EXPECT_EQ(r.ItemCount(), 7);
}

TEST(TScheduleRecord, ScheduleInsideTheSettingsIsTheSameImage) {
  TScheduleRecord r;
  r.SetItemCount(1);
  r.SetItem(0, NewScheduleItem());
  TServerSettings s;
  s.SetWatchdogSchedule(r);
  // The watchdog schedule occupies 284 bytes at 23101, one whole record image.
  auto stored = s.GetBytes(23101, 284);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), r.Bytes().begin()));
  EXPECT_EQ(s.WatchdogSchedule().ItemCount(), 1);
  EXPECT_EQ(s.WatchdogSchedule().Item(0), NewScheduleItem());
}

}  // namespace
