#pragma once
// TDomainRecord: the 1,169-byte settings record of one domain, stored
// scrambled (XorScramble from phase 0 over the bytes present) as
// "domain.cfg" in the domain's folder, or handed to the database library
// as the same image.
//
// The layout is the one table below (kDomainRecordFields, on the record-layout
// kit); the accessors and the layout test are generated from it. Integers are
// little-endian; string[n] is a length byte and n bytes; a date is an IEEE
// double of days since 1899-12-30.
//
// Contracts: strings are read clamped to their capacity and written cut to it
// on a UTF-8 character boundary; bytes after a string's length and every
// byte no accessor names keep their values through any edit. A new record is
// all zeros. Nothing here allocates except the returned texts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"

// The table: name, then the kind and offset (and a string's capacity); the
// record has no reserved stretch.
#define CORVANE_DOMAIN_RECORD_FIELDS(X, R)              \
  X(Description, Str(0, 56))                            \
  X(DomainDiskQuota, I32(57))                           \
  X(DomainServices, Byte(61))                           \
  X(DomainAdminLimit, U16(62))                          \
  X(DomainType, Byte(64))                               \
  X(DomainValue, Str(65, 62))                           \
  X(AdministratorAlias, Str(128, 255))                  \
  X(AdministratorEmail, Str(384, 255))                  \
  X(ForwardUnknown, Byte(640))                          \
  X(ForwardUnknownTo, Str(641, 233))                    \
  X(DomainVerifyMode, Byte(875))                        \
  X(DomainIM, Flag(876))                                \
  X(DomainGW, Flag(877))                                \
  X(DomainChallengeResponse, Flag(878))                 \
  X(DomainMIAS, Flag(879))                              \
  X(DisableLogin, Flag(880))                            \
  X(DomainMailboxSize, I32(881))                        \
  X(DomainMBLimit, I32(885))                            \
  X(DomainNumberLimit, I32(889))                        \
  X(DomainMaxMessageSize, I32(893))                     \
  X(InfoToAdmin, Flag(897))                             \
  X(DomainExpires, Flag(898))                           \
  X(DomainExpiresOn, Date(899))                         \
  X(DomainNotifyBeforeExpiration, Flag(907))            \
  X(DomainNotifyBeforeExpirationValue, I32(908))        \
  X(DeleteDomainWhenExpired, Flag(912))                 \
  X(DomainHost, Str(913, 127))                          \
  X(DomainFolder, Str(1041, 127))

inline constexpr std::size_t kDomainRecordSize = 1169;

namespace DomainRecordLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kDomainRecordSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace DomainRecordLayout

enum class TDomainFieldId : std::uint16_t { CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count };
inline constexpr std::span<const TRecordField> kDomainRecordFields{DomainRecordLayout::kFields};

// DomainServices bits.
inline constexpr std::uint8_t kDomainServiceAntiVirus = 1;
inline constexpr std::uint8_t kDomainServiceSIP = 2;

// DomainType values.
inline constexpr std::uint8_t kDomainStandard = 0;
inline constexpr std::uint8_t kDomainETRNQueue = 1;
inline constexpr std::uint8_t kDomainAlias = 2;
inline constexpr std::uint8_t kDomainBackup = 3;
inline constexpr std::uint8_t kDomainDistributed = 4;

class TDomainRecord : public TTableRecord<kDomainRecordSize, DomainRecordLayout::kFields, TDomainFieldId> {
 public:
  CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};
