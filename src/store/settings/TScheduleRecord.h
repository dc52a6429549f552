#pragma once
// TScheduleRecord: the 284-byte timing record of everything the server runs at
// chosen times (queue and ETRN, dial-up, backups, watchdog, remote download,
// tasks, archiving). The same image sits inside the settings record, the
// remote account record and the data files of timed features.
//
// Layout (little-endian):
//   0  uint16  number of items in use, 0 to 7
//   2  flag    force dial: bring the dial-up connection up before the work
//   3  byte    reserved
//   4  7 item slots of 40 bytes; slots beyond the count are ignored and may
//      hold old data, which is kept
// Item slot:
//   0  7 bytes  one per weekday, Sunday first: 1 = applies on that day
//   7  byte     kind: 0 every interval, 1 once at a time, 2 disabled
//   8  double   "at" time of day for kind 1 (fraction of a day)
//  16  int32    interval in seconds for kind 0
//  20  flag     1 = no time window (the interval applies all day)
//  21  3 bytes  reserved
//  24  double   window start, time of day
//  32  double   window end, time of day
//
// Both layouts are tables on the record-layout kit: the record's
// (kScheduleRecordFields) and an item slot's (kScheduleItemFields, repeated
// at each slot's offset).
//
// Contracts: ItemCount() never exceeds 7 even when the stored count does (the
// stored value is kept as it is); slot numbers 0 to 6 are the caller's
// contract. SetItem writes only the item's own fields, so a slot's reserved
// bytes survive. Nothing here allocates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/RecordLayout.h"

enum TScheduleKind : std::uint8_t {
  kScheduleEveryInterval = 0,
  kScheduleOnce = 1,
  kScheduleDisabled = 2,
};

struct TScheduleItem {
  std::array<bool, 7> days{};  // Sunday first
  std::uint8_t kind = kScheduleEveryInterval;  // TScheduleKind; other stored values are kept
  double at = 0;               // time of day, for kScheduleOnce
  std::int32_t interval = 0;   // seconds, for kScheduleEveryInterval
  bool allDay = false;         // no time window
  double windowStart = 0;      // time of day
  double windowEnd = 0;        // time of day

  friend bool operator==(const TScheduleItem&, const TScheduleItem&) = default;
};

// A new item: every day, once at 06:00, interval 20 minutes, no time window,
// window 06:00 to 18:00.
TScheduleItem NewScheduleItem();

inline constexpr std::size_t kScheduleRecordSize = 284;
inline constexpr std::size_t kScheduleItemSize = 40;
inline constexpr int kScheduleMaxItems = 7;

#define CORVANE_SCHEDULE_RECORD_FIELDS(X, R)                       \
  X(StoredItemCount, U16(0))                                       \
  X(ForceDial, Flag(2))                                            \
  R(3, 1)                                                          \
  X(Items, Record(4, kScheduleItemSize).Count(kScheduleMaxItems))

#define CORVANE_SCHEDULE_ITEM_FIELDS(X, R) \
  X(Days, Flag(0).Count(7))                \
  X(Kind, Byte(7))                         \
  X(At, Date(8))                           \
  X(Interval, I32(16))                     \
  X(AllDay, Flag(20))                      \
  R(21, 3)                                 \
  X(WindowStart, Date(24))                 \
  X(WindowEnd, Date(32))

namespace ScheduleRecordLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_SCHEDULE_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
inline constexpr TRecordField kItemFields[] = {CORVANE_SCHEDULE_ITEM_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kScheduleRecordSize));
static_assert(FieldRowsWellFormed(kFields));
static_assert(FieldsTileRecord(kItemFields, kScheduleItemSize));
static_assert(FieldRowsWellFormed(kItemFields));
}  // namespace ScheduleRecordLayout

enum class TScheduleFieldId : std::uint16_t {
  CORVANE_SCHEDULE_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
enum class TScheduleItemFieldId : std::uint16_t {
  CORVANE_SCHEDULE_ITEM_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kScheduleRecordFields{ScheduleRecordLayout::kFields};
inline constexpr std::span<const TRecordField> kScheduleItemFields{ScheduleRecordLayout::kItemFields};

class TScheduleRecord : public TTableRecord<kScheduleRecordSize, ScheduleRecordLayout::kFields, TScheduleFieldId> {
 public:
  static constexpr int kMaxItems = kScheduleMaxItems;

  // Items in use, at most kMaxItems whatever the stored count says.
  int ItemCount() const;
  std::uint16_t StoredItemCount() const { return Get<FieldId::StoredItemCount>(); }
  // `count` 0 to kMaxItems.
  void SetItemCount(int count);

  bool ForceDial() const { return Get<FieldId::ForceDial>(); }
  void SetForceDial(bool on) { Set<FieldId::ForceDial>(on); }

  // `slot` 0 to kMaxItems - 1.
  TScheduleItem Item(int slot) const;
  void SetItem(int slot, const TScheduleItem& item);

  // The first byte of an item slot.
  static std::size_t SlotOffset(int slot) {
    return FieldOffset(Field(FieldId::Items), static_cast<std::size_t>(slot));
  }
};
