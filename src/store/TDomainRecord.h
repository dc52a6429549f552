#pragma once
// TDomainRecord: the 1,169-byte settings record of one domain, stored
// scrambled (XorScramble from phase 0 over the bytes present) as
// "domain.cfg" in the domain's folder, or handed to the database library
// as the same image.
//
// The layout is the one table below (kDomainRecordFields); the accessors and
// the layout test are generated from it. Integers are little-endian;
// string[n] is a length byte and n bytes; a date is an IEEE double of days
// since 1899-12-30.
//
// Contracts: strings are read clamped to their capacity and written cut to it
// on a UTF-8 character boundary; bytes after a string's length and every
// byte no accessor names keep their values through any edit. A new record is
// all zeros. Nothing here allocates except the returned texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RecordImage.h"

enum class TDomainFieldType : std::uint8_t { String, Int32, UInt16, Byte, Flag, Date };

// The table: name, offset, width in bytes, type. A string's capacity is its
// width minus the length byte.
#define CORVANE_DOMAIN_RECORD_FIELDS(X)              \
  X(Description, 0, 57, String)                      \
  X(DomainDiskQuota, 57, 4, Int32)                   \
  X(DomainServices, 61, 1, Byte)                     \
  X(DomainAdminLimit, 62, 2, UInt16)                 \
  X(DomainType, 64, 1, Byte)                         \
  X(DomainValue, 65, 63, String)                     \
  X(AdministratorAlias, 128, 256, String)            \
  X(AdministratorEmail, 384, 256, String)            \
  X(ForwardUnknown, 640, 1, Byte)                    \
  X(ForwardUnknownTo, 641, 234, String)              \
  X(DomainVerifyMode, 875, 1, Byte)                  \
  X(DomainIM, 876, 1, Flag)                          \
  X(DomainGW, 877, 1, Flag)                          \
  X(DomainChallengeResponse, 878, 1, Flag)           \
  X(DomainMIAS, 879, 1, Flag)                        \
  X(DisableLogin, 880, 1, Flag)                      \
  X(DomainMailboxSize, 881, 4, Int32)                \
  X(DomainMBLimit, 885, 4, Int32)                    \
  X(DomainNumberLimit, 889, 4, Int32)                \
  X(DomainMaxMessageSize, 893, 4, Int32)             \
  X(InfoToAdmin, 897, 1, Flag)                       \
  X(DomainExpires, 898, 1, Flag)                     \
  X(DomainExpiresOn, 899, 8, Date)                   \
  X(DomainNotifyBeforeExpiration, 907, 1, Flag)      \
  X(DomainNotifyBeforeExpirationValue, 908, 4, Int32) \
  X(DeleteDomainWhenExpired, 912, 1, Flag)           \
  X(DomainHost, 913, 128, String)                    \
  X(DomainFolder, 1041, 128, String)

struct TDomainRecordField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  TDomainFieldType type;
};

inline constexpr std::size_t kDomainRecordSize = 1169;

inline constexpr std::array kDomainRecordFields = {
#define CORVANE_DOMAIN_ROW(name, offset, width, type) TDomainRecordField{#name, offset, width, TDomainFieldType::type},
    CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_DOMAIN_ROW)
#undef CORVANE_DOMAIN_ROW
};
static_assert(FieldsTileRecord(kDomainRecordFields, kDomainRecordSize));

// DomainServices bits.
inline constexpr std::uint8_t kDomainServiceAntiVirus = 1;
inline constexpr std::uint8_t kDomainServiceSIP = 2;

// DomainType values.
inline constexpr std::uint8_t kDomainStandard = 0;
inline constexpr std::uint8_t kDomainETRNQueue = 1;
inline constexpr std::uint8_t kDomainAlias = 2;
inline constexpr std::uint8_t kDomainBackup = 3;
inline constexpr std::uint8_t kDomainDistributed = 4;

// What a field reads as and is written from.
template <TDomainFieldType T> struct TDomainFieldValue;
template <> struct TDomainFieldValue<TDomainFieldType::String> { using Get = std::string; using Set = std::string_view; };
template <> struct TDomainFieldValue<TDomainFieldType::Int32> { using Get = std::int32_t; using Set = std::int32_t; };
template <> struct TDomainFieldValue<TDomainFieldType::UInt16> { using Get = std::uint16_t; using Set = std::uint16_t; };
template <> struct TDomainFieldValue<TDomainFieldType::Byte> { using Get = std::uint8_t; using Set = std::uint8_t; };
template <> struct TDomainFieldValue<TDomainFieldType::Flag> { using Get = bool; using Set = bool; };
template <> struct TDomainFieldValue<TDomainFieldType::Date> { using Get = double; using Set = double; };

class TDomainRecord : public RecordImage<kDomainRecordSize> {
 public:
  template <TDomainFieldType T>
  typename TDomainFieldValue<T>::Get Field(std::size_t offset, std::size_t width) const {
    if constexpr (T == TDomainFieldType::String) return GetString(offset, width - 1);
    else if constexpr (T == TDomainFieldType::Int32) return GetInt32(offset);
    else if constexpr (T == TDomainFieldType::UInt16) return GetUInt16(offset);
    else if constexpr (T == TDomainFieldType::Byte) return GetByte(offset);
    else if constexpr (T == TDomainFieldType::Flag) return GetFlag(offset);
    else return GetDate(offset);
  }
  template <TDomainFieldType T>
  void SetField(std::size_t offset, std::size_t width, typename TDomainFieldValue<T>::Set value) {
    if constexpr (T == TDomainFieldType::String) SetString(offset, width - 1, value);
    else if constexpr (T == TDomainFieldType::Int32) SetInt32(offset, value);
    else if constexpr (T == TDomainFieldType::UInt16) SetUInt16(offset, value);
    else if constexpr (T == TDomainFieldType::Byte) SetByte(offset, value);
    else if constexpr (T == TDomainFieldType::Flag) SetFlag(offset, value);
    else SetDate(offset, value);
  }

#define CORVANE_DOMAIN_ACCESSORS(name, offset, width, type)                                   \
  typename TDomainFieldValue<TDomainFieldType::type>::Get name() const {                      \
    return Field<TDomainFieldType::type>(offset, width);                                      \
  }                                                                                            \
  void Set##name(typename TDomainFieldValue<TDomainFieldType::type>::Set value) {             \
    SetField<TDomainFieldType::type>(offset, width, value);                                   \
  }
  CORVANE_DOMAIN_RECORD_FIELDS(CORVANE_DOMAIN_ACCESSORS)
#undef CORVANE_DOMAIN_ACCESSORS
};
