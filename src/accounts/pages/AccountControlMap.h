#pragma once
// The account pages' controls and the fields of TAccountRecord they edit:
// each page kind has one table of rows (field, conversion, controls); the
// field's row in the record layout gives its offset, type and capacity.
// Every page kind reads and writes its record through the two routines
// here, so a new kind only adds its table (and, where a value does not map
// straight, a conversion).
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
// that test. Numbers that are not numbers, or that do not fit their field
// once converted, and date texts that are not dates are refused: the record
// is left as it was and the result names the control and the message.
// Texts are cut to their field's capacity on a character boundary.
//
// Conversions that lose something, by design of the stored form: sizes are
// whole megabytes of a kilobyte value; Description and RespondWith always
// carry their ";"; the alias list always joins the two edits with ";";
// folders gain a trailing "\"; blanks of mailbox and alias texts become
// "_"; state values above 3 are stored as 3; the services bytes keep only
// the bits the list and the local-only box stand for.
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

namespace ui {
class TComponent;
}

enum class TAccountConversion : std::uint8_t {
  Text,               // edit <-> string
  Underscore,         // edit <-> string; blanks become "_" on store
  Folder,             // edit <-> string; a trailing "\" is added on store
  Number,             // number edit <-> integer, refused outside the field's range
  Check,              // check box or radio <-> flag
  Active,             // check box <-> non-zero value, stored 1 or 0
  ItemIndex,          // combo row = stored value (a value outside the rows keeps the row)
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
  Description,        // the first part of the description; the comment is held apart
  Held,               // no control: held between load and store, written for one account only
};

struct TAccountControlRow {
  TAccountFieldId field;
  TAccountConversion conversion;
  std::array<std::string_view, 3> controls{};
  // The second field of a conversion over two fields.
  TAccountFieldId second = TAccountFieldId::Count;
  // Bits of `controls` whose change writes the row (0: every control).
  std::uint8_t triggers = 0;

  const TAccountField& Field() const { return AccountField(field); }
  bool Triggers(std::size_t control) const { return triggers == 0 || (triggers & (1u << control)) != 0; }
};

// The rows of the services-access check list: which byte (`field`) and bit
// a row stands for, and whether a set bit denies the service.
struct TServicesAccessRow {
  std::string_view item;
  TAccountFieldId field;
  std::uint8_t bit;
  bool deny;
};
extern const std::span<const TServicesAccessRow> kServicesAccessRows;

// The user page's table.
extern const std::span<const TAccountControlRow> kUserPageControls;

struct TAccountHeldValues {
  std::string Comment;
  std::map<TAccountFieldId, std::string> Fields;
};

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

// Shown megabytes of a kilobyte value, the halves to the even number.
std::int64_t KilobytesToMegabytesRounded(std::int64_t kilobytes);
