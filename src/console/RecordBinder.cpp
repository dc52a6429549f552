/*
 * Moves values between a binary record (an account, a remote account or the server settings) and
 * the controls of a form, one binding row at a time. A row names a field of the record's layout
 * and up to four controls, found by name under a root, and its conversion decides how the field's
 * number or text is shown and read back. ShowRow fills the controls and keeps in a THeldValues
 * what no control shows (a comment, a database connection, held fields). TRowWriter::Store reads
 * the controls and those held values back, and refuses a bad entry with a message naming the
 * control. StoreRows works on a copy and copies it back only when every changed row stored.
 */
#include "console/RecordBinder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountChecks.h"
#include "store/accounts/TAccountRecord.h"
#include "store/settings/TServerSettings.h"
#include "ui/FieldFocus.h"
#include "ui/UI.h"

namespace {

using C = TBindConversion;
using F = TAccountFieldId;

// Bit of the services byte that the local-mail-only box sets.
constexpr std::uint8_t kLocalMailOnlyBit = 0;
// kKB: kilobytes per megabyte; kPercent: stored units per whole percent; kScoreUnit: stored units
// per score point of 1.00.
constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kPercent = 100;
constexpr std::int64_t kScoreUnit = 1024;
// The member source value that means the members come from a database.
constexpr std::uint8_t kMembersFromDatabase = 5;
// The most controls one binding row names.
constexpr std::size_t kControls = 4;

// ---- the record by its layout row ----

template <class Record>
std::int64_t ReadNumber(const Record& r, const TBoundField& f) {
  // Every numeric kind is widened to int64: a Flag reads 0 or 1, an Int8 is sign-extended, and any
  // other kind (text) reads 0.
  switch (f.kind) {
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

template <class Record>
void WriteNumber(Record& r, const TBoundField& f, std::int64_t v) {
  // Narrows by a cast that keeps only the low bits, so 300 written to a Byte stores 44; a Flag
  // stores 0 or 1.
  switch (f.kind) {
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

// The values a field's kind can hold; Int32 and the kinds not listed take the Int32 range.
TRange RangeOf(const TBoundField& f) {
  switch (f.kind) {
    case TFieldType::Flag:
    case TFieldType::Byte:
    case TFieldType::Char: return {0, 255};
    case TFieldType::UInt16: return {0, 65535};
    case TFieldType::UInt32: return {0, std::numeric_limits<std::uint32_t>::max()};
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
  }
}

// What a number edit may store in a field: what the field holds, never less
// than 0. The pages' numbers are sizes, counts, days and times; the server
// reads none of them as negative.
TRange NumberRange(const TBoundField& f) {
  // Example: an Int32 field allows 0..2147483647 here.
  TRange r = RangeOf(f);
  if (r.Min < 0) r.Min = 0;
  return r;
}

// Example for a UInt16 field: "'70000' is not in the valid integer range of (0..65535)."
std::string RangeMessage(const std::string& text, TRange r) {
  return "'" + text + "' is not in the valid integer range of (" + std::to_string(r.Min) + ".." +
         std::to_string(r.Max) + ").";
}

// Only spaces and tabs are trimmed.
std::string TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Accepts a comma as the decimal point and one leading '+', only fixed notation (no exponent), and
// only when the whole text is consumed; " 1,5 " gives 1.5 and an infinite value is refused.
bool ParseDecimal(std::string_view text, double& value) {
  std::string t = TrimBlanks(text);
  for (char& ch : t)
    if (ch == ',') ch = '.';
  if (t.empty()) return false;
  const char* first = t.data();
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, t.data() + t.size(), value, std::chars_format::fixed);
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

// Example: stored 1536, divisor 1024, 2 decimals gives "1.50"; a failed conversion shows "0".
std::string ShowDecimal(std::int64_t stored, std::int64_t divisor, int decimals) {
  double v = static_cast<double>(stored) / static_cast<double>(divisor);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

template <class Record>
std::string ReadText(const Record& r, const TBoundField& f) {
  // Offset and capacity come from the field's layout row.
  return r.GetString(f.offset, f.capacity);
}
template <class Record>
void WriteText(Record& r, const TBoundField& f, std::string_view text) {
  r.SetString(f.offset, f.capacity, text, f.clearTail);
}

// ---- controls ----

bool Checked(ui::TComponent* c) {
  // Reads a check box, radio button or menu item; a null pointer or any other component reads
  // false, since dynamic_cast of a null pointer gives null.
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked();
  if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked();
  if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked();
  return false;
}

// A null pointer or any other component is left alone.
void SetChecked(ui::TComponent* c, bool value) {
  if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->SetChecked(value);
  else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->SetChecked(value);
  else if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) m->SetChecked(value);
}

// False for a null pointer or a component that is not a control.
bool Enabled(ui::TComponent* c) {
  auto* control = dynamic_cast<ui::TControl*>(c);
  return control && control->Enabled();
}

// Empty for anything that is not an edit, a null pointer included.
std::string TextOf(ui::TComponent* c) {
  if (auto* e = dynamic_cast<ui::TCustomEdit*>(c)) return e->Text();
  return {};
}

void SetTextOf(ui::TComponent* c, const std::string& text) {
  if (auto* e = dynamic_cast<ui::TCustomEdit*>(c)) e->SetText(text);
}

// -1 for anything that is not a combo.
int RowOf(ui::TComponent* c) {
  auto* combo = dynamic_cast<ui::TComboBox*>(c);
  return combo ? combo->ItemIndex() : -1;
}

// A combo keeps its row when the value has none.
void SetRowOf(ui::TComponent* c, std::int64_t row) {
  auto* combo = dynamic_cast<ui::TComboBox*>(c);
  // A row outside 0..Count-1 (-1 included) leaves the combo's selection.
  if (combo && row >= 0 && row < combo->Count()) combo->SetItemIndex(static_cast<int>(row));
}

std::string Underscored(std::string text) {
  for (char& ch : text)
    if (ch == ' ') ch = '_';
  return text;
}

// The text before the first `separator` and the text after it.
std::pair<std::string, std::string> SplitAt(const std::string& text, char separator) {
  // Example: "a;b;c" gives ("a", "b;c"); with no separator the whole text and an empty second
  // part.
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

// The `index`-th `separator`-field of `text` (no trimming); with `rest`, to
// the end of the text.
std::string FieldOf(const std::string& text, std::size_t index, char separator, bool rest = false) {
  // Example: FieldOf("a,b,c,d,e", 3, ',', true) gives "d,e"; an index past the last field gives an
  // empty text.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos) return {};
    start = at + 1;
  }
  if (rest) return text.substr(start);
  const std::size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Replaced(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// The position of `value` among a row's values; -1 when absent.
int IndexOfValue(std::span<const std::uint8_t> values, std::int64_t value) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == value) return static_cast<int>(i);
  return -1;
}

// The member source of a mailing list: its list file text and the database
// connection text the frame holds for it.
struct TMemberSourceView {
  std::string ListFile, Query, Allow, Connection;
};

// Example with source 5: "srv,usr,pw,SELECT a|b;allow;x,y" gives Query "SELECT a;b", Connection
// "srv;usr;pw;x;y", Allow "allow" and an empty ListFile; any other source gives ListFile "list"
// and Allow from "list;allow".
TMemberSourceView ReadMemberSource(const std::string& listFile, std::int64_t source) {
  TMemberSourceView view;
  if (source == kMembersFromDatabase) {
    // database part: server,user,password,statement (";" inside it kept as
    // "|"); the third ";"-part carries the connection's two further fields.
    const std::string database = FieldOf(listFile, 0, ';');
    view.Query = Replaced(FieldOf(database, 3, ',', true), '|', ';');
    const std::string more = FieldOf(listFile, 2, ';');
    view.Connection = FieldOf(database, 0, ',') + ";" + FieldOf(database, 1, ',') + ";" +
                      FieldOf(database, 2, ',') + ";" + FieldOf(more, 0, ',') + ";" + FieldOf(more, 1, ',');
  } else {
    view.ListFile = FieldOf(listFile, 0, ';');
  }
  view.Allow = FieldOf(listFile, 1, ';');
  return view;
}

// The reverse of ReadMemberSource: the view of the example above writes back "srv,usr,pw,SELECT
// a|b;allow;x,y"; any other source writes "list;allow".
std::string WriteMemberSource(const TMemberSourceView& view, std::int64_t source) {
  if (source != kMembersFromDatabase) return view.ListFile + ";" + view.Allow;
  const std::string& c = view.Connection;
  return FieldOf(c, 0, ';') + "," + FieldOf(c, 1, ';') + "," + FieldOf(c, 2, ';') + "," +
         Replaced(view.Query, ';', '|') + ";" + view.Allow + ";" + FieldOf(c, 3, ';') + "," + FieldOf(c, 4, ';');
}

// The services-access check list's rows, in the list's order.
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

// The From and Reply-To combos' rows.
constexpr int kNoChange = 0, kToSender = 1, kToValue = 2;

// ---- record to controls ----

// Where the second field of a row over two fields sits.
template <class Id>
TBoundField SecondOf(const TBindingRow<Id>& row) {
  // The field the row's Second() names, placed by its layout row.
  return BoundField(row.Second());
}

template <class Id>
void FindControls(const TBindingRow<Id>& row, ui::TComponent* root, ui::TComponent* (&c)[kControls]) {
  // Slots whose name is empty keep what the caller put there, null in every caller.
  for (std::size_t i = 0; i < kControls; ++i)
    if (!row.controls[i].empty()) c[i] = root->FindComponent(row.controls[i]);
}

template <class Id, class Record>
void ShowRow(const TBindingRow<Id>& row, const Record& r, ui::TComponent* root, THeldValues<Id>& held) {
  const TBoundField f = BoundField(row.Field());
  ui::TComponent* c[kControls] = {};
  FindControls(row, root, c);
  // Read once for every row; the text conversions ignore it.
  const std::int64_t number = ReadNumber(r, f);
  switch (row.conversion) {
    case C::Text:
    case C::Underscore:
    case C::Folder: SetTextOf(c[0], ReadText(r, f)); break;
    case C::Number: SetTextOf(c[0], std::to_string(number)); break;
    // Integer division truncates: stored 5500 with row.number 1000 shows 5; a row.number of 0
    // counts as 1.
    case C::Scaled: SetTextOf(c[0], std::to_string(number / (row.number == 0 ? 1 : row.number))); break;
    // A stored 0 shows the row's default in row.number.
    case C::ZeroDefault: SetTextOf(c[0], std::to_string(number == 0 ? row.number : number)); break;
    case C::Interval: {
      // Stored seconds: under an hour shows minutes (unit row 0), else hours (unit row 1),
      // truncated; 1800 shows 30 minutes, 5400 shows 1 hour.
      const bool minutes = number / 60 < 60;
      SetTextOf(c[0], std::to_string(minutes ? number / 60 : number / 3600));
      if (auto* unit = dynamic_cast<ui::TComboBox*>(c[1])) unit->SetItemIndex(minutes ? 0 : 1);
      break;
    }
    // Example: stored 2560 shows "2.50".
    case C::Score: SetTextOf(c[0], ShowDecimal(number, kScoreUnit, 2)); break;
    // Stored in hundredths of a percent, truncated: 2550 shows 25.
    case C::Percent: SetTextOf(c[0], std::to_string(number / kPercent)); break;
    case C::RadioPair:
    case C::RadioPairBySecond:
      // Both radios are set, so the one that was on is switched off.
      SetChecked(c[0], number != 0);
      SetChecked(c[1], number == 0);
      break;
    case C::InternetConnection: {
      // The second field wins: non-zero checks the third control; else a non-zero first field
      // checks the second; else the first. A missing control is ignored by SetChecked.
      const std::size_t chosen = ReadNumber(r, SecondOf(row)) != 0 ? 2 : number != 0 ? 1 : 0;
      SetChecked(c[chosen], true);
      break;
    }
    case C::ComboIndex:
      if (auto* combo = dynamic_cast<ui::TComboBox*>(c[0])) combo->SetItemIndex(static_cast<int>(number));
      break;
    case C::HostName: SetTextOf(c[0], ReadText(r, f)); break;
    // The field holds the end's distance from the start port in the second field: start 8000 and
    // 10 show 8010.
    case C::PortEnd: SetTextOf(c[0], std::to_string(ReadNumber(r, SecondOf(row)) + number)); break;
    // A stored 0 shows 1.
    case C::AtLeastOne: SetTextOf(c[0], std::to_string(std::max<std::int64_t>(number, 1))); break;
    case C::Check:
    case C::Active: SetChecked(c[0], number != 0); break;
    case C::InverseCheck: SetChecked(c[0], number == 0); break;
    case C::AntiVirus:
      // A box the enabling rules disabled shows their state, not the record's.
      if (Enabled(c[0])) SetChecked(c[0], (number & 1) != 0);
      break;
    case C::ItemIndex: SetRowOf(c[0], number); break;
    case C::Mapped: {
      const int at = IndexOfValue(row.values, number);
      // A value not among row.values selects row.otherRow.
      SetRowOf(c[0], at >= 0 ? at : row.otherRow);
      break;
    }
    case C::DigitMapped: {
      // The field holds a digit character or 0: '3' maps to 3 and 0 to 0; anything else maps to
      // -1, which matches no value, so the combo keeps its row.
      const std::int64_t digit = number == 0 ? 0 : number >= '0' && number <= '9' ? number - '0' : -1;
      SetRowOf(c[0], IndexOfValue(row.values, digit));
      break;
    }
    case C::Radios: {
      const int at = IndexOfValue(row.values, number);
      // Only the matching radio is checked; a value not in row.values checks none.
      if (at >= 0 && std::size_t(at) < kControls) SetChecked(c[at], true);
      break;
    }
    case C::BitBoxes:
    case C::DenyBits:
      for (std::size_t i = 0; i < row.values.size() && i < kControls; ++i) {
        // row.values[i] is the bit number of control i: values {0, 3} and stored 8 leave c[0]
        // clear and check c[1]; DenyBits shows each bit inverted.
        const bool set = (number >> row.values[i] & 1) != 0;
        SetChecked(c[i], row.conversion == C::DenyBits ? !set : set);
      }
      break;
    // Any state above 3 shows row 3.
    case C::AccountState: SetRowOf(c[0], number > 3 ? 3 : number); break;
    case C::MailboxType:
      // Stored 0, 2, 1 select rows 0, 1, 2 (kStored in Store is the reverse); any other value
      // keeps the combo's row.
      SetRowOf(c[0], number == 0 ? 0 : number == 2 ? 1 : number == 1 ? 2 : -1);
      break;
    case C::KBtoMB: SetTextOf(c[0], std::to_string(number / kKB)); break;
    case C::KBtoMBRounded: {
      // The top few kilobytes of the field round up to a megabyte the field
      // cannot hold; they show as the largest one it can.
      const TRange range = RangeOf(f);
      // Example for a UInt16 field: the range allows at most 65535 / 1024 = 63 MB, and stored
      // 65535 KB rounds to 64, so 63 is shown.
      const std::int64_t shown = std::clamp(KilobytesToMegabytesRounded(number), range.Min / kKB, range.Max / kKB);
      SetTextOf(c[0], std::to_string(shown));
      break;
    }
    case C::Date: SetTextOf(c[0], DateToText(r.GetDate(f.offset), true)); break;
    case C::Password:
      SetTextOf(c[0], ReadText(r, f));
      // The same text goes into both edits; Store writes the first one only.
      SetTextOf(c[1], ReadText(r, f));
      break;
    case C::TwoWords:
      // Low word first, high word second: 0x00030002 shows "2" and "3".
      SetTextOf(c[0], std::to_string(number & 0xFFFF));
      SetTextOf(c[1], std::to_string((number >> 16) & 0xFFFF));
      break;
    case C::NumberSendLimit:
      // The first field holds the high word and the second the low word: 2 and 5 show 131077.
      SetTextOf(c[0], std::to_string(number * 65536 + ReadNumber(r, SecondOf(row))));
      break;
    case C::UserType: {
      const bool admin = ReadNumber(r, SecondOf(row)) != 0;
      // The first field wins: non-zero selects row 1, else a non-zero second field row 2, else row
      // 0.
      SetRowOf(c[0], number != 0 ? 1 : admin ? 2 : 0);
      break;
    }
    case C::MailboxRadios: {
      const bool remote = ReadNumber(r, SecondOf(row)) != 0;
      // The first field wins over the second, as in UserType, checking c[0], c[1] or c[2].
      SetChecked(number != 0 ? c[0] : remote ? c[1] : c[2], true);
      break;
    }
    case C::Responder:
      // The low two bits select the combo row and the rest is the period: 13 shows row 1 and
      // period 3.
      SetRowOf(c[0], number & 3);
      SetTextOf(c[1], std::to_string(number >> 2));
      break;
    case C::RespondWith: {
      // The field reads "file;from-to": "reply.txt;1-5" fills the three edits with "reply.txt",
      // "1" and "5".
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
      // Only account records have a services-access list; for the other records this case does
      // nothing.
      if constexpr (std::is_same_v<Id, TAccountFieldId>) {
        // A row the services-access rules disabled shows their state, not
        // the record's.
        if (auto* list = dynamic_cast<ui::TCheckListBox*>(c[0]))
          for (std::size_t i = 0; i < kServicesAccessRows.size() && i < std::size_t(list->Count()); ++i) {
            if (!list->ItemEnabled(static_cast<int>(i))) continue;
            const TServicesAccessRow& s = kServicesAccessRows[i];
            // Each list row reads its own bit of its own byte (ServiceFlags or ServiceFlags2); a
            // deny row shows the bit inverted.
            const bool set = (ReadNumber(r, BoundField(LayoutField(s.field))) >> s.bit & 1) != 0;
            list->SetChecked(static_cast<int>(i), s.deny ? !set : set);
          }
        // The local-mail-only box reads bit 0 of the row's first field.
        SetChecked(c[1], (number >> kLocalMailOnlyBit & 1) != 0);
      }
      break;
    }
    case C::Description: {
      const std::string description = ReadText(r, f);
      SetTextOf(c[0], GetToken(description, 0, ';'));
      // The comment part is kept in held so that Store can write it back for a single account
      // whatever the comment edit shows.
      held.Comment = GetToken(description, 1, ';', true);
      SetTextOf(c[1], held.Comment);
      break;
    }
    case C::FirstPart: SetTextOf(c[0], SplitAt(ReadText(r, f), ';').first); break;
    case C::TwoParts: {
      auto [first, second] = SplitAt(ReadText(r, f), ';');
      SetTextOf(c[0], first);
      SetTextOf(c[1], second);
      break;
    }
    case C::Moderation: {
      const bool server = ReadNumber(r, SecondOf(row)) != 0;
      // The second field wins: non-zero selects row 1, else a non-zero first field row 2, else row
      // 0; Store writes row 1 as both set, row 2 as only the first, row 0 as neither.
      SetRowOf(c[0], server ? 1 : number != 0 ? 2 : 0);
      break;
    }
    case C::MemberSource: {
      // The second field holds the source; its position in row.values selects the combo row, and a
      // source not listed leaves the combo. The connection text has no control and is kept in
      // held.
      const std::int64_t source = ReadNumber(r, SecondOf(row));
      const TMemberSourceView view = ReadMemberSource(ReadText(r, f), source);
      const int at = IndexOfValue(row.values, source);
      if (at >= 0) SetRowOf(c[0], at);
      SetTextOf(c[1], view.ListFile);
      SetTextOf(c[2], view.Query);
      SetTextOf(c[3], view.Allow);
      held.Connection = view.Connection;
      break;
    }
    case C::SubjectHeaders: {
      const std::string text = ReadText(r, f);
      // A text that holds the 0xFF byte is split at it, otherwise at '|'; Store always joins with
      // '|'.
      const char separator = text.find('\xFF') != std::string::npos ? '\xFF' : '|';
      SetTextOf(c[0], FieldOf(text, 0, separator));
      SetTextOf(c[1], FieldOf(text, 1, separator));
      break;
    }
    case C::HeaderCoding: {
      if constexpr (std::is_same_v<Id, TAccountFieldId>) {
        // The first field is the mode (1: one value, 2: two values joined by '|'),
        // HeaderValueIsReplyTo tells which combo a single value belongs to, and sender 1 marks the
        // other combo, sender 2 both. Example: mode 1, selector 1, value "x", sender 1 set
        // Reply-To to "x" and From to the sender.
        const std::int64_t sender = ReadNumber(r, SecondOf(row));
        const bool toReplyTo = ReadNumber(r, BoundField(LayoutField(F::HeaderValueIsReplyTo))) != 0;
        const std::string values = ReadText(r, BoundField(LayoutField(F::HeaderValue)));
        int from = kNoChange, replyTo = kNoChange;
        std::string fromValue, replyToValue;
        if (number == 1) {
          (toReplyTo ? replyToValue : fromValue) = values;
          (toReplyTo ? replyTo : from) = kToValue;
        } else if (number == 2) {
          from = replyTo = kToValue;
          fromValue = FieldOf(values, 0, '|');
          replyToValue = FieldOf(values, 1, '|');
        }
        if (sender == 1) (toReplyTo ? from : replyTo) = kToSender;
        else if (sender == 2) from = replyTo = kToSender;
        SetRowOf(c[0], from);
        SetRowOf(c[1], replyTo);
        SetTextOf(c[2], fromValue);
        SetTextOf(c[3], replyToValue);
      }
      break;
    }
    // The field is shown nowhere; its text is kept by field id for Store to write back.
    case C::Held: held.Fields[row.field] = ReadText(r, f); break;
  }
}

// ---- controls to record ----

template <class Id, class Record>
class TRowWriter {
 public:
  // Writes into r_ and records the first refusal in result_.
  TRowWriter(Record& r, TBindResult& result) : r_(r), result_(result) {}

  // A number edit's value, refused outside [min, max].
  bool Number(ui::TComponent* c, TRange range, std::int64_t& value) {
    // A blank edit counts as 0; the messages quote the untrimmed text.
    const std::string text = Trim(TextOf(c));
    if (text.empty()) {
      value = 0;
    } else if (!ParseWholeNumber(text, value)) {
      return Refuse(c, "'" + TextOf(c) + "' is not a valid integer value.");
    }
    if (value < range.Min || value > range.Max) return Refuse(c, RangeMessage(TextOf(c), range));
    return true;
  }

  // A number edit's value times `factor` plus `add`, refusing a blank edit
  // and what the field cannot hold rather than cutting it to the field's
  // width. A missing edit leaves the field.
  bool Scaled(ui::TComponent* c, const TBoundField& f, std::int64_t factor, std::int64_t add = 0) {
    auto* edit = dynamic_cast<ui::TCustomEdit*>(c);
    if (!edit) return true;
    const TRange range = NumberRange(f);
    std::int64_t shown = 0;
    if (!ParseWholeNumber(TrimBlanks(edit->Text()), shown))
      return Refuse(c, "'" + edit->Text() + "' is not a valid integer value.");
    // The stored range mapped back to the shown one, truncated: a UInt16 with factor 60 allows
    // 0..1092; for PortEnd with start 8000 (add -8000) it allows 8000..73535.
    const TRange shownRange{(range.Min - add) / factor, (range.Max - add) / factor};
    if (shown < shownRange.Min || shown > shownRange.Max) return Refuse(c, RangeMessage(edit->Text(), shownRange));
    WriteNumber(r_, f, shown * factor + add);
    return true;
  }

  // A decimal edit's value times `factor`, rounded.
  bool Decimal(ui::TComponent* c, const TBoundField& f, double factor) {
    auto* edit = dynamic_cast<ui::TCustomEdit*>(c);
    if (!edit) return true;
    const TRange range = NumberRange(f);
    double shown = 0;
    if (!ParseDecimal(edit->Text(), shown))
      return Refuse(c, "'" + edit->Text() + "' is not a valid floating point value.");
    // Rounded to the nearest whole unit: a score of "2.5" stores 2560; the message divides the
    // stored limits by the factor.
    const double stored = std::round(shown * factor);
    if (stored < static_cast<double>(range.Min) || stored > static_cast<double>(range.Max))
      return Refuse(c, RangeMessage(edit->Text(), {static_cast<std::int64_t>(range.Min / factor),
                                                   static_cast<std::int64_t>(range.Max / factor)}));
    WriteNumber(r_, f, static_cast<std::int64_t>(stored));
    return true;
  }

  // The message names the field by its label.
  bool Refuse(ui::TComponent* c, std::string message) {
    result_.Ok = false;
    result_.Control = c;
    // dynamic_cast gives null when the component is not a control.
    result_.Message = ui::FieldMessage(dynamic_cast<ui::TControl*>(c), message);
    return false;
  }

  bool Store(const TBindingRow<Id>& row, ui::TComponent* const (&c)[kControls], const THeldValues<Id>& held,
             const TBindChangedTest& changed) {
    const TBoundField f = BoundField(row.Field());
    std::int64_t v = 0;
    switch (row.conversion) {
      // A missing control leaves its field (the walks skip a row without
      // its first control; the settings window keeps every row).
      case C::Text:
        if (c[0]) WriteText(r_, f, TextOf(c[0]));
        return true;
      // A row.number of 0 counts as 1, as when showing.
      case C::Scaled: return Scaled(c[0], f, row.number == 0 ? 1 : row.number);
      case C::ZeroDefault:
        if (!Scaled(c[0], f, 1)) return false;
        // A stored 0 becomes the row's default, so entering 0 stores the default.
        if (ReadNumber(r_, f) == 0) WriteNumber(r_, f, row.number);
        return true;
      case C::Interval: {
        auto* unit = dynamic_cast<ui::TComboBox*>(c[1]);
        // Unit row 1 means hours (3600 s), any other minutes (60 s): "90" minutes stores 5400.
        return Scaled(c[0], f, unit && unit->ItemIndex() == 1 ? 3600 : 60);
      }
      case C::Score: return Decimal(c[0], f, kScoreUnit);
      case C::Percent: {
        // A share above the whole is no share.
        double shown = 0;
        // A share above 100 is refused with a 0..100 message before Decimal runs; "25,5" stores
        // 2550.
        if (auto* edit = dynamic_cast<ui::TCustomEdit*>(c[0]); edit && ParseDecimal(edit->Text(), shown) && shown > 100)
          return Refuse(c[0], RangeMessage(edit->Text(), {0, 100}));
        return Decimal(c[0], f, kPercent);
      }
      case C::RadioPair:
        if (c[0]) WriteNumber(r_, f, Checked(c[0]) ? 1 : 0);
        return true;
      case C::RadioPairBySecond:
        // Checked second radio stores 0, so either radio of a pair can carry the row.
        if (c[1]) WriteNumber(r_, f, Checked(c[1]) ? 0 : 1);
        return true;
      case C::InternetConnection:
        if (!c[0] && !c[1]) return true;
        // The reverse of ShowRow: c[1] stores 1 and 0, c[0] stores 0 and 0, neither checked stores
        // 0 and 1.
        WriteNumber(r_, f, Checked(c[1]) ? 1 : 0);
        WriteNumber(r_, SecondOf(row), !Checked(c[1]) && !Checked(c[0]) ? 1 : 0);
        return true;
      case C::ComboIndex:
        // Stored only when a row is selected.
        if (RowOf(c[0]) >= 0) WriteNumber(r_, f, RowOf(c[0]));
        return true;
      case C::HostName: {
        const TBoundField edited = SecondOf(row);
        if (dynamic_cast<ui::TCustomEdit*>(c[0]) == nullptr) return true;
        // The second field is set to 1 the first time the text differs from the stored one;
        // nothing here clears it.
        if (ReadNumber(r_, edited) == 0 && TextOf(c[0]) != ReadText(r_, f)) WriteNumber(r_, edited, 1);
        WriteText(r_, f, TextOf(c[0]));
        return true;
      }
      case C::PortEnd: {
        auto* start = dynamic_cast<ui::TCustomEdit*>(c[1]);
        std::int64_t first = 0;
        if (start && !ParseWholeNumber(TrimBlanks(start->Text()), first))
          return Refuse(start, "'" + start->Text() + "' is not a valid integer value.");
        // With no start edit the stored start in the second field is used; the end is stored as
        // its distance from that start.
        if (!start) first = ReadNumber(r_, SecondOf(row));
        return Scaled(c[0], f, 1, -first);
      }
      case C::Underscore: WriteText(r_, f, Underscored(TextOf(c[0]))); return true;
      // The text passes through IncludeSlash before it is stored.
      case C::Folder: WriteText(r_, f, IncludeSlash(TextOf(c[0]))); return true;
      case C::Number:
      case C::AtLeastOne:
        // Both accept 0, so a shown AtLeastOne of 1 may have been stored as 0.
        if (!Number(c[0], NumberRange(f), v)) return false;
        WriteNumber(r_, f, v);
        return true;
      case C::Check:
      case C::Active:
      case C::AntiVirus:
        // The whole field is written as 0 or 1, while showing reads only bit 0.
        if (c[0]) WriteNumber(r_, f, Checked(c[0]) ? 1 : 0);
        return true;
      case C::InverseCheck:
        if (c[0]) WriteNumber(r_, f, Checked(c[0]) ? 0 : 1);
        return true;
      case C::ItemIndex:
      case C::AccountState:
        if (RowOf(c[0]) >= 0) WriteNumber(r_, f, RowOf(c[0]));
        return true;
      case C::Mapped:
      case C::DigitMapped: {
        const int at = RowOf(c[0]);
        // No row selected, or a row past row.values, leaves the field.
        if (at < 0 || std::size_t(at) >= row.values.size()) return true;
        // DigitMapped stores the digit character: value 3 stores '3'.
        WriteNumber(r_, f, row.conversion == C::DigitMapped ? '0' + row.values[at] : row.values[at]);
        return true;
      }
      case C::Radios: {
        int at = -1;
        for (std::size_t i = 0; i < row.values.size() && i < kControls && at < 0; ++i)
          if (Checked(c[i])) at = static_cast<int>(i);
        // With no radio checked, row.otherRow chooses the value.
        if (at < 0) at = row.otherRow;
        if (at >= 0 && std::size_t(at) < row.values.size()) WriteNumber(r_, f, row.values[at]);
        return true;
      }
      case C::BitBoxes:
      case C::DenyBits: {
        std::int64_t byte = 0;
        for (std::size_t i = 0; i < row.values.size() && i < kControls; ++i)
          if (Checked(c[i]) != (row.conversion == C::DenyBits)) byte |= std::int64_t{1} << row.values[i];
        WriteNumber(r_, f, byte);
        return true;
      }
      case C::MailboxType: {
        static constexpr std::int64_t kStored[] = {0, 2, 1};
        const int at = RowOf(c[0]);
        if (at >= 0 && at < 3) WriteNumber(r_, f, kStored[at]);
        return true;
      }
      case C::KBtoMB:
      case C::KBtoMBRounded: {
        const TRange range = NumberRange(f);
        // The edit takes megabytes within the field's range divided by 1024; "63" stores 64512 KB.
        if (!Number(c[0], {range.Min / kKB, range.Max / kKB}, v)) return false;
        WriteNumber(r_, f, v * kKB);
        return true;
      }
      case C::Date: {
        const std::string text = Trim(TextOf(c[0]));
        double date = 0;
        // A blank edit stores date 0; a text TextToDate turns into 0 is refused.
        if (!text.empty() && (date = TextToDate(text)) == 0)
          return Refuse(c[0], "'" + TextOf(c[0]) + "' is not a valid date.");
        r_.SetDate(f.offset, date);
        return true;
      }
      case C::Password: WriteText(r_, f, TextOf(c[0])); return true;
      case C::TwoWords: {
        std::int64_t high = 0;
        if (!Number(c[0], {0, 65535}, v) || !Number(c[1], {0, 65535}, high)) return false;
        // The reverse of ShowRow: "2" and "3" store 0x00030002.
        WriteNumber(r_, f, v | high << 16);
        return true;
      }
      case C::NumberSendLimit:
        if (!Number(c[0], {0, std::numeric_limits<std::uint32_t>::max()}, v)) return false;
        // 131077 stores 2 in the first field and 5 in the second.
        WriteNumber(r_, f, v >> 16);
        WriteNumber(r_, SecondOf(row), v & 0xFFFF);
        return true;
      case C::UserType: {
        const int at = RowOf(c[0]);
        // No row selected (-1) clears both flags.
        WriteNumber(r_, f, at == 1);
        WriteNumber(r_, SecondOf(row), at == 2);
        return true;
      }
      case C::MailboxRadios:
        WriteNumber(r_, f, Checked(c[0]));
        WriteNumber(r_, SecondOf(row), Checked(c[1]));
        return true;
      case C::Responder: {
        std::int64_t period = 0;
        if (!Number(c[1], {0, 63}, period)) return false;
        // No row selected counts as row 0; row 1 with period 3 stores 13.
        WriteNumber(r_, f, (RowOf(c[0]) < 0 ? 0 : RowOf(c[0]) & 3) | period << 2);
        return true;
      }
      case C::RespondWith: {
        const std::string from = TextOf(c[1]);
        // A blank from edit drops the period; otherwise "from-to" is written, even with a blank to
        // edit.
        WriteText(r_, f, TextOf(c[0]) + ";" + (from.empty() ? from : from + "-" + TextOf(c[2])));
        return true;
      }
      case C::AliasesAndNumbers:
        // Both parts go through Underscored and are joined with ';'.
        WriteText(r_, f, Underscored(TextOf(c[0])) + ";" + Underscored(TextOf(c[1])));
        return true;
      case C::ServicesAccess: {
        if constexpr (std::is_same_v<Id, TAccountFieldId>) {
          // Both bytes are rebuilt whole from the list and the box, whatever
          // rows the enabling rules left enabled.
          WriteNumber(r_, f, 0);
          WriteNumber(r_, SecondOf(row), 0);
          auto* list = dynamic_cast<ui::TCheckListBox*>(c[0]);
          for (std::size_t i = 0; list && i < kServicesAccessRows.size() && i < std::size_t(list->Count()); ++i) {
            const TServicesAccessRow& s = kServicesAccessRows[i];
            if (list->Checked(static_cast<int>(i)) == s.deny) continue;
            const TBoundField byte = BoundField(LayoutField(s.field));
            // Each granted row ORs its bit into its own byte; a deny row grants when unchecked.
            WriteNumber(r_, byte, ReadNumber(r_, byte) | (1 << s.bit));
          }
          // The local-mail-only box sets bit 0 of the row's first field.
          if (Checked(c[1])) WriteNumber(r_, f, ReadNumber(r_, f) | (1 << kLocalMailOnlyBit));
        }
        return true;
      }
      case C::Description: {
        // One account: the name and the comment held since it was opened
        // (or shown in the comment edit). Several: each part is written only
        // when its own edit changed, so every account keeps its comment and,
        // unless the name edit changed, its name.
        const std::string own = ReadText(r_, f);
        // The changed test answers true for (nullptr, true) when a single account is stored.
        const bool single = changed(nullptr, true);
        const std::string name = single || changed(c[0], false) ? TextOf(c[0]) : GetToken(own, 0, ';');
        std::string comment;
        if (c[1] && (single || changed(c[1], false))) comment = TextOf(c[1]);
        else if (single) comment = held.Comment;
        else comment = SplitAt(own, ';').second;
        WriteText(r_, f, name + ";" + comment);
        return true;
      }
      case C::FirstPart: WriteText(r_, f, TextOf(c[0])); return true;
      case C::TwoParts: WriteText(r_, f, TextOf(c[0]) + ";" + TextOf(c[1])); return true;
      case C::Moderation: {
        const int at = RowOf(c[0]);
        WriteNumber(r_, f, at == 1 || at == 2);
        WriteNumber(r_, SecondOf(row), at == 1);
        return true;
      }
      case C::MemberSource: {
        // The source is the combo row's entry of row.values when one is selected, otherwise the
        // stored one; the connection comes from held.
        std::int64_t source = ReadNumber(r_, SecondOf(row));
        const int at = RowOf(c[0]);
        if (at >= 0 && std::size_t(at) < row.values.size()) source = row.values[at];
        WriteNumber(r_, SecondOf(row), source);
        WriteText(r_, f, WriteMemberSource({TextOf(c[1]), TextOf(c[2]), TextOf(c[3]), held.Connection}, source));
        return true;
      }
      case C::SubjectHeaders:
        // Both parts are trimmed and joined with '|'.
        WriteText(r_, f, Trim(TextOf(c[0])) + "|" + Trim(TextOf(c[1])));
        return true;
      case C::HeaderCoding: {
        if constexpr (std::is_same_v<Id, TAccountFieldId>) {
          const TBoundField values = BoundField(LayoutField(F::HeaderValue));
          const TBoundField selector = BoundField(LayoutField(F::HeaderValueIsReplyTo));
          std::int64_t mode = 0, sender = 0, toReplyTo = 0;
          std::string text = ReadText(r_, values);
          const int from = RowOf(c[0]), replyTo = RowOf(c[1]);
          // Example: From "sender" and Reply-To "x" store mode 1, sender 1, selector 1 and text
          // "x", which ShowRow reads back the same.
          if (from == kToSender) sender = 1, toReplyTo = 1;
          else if (from == kToValue) mode = 1, text = TextOf(c[2]);
          if (replyTo == kToSender) {
            // Reply-To to the sender makes sender 2 when From already chose the sender, else 1.
            sender = sender == 1 ? 2 : 1;
          } else if (replyTo == kToValue) {
            // A From value is joined with the Reply-To value as mode 2, "from|replyTo".
            if (mode == 1) mode = 2, text += "|" + TextOf(c[3]);
            else mode = 1, text = TextOf(c[3]);
            toReplyTo = 1;
          }
          WriteNumber(r_, f, mode);
          WriteNumber(r_, SecondOf(row), sender);
          WriteNumber(r_, selector, toReplyTo);
          WriteText(r_, values, text);
        }
        return true;
      }
      case C::Held: {
        auto it = held.Fields.find(row.field);
        // Written back only when ShowRow kept a text for that field.
        if (it != held.Fields.end()) WriteText(r_, f, it->second);
        return true;
      }
    }
    return true;
  }

 private:
  Record& r_;
  TBindResult& result_;
};

template <class Id, class Record>
THeldValues<Id> ShowRows(std::span<const TBindingRow<Id>> rows, const Record& record, ui::TComponent* root) {
  THeldValues<Id> held;
  // With no root nothing is shown and held is empty.
  if (!root) return held;
  for (const TBindingRow<Id>& row : rows) {
    // A row whose first control is not under the root is skipped; Held rows are always read.
    if (row.conversion != C::Held && !root->FindComponent(row.controls[0])) continue;
    ShowRow(row, record, root, held);
  }
  return held;
}

template <class Id, class Record>
TBindResult StoreRows(std::span<const TBindingRow<Id>> rows, ui::TComponent* root, const THeldValues<Id>& held,
                      const TBindChangedTest& changed, Record& record) {
  TBindResult result;
  if (!root) return result;
  // A refused value leaves the record as it was.
  Record work = record;
  TRowWriter<Id, Record> writer(work, result);
  for (const TBindingRow<Id>& row : rows) {
    ui::TComponent* c[kControls] = {};
    FindControls(row, root, c);
    bool write = false;
    if (row.conversion == C::Held) {
      // Held rows are written back only for a single account.
      write = changed(nullptr, true);
    } else {
      if (!c[0]) continue;
      for (std::size_t i = 0; i < kControls; ++i)
        if (c[i] && row.Triggers(i) && changed(c[i], false)) write = true;
    }
    if (!write) continue;
    // The first refusal stops the walk; result holds the control and message and the record is
    // untouched.
    if (!writer.Store(row, c, held, changed)) return result;
  }
  record = work;
  return result;
}

}  // namespace

// Example: 1536 KB is 1.5 MB and rounds to 2; 2560 KB is 2.5 MB and rounds to 2.
std::int64_t KilobytesToMegabytesRounded(std::int64_t kilobytes) {
  // The quotient is exact in a double; nearbyint rounds halves to even.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(kilobytes) / static_cast<double>(kKB)));
}

const std::span<const TServicesAccessRow> kServicesAccessRows{kServicesRows};

void ShowBinding(const TSettingsControlRow& row, const TServerSettings& record, ui::TComponent* root,
                 TSettingsHeldValues& held) {
  // Unlike ShowRows, the row is shown even when its first control is missing.
  if (root) ShowRow(row, record, root, held);
}

// One settings row, stored straight into record with no working copy and no change test; false
// with result filled when a value is refused, true when root is null.
bool StoreBinding(const TSettingsControlRow& row, ui::TComponent* root, const TSettingsHeldValues& held,
                  const TBindChangedTest& changed, TServerSettings& record, TBindResult& result) {
  if (!root) return true;
  ui::TComponent* c[kControls] = {};
  FindControls(row, root, c);
  return TRowWriter<TSettingId, TServerSettings>(record, result).Store(row, c, held, changed);
}

// The account and remote-account entry points are thin wrappers over ShowRows and StoreRows.
TAccountHeldValues RecordToControls(std::span<const TAccountControlRow> rows, const TAccountRecord& record,
                                    ui::TComponent* root) {
  return ShowRows(rows, record, root);
}

TBindResult ControlsToRecord(std::span<const TAccountControlRow> rows, ui::TComponent* root,
                             const TAccountHeldValues& held, const TBindChangedTest& changed,
                             TAccountRecord& record) {
  return StoreRows(rows, root, held, changed, record);
}

TRemoteHeldValues RecordToControls(std::span<const TRemoteControlRow> rows, const TRemoteAccountRecord& record,
                                   ui::TComponent* root) {
  return ShowRows(rows, record, root);
}

TBindResult ControlsToRecord(std::span<const TRemoteControlRow> rows, ui::TComponent* root,
                             const TRemoteHeldValues& held, const TBindChangedTest& changed,
                             TRemoteAccountRecord& record) {
  return StoreRows(rows, root, held, changed, record);
}
