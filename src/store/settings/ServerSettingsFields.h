#pragma once
// The layout table of TServerSettings, the server's 28,084-byte global
// settings record, on the record-layout kit: one row per field, in record order, with its offset, size,
// type, built-in value, the value put in place of a zero after loading, the
// page or dialog outside the main window that edits it, and whether it holds
// a secret. Which main-window controls show a field is the console's
// business (its binding rows), not the record's.
// The accessors of TServerSettings, its built-in image, the per-service index
// and the tests are all derived from this one table (rows in
// ServerSettingsFields.inc).
//
// Queries:
//   kServerSettingsFields            every row, in record order (reserved
//                                    stretches included, with an empty name)
//   SettingField(TSettingId)         one row by its id
//   FindSettingField(name)           a row by accessor name; nullptr if none
//   SettingFieldAt(offset)           the row that holds a byte; nullptr past the end
//   SettingFieldsOfPage(page)        the rows a page or dialog edits (kPage...)
//   SettingSlotAt(offset)            compile time: the single value stored at an
//                                    offset (what the per-service index is made of)
//
// Zero rules: TZeroRule::Value rows are filled by ApplyFieldZeroDefaults
// (TServerSettings.h) when they hold 0 or an empty text. TZeroRule::Runtime rows
// get a value that depends on the running process (install folder, the
// machine's DNS servers, process-wide cache defaults, a generated token); the
// row's zeroValue / zeroText give the fixed part and the settings load fills
// them itself.
//
// Rows marked secret (connection texts, passwords, the SRS key) must never be
// logged or shown in clear; any dump or log of the record masks them. Writing
// a secret text also clears the unused bytes after it, so that no tail of an
// older, longer secret stays in the record.
//
// Everything here is constexpr data with static storage; nothing allocates
// except SettingFieldsOfPage's result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/LogUnit.h"
#include "foundation/RecordLayout.h"
#include "store/settings/TScheduleRecord.h"

// The kit's kinds, and the settings record's own composite kinds on top.
enum class TSettingType : std::uint8_t {
  Reserved = static_cast<std::uint8_t>(TFieldType::Reserved),  // bytes nothing reads or writes; kept as they are
  Flag = static_cast<std::uint8_t>(TFieldType::Flag),          // byte, 0 false, 1 true
  Byte = static_cast<std::uint8_t>(TFieldType::Byte),          // unsigned byte
  Char = static_cast<std::uint8_t>(TFieldType::Char),          // one character
  UInt16 = static_cast<std::uint8_t>(TFieldType::UInt16),      // unsigned 16-bit
  Int32 = static_cast<std::uint8_t>(TFieldType::Int32),        // signed 32-bit
  Date = static_cast<std::uint8_t>(TFieldType::Date),          // double, days from 30 December 1899
  String = static_cast<std::uint8_t>(TFieldType::String),      // string[N]: length byte and N bytes
  Schedule = kFirstOwnFieldKind,  // TScheduleRecord, 284 bytes
  LogFlags,                       // byte: bit 0 debug logging, bit 1 summary logging
  Access,                         // grant flag, then string[255] IP list (257 bytes)
  AccessListFirst,                // string[255] IP list, then grant flag (257 bytes)
  ETRNEntry,                      // 128 bytes: string[63] host and description, string[62] parameter, ATRN flag
};

enum class TZeroRule : std::uint8_t {
  None,     // a zero stays zero
  Value,    // a zero (or empty text) becomes zeroValue (or zeroText)
  Runtime,  // a zero gets a value computed when the settings are loaded
};

// Log flag bits are the log's own level bits (kLogSummary comes from there).
inline constexpr std::uint8_t kLogDebug = kLogDetail;

// Layout of one ETRN/ATRN entry, a nested table on the kit.
#define CORVANE_ETRN_ENTRY_FIELDS(X, R) \
  X(HostAndDescription, Str(0, 63))     \
  X(Parameter, Str(64, 62))             \
  X(Atrn, Flag(127))

inline constexpr std::size_t kETRNEntrySize = 128;

namespace ETRNEntryLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_ETRN_ENTRY_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kETRNEntrySize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace ETRNEntryLayout

