/*
 * Out-of-line helpers of the account record: the primary alias and the daily send limit split into
 * two 16-bit halves.
 */
#include "store/accounts/TAccountRecord.h"

#include "foundation/StructureUnit.h"

std::string TAccountRecord::PrimaryAlias() const { return FirstListItem(Aliases()); }

std::uint32_t AccountNumberSendLimit(TAccountRecord& record, std::uint32_t value, bool set) {
  // Reading rebuilds the value, e.g. high 1 and low 500 give 65,536 + 500 = 66,036.
  if (!set) return (static_cast<std::uint32_t>(record.NumberSendLimitHigh()) << 16) | record.NumberSendLimitLow();
  record.SetNumberSendLimitHigh(static_cast<std::uint16_t>(value >> 16));
  record.SetNumberSendLimitLow(static_cast<std::uint16_t>(value & 0xFFFF));
  return 0;
}
