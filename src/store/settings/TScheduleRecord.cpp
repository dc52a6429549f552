/*
 * Builds default schedule items and moves items between TScheduleItem values and the record's
 * seven 40-byte slots, reading each field through the per-slot layout table offset by the slot's
 * start. The item count is clamped on read and range-checked on write.
 */
#include "store/settings/TScheduleRecord.h"

namespace {

// Times of day are fractions of a day: 6/24 = 0.25 and 18/24 = 0.75.
constexpr double kSixOClock = 6.0 / 24.0;
constexpr double kEighteenOClock = 18.0 / 24.0;

}  // namespace

// Interval 1200 seconds is 20 minutes. It is stored though kind is "once", so it is ready if the
// kind is switched.
TScheduleItem NewScheduleItem() {
  TScheduleItem item;
  item.days.fill(true);
  item.kind = kScheduleOnce;
  item.at = kSixOClock;
  item.interval = 1200;
  item.allDay = true;
  item.windowStart = kSixOClock;
  item.windowEnd = kEighteenOClock;
  return item;
}

int TScheduleRecord::ItemCount() const {
  int stored = StoredItemCount();
  // For example, a stored count of 9 reads as 7, and the stored 9 itself is left as it is.
  return stored > kMaxItems ? kMaxItems : stored;
}

void TScheduleRecord::SetItemCount(int count) {
  // The range check comes before the narrowing cast to uint16, so a count such as 70000 cannot
  // wrap into a small value.
  RecordImageCheck(count >= 0 && count <= kMaxItems);
  Set<FieldId::StoredItemCount>(static_cast<std::uint16_t>(count));
}

namespace {

using Item = TScheduleItemFieldId;

// Indexes the item table by the enum's value. Both come from the same field macro, so row order
// and enum order agree.
constexpr const TRecordField& ItemField(Item id) { return kScheduleItemFields[static_cast<std::size_t>(id)]; }

template <Item I, std::size_t N>
auto ReadItemField(const RecordImage<N>& record, std::size_t base, std::size_t element = 0) {
  return ReadField<ItemField(I).Kind()>(record, ItemField(I), element, base);
}
template <Item I, std::size_t N, class Value>
void WriteItemField(RecordImage<N>& record, std::size_t base, Value value, std::size_t element = 0) {
  WriteField<ItemField(I).Kind()>(record, ItemField(I), value, element, base);
}

}  // namespace

TScheduleItem TScheduleRecord::Item(int slot) const {
  RecordImageCheck(slot >= 0 && slot < kMaxItems);
  // Per the layout, slot 2 starts at 4 + 2 × 40 = 84. Each field's own offset is added to that
  // base.
  const std::size_t base = SlotOffset(slot);
  TScheduleItem item;
  // The seven day flags are one counted field, read element by element.
  for (std::size_t day = 0; day < item.days.size(); ++day) item.days[day] = ReadItemField<Item::Days>(*this, base, day);
  item.kind = ReadItemField<Item::Kind>(*this, base);
  item.at = ReadItemField<Item::At>(*this, base);
  item.interval = ReadItemField<Item::Interval>(*this, base);
  item.allDay = ReadItemField<Item::AllDay>(*this, base);
  item.windowStart = ReadItemField<Item::WindowStart>(*this, base);
  item.windowEnd = ReadItemField<Item::WindowEnd>(*this, base);
  return item;
}

void TScheduleRecord::SetItem(int slot, const TScheduleItem& item) {
  RecordImageCheck(slot >= 0 && slot < kMaxItems);
  // Only the named fields are written, so reserved bytes 21 to 23 and the stored item count stay
  // as they were.
  const std::size_t base = SlotOffset(slot);
  for (std::size_t day = 0; day < item.days.size(); ++day) WriteItemField<Item::Days>(*this, base, item.days[day], day);
  WriteItemField<Item::Kind>(*this, base, item.kind);
  WriteItemField<Item::At>(*this, base, item.at);
  WriteItemField<Item::Interval>(*this, base, item.interval);
  WriteItemField<Item::AllDay>(*this, base, item.allDay);
  WriteItemField<Item::WindowStart>(*this, base, item.windowStart);
  WriteItemField<Item::WindowEnd>(*this, base, item.windowEnd);
}
