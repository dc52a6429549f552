/*
 * Maps the user page's controls to the fields of an account record and back. Each row of kUserRows
 * names a layout field, a conversion and up to three control names; ShowRow finds those controls
 * under the root and fills them from the record, and TRowWriter::Store converts them back,
 * refusing numbers and dates that do not fit. ReadNumber, WriteNumber, ReadText and WriteText
 * reach a field by its offset, type and capacity, and RangeOf gives the bounds a number field is
 * checked against. AccountToControls returns the values a page holds without a control, and
 * ControlsToAccount needs them again when it stores.
 */
#include "accounts/pages/AccountControlMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/AccountChecks.h"
#include "ui/UI.h"

namespace {

using C = TAccountConversion;
using F = TAccountFieldId;

// Builds a row over one field with up to three control names; the fourth name, `second` and the
// triggers keep their defaults, so a change to any named control writes the row.
constexpr TAccountControlRow Row(F field, C conversion, std::string_view a = {}, std::string_view b = {},
                                 std::string_view c = {}) {
  return TAccountControlRow{field, conversion, {a, b, c}};
}
// Builds a row over two fields: `second` is read and written alongside `field` by the conversions
// that span two fields.
constexpr TAccountControlRow Pair(F field, F second, C conversion, std::string_view a, std::string_view b = {},
                                  std::string_view c = {}) {
  return TAccountControlRow{field, conversion, {a, b, c}, second};
}

// The user page, in the order of the record.
constexpr TAccountControlRow kUserRows[] = {
    Row(F::BWListMode, C::Active, "UserBW"),
    Row(F::FullName, C::Description, "NameEdit"),
    Row(F::Aliases, C::AliasesAndNumbers, "UserAliasEdit", "SIPEdit"),
    Row(F::Mailbox, C::Underscore, "MailboxEdit"),
    Row(F::AccountState, C::AccountState, "AccountDisabled"),
    Row(F::ExpiresOn, C::Check, "AccountValid"),
    Row(F::ValidTill, C::Date, "ValidTill"),
    Row(F::XEnvelopeTo, C::Check, "XEnvelopeToBox"),
    Row(F::NotifyBeforeExpiration, C::Check, "ValidityWarning"),
    Row(F::ExpiryDays, C::TwoWords, "ValidityWarningEdit", "ExpireInactiveEdit"),
    Row(F::AuthMode, C::ItemIndex, "AuthMode"),
    Row(F::MailboxType, C::MailboxType, "AccountType"),
    Row(F::IMAPRules, C::Held),
    Row(F::MaxMessageSize, C::KBtoMB, "MaxMessageSize"),
    Row(F::SpamAdmin, C::Check, "SpamAdmin"),
    Row(F::SpamFolderMode, C::ItemIndex, "SpamFolderMode"),
    Row(F::ETRNAccount, C::Check, "ETRNBox"),
    Row(F::DeleteAccountWhenExpired, C::Check, "DeleteExpire"),
    Pair(F::NullMailbox, F::UseRemoteAddress, C::MailboxRadios, "NULLBox", "RemoteAddressRadio", "MailBoxPathRadio"),
    TAccountControlRow{F::Password, C::Password, {"PassEdit", "ConfirmEdit"}, F::Count, 0b01},
    Row(F::AuthModeValue, C::Text, "AuthModeValueEdit"),
    Pair(F::NumberSendLimitHigh, F::NumberSendLimitLow, C::NumberSendLimit, "NumberSendLimit"),
    Pair(F::DomainAdmin, F::Administrator, C::UserType, "UserType"),
    Row(F::MegabyteSendLimit, C::Number, "MBSendLimit"),
    Row(F::MailboxFolder, C::Folder, "MailBoxPathEdit"),
    Row(F::AlternateEmail, C::Text, "AltEmail"),
    Row(F::LimitMailboxSize, C::Check, "LimitMailBox"),
    Row(F::MailboxSizeLimit, C::KBtoMBRounded, "LimitSizeEdit"),
    Row(F::ReplyOnlyIfToMe, C::Check, "ReplyOnlyBox"),
    TAccountControlRow{F::RespondMode, C::Responder, {"RespondBox", "RespondPeriodValue"}, F::Count, 0b01},
    Pair(F::ServiceFlags, F::ServiceFlags2, C::ServicesAccess, "ServicesAccessList", "SendLocalOnly"),
    Row(F::ForwardTo, C::Text, "ForwardToEditA"),
    Row(F::RespondWith, C::RespondWith, "RespondWithEdit", "RespondPeriodFrom", "RespondPeriodTo"),
    Row(F::ReplyFrom, C::Text, "ReplyFromEdit"),
    Row(F::IncomingCopy, C::Text, "IncommingMailEdit"),
    Row(F::OutgoingCopy, C::Text, "OutgoingMailEdit"),
    Row(F::ValidityWarningFile, C::Text, "ValidityFileEdit"),
    Row(F::DeleteMailOlder, C::Check, "DeleteMailOlderBox"),
    Row(F::DeleteMailOlderValue, C::Number, "DeleteMailEdit"),
    Row(F::ForwardMailOlder, C::Check, "ForwardMailBox"),
    Row(F::ForwardMailOlderValue, C::Number, "ForwardMailEdit"),
    Row(F::ForwardOlderTo, C::Text, "ForwardOlderEdit"),
    Row(F::RemoteAddress, C::Text, "RemoteAddressEdit"),
};

// Each entry is a services list row in list order: the byte, the bit in it, and whether a set bit
// denies the service. Example: a set bit 5 of ServiceFlags unchecks the Anti-Spam row, while a set
// bit 0 of ServiceFlags2 checks Anti-Virus.
constexpr TServicesAccessRow kServicesRows[] = {
    {"SMTP", F::ServiceFlags, 1, true},
    {"POP3/IMAP", F::ServiceFlags, 2, true},
    {"Web Mail", F::ServiceFlags, 4, true},
    {"Anti-Virus", F::ServiceFlags2, 0, false},
    {"Anti-Spam", F::ServiceFlags, 5, true},
    {"Challenge Response", F::ServiceFlags, 7, true},
    {"Instant Messaging", F::ServiceFlags, 3, true},
    {"GroupWare", F::ServiceFlags, 6, true},
    {"SIP", F::ServiceFlags2, 1, true},
};
// The local-only box's bit in the ServiceFlags byte, the same byte that holds the bits of the rows
// marked ServiceFlags.
constexpr std::uint8_t kLocalMailOnlyBit = 0;

// Kilobytes per megabyte for the KBtoMB conversions, and the divisor that narrows a field's range
// to megabytes.
constexpr std::int64_t kKB = 1024;

// ---- the record by its layout row ----

std::int64_t ReadNumber(const TAccountRecord& r, const TAccountField& f) {
  // A flag reads as 0 or 1 whatever byte is stored; Int8 is sign-extended, so a stored 255 reads
  // as -1; kinds not listed read as 0.
  switch (f.Kind()) {
    case TFieldType::Flag: return r.GetByte(f.offset) != 0 ? 1 : 0;
    case TFieldType::Byte:
    case TFieldType::Char: return r.GetByte(f.offset);
    case TFieldType::Int8: return static_cast<std::int8_t>(r.GetByte(f.offset));
    case TFieldType::UInt16: return r.GetUInt16(f.offset);
    case TFieldType::Int32: return r.GetInt32(f.offset);
    case TFieldType::UInt32: return r.GetUInt32(f.offset);
    default: return 0;
  }
}

void WriteNumber(TAccountRecord& r, const TAccountField& f, std::int64_t v) {
  // Values are narrowed by casts with no check of their own. Example: 70000 written to a UInt16
  // field would store 4464.
  switch (f.Kind()) {
    case TFieldType::Flag: r.SetByte(f.offset, v != 0 ? 1 : 0); break;
    case TFieldType::Byte:
    case TFieldType::Char:
    case TFieldType::Int8: r.SetByte(f.offset, static_cast<std::uint8_t>(v)); break;
    case TFieldType::UInt16: r.SetUInt16(f.offset, static_cast<std::uint16_t>(v)); break;
    case TFieldType::Int32: r.SetInt32(f.offset, static_cast<std::int32_t>(v)); break;
    case TFieldType::UInt32: r.SetUInt32(f.offset, static_cast<std::uint32_t>(v)); break;
    default: break;
  }
}

struct TRange {
  std::int64_t Min, Max;
};

// The accepted values of a number field by its kind; Int32 and any kind not listed get the full
// signed 32-bit range.
TRange RangeOf(const TAccountField& f) {
  switch (f.Kind()) {
    case TFieldType::Flag:
    case TFieldType::Byte:
    case TFieldType::Char: return {0, 255};
    case TFieldType::UInt16: return {0, 65535};
    case TFieldType::UInt32: return {0, std::numeric_limits<std::uint32_t>::max()};
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

std::string ReadText(const TAccountRecord& r, const TAccountField& f) { return r.GetString(f.offset, f.capacity); }
// Text fields are read and written within their capacity, with the layout's clearTail passed on to
// the record.
void WriteText(TAccountRecord& r, const TAccountField& f, std::string_view text) {
  r.SetString(f.offset, f.capacity, text, f.clearTail);
}

// ---- controls ----

bool Checked(ui::TComponent* c) {
  // Null, or any component that is neither a check box nor a radio button, counts as unchecked.
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  return false;
}

void SetChecked(ui::TComponent* c, bool value) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->SetChecked(value);
  else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->SetChecked(value);
}

// Text of any edit kind; an empty string for a missing control or one that is not an edit, so a
// missing second edit stores as empty.
std::string TextOf(ui::TComponent* c) {
  if (auto* e = dynamic_cast<ui::TCustomEdit*>(c)) return e->Text();
  return {};
}

void SetTextOf(ui::TComponent* c, const std::string& text) {
  if (auto* e = dynamic_cast<ui::TCustomEdit*>(c)) e->SetText(text);
}

// -1 when the control is missing or not a combo; ItemIndex, AccountState and MailboxType then
// leave the field unchanged.
int RowOf(ui::TComponent* c) {
  auto* combo = dynamic_cast<ui::TComboBox*>(c);
  return combo ? combo->ItemIndex() : -1;
}

// A combo keeps its row when the value has none.
void SetRowOf(ui::TComponent* c, std::int64_t row) {
  auto* combo = dynamic_cast<ui::TComboBox*>(c);
  if (combo && row >= 0 && row < combo->Count()) combo->SetItemIndex(static_cast<int>(row));
}

// Only the space character is replaced; tabs and other blanks pass through.
std::string Underscored(std::string text) {
  for (char& ch : text)
    if (ch == ' ') ch = '_';
  return text;
}

// The text before the first `separator` and the text after it.
std::pair<std::string, std::string> SplitAt(const std::string& text, char separator) {
  // Example: "r.txt;A-B" splits at ';' into "r.txt" and "A-B"; with no separator the whole text is
  // the first part and the second is empty.
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

// ---- record to controls ----

void ShowRow(const TAccountControlRow& row, const TAccountRecord& r, ui::TComponent* root,
             TAccountHeldValues& held) {
  const TAccountField& f = row.Field();
  // Controls are looked up by name once per row; an empty name or a name not found leaves a null
  // slot, which the setters ignore.
  ui::TComponent* c[3] = {};
  for (std::size_t i = 0; i < 3; ++i)
    if (!row.controls[i].empty()) c[i] = root->FindComponent(row.controls[i]);
  // Read once for every conversion; text and date rows ignore it.
  const std::int64_t number = ReadNumber(r, f);
  switch (row.conversion) {
    case C::Text:
    case C::Underscore:
    case C::Folder: SetTextOf(c[0], ReadText(r, f)); break;
    case C::Number: SetTextOf(c[0], std::to_string(number)); break;
    case C::Check: SetChecked(c[0], number != 0); break;
    case C::Active: SetChecked(c[0], number != 0); break;
    case C::ItemIndex: SetRowOf(c[0], number); break;
    // Example: a stored state 7 shows row 3, and is stored back as 3 only if the combo is written.
    case C::AccountState: SetRowOf(c[0], number > 3 ? 3 : number); break;
    case C::MailboxType:
      // Stored 0 shows row 0, 2 shows row 1, 1 shows row 2; any other value keeps the combo's row.
      SetRowOf(c[0], number == 0 ? 0 : number == 2 ? 1 : number == 1 ? 2 : -1);
      break;
    // Truncating division: 1,536 kB shows 1 and is stored back as 1,024 kB.
    case C::KBtoMB: SetTextOf(c[0], std::to_string(number / kKB)); break;
    case C::KBtoMBRounded: {
      // The top few kilobytes of the field round up to a megabyte the field
      // cannot hold; they show as the largest one it can.
      const TRange range = RangeOf(f);
      // Example: a UInt32 field holding 4,294,967,295 kB rounds to 4,194,304 MB, one above
      // 4,294,967,295 / 1,024 = 4,194,303, so 4,194,303 is shown.
      const std::int64_t shown = std::clamp(KilobytesToMegabytesRounded(number), range.Min / kKB, range.Max / kKB);
      SetTextOf(c[0], std::to_string(shown));
      break;
    }
    case C::Date: SetTextOf(c[0], DateToText(r.GetDate(f.offset), true)); break;
    case C::Password:
      SetTextOf(c[0], ReadText(r, f));
      SetTextOf(c[1], ReadText(r, f));
      break;
    case C::TwoWords:
      // Example: 1,966,087 shows 7 in the first edit and 30 in the second, since 30 x 65,536 + 7 =
      // 1,966,087.
      SetTextOf(c[0], std::to_string(number & 0xFFFF));
      SetTextOf(c[1], std::to_string((number >> 16) & 0xFFFF));
      break;
    case C::NumberSendLimit: {
      TAccountRecord copy = r;
      // The limit is read on a copy with the flag false; Store calls the same function on the
      // working record with true and the entered value.
      SetTextOf(c[0], std::to_string(AccountNumberSendLimit(copy, 0, false)));
      break;
    }
    case C::UserType: {
      const bool admin = ReadNumber(r, AccountField(row.second)) != 0;
      // The field wins over `second`: a record with both flags set shows row 1.
      SetRowOf(c[0], number != 0 ? 1 : admin ? 2 : 0);
      break;
    }
    case C::MailboxRadios: {
      const bool remote = ReadNumber(r, AccountField(row.second)) != 0;
      // Only one radio is set checked: the NULL radio when the flags field is set, else the remote
      // radio when `second` is set, else the path radio.
      SetChecked(number != 0 ? c[0] : remote ? c[1] : c[2], true);
      break;
    }
    case C::Responder:
      // Example: a stored byte 22 shows mode row 2 and period 5.
      SetRowOf(c[0], number & 3);
      SetTextOf(c[1], std::to_string(number >> 2));
      break;
    case C::RespondWith: {
      // Only the first ';' and, after it, the first '-' split the text; "r.txt;A-B" shows r.txt, A
      // and B.
      auto [file, period] = SplitAt(ReadText(r, f), ';');
      auto [from, to] = SplitAt(period, '-');
      SetTextOf(c[0], file);
      SetTextOf(c[1], from);
      SetTextOf(c[2], to);
      break;
    }
    case C::AliasesAndNumbers: {
      std::string aliases, numbers;
      SplitAliasesAndNumbers(ReadText(r, f), aliases, numbers);
      SetTextOf(c[0], aliases);
      SetTextOf(c[1], numbers);
      break;
    }
    case C::ServicesAccess: {
      // Which rows the administrator may change is the enabling rules'
      // business; here every row shows the record.
      if (auto* list = dynamic_cast<ui::TCheckListBox*>(c[0]))
        for (std::size_t i = 0; i < kServicesAccessRows.size() && i < std::size_t(list->Count()); ++i) {
          const TServicesAccessRow& s = kServicesAccessRows[i];
          // Example: Anti-Spam reads bit 5 of ServiceFlags and, as a deny row, shows unchecked
          // when it is set.
          const bool set = (ReadNumber(r, AccountField(s.field)) >> s.bit & 1) != 0;
          list->SetChecked(static_cast<int>(i), s.deny ? !set : set);
        }
      // `number` is the ServiceFlags byte, this row's own field.
      SetChecked(c[1], (number >> kLocalMailOnlyBit & 1) != 0);
      break;
    }
    case C::Description: {
      const std::string description = ReadText(r, f);
      SetTextOf(c[0], GetToken(description, 0, ';'));
      // Token 1 of the text is held, not shown, for Store's Description case to write back.
      held.Comment = GetToken(description, 1, ';', true);
      break;
    }
    // Kept under the row's field id so Store can write the same text back.
    case C::Held: held.Fields[row.field] = ReadText(r, f); break;
  }
}

// ---- controls to record ----

class TRowWriter {
 public:
  TRowWriter(TAccountRecord& r, TAccountControlsResult& result) : r_(r), result_(result) {}

  // A number edit's value, refused outside [min, max].
  bool Number(ui::TComponent* c, TRange range, std::int64_t& value) {
    // A blank edit counts as 0 and then passes only if 0 is within range; the messages quote the
    // untrimmed text.
    const std::string text = Trim(TextOf(c));
    if (text.empty()) {
      value = 0;
    } else if (!ParseWholeNumber(text, value)) {
      return Refuse(c, "'" + TextOf(c) + "' is not a valid integer value.");
    }
    if (value < range.Min || value > range.Max)
      return Refuse(c, "'" + TextOf(c) + "' is not in the valid integer range of (" + std::to_string(range.Min) +
                           ".." + std::to_string(range.Max) + ").");
    return true;
  }

  bool Refuse(ui::TComponent* c, std::string message) {
    // Records the control and message for ControlsToAccount and returns false, so each case can
    // end with return Refuse(...).
    result_.Ok = false;
    result_.Control = c;
    result_.Message = std::move(message);
    return false;
  }

  bool Store(const TAccountControlRow& row, ui::TComponent* const (&c)[3], const TAccountHeldValues& held,
             const TAccountChangedTest& changed) {
    const TAccountField& f = row.Field();
    std::int64_t v = 0;
    switch (row.conversion) {
      case C::Text: WriteText(r_, f, TextOf(c[0])); return true;
      case C::Underscore: WriteText(r_, f, Underscored(TextOf(c[0]))); return true;
      case C::Folder: WriteText(r_, f, IncludeSlash(TextOf(c[0]))); return true;
      case C::Number:
        if (!Number(c[0], RangeOf(f), v)) return false;
        WriteNumber(r_, f, v);
        return true;
      case C::Check:
      case C::Active: WriteNumber(r_, f, Checked(c[0]) ? 1 : 0); return true;
      case C::ItemIndex:
      case C::AccountState:
        // A combo with no row selected leaves the stored value as it was.
        if (RowOf(c[0]) >= 0) WriteNumber(r_, f, RowOf(c[0]));
        return true;
      case C::MailboxType: {
        // Combo row i stores kStored[i], the reverse of ShowRow's mapping.
        static constexpr std::int64_t kStored[] = {0, 2, 1};
        const int at = RowOf(c[0]);
        if (at >= 0 && at < 3) WriteNumber(r_, f, kStored[at]);
        return true;
      }
      case C::KBtoMB:
      case C::KBtoMBRounded: {
        const TRange range = RangeOf(f);
        // The range is narrowed to megabytes first, so for a UInt16 field only 0 to 63 is accepted
        // and 63 x 1,024 = 64,512 still fits.
        if (!Number(c[0], {range.Min / kKB, range.Max / kKB}, v)) return false;
        WriteNumber(r_, f, v * kKB);
        return true;
      }
      case C::Date: {
        const std::string text = Trim(TextOf(c[0]));
        double date = 0;
        // A non-empty text whose conversion yields 0 is refused, since 0 is what an empty text
        // stores.
        if (!text.empty() && (date = TextToDate(text)) == 0)
          return Refuse(c[0], "'" + TextOf(c[0]) + "' is not a valid date.");
        r_.SetDate(f.offset, date);
        return true;
      }
      case C::Password: WriteText(r_, f, TextOf(c[0])); return true;
      case C::TwoWords: {
        std::int64_t high = 0;
        // The high edit is checked only after the low one passes, so the first bad edit is the one
        // named.
        if (!Number(c[0], {0, 65535}, v) || !Number(c[1], {0, 65535}, high)) return false;
        WriteNumber(r_, f, v | high << 16);
        return true;
      }
      case C::NumberSendLimit:
        // Accepts the full unsigned 32-bit range; the function spreads it over the field and
        // `second`.
        if (!Number(c[0], {0, std::numeric_limits<std::uint32_t>::max()}, v)) return false;
        AccountNumberSendLimit(r_, static_cast<std::uint32_t>(v), true);
        return true;
      case C::UserType: {
        const int at = RowOf(c[0]);
        // A combo with no row clears both flags.
        WriteNumber(r_, f, at == 1);
        WriteNumber(r_, AccountField(row.second), at == 2);
        return true;
      }
      case C::MailboxRadios:
        WriteNumber(r_, f, Checked(c[0]));
        WriteNumber(r_, AccountField(row.second), Checked(c[1]));
        return true;
      case C::Responder: {
        std::int64_t period = 0;
        if (!Number(c[1], {0, 63}, period)) return false;
        // Example: mode row 2 and period 5 store 2 | 5 << 2 = 22; with no mode row only the period
        // bits are kept.
        WriteNumber(r_, f, (RowOf(c[0]) < 0 ? 0 : RowOf(c[0]) & 3) | period << 2);
        return true;
      }
      case C::RespondWith: {
        const std::string from = TextOf(c[1]);
        // An empty from drops the to text: the stored text is then the file and a bare ';'.
        WriteText(r_, f, TextOf(c[0]) + ";" + (from.empty() ? from : from + "-" + TextOf(c[2])));
        return true;
      }
      case C::AliasesAndNumbers:
        WriteText(r_, f, Underscored(TextOf(c[0])) + ";" + Underscored(TextOf(c[1])));
        return true;
      case C::ServicesAccess: {
        // Both bytes are rebuilt whole from the list and the box, whatever
        // rows the enabling rules left enabled.
        WriteNumber(r_, f, 0);
        WriteNumber(r_, AccountField(row.second), 0);
        auto* list = dynamic_cast<ui::TCheckListBox*>(c[0]);
        for (std::size_t i = 0; list && i < kServicesAccessRows.size() && i < std::size_t(list->Count()); ++i) {
          const TServicesAccessRow& s = kServicesAccessRows[i];
          // A row sets its bit when its check differs from `deny`: a checked allow row or an
          // unchecked deny row.
          if (list->Checked(static_cast<int>(i)) == s.deny) continue;
          const TAccountField& byte = AccountField(s.field);
          WriteNumber(r_, byte, ReadNumber(r_, byte) | (1 << s.bit));
        }
        if (Checked(c[1])) WriteNumber(r_, f, ReadNumber(r_, f) | (1 << kLocalMailOnlyBit));
        return true;
      }
      case C::Description: {
        // One account: the name and the comment held since it was opened.
        // Several: a changed name replaces only each account's own first
        // part, and every account keeps its comment.
        if (changed(nullptr, true)) {
          WriteText(r_, f, TextOf(c[0]) + ";" + held.Comment);
        } else {
          const std::string own = ReadText(r_, f);
          const std::size_t at = own.find(';');
          WriteText(r_, f, TextOf(c[0]) + ";" + (at == std::string::npos ? std::string() : own.substr(at + 1)));
        }
        return true;
      }
      case C::Held: {
        // A Held field with no text held from the load is left as it was.
        auto it = held.Fields.find(row.field);
        if (it != held.Fields.end()) WriteText(r_, f, it->second);
        return true;
      }
    }
    return true;
  }

 private:
  TAccountRecord& r_;
  TAccountControlsResult& result_;
};

}  // namespace

// Spans over the file-local tables; these are the objects the header's extern names refer to.
const std::span<const TServicesAccessRow> kServicesAccessRows{kServicesRows};
const std::span<const TAccountControlRow> kUserPageControls{kUserRows};

// Example: 1,536 kB is 1.5 and gives 2; 2,560 kB is 2.5 and gives 2; 1,535 kB gives 1.
std::int64_t KilobytesToMegabytesRounded(std::int64_t kilobytes) {
  // The quotient is exact in a double; nearbyint rounds halves to even.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(kilobytes) / static_cast<double>(kKB)));
}

TAccountHeldValues AccountToControls(std::span<const TAccountControlRow> rows, const TAccountRecord& record,
                                     ui::TComponent* root) {
  TAccountHeldValues held;
  // Without a root nothing is filled and the held values come back empty.
  if (!root) return held;
  for (const TAccountControlRow& row : rows) {
    // Held rows have no control, so only they run without a found first control; any other row
    // whose first control is missing is skipped.
    if (row.conversion != C::Held && !root->FindComponent(row.controls[0])) continue;
    ShowRow(row, record, root, held);
  }
  return held;
}

TAccountControlsResult ControlsToAccount(std::span<const TAccountControlRow> rows, ui::TComponent* root,
                                         const TAccountHeldValues& held, const TAccountChangedTest& changed,
                                         TAccountRecord& record) {
  TAccountControlsResult result;
  if (!root) return result;
  // A refused value leaves the record as it was.
  TAccountRecord work = record;
  // The writer records the first refusal in `result`.
  TRowWriter writer(work, result);
  for (const TAccountControlRow& row : rows) {
    ui::TComponent* c[3] = {};
    for (std::size_t i = 0; i < 3; ++i)
      if (!row.controls[i].empty()) c[i] = root->FindComponent(row.controls[i]);
    bool write = false;
    if (row.conversion == C::Held) {
      // Held rows are written only when `changed` answers true for no control with the single-only
      // flag.
      write = changed(nullptr, true);
    } else {
      if (!c[0]) continue;
      // A row is written when any of its trigger controls changed; the Password and Responder rows
      // trigger only on control 0, so an edited confirmation or period alone does not write them.
      for (std::size_t i = 0; i < 3; ++i)
        if (c[i] && row.Triggers(i) && changed(c[i], false)) write = true;
    }
    if (!write) continue;
    // The first refused row ends the loop; `work` is dropped and `record` keeps its old bytes.
    if (!writer.Store(row, c, held, changed)) return result;
  }
  // Only a pass over every row copies the converted record back.
  record = work;
  return result;
}
