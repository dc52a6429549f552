#pragma once
// The record-to-controls binder: the one way a page shows the fields of a
// byte record in its controls and writes them back. A page declares a table
// of binding rows; each row names a field of the record (by the id of the
// field's row in the record's layout table, which gives its offset, kind
// and capacity), the conversion between stored and shown value, and the
// names of the controls that show it. The settings window binds
// TServerSettings (TSettingId rows), the account pages TAccountRecord
// (TAccountFieldId rows) and the remote account page TRemoteAccountRecord
// (TRemoteAccountFieldId rows), all through the same conversions.
//
// ShowBinding fills one row's controls (found by name under `root`, ui's
// FindComponent) from the record; StoreBinding writes one row back. The
// walks RecordToControls / ControlsToRecord run a table under the account
// pages' write rule (below); the settings window runs its own walk over the
// same two calls (SettingsControlMap.h), writing back only the rows whose
// controls differ from what was shown.
//
// Values a page holds without a control of its own come back from
// RecordToControls in THeldValues: the comment (Description after its first
// ";", trimmed), the fields of Held rows (a user's IMAP options text, which
// a dialog edits) and a mailing list's database connection text.
//
// The write rule of ControlsToRecord: a row is written only when `changed`
// answers true for one of its trigger controls; rows without a control of
// their own (the comment, Held rows) ask `changed` with no control and the
// single-only flag, so they are written only when one account is selected.
// A row whose first control is missing is skipped both ways.
//
// Refusals: a number that is not a number, is negative, does not fit its
// field once converted, a percentage above 100, or a date text that is not
// a date is refused: the walk leaves the record as it was and the result
// names the control and the message to show, which starts with the caption
// of the control's label (ui::FieldMessage). Texts are cut to their field's
// capacity on a character boundary, as the record stores them.
//
// Conversions that lose something, by design of the stored form: sizes are
// whole megabytes (or kilobytes) of a stored value; Description and
// RespondWith always carry their ";"; the alias list always joins the two
// edits with ";"; folders gain a trailing "\"; blanks of mailbox and alias
// texts become "_"; state values above 3 are stored as 3; the services
// bytes keep only the bits the list and the local-only box stand for; an
// anti-virus box stores its whole byte as 0 or 1; bit boxes rebuild their
// byte; a message split count of 0 is 1; a subject separated by a 255 byte
// is stored with "|"; a list file's database statement keeps its ";" as
// "|"; the From and Reply-To coding is rebuilt from the two combos; a combo
// whose stored value has no row keeps the row it had (ItemIndex, Mapped) or
// shows none (ComboIndex).
//
// Setting a control fires its OnChange; the caller holds its loading flag
// while the record is shown. Nothing here owns a component.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "foundation/RecordLayout.h"
#include "foundation/AccountRecordFields.h"
#include "store/settings/ServerSettingsFields.h"
#include "store/accounts/TRemoteAccountRecord.h"

class TAccountRecord;
class TServerSettings;

namespace ui {
class TComponent;
}

