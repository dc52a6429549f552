#pragma once
// The layout table of TAccountRecord, the 2,848-byte account record: one row
// per field with its name, the account types that use it, its offset, type
// and capacity (rows in AccountRecordFields.inc). The accessors of
// TAccountRecord and the tests are derived from this one table.
//
// The record is a variant record: bytes 0 to 515 are common to every type
// and the rest is laid out per type, so one byte may belong to fields of
// different types. Within one type no two fields share a byte (checked at
// compile time). Bytes no row of a type names are not used by that type and
// keep whatever they hold.
//
// Queries:
//   kAccountRecordFields          every row, in table order
//   AccountField(TAccountFieldId) one row by its id
//   FindAccountField(name)        a row by accessor name; nullptr if none
//   AccountTypeMask(type)         the bit of a stored type byte (0 for
//                                 unknown types)
//
// Rows marked secret are passwords: writing one also zeroes the unused bytes
// after it, so no tail of an older password stays in the record. Everything
// here is constexpr data with static storage.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::size_t kAccountRecordSize = 2848;

// The account types as stored in U_Type.
enum class TAccountType : std::uint8_t {
  User = 0,
  MailingList = 1,
  Executable = 2,
  Notification = 3,
  StaticRoute = 4,
  Catalog = 5,
  ListServer = 6,
  Group = 7,
};
inline constexpr int kAccountTypeCount = 8;

// One bit per account type, for the types column of the table.
inline constexpr std::uint8_t kUserType = 1u << 0;
inline constexpr std::uint8_t kMailingListType = 1u << 1;
inline constexpr std::uint8_t kExecutableType = 1u << 2;
inline constexpr std::uint8_t kNotificationType = 1u << 3;
inline constexpr std::uint8_t kStaticRouteType = 1u << 4;
inline constexpr std::uint8_t kCatalogType = 1u << 5;
inline constexpr std::uint8_t kListServerType = 1u << 6;
inline constexpr std::uint8_t kGroupType = 1u << 7;
inline constexpr std::uint8_t kAllAccountTypes = 0xFF;

constexpr std::uint8_t AccountTypeMask(std::uint8_t storedType) {
  return storedType < kAccountTypeCount ? static_cast<std::uint8_t>(1u << storedType) : 0;
}

enum class TAccountFieldType : std::uint8_t {
  Flag,    // byte, read true when not 0, written 0 or 1
  Byte,    // unsigned byte
  Char,    // one character
  UInt16,  // unsigned 16-bit
  Int32,   // signed 32-bit
  UInt32,  // unsigned 32-bit
  Date,    // double, days from 30 December 1899
  String,  // string[N]: length byte and N bytes
};

constexpr std::size_t AccountFieldTypeSize(TAccountFieldType type, std::size_t capacity) {
  switch (type) {
    case TAccountFieldType::Flag:
    case TAccountFieldType::Byte:
    case TAccountFieldType::Char: return 1;
    case TAccountFieldType::UInt16: return 2;
    case TAccountFieldType::Int32:
    case TAccountFieldType::UInt32: return 4;
    case TAccountFieldType::Date: return 8;
    case TAccountFieldType::String: return capacity + 1;
  }
  return 0;
}

struct TAccountField {
  std::string_view name;
  std::uint8_t types = 0;  // bits of the account types that use the field
  std::uint16_t offset = 0;
  TAccountFieldType type = TAccountFieldType::Byte;
  std::uint8_t capacity = 0;  // N of a string[N]
  bool secret = false;        // a password: never logged or shown

  constexpr std::size_t Size() const { return AccountFieldTypeSize(type, capacity); }
  constexpr std::size_t End() const { return offset + Size(); }
  constexpr TAccountField Named(std::string_view n, std::uint8_t t) const {
    auto f = *this;
    f.name = n;
    f.types = t;
    return f;
  }
  constexpr TAccountField Secret() const {
    auto f = *this;
    f.secret = true;
    return f;
  }
};

namespace AccountRecordLayout {

constexpr TAccountField Typed(std::uint16_t offset, TAccountFieldType type, std::uint8_t capacity = 0) {
  TAccountField f;
  f.offset = offset;
  f.type = type;
  f.capacity = capacity;
  return f;
}
constexpr TAccountField Flag(std::uint16_t offset) { return Typed(offset, TAccountFieldType::Flag); }
constexpr TAccountField Byte(std::uint16_t offset) { return Typed(offset, TAccountFieldType::Byte); }
constexpr TAccountField Char(std::uint16_t offset) { return Typed(offset, TAccountFieldType::Char); }
constexpr TAccountField U16(std::uint16_t offset) { return Typed(offset, TAccountFieldType::UInt16); }
constexpr TAccountField I32(std::uint16_t offset) { return Typed(offset, TAccountFieldType::Int32); }
constexpr TAccountField U32(std::uint16_t offset) { return Typed(offset, TAccountFieldType::UInt32); }
constexpr TAccountField Date(std::uint16_t offset) { return Typed(offset, TAccountFieldType::Date); }
constexpr TAccountField Str(std::uint16_t offset, std::uint8_t capacity) {
  return Typed(offset, TAccountFieldType::String, capacity);
}

inline constexpr TAccountField kFields[] = {
#define ACCOUNT_FIELD(name, types, row) (row).Named(#name, types),
#include "store/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
};

}  // namespace AccountRecordLayout

enum class TAccountFieldId : std::uint16_t {
#define ACCOUNT_FIELD(name, types, row) name,
#include "store/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
  Count
};

inline constexpr std::span<const TAccountField> kAccountRecordFields{AccountRecordLayout::kFields};

constexpr const TAccountField& AccountField(TAccountFieldId id) {
  return AccountRecordLayout::kFields[static_cast<std::size_t>(id)];
}

const TAccountField* FindAccountField(std::string_view name);

namespace AccountRecordLayout {

// Every row fits the record, strings have a capacity and other types none,
// names are unique, and the rows of one type never share a byte.
consteval bool RowsWellFormed() {
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto& f = kFields[i];
    if (f.name.empty() || f.types == 0 || f.End() > kAccountRecordSize) return false;
    if ((f.type == TAccountFieldType::String) != (f.capacity > 0)) return false;
    for (std::size_t j = 0; j < i; ++j) {
      const auto& g = kFields[j];
      if (g.name == f.name) return false;
      if ((g.types & f.types) != 0 && f.offset < g.End() && g.offset < f.End()) return false;
    }
  }
  return true;
}

static_assert(RowsWellFormed(), "an account record row is malformed or overlaps another of its type");
static_assert(std::size(kFields) == static_cast<std::size_t>(TAccountFieldId::Count));

}  // namespace AccountRecordLayout
