#pragma once
// TServerSettings: the server's global settings record, a 28,084-byte image
// shared by every service, the console's pages and the remote commands that
// read and write it whole. Its layout is the table in ServerSettingsFields.h.
//
// Access, three ways, all onto the same bytes:
// - named accessors generated from the table: settings.SMTPPort(),
//   settings.SetSMTPPort(25); array fields take an element index first:
//   settings.ConnectionLimits(2), settings.SetConnectionLimits(2, 300);
// - by id: settings.Get<TSettingId::SMTPPort>(), Set<TSettingId::SMTPPort>(25);
// - by slot, for code driven by the table or the per-service index:
//   ReadNumber / WriteNumber, ReadText / WriteText, ReadDate / WriteDate.
//
// Value types: flag bool; byte and log flags std::uint8_t; char char; uint16
// std::uint16_t; int32 std::int32_t; date double (days from 30 December 1899);
// string std::string (set from std::string_view); schedule TScheduleRecord;
// access TAccessSetting; ETRN entry TETRNEntry.
//
// Contracts: strings are read clamped to their capacity and written cut to it
// on a UTF-8 character boundary; bytes after a string's length, reserved
// stretches and every byte no accessor names keep their values through any
// edit (except that writing a secret field zeroes the bytes after its new
// length). An element index beyond the field, or a slot of the wrong kind for the
// call, is a broken invariant and stops the program. A default-constructed
// record is all zeros (a new record); BuiltIn() is the built-in image that
// loading starts from. Nothing here logs; secret fields (see the table) must
// not be logged or shown by callers either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"
#include "store/settings/ServerSettingsFields.h"
#include "store/settings/TScheduleRecord.h"

struct TAccessSetting {
  bool grant = false;  // 1 "Grant": the listed addresses are granted access; 0 "Deny"
  std::string list;    // ";"-separated addresses, at most 255 bytes
  friend bool operator==(const TAccessSetting&, const TAccessSetting&) = default;
};

struct TETRNEntry {
  std::string hostAndDescription;  // host, "," and the encoded description; at most 63 bytes
  std::string parameter;           // at most 62 bytes
  bool atrn = false;               // ATRN (true) or ETRN (false)
  friend bool operator==(const TETRNEntry&, const TETRNEntry&) = default;
};

// What Get returns and Set takes for a field type: the kit's value types for
// the kit's kinds, and the settings' own below.
template <TSettingType T> struct TSettingValue : TFieldValue<KitFieldType(T)> {};
template <> struct TSettingValue<TSettingType::LogFlags> { using Get = std::uint8_t; using Set = std::uint8_t; };
template <> struct TSettingValue<TSettingType::Schedule> { using Get = TScheduleRecord; using Set = TScheduleRecord; };
template <> struct TSettingValue<TSettingType::Access> { using Get = TAccessSetting; using Set = TAccessSetting; };
template <> struct TSettingValue<TSettingType::AccessListFirst> {
  using Get = TAccessSetting;
  using Set = TAccessSetting;
};
template <> struct TSettingValue<TSettingType::ETRNEntry> { using Get = TETRNEntry; using Set = TETRNEntry; };

// False for every id; names the error when a reserved id is accessed.
template <TSettingId>
inline constexpr bool kReservedHasNoValue = false;

template <TSettingId Id>
using TSettingGet = typename TSettingValue<SettingField(Id).type>::Get;
template <TSettingId Id>
using TSettingSet = typename TSettingValue<SettingField(Id).type>::Set;

class TServerSettings : public RecordImage<kServerSettingsSize> {
 public:
  // The built-in image, made once from the table's built-in values. Every
  // byte the table gives no built-in value is zero.
  static const TServerSettings& BuiltIn();