enum class TBindConversion : std::uint8_t {
  Text,               // edit <-> string
  Underscore,         // edit <-> string; blanks become "_" on store
  Folder,             // edit <-> string; a trailing "\" is added on store
  Number,             // number edit <-> integer, refused outside the field's range; a blank edit is 0
  AtLeastOne,         // Number, a stored 0 shown (and so stored) as 1
  Scaled,             // number edit <-> stored div `number` (1 when 0); a blank edit is refused
  ZeroDefault,        // Scaled by 1; a 0 shows, and is stored as, `number`
  Interval,           // seconds shown in minutes or hours as the unit combo (second control) says
  Score,              // shown = stored / 1,024 with two decimals
  Percent,            // shown = stored div 100; the edit accepts decimals up to 100
  Check,              // check box, radio or menu item <-> flag
  InverseCheck,       // checked <-> value 0; stored 0 when checked, else 1
  Active,             // check box <-> non-zero value, stored 1 or 0
  AntiVirus,          // check box <-> bit 0, stored as the whole byte 0 or 1; shown only while enabled
  RadioPair,          // first radio stands for 1, second for 0; stored from the first
  RadioPairBySecond,  // the same, stored as "second not checked"
  InternetConnection, // three radios (network, dial on demand, dial-up) over the flag and `second`
  ItemIndex,          // combo row = stored value (a value outside the rows keeps the row)
  ComboIndex,         // combo row = stored value (a value outside the rows shows none)
  Mapped,             // combo row i stores values[i]; other stored values show otherRow (-1: keep the row)
  DigitMapped,        // Mapped over a decimal digit character (a zero byte reads as 0)
  Radios,             // radio i stands for values[i]; stores the first checked, none: values[otherRow] or keep
  BitBoxes,           // check box i <-> bit values[i]; the byte is rebuilt from the boxes
  DenyBits,           // BitBoxes with a set bit unchecking its box
  AccountState,       // combo rows 0-3; any stored value above 3 shows (and stores) 3
  MailboxType,        // combo rows 0, 1, 2 store 0 (POP3), 2 (IMAP), 1 (IMAP & POP3)
  KBtoMB,             // shown = stored kB div 1,024; stored = shown x 1,024
  KBtoMBRounded,      // shown = stored kB / 1,024 rounded, halves to even; stored = shown x 1,024
  Date,               // "yyyy/mm/dd"; empty <-> 0
  Password,           // both edits show it; the first is stored
  TwoWords,           // two number edits: low and high 16 bits of one 32-bit field
  NumberSendLimit,    // one number edit over the two 16-bit halves (field and `second`)
  UserType,           // combo: 0 standard, 1 domain administrator (field), 2 administrator (`second`)
  MailboxRadios,      // NULL / remote address / path radios over the flags field and `second`
  Responder,          // mode combo (bits 0-1) and period edit (bits 2-7) of one byte
  RespondWith,        // file, from and to edits: file ";" from "-" to
  AliasesAndNumbers,  // alias edit and number edit: the aliases ";" the numbers
  ServicesAccess,     // services check list and local-only box over the field and `second`
  Description,        // the first part of the description; the comment is held apart, or in the second edit
  FirstPart,          // shows the text before the first ";", stores the edit's whole text
  TwoParts,           // two edits: the texts before and after the first ";", joined by ";"
  Moderation,         // combo: 0 none, 1 server moderated (`second`), 2 client moderated (field)
  MemberSource,       // source combo, list file, SQL and allow-file edits over the file text and `second`
  SubjectHeaders,     // subject edit and headers memo: subject "|" headers (read also at a 255 byte)
  HeaderCoding,       // From and Reply-To combos and values over the mailing list's header coding
  HostName,           // Text that also sets the `second` flag once the text differs from the stored one
  PortEnd,            // last port shown: `second` (the first, edit in the second control) + count
  Held,               // no control: held between load and store, written for one account only
};

// Where a field sits and what it holds: the columns of its layout row that
// the binder reads, whatever the record's own row type.
struct TBoundField {
  std::uint32_t offset = 0;
  TFieldType kind = TFieldType::Reserved;
  std::uint8_t capacity = 0;
  bool clearTail = false;
};

template <class Row>
constexpr TBoundField BoundField(const Row& row) {
  return TBoundField{row.offset, row.Kind(), row.capacity, row.clearTail};
}

// The row of a field in its record's layout table.
constexpr const TServerSettingsField& LayoutField(TSettingId id) { return SettingField(id); }
constexpr const TRecordField& LayoutField(TAccountFieldId id) { return AccountField(id); }
constexpr const TRecordField& LayoutField(TRemoteAccountFieldId id) { return TRemoteAccountRecord::Field(id); }

