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
// Contracts: ItemCount() never exceeds 7 even when the stored count does (the
// stored value is kept as it is); slot numbers 0 to 6 are the caller's
// contract. SetItem writes only the item's own fields, so a slot's reserved
// bytes survive. Nothing here allocates.
#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/RecordImage.h"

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

class TScheduleRecord : public RecordImage<284> {
 public:
  static constexpr std::size_t kCountOffset = 0;
  static constexpr std::size_t kForceDialOffset = 2;
  static constexpr std::size_t kItemsOffset = 4;
  static constexpr std::size_t kItemSize = 40;
  static constexpr int kMaxItems = 7;

  // Offsets inside an item slot.
  static constexpr std::size_t kItemDays = 0;
  static constexpr std::size_t kItemKind = 7;
  static constexpr std::size_t kItemAt = 8;
  static constexpr std::size_t kItemInterval = 16;
  static constexpr std::size_t kItemAllDay = 20;
  static constexpr std::size_t kItemWindowStart = 24;
  static constexpr std::size_t kItemWindowEnd = 32;

  // Items in use, at most kMaxItems whatever the stored count says.
  int ItemCount() const;
  std::uint16_t StoredItemCount() const { return GetUInt16(kCountOffset); }
  // `count` 0 to kMaxItems.
  void SetItemCount(int count);

  bool ForceDial() const { return GetFlag(kForceDialOffset); }
  void SetForceDial(bool on) { SetFlag(kForceDialOffset, on); }

  // `slot` 0 to kMaxItems - 1.
  TScheduleItem Item(int slot) const;
  void SetItem(int slot, const TScheduleItem& item);

  static constexpr std::size_t SlotOffset(int slot) { return kItemsOffset + static_cast<std::size_t>(slot) * kItemSize; }
};

static_assert(TScheduleRecord::kItemsOffset + TScheduleRecord::kMaxItems * TScheduleRecord::kItemSize ==
              TScheduleRecord::kSize);