enum class TETRNEntryFieldId : std::uint16_t { CORVANE_ETRN_ENTRY_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };
inline constexpr std::span<const TRecordField> kETRNEntryFields{ETRNEntryLayout::kFields};

constexpr const TRecordField& ETRNEntryField(TETRNEntryFieldId id) {
  return ETRNEntryLayout::kFields[static_cast<std::size_t>(id)];
}
inline constexpr std::size_t kETRNHostOffset = ETRNEntryField(TETRNEntryFieldId::HostAndDescription).offset;  // host "," description
inline constexpr std::size_t kETRNHostCapacity = ETRNEntryField(TETRNEntryFieldId::HostAndDescription).capacity;
inline constexpr std::size_t kETRNParameterOffset = ETRNEntryField(TETRNEntryFieldId::Parameter).offset;
inline constexpr std::size_t kETRNParameterCapacity = ETRNEntryField(TETRNEntryFieldId::Parameter).capacity;
inline constexpr std::size_t kETRNAtrnOffset = ETRNEntryField(TETRNEntryFieldId::Atrn).offset;  // flag: 1 ATRN, 0 ETRN

inline constexpr std::size_t kAccessListCapacity = 255;
inline constexpr std::size_t kAccessSize = FieldTypeSize(TFieldType::Flag) + FieldTypeSize(TFieldType::String, kAccessListCapacity);

// Size of one value of a type; `capacity` is N for String.
constexpr std::size_t SettingTypeSize(TSettingType type, std::size_t capacity = 0) {
  switch (type) {
    case TSettingType::LogFlags: return 1;
    case TSettingType::Schedule: return kScheduleRecordSize;
    case TSettingType::Access:
    case TSettingType::AccessListFirst: return kAccessSize;
    case TSettingType::ETRNEntry: return kETRNEntrySize;
    default: return FieldTypeSize(KitFieldType(type), capacity);
  }
}

// One single value somewhere in the record: a flag, byte, char, log flags,
// uint16, int32, date or string. A default slot (type Reserved) means "none".
struct TSettingSlot {
  std::uint16_t offset = 0;
  TSettingType type = TSettingType::Reserved;
  std::uint8_t capacity = 0;  // N when type is String
  bool secret = false;        // the value must not be logged or shown

  constexpr bool Present() const { return type != TSettingType::Reserved; }
  constexpr std::size_t Width() const { return SettingTypeSize(type, capacity); }
  friend constexpr bool operator==(const TSettingSlot&, const TSettingSlot&) = default;
};

// Pages and dialogs that edit fields outside the main window.
inline constexpr std::string_view kPageAntiVirus = "anti-virus page";
inline constexpr std::string_view kPageAntiVirusAccess = "anti-virus access mode dialog";
inline constexpr std::string_view kPageAntiSpam = "anti-spam page";
inline constexpr std::string_view kPageAntiSpamAccess = "anti-spam access mode dialog";
inline constexpr std::string_view kPageAccessMode = "access mode dialog";
inline constexpr std::string_view kPageServiceDialog = "service dialog";
inline constexpr std::string_view kPageArchive = "archive page";
inline constexpr std::string_view kPageBackup = "backup page";
inline constexpr std::string_view kPageWatchdog = "watchdog page";
inline constexpr std::string_view kPageDialUp = "dial-up dialog";
inline constexpr std::string_view kPageETRN = "ETRN page";
inline constexpr std::string_view kPageRelay = "relay page";
inline constexpr std::string_view kPageLoadBalancing = "load-balancing page";
inline constexpr std::string_view kPageMigration = "migration page";
inline constexpr std::string_view kPageDatabaseSettings = "database settings command";
inline constexpr std::string_view kPageDatabaseLogging = "database logging dialog";

// The host name of the built-in record until the administrator sets one.
inline constexpr std::string_view kPlaceholderHostName = "mail.example.com";

// A row: the kit's columns (name, offset, size, type, count, capacity,
// secret) and the settings' own.
struct TServerSettingsField : TFieldColumns<TServerSettingsField, TSettingType> {
  std::int64_t builtin = 0;   // built-in value of every element (numbers; reserved bytes)
  std::string_view builtinText;
  TZeroRule zeroRule = TZeroRule::None;
  std::int64_t zeroValue = 0;
  std::string_view zeroText;
  std::string_view page;  // kPage... when edited outside the main window
  std::string_view meaning;

