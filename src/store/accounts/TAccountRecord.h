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

#include "foundation/RecordLayout.h"
#include "foundation/AccountRecordFields.h"

class TAccountRecord : public TTableRecord<kAccountRecordSize, AccountRecordLayout::kFields, TAccountFieldId> {
 public:
#define ACCOUNT_FIELD(name, types, row) CORVANE_RECORD_ACCESSORS(name, row)
#include "foundation/AccountRecordFields.inc"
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
