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
// length first) and leaves the binding byte alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RecordImage.h"

class TDomainListEntry : public RecordImage<96> {
 public:
  static constexpr std::size_t kNameOffset = 0;
  static constexpr std::size_t kNameCapacity = 94;
  static constexpr std::size_t kBindingOffset = 95;

  std::string Name() const { return GetString(kNameOffset, kNameCapacity); }
  void SetName(std::string_view name) { SetString(kNameOffset, kNameCapacity, name); }
  // The stored byte, 0 or 1 when written by this program.
  std::uint8_t BindingFlag() const { return GetByte(kBindingOffset); }
  void SetBindingFlag(bool bound) { SetFlag(kBindingOffset, bound); }
};

static_assert(TDomainListEntry::kNameOffset + TDomainListEntry::kNameCapacity + 1 == TDomainListEntry::kBindingOffset);
static_assert(TDomainListEntry::kBindingOffset + 1 == TDomainListEntry::kSize);