// A row of a page's table: a field of the record, its conversion and its
// controls.
template <class Id>
struct TBindingRow {
  Id field;
  TBindConversion conversion;
  std::array<std::string_view, 4> controls{};
  // The second field of a conversion over two fields.
  Id second = Id::Count;
  // Bits of `controls` whose change writes the row (0: every control).
  std::uint8_t triggers = 0;
  // The stored values of Mapped, DigitMapped, Radios and the bit numbers of
  // BitBoxes and DenyBits.
  std::span<const std::uint8_t> values{};
  // Mapped: the row of a stored value outside `values` (-1 keeps the row);
  // Radios: the value stored when no radio is checked (-1 keeps the field).
  std::int8_t otherRow = -1;
  // Scaled: the divisor; ZeroDefault: the value that stands for 0.
  std::int64_t number = 0;

  // The layout rows of `field` and `second`.
  constexpr decltype(auto) Field() const { return LayoutField(field); }
  constexpr decltype(auto) Second() const { return LayoutField(second); }
  constexpr const std::array<std::string_view, 4>& Controls() const { return controls; }
  bool Triggers(std::size_t control) const { return triggers == 0 || (triggers & (1u << control)) != 0; }
};

using TSettingsControlRow = TBindingRow<TSettingId>;
using TAccountControlRow = TBindingRow<TAccountFieldId>;
using TRemoteControlRow = TBindingRow<TRemoteAccountFieldId>;

// The rows of the services-access check list: which byte (`field`) and bit
// a row stands for, and whether a set bit denies the service.
struct TServicesAccessRow {
  std::string_view item;
  TAccountFieldId field;
  std::uint8_t bit;
  bool deny;
};
extern const std::span<const TServicesAccessRow> kServicesAccessRows;

template <class Id>
struct THeldValues {
  std::string Comment;
  std::map<Id, std::string> Fields;
  // The mailing list's database connection text: five fields separated by
  // ";" (the server, the user, the password, and the two of the list file's
  // third part), set by the database settings dialog.
  std::string Connection;
};
using TAccountHeldValues = THeldValues<TAccountFieldId>;
using TRemoteHeldValues = THeldValues<TRemoteAccountFieldId>;
using TSettingsHeldValues = THeldValues<TSettingId>;

// The write rule's test (TFrameAccounts::ControlChanged without its add
// flag): true when the control's row is to be written. `control` is nullptr
// for values without a control of their own.
using TBindChangedTest = std::function<bool(ui::TComponent* control, bool singleOnly)>;

struct TBindResult {
  bool Ok = true;
  ui::TComponent* Control = nullptr;  // the refused control, owned by the window
  std::string Message;                // what to tell the administrator
};

// One row. StoreBinding returns false with `result` filled when a value is
// refused; `changed` is asked only by Description.
void ShowBinding(const TSettingsControlRow& row, const TServerSettings& record, ui::TComponent* root,
                 TSettingsHeldValues& held);
bool StoreBinding(const TSettingsControlRow& row, ui::TComponent* root, const TSettingsHeldValues& held,
                  const TBindChangedTest& changed, TServerSettings& record, TBindResult& result);

// The tables under the write rule.
TAccountHeldValues RecordToControls(std::span<const TAccountControlRow> rows, const TAccountRecord& record,
                                    ui::TComponent* root);
TBindResult ControlsToRecord(std::span<const TAccountControlRow> rows, ui::TComponent* root,
                             const TAccountHeldValues& held, const TBindChangedTest& changed,
                             TAccountRecord& record);
TRemoteHeldValues RecordToControls(std::span<const TRemoteControlRow> rows, const TRemoteAccountRecord& record,
                                   ui::TComponent* root);
TBindResult ControlsToRecord(std::span<const TRemoteControlRow> rows, ui::TComponent* root,
                             const TRemoteHeldValues& held, const TBindChangedTest& changed,
                             TRemoteAccountRecord& record);

// Shown megabytes of a kilobyte value, the halves to the even number.
std::int64_t KilobytesToMegabytesRounded(std::int64_t kilobytes);
