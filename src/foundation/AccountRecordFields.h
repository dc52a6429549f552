#pragma once
// The layout table of TAccountRecord, the 2,848-byte account record, on the
// record-layout kit: one row per field with its name, the account types that
// use it (the row's variants), its offset, type and capacity (rows in
// AccountRecordFields.inc). The accessors of TAccountRecord, the database
// library's indexed columns and the tests are derived from this one table;
// it sits below both the server library and the database library, which
// store the same record.
//
// The record is a variant record: bytes 0 to 515 are common to every type
// and the rest is laid out per type, so one byte may belong to fields of
// different types. Within one type no two fields share a byte (checked at
// compile time by FieldsFitVariants). Bytes no row of a type names are not used by that type and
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

#include "foundation/RecordLayout.h"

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

// A row of the table: the kit's row, its variants the account types.
using TAccountField = TRecordField;

namespace AccountRecordLayout {

CORVANE_USE_RECORD_BUILDERS;

inline constexpr TAccountField kFields[] = {
#define ACCOUNT_FIELD(name, types, row) (row).Named(#name).In(types),
#include "foundation/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
};

}  // namespace AccountRecordLayout

enum class TAccountFieldId : std::uint16_t {
#define ACCOUNT_FIELD(name, types, row) name,
#include "foundation/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
  Count
};

inline constexpr std::span<const TAccountField> kAccountRecordFields{AccountRecordLayout::kFields};

constexpr const TAccountField& AccountField(TAccountFieldId id) {
  return AccountRecordLayout::kFields[static_cast<std::size_t>(id)];
}

inline const TAccountField* FindAccountField(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const auto& f : kAccountRecordFields)
    if (f.name == name) return &f;
  return nullptr;
}

namespace AccountRecordLayout {

static_assert(FieldsFitVariants(kFields, kAccountRecordSize),
              "an account record row lies outside the record or overlaps another of its type");
static_assert(FieldRowsWellFormed(kFields), "an account record row is malformed");
static_assert(std::size(kFields) == static_cast<std::size_t>(TAccountFieldId::Count));

}  // namespace AccountRecordLayout
