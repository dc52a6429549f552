/*
 * Maps each service type number to typed slots of fields inside the settings record, held in one
 * constant table. Lookups walk that table in order. Anti-virus and anti-spam have no row, so their
 * log flags sit apart and only ServiceLogFlagsSlot reaches them. The same slot may appear in more
 * than one row: POP3 and IMAP both point at 1560 and 1548, so a write through either row changes
 * both services.
 */
#include "store/settings/ServiceSettingsIndex.h"

namespace {

// A default slot is not Present(), and it marks every field a service lacks, such as the second
// port of every row but SMTP.
constexpr TSettingSlot kNone{};

// Written with the offsets as the record documents them; SettingSlotAt turns
// each into a typed slot and refuses, at compile time, an offset that is not
// the start of a value.
constexpr TServiceSettingsIndex kRows[] = {
    {0, "SMTP", SettingSlotAt(1028), SettingSlotAt(1461), SettingSlotAt(252), SettingSlotAt(1841),
     SettingSlotAt(1842), SettingSlotAt(1556), SettingSlotAt(1552), SettingSlotAt(21396), SettingSlotAt(21760),
     SettingSlotAt(2869), SettingSlotAt(21376), SettingSlotAt(22146), SettingSlotAt(22150)},
    {1, "POP3", SettingSlotAt(1024), SettingSlotAt(1026), kNone, SettingSlotAt(2098), SettingSlotAt(2099),
     SettingSlotAt(1560), SettingSlotAt(1548), SettingSlotAt(21400), SettingSlotAt(21764), SettingSlotAt(3126),
     SettingSlotAt(21377), SettingSlotAt(22154), SettingSlotAt(22158)},
    {8, "IMAP", SettingSlotAt(1038), SettingSlotAt(1030), kNone, SettingSlotAt(22120), SettingSlotAt(21864),
     SettingSlotAt(1560), SettingSlotAt(1548), SettingSlotAt(21404), SettingSlotAt(21768), SettingSlotAt(21390),
     SettingSlotAt(21378), SettingSlotAt(22162), SettingSlotAt(22166)},
    {2, "Control", SettingSlotAt(1036), SettingSlotAt(1040), kNone, SettingSlotAt(2612), SettingSlotAt(2613),
     SettingSlotAt(1564), kNone, SettingSlotAt(21408), SettingSlotAt(21772), SettingSlotAt(3383),
     SettingSlotAt(21381), SettingSlotAt(22178), SettingSlotAt(22182)},
    {3, "Instant messaging", SettingSlotAt(228), SettingSlotAt(230), SettingSlotAt(167), SettingSlotAt(20858),
     SettingSlotAt(20859), SettingSlotAt(222), kNone, SettingSlotAt(21420), SettingSlotAt(21784),
     SettingSlotAt(227), SettingSlotAt(21379), SettingSlotAt(22170), SettingSlotAt(22174)},
    {4, "GroupWare", SettingSlotAt(160), kNone, kNone, SettingSlotAt(21115), SettingSlotAt(21116),
     SettingSlotAt(21372), kNone, SettingSlotAt(21424), SettingSlotAt(21788), SettingSlotAt(153),
     SettingSlotAt(21380), SettingSlotAt(22194), SettingSlotAt(22198)},
    {7, "LDAP", SettingSlotAt(250), SettingSlotAt(248), kNone, SettingSlotAt(20446), SettingSlotAt(20447), kNone,
     kNone, SettingSlotAt(21416), SettingSlotAt(21780), SettingSlotAt(21391), kNone, kNone, kNone},
    {10, "FTP", SettingSlotAt(21384), SettingSlotAt(21386), kNone, SettingSlotAt(21749), SettingSlotAt(21493),
     SettingSlotAt(21752), SettingSlotAt(21412), SettingSlotAt(21756), SettingSlotAt(21776), SettingSlotAt(21389),
     SettingSlotAt(21492), SettingSlotAt(22186), SettingSlotAt(22190)},
    {12, "SIP", SettingSlotAt(24755), SettingSlotAt(28047), kNone, SettingSlotAt(28046), SettingSlotAt(27790),
     kNone, kNone, kNone, kNone, SettingSlotAt(25403), kNone, kNone, kNone},
};

// Services 9 and 11 have only log flags and no port or limits, so they get lone slots instead of
// rows.
constexpr TSettingSlot kAntiVirusLogFlags = SettingSlotAt(3635);
constexpr TSettingSlot kAntiSpamLogFlags = SettingSlotAt(22839);

}  // namespace

// The span keeps the rows in the order written above, which is not the order of the type numbers
// (IMAP, 8, comes third).
const std::span<const TServiceSettingsIndex> kServiceSettingsIndex{kRows};

const TServiceSettingsIndex* FindServiceSettingsIndex(int serviceType) {
  // The first row whose type matches wins. The pointer refers to the static table and stays valid
  // for the whole run. Types 5, 6, 9, 11 and any other number give nullptr.
  for (const auto& row : kRows)
    if (row.serviceType == serviceType) return &row;
  return nullptr;
}

TSettingSlot ServiceLogFlagsSlot(int serviceType) {
  // 9 and 11 are tested first because FindServiceSettingsIndex has no row for them.
  if (serviceType == 9) return kAntiVirusLogFlags;
  if (serviceType == 11) return kAntiSpamLogFlags;
  const TServiceSettingsIndex* row = FindServiceSettingsIndex(serviceType);
  // For example, type 0 yields SMTP's slot at 21376, while type 5 yields an empty slot that is not
  // Present().
  return row ? row->logFlags : TSettingSlot{};
}
