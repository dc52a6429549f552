#pragma once
// TAccountRecord: one mail account of a domain, a 2,848-byte image. Each
// domain keeps its accounts in "users.cfg" (AccountStore.h) or in the
// database; the remote-administration commands carry the same image. The
// layout is the table in AccountRecordFields.h.
//
// Access, onto the same bytes:
// - named accessors generated from the table: record.Mailbox(),
//   record.SetMailbox("john"), record.AccountType();
// - by id: record.Get<TAccountFieldId::Mailbox>(), Set<...>(value).
// Value types: flag bool; byte std::uint8_t; char char; uint16
// std::uint16_t; int32 std::int32_t; uint32 std::uint32_t; date double;
// string std::string (set from std::string_view).
//
// The accessors do not check the record's type: the record is a variant
// record, and a field of another type reads whatever bytes lie there.
//
// Contracts: strings are read clamped to their capacity and written cut to
// it on a UTF-8 character boundary; the bytes after a string's length and
// every byte no accessor writes keep their values, except that writing a
// password field zeroes the bytes after the new password. A default record
// is all zeros. Nothing here logs; callers never log or show the password
// fields either.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/RecordImage.h"
#include "store/AccountRecordFields.h"

template <TAccountFieldType T> struct TAccountFieldValue;
template <> struct TAccountFieldValue<TAccountFieldType::Flag> { using Get = bool; using Set = bool; };
template <> struct TAccountFieldValue<TAccountFieldType::Byte> { using Get = std::uint8_t; using Set = std::uint8_t; };
template <> struct TAccountFieldValue<TAccountFieldType::Char> { using Get = char; using Set = char; };
template <> struct TAccountFieldValue<TAccountFieldType::UInt16> { using Get = std::uint16_t; using Set = std::uint16_t; };
template <> struct TAccountFieldValue<TAccountFieldType::Int32> { using Get = std::int32_t; using Set = std::int32_t; };
template <> struct TAccountFieldValue<TAccountFieldType::UInt32> { using Get = std::uint32_t; using Set = std::uint32_t; };
template <> struct TAccountFieldValue<TAccountFieldType::Date> { using Get = double; using Set = double; };
template <> struct TAccountFieldValue<TAccountFieldType::String> {
  using Get = std::string;
  using Set = std::string_view;
};

template <TAccountFieldId Id>
using TAccountGet = typename TAccountFieldValue<AccountField(Id).type>::Get;
template <TAccountFieldId Id>
using TAccountSet = typename TAccountFieldValue<AccountField(Id).type>::Set;

class TAccountRecord : public RecordImage<kAccountRecordSize> {
 public:
  template <TAccountFieldId Id>
  TAccountGet<Id> Get() const {
    constexpr const TAccountField& f = AccountField(Id);
    if constexpr (f.type == TAccountFieldType::Flag) return GetFlag(f.offset);
    else if constexpr (f.type == TAccountFieldType::Byte) return GetByte(f.offset);
    else if constexpr (f.type == TAccountFieldType::Char) return static_cast<char>(GetByte(f.offset));
    else if constexpr (f.type == TAccountFieldType::UInt16) return GetUInt16(f.offset);
    else if constexpr (f.type == TAccountFieldType::Int32) return GetInt32(f.offset);
    else if constexpr (f.type == TAccountFieldType::UInt32) return GetUInt32(f.offset);
    else if constexpr (f.type == TAccountFieldType::Date) return GetDate(f.offset);
    else return GetString(f.offset, f.capacity);
  }

  template <TAccountFieldId Id>
  void Set(TAccountSet<Id> value) {
    constexpr const TAccountField& f = AccountField(Id);
    if constexpr (f.type == TAccountFieldType::Flag) SetFlag(f.offset, value);
    else if constexpr (f.type == TAccountFieldType::Byte) SetByte(f.offset, value);
    else if constexpr (f.type == TAccountFieldType::Char) SetByte(f.offset, static_cast<std::uint8_t>(value));
    else if constexpr (f.type == TAccountFieldType::UInt16) SetUInt16(f.offset, value);
    else if constexpr (f.type == TAccountFieldType::Int32) SetInt32(f.offset, value);
    else if constexpr (f.type == TAccountFieldType::UInt32) SetUInt32(f.offset, value);
    else if constexpr (f.type == TAccountFieldType::Date) SetDate(f.offset, value);
    else SetString(f.offset, f.capacity, value, f.secret);
  }

#define ACCOUNT_FIELD(name, types, row)                                          \
  TAccountGet<TAccountFieldId::name> name() const { return Get<TAccountFieldId::name>(); } \
  void Set##name(TAccountSet<TAccountFieldId::name> value) { Set<TAccountFieldId::name>(value); }
#include "store/AccountRecordFields.inc"
#undef ACCOUNT_FIELD

  // U_Type as the enumeration; a stored value above 7 is returned as it is.
  TAccountType AccountType() const { return static_cast<TAccountType>(U_Type()); }
  bool IsUser() const { return U_Type() == static_cast<std::uint8_t>(TAccountType::User); }

  // The first item of Aliases (the text before the first ";"), the primary
  // alias.
  std::string PrimaryAlias() const;
};

// The daily message count limit of a user, kept as two 16-bit halves
// (NumberSendLimitHigh, NumberSendLimitLow). Without set: high * 65,536 +
// low. With set: the value's high 16 bits go to the high field and its low
// 16 bits to the low field, and the result is 0.
std::uint32_t AccountNumberSendLimit(TAccountRecord& record, std::uint32_t value, bool set);