  // The value of element `element` of a field of a single-value type.
  constexpr TSettingSlot Slot(std::size_t element = 0) const {
    return TSettingSlot{static_cast<std::uint16_t>(offset + element * ElementSize()), type, capacity, secret};
  }
  // The two halves of an Access or AccessListFirst field.
  constexpr TSettingSlot GrantSlot() const {
    std::size_t at = type == TSettingType::AccessListFirst ? offset + kAccessListCapacity + 1 : offset;
    return TSettingSlot{static_cast<std::uint16_t>(at), TSettingType::Flag, 0};
  }
  constexpr TSettingSlot ListSlot() const {
    std::size_t at = type == TSettingType::AccessListFirst ? offset : offset + 1;
    return TSettingSlot{static_cast<std::uint16_t>(at), TSettingType::String,
                        static_cast<std::uint8_t>(kAccessListCapacity)};
  }

  // Row builders of the settings' own columns, used by the table (Named,
  // Count and Secret come from the kit).
  constexpr TServerSettingsField Builtin(std::int64_t v) const { auto f = *this; f.builtin = v; return f; }
  constexpr TServerSettingsField Builtin(std::string_view v) const { auto f = *this; f.builtinText = v; return f; }
  constexpr TServerSettingsField Zero(std::int64_t v) const {
    auto f = *this;
    f.zeroRule = TZeroRule::Value;
    f.zeroValue = v;
    return f;
  }
  constexpr TServerSettingsField Zero(std::string_view v) const {
    auto f = *this;
    f.zeroRule = TZeroRule::Value;
    f.zeroText = v;
    return f;
  }
  constexpr TServerSettingsField Runtime() const { auto f = *this; f.zeroRule = TZeroRule::Runtime; return f; }
  constexpr TServerSettingsField Runtime(std::int64_t v) const { auto f = Runtime(); f.zeroValue = v; return f; }
  constexpr TServerSettingsField Runtime(std::string_view v) const { auto f = Runtime(); f.zeroText = v; return f; }
  constexpr TServerSettingsField Page(std::string_view p) const { auto f = *this; f.page = p; return f; }
  constexpr TServerSettingsField Means(std::string_view m) const { auto f = *this; f.meaning = m; return f; }
};

namespace ServerSettingsLayout {

using Row = TServerSettingsField;

// The kit's builders for the kit's kinds; the settings' own kinds size
// themselves.
constexpr Row Own(std::uint32_t offset, TSettingType type) {
  Row f{};
  f.offset = offset;
  f.type = type;
  f.size = static_cast<std::uint32_t>(SettingTypeSize(type));
  return f;
}
constexpr Row Flag(std::uint32_t offset) { return RecordLayout::Flag<Row>(offset); }
constexpr Row Byte(std::uint32_t offset) { return RecordLayout::Byte<Row>(offset); }
constexpr Row Char(std::uint32_t offset) { return RecordLayout::Char<Row>(offset); }
constexpr Row U16(std::uint32_t offset) { return RecordLayout::U16<Row>(offset); }
constexpr Row I32(std::uint32_t offset) { return RecordLayout::I32<Row>(offset); }
constexpr Row Date(std::uint32_t offset) { return RecordLayout::Date<Row>(offset); }
constexpr Row Str(std::uint32_t offset, std::uint8_t capacity) { return RecordLayout::Str<Row>(offset, capacity); }
constexpr Row Schedule(std::uint32_t offset) { return Own(offset, TSettingType::Schedule); }
constexpr Row LogFlags(std::uint32_t offset) { return Own(offset, TSettingType::LogFlags); }
constexpr Row Access(std::uint32_t offset) { return Own(offset, TSettingType::Access); }
constexpr Row AccessListFirst(std::uint32_t offset) { return Own(offset, TSettingType::AccessListFirst); }
constexpr Row ETRNEntry(std::uint32_t offset) { return Own(offset, TSettingType::ETRNEntry); }
constexpr Row Reserved(std::uint32_t offset, std::uint32_t size) { return RecordLayout::Reserved<Row>(offset, size); }

inline constexpr TServerSettingsField kFields[] = {
#define SETTING(name, row) (row).Named(#name),
#define RESERVED(offset, size) Reserved(offset, size),
#define RESERVED_BUILTIN(offset, size, value) Reserved(offset, size).Builtin(value),
#include "store/settings/ServerSettingsFields.inc"
#undef SETTING
#undef RESERVED
#undef RESERVED_BUILTIN
};

}  // namespace ServerSettingsLayout

