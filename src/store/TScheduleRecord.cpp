/*
 * Reads and writes TScheduleRecord items field by field at fixed slot offsets, and builds the
 * default item that new schedules start from. Item and SetItem mirror each other over the same
 * offsets. ItemCount clamps the stored count, while SetItemCount refuses counts above kMaxItems.
 */
#include "store/TScheduleRecord.h"

namespace {

// Times of day are fractions of a day: 6/24 = 0.25 is 06:00 and 18/24 = 0.75 is 18:00.
constexpr double kSixOClock = 6.0 / 24.0;
constexpr double kEighteenOClock = 18.0 / 24.0;

}  // namespace

TScheduleItem NewScheduleItem() {
  TScheduleItem item;
  item.days.fill(true);
  item.kind = kScheduleOnce;
  item.at = kSixOClock;
  // 1200 seconds, the 20 minutes used once the item's kind is set to every interval.
  item.interval = 1200;
  item.allDay = true;
  item.windowStart = kSixOClock;
  item.windowEnd = kEighteenOClock;
  return item;
}

int TScheduleRecord::ItemCount() const {
  int stored = StoredItemCount();
  // A stored count of 9 reads as 7, and the stored value itself stays as it was.
  return stored > kMaxItems ? kMaxItems : stored;
}

void TScheduleRecord::SetItemCount(int count) {
  RecordImageCheck(count >= 0 && count <= kMaxItems);
  SetUInt16(kCountOffset, static_cast<std::uint16_t>(count));
}

TScheduleItem TScheduleRecord::Item(int slot) const {
  RecordImageCheck(slot >= 0 && slot < kMaxItems);
  const std::size_t base = SlotOffset(slot);
  TScheduleItem item;
  for (std::size_t day = 0; day < item.days.size(); ++day) item.days[day] = GetFlag(base + kItemDays + day);
  item.kind = GetByte(base + kItemKind);
  item.at = GetDouble(base + kItemAt);
  item.interval = GetInt32(base + kItemInterval);
  item.allDay = GetFlag(base + kItemAllDay);
  item.windowStart = GetDouble(base + kItemWindowStart);
  item.windowEnd = GetDouble(base + kItemWindowEnd);
  return item;
}

void TScheduleRecord::SetItem(int slot, const TScheduleItem& item) {
  RecordImageCheck(slot >= 0 && slot < kMaxItems);
  const std::size_t base = SlotOffset(slot);
  for (std::size_t day = 0; day < item.days.size(); ++day) SetFlag(base + kItemDays + day, item.days[day]);
  SetByte(base + kItemKind, item.kind);
  SetDouble(base + kItemAt, item.at);
  SetInt32(base + kItemInterval, item.interval);
  SetFlag(base + kItemAllDay, item.allDay);
  SetDouble(base + kItemWindowStart, item.windowStart);
  SetDouble(base + kItemWindowEnd, item.windowEnd);
}
