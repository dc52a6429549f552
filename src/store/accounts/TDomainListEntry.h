#pragma once
// TDomainListEntry: one 96-byte entry of the domain list, as "domains.cfg"
// stores it and the database library fills it.
//
// Layout:
//   0  string[94]  domain name, lower case (length byte and 94 bytes)
//  95  byte        1 when the domain has IP addresses bound to it (its
//                  "bind.dat" exists), else 0
//
// Contracts: Name() clamps a stored length above 94 to 94, so a damaged
// length byte never reads the binding byte as part of the name. SetName cuts
// at 94 bytes on a character boundary (callers that must not cut check the
// length first) and leaves the binding byte alone. The layout is the table
// below, on the record-layout kit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"

#define CORVANE_DOMAIN_LIST_ENTRY_FIELDS(X, R) \
  X(Name, Str(0, 94))                          \
  X(BindingFlag, Byte(95))

namespace DomainListEntryLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_DOMAIN_LIST_ENTRY_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 96));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace DomainListEntryLayout

enum class TDomainListEntryFieldId : std::uint16_t {
  CORVANE_DOMAIN_LIST_ENTRY_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kDomainListEntryFields{DomainListEntryLayout::kFields};

class TDomainListEntry : public TTableRecord<96, DomainListEntryLayout::kFields, TDomainListEntryFieldId> {
 public:
  static constexpr std::size_t kNameCapacity = Field(FieldId::Name).capacity;

  std::string Name() const { return Get<FieldId::Name>(); }
  void SetName(std::string_view name) { Set<FieldId::Name>(name); }
  // The stored byte, 0 or 1 when written by this program.
  std::uint8_t BindingFlag() const { return Get<FieldId::BindingFlag>(); }
  void SetBindingFlag(bool bound) { Set<FieldId::BindingFlag>(bound ? 1 : 0); }
};