// Field ids, in table order; reserved stretches are Reserved<offset>.
enum class TSettingId : std::uint16_t {
#define SETTING(name, row) name,
#define RESERVED(offset, size) Reserved##offset,
#define RESERVED_BUILTIN(offset, size, value) Reserved##offset,
#include "store/settings/ServerSettingsFields.inc"
#undef SETTING
#undef RESERVED
#undef RESERVED_BUILTIN
  Count
};

inline constexpr std::size_t kServerSettingsSize = 28084;
inline constexpr std::span<const TServerSettingsField> kServerSettingsFields{ServerSettingsLayout::kFields};

constexpr const TServerSettingsField& SettingField(TSettingId id) {
  return ServerSettingsLayout::kFields[static_cast<std::size_t>(id)];
}

const TServerSettingsField* FindSettingField(std::string_view name);
const TServerSettingsField* SettingFieldAt(std::size_t offset);

std::vector<const TServerSettingsField*> SettingFieldsOfPage(std::string_view page);

// The single value that starts at `offset`: an element of a single-value
// field, or the grant flag or IP list of an access field. Compile time only;
// an offset that is not the start of such a value does not compile.
consteval TSettingSlot SettingSlotAt(std::size_t offset) {
  for (const auto& f : ServerSettingsLayout::kFields) {
    if (offset < f.offset || offset >= f.End()) continue;
    switch (f.type) {
      case TSettingType::Access:
      case TSettingType::AccessListFirst:
        if (offset == f.GrantSlot().offset) return f.GrantSlot();
        if (offset == f.ListSlot().offset) return f.ListSlot();
        throw "offset inside an access field but not at its flag or list";
      case TSettingType::Reserved:
      case TSettingType::Schedule:
      case TSettingType::ETRNEntry:
        throw "offset does not hold a single value";
      default:
        if ((offset - f.offset) % f.ElementSize() != 0) throw "offset inside a value";
        return f.Slot((offset - f.offset) / f.ElementSize());
    }
  }
  throw "offset past the end of the record";
}

namespace ServerSettingsLayout {

// Every row is well formed beyond the kit's check: sizes agree with the
// settings' own kinds and counts, built-in and zero values sit on types that
// can hold them.
consteval bool RowsWellFormed() {
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto& f = kFields[i];
    if (f.type == TSettingType::Reserved) {
      if (f.zeroRule != TZeroRule::None || !f.page.empty()) return false;
      continue;
    }
    if (f.size != f.count * SettingTypeSize(f.type, f.capacity)) return false;
    bool text = f.type == TSettingType::String;
    bool number = f.type == TSettingType::Flag || f.type == TSettingType::Byte || f.type == TSettingType::UInt16 ||
                  f.type == TSettingType::Int32 || f.type == TSettingType::LogFlags;
    if (!f.builtinText.empty() && (!text || f.builtinText.size() > f.capacity)) return false;
    if (f.builtin != 0 && !number) return false;
    if (f.zeroRule == TZeroRule::Value && !(text ? !f.zeroText.empty() : number)) return false;
    if (!f.zeroText.empty() && (!text || f.zeroText.size() > f.capacity)) return false;
  }
  return true;
}

static_assert(FieldsTileRecord(kFields, kServerSettingsSize), "settings fields must tile the record exactly");
static_assert(std::size(kFields) == static_cast<std::size_t>(TSettingId::Count));
static_assert(FieldRowsWellFormed(kFields) && RowsWellFormed(), "a settings row is malformed");

}  // namespace ServerSettingsLayout