  // Single values by slot. ReadNumber / WriteNumber take flag, byte, char,
  // log flags, uint16 and int32 slots; a flag is written as 0 or 1 and other
  // values are cut to the slot's width. ReadText / WriteText take string
  // slots; WriteText returns the stored length. ReadDate / WriteDate take
  // date slots.
  std::int64_t ReadNumber(TSettingSlot slot) const;
  void WriteNumber(TSettingSlot slot, std::int64_t value);
  std::string ReadText(TSettingSlot slot) const;
  std::size_t WriteText(TSettingSlot slot, std::string_view text);
  double ReadDate(TSettingSlot slot) const;
  void WriteDate(TSettingSlot slot, double days);

  // Typed access by id. `element` is the index within an array field and 0
  // for a single field.
  template <TSettingId Id>
  TSettingGet<Id> Get(std::size_t element = 0) const {
    constexpr const TServerSettingsField& f = SettingField(Id);
    constexpr TSettingType type = f.type;
    const std::size_t at = FieldOffset(f, element);
    if constexpr (type == TSettingType::Reserved) static_assert(kReservedHasNoValue<Id>, "reserved bytes have no value");
    else if constexpr (type == TSettingType::LogFlags) return GetByte(at);
    else if constexpr (type == TSettingType::Schedule) return GetRecord<TScheduleRecord>(at);
    else if constexpr (type == TSettingType::Access || type == TSettingType::AccessListFirst) return GetAccess(f, at);
    else if constexpr (type == TSettingType::ETRNEntry) return GetETRNEntry(at);
    else return ReadField<KitFieldType(type)>(*this, f, element);
  }

  template <TSettingId Id>
  void Set(TSettingSet<Id> value) {
    static_assert(SettingField(Id).count == 1, "an array field needs an element index");
    SetElement<Id>(0, value);
  }
  template <TSettingId Id>
  void Set(std::size_t element, TSettingSet<Id> value) {
    SetElement<Id>(element, value);
  }

  // Named accessors, one pair per row of the table.
#define SETTING(name, row)                                                          \
  TSettingGet<TSettingId::name> name(auto... element) const {                       \
    return Get<TSettingId::name>(static_cast<std::size_t>(element)...);             \
  }                                                                                 \
  void Set##name(auto&&... args) { Set<TSettingId::name>(args...); }
#define RESERVED(offset, size)
#define RESERVED_BUILTIN(offset, size, value)
#include "store/settings/ServerSettingsFields.inc"
#undef SETTING
#undef RESERVED
#undef RESERVED_BUILTIN

 private:
  template <TSettingId Id>
  void SetElement(std::size_t element, TSettingSet<Id> value) {
    constexpr const TServerSettingsField& f = SettingField(Id);
    constexpr TSettingType type = f.type;
    const std::size_t at = FieldOffset(f, element);
    if constexpr (type == TSettingType::Reserved) static_assert(kReservedHasNoValue<Id>, "reserved bytes have no value");
    else if constexpr (type == TSettingType::LogFlags) SetByte(at, value);
    else if constexpr (type == TSettingType::Schedule) SetRecord(at, value);
    else if constexpr (type == TSettingType::Access || type == TSettingType::AccessListFirst) SetAccess(f, at, value);
    else if constexpr (type == TSettingType::ETRNEntry) SetETRNEntry(at, value);
    else WriteField<KitFieldType(type)>(*this, f, value, element);
  }

  TAccessSetting GetAccess(const TServerSettingsField& f, std::size_t at) const;
  void SetAccess(const TServerSettingsField& f, std::size_t at, const TAccessSetting& value);
  TETRNEntry GetETRNEntry(std::size_t at) const;
  void SetETRNEntry(std::size_t at, const TETRNEntry& value);
};

// Puts each row's zeroValue / zeroText (TZeroRule::Value) into every element
// that holds 0 or an empty text: the ports, thread caches, connection limits,
// time-outs, undeliverable periods, report sender, SIP networks and the other
// fixed defaults of the table. Rows whose default depends on the running
// process (TZeroRule::Runtime) and the rules that span several fields are left
// to the settings load. Returns the number of values replaced.
int ApplyFieldZeroDefaults(TServerSettings& settings);
