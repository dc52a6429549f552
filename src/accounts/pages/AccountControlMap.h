#pragma once
// The account pages' controls and the fields of the record they edit: each
// page kind has one table of rows (field, conversion, controls); the
// field's row in the record layout gives its offset, type and capacity.
// Every page kind reads and writes its record through the two routines
// here, so a new kind only adds its table (and, where a value does not map
// straight, a conversion). The account kinds edit a TAccountRecord; the
// remote account page edits a TRemoteAccountRecord through the same rows,
// keyed by that record's field ids.
//
// AccountToControls fills the controls found by name under `root` (the
// frame that owns the page's components) from the record. Values the page
// holds without a control of its own come back in TAccountHeldValues: the
// comment (Description after its first ";", trimmed) and the fields of
// Held rows (the IMAP options text of a user, which a dialog edits).
//
// ControlsToAccount writes the controls into the record under the write
// rule: a row is written only when `changed` answers true for one of its
// trigger controls; rows without a control of their own (the comment, Held
// rows) ask `changed` with no control and the single-only flag, so they are
// written only when one account is selected. The frame's ControlChanged is
// that test. Numbers that are not numbers, are negative, or do not fit
// their field once converted, and date texts that are not dates are
// refused: the record is left as it was and the result names the control and
// the message, which starts with the caption of the control's label
// (ui::FieldMessage).
// Texts are cut to their field's capacity on a character boundary.
//
// Conversions that lose something, by design of the stored form: sizes are
// whole megabytes of a kilobyte value; Description and RespondWith always
// carry their ";"; the alias list always joins the two edits with ";";
// folders gain a trailing "\"; blanks of mailbox and alias texts become
// "_"; state values above 3 are stored as 3; the services bytes keep only
// the bits the list and the local-only box stand for; an anti-virus box
// stores its whole byte as 0 or 1; bit boxes rebuild their byte; a message
// split count of 0 is 1; a subject separated by a 255 byte is stored with
// "|"; a list file's database statement keeps its ";" as "|"; the From and
// Reply-To coding is rebuilt from the two combos; a combo whose stored
// value has no row keeps the row it had.
//
// Setting a control fires its OnChange; the caller holds its filling flag
// while AccountToControls runs. A row whose first control is missing is
// skipped both ways. Nothing here owns a component.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "store/TAccountRecord.h"
#include "store/TRemoteAccountRecord.h"

namespace ui {
class TComponent;
}

enum class TAccountConversion : std::uint8_t {
  Text,               // edit <-> string
  Underscore,         // edit <-> string; blanks become "_" on store
  Folder,             // edit <-> string; a trailing "\" is added on store
  Number,             // number edit <-> integer, refused outside the field's range
  AtLeastOne,         // Number, a stored 0 shown (and so stored) as 1
  Check,              // check box or radio <-> flag
  InverseCheck,       // check box checked <-> value 0; stored 0 when checked, else 1
  Active,             // check box <-> non-zero value, stored 1 or 0
  AntiVirus,          // check box <-> bit 0, stored as the whole byte 0 or 1; shown only while enabled
  ItemIndex,          // combo row = stored value (a value outside the rows keeps the row)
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
  Held,               // no control: held between load and store, written for one account only
};

constexpr const TRecordField& LayoutField(TAccountFieldId id) { return AccountField(id); }
constexpr const TRecordField& LayoutField(TRemoteAccountFieldId id) { return TRemoteAccountRecord::Field(id); }

// A row of a page's table: a field of the record (ids of TAccountFieldId or
// TRemoteAccountFieldId), its conversion and its controls.
template <class Id>
struct TControlRow {
  Id field;
  TAccountConversion conversion;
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

  constexpr const TRecordField& Field() const { return LayoutField(field); }
  constexpr const TRecordField& Second() const { return LayoutField(second); }
  bool Triggers(std::size_t control) const { return triggers == 0 || (triggers & (1u << control)) != 0; }
};

using TAccountControlRow = TControlRow<TAccountFieldId>;
using TRemoteControlRow = TControlRow<TRemoteAccountFieldId>;

// The rows of the services-access check list: which byte (`field`) and bit
// a row stands for, and whether a set bit denies the service.
struct TServicesAccessRow {
  std::string_view item;
  TAccountFieldId field;
  std::uint8_t bit;
  bool deny;
};
extern const std::span<const TServicesAccessRow> kServicesAccessRows;

// The pages' tables (AccountPageTables.cpp but the user's).
extern const std::span<const TAccountControlRow> kUserPageControls;
extern const std::span<const TAccountControlRow> kGroupPageControls;
extern const std::span<const TAccountControlRow> kMailingListPageControls;
extern const std::span<const TAccountControlRow> kListServerPageControls;
extern const std::span<const TAccountControlRow> kExecutablePageControls;
extern const std::span<const TAccountControlRow> kStaticRoutePageControls;
extern const std::span<const TAccountControlRow> kNotificationPageControls;
extern const std::span<const TAccountControlRow> kCatalogPageControls;
extern const std::span<const TRemoteControlRow> kRemoteAccountPageControls;

// The table of an account page kind (AccountTreeRules.h); empty for the
// domain and remote account kinds.
std::span<const TAccountControlRow> AccountPageControls(int pageKind);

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

// The write rule's test (TFrameAccounts::ControlChanged without its add
// flag): true when the control's row is to be written. `control` is nullptr
// for values without a control of their own.
using TAccountChangedTest = std::function<bool(ui::TComponent* control, bool singleOnly)>;

struct TAccountControlsResult {
  bool Ok = true;
  ui::TComponent* Control = nullptr;  // the refused control
  std::string Message;
};

TAccountHeldValues AccountToControls(std::span<const TAccountControlRow> rows, const TAccountRecord& record,
                                     ui::TComponent* root);
TAccountControlsResult ControlsToAccount(std::span<const TAccountControlRow> rows, ui::TComponent* root,
                                         const TAccountHeldValues& held, const TAccountChangedTest& changed,
                                         TAccountRecord& record);
TRemoteHeldValues AccountToControls(std::span<const TRemoteControlRow> rows, const TRemoteAccountRecord& record,
                                    ui::TComponent* root);
TAccountControlsResult ControlsToAccount(std::span<const TRemoteControlRow> rows, ui::TComponent* root,
                                         const TRemoteHeldValues& held, const TAccountChangedTest& changed,
                                         TRemoteAccountRecord& record);

// Shown megabytes of a kilobyte value, the halves to the even number.
std::int64_t KilobytesToMegabytesRounded(std::int64_t kilobytes);
