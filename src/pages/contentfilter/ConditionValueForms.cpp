/*
 * Builds the content-filter condition value dialogs in code and sends each condition kind to one
 * of them through EditConditionValueDialog. Each dialog is filled from the condition, shown
 * modally and read back only on OK. TContentHeader and TContentSize change their own layout or
 * captions per condition in Fill. For this reason the entry point calls their Restore after every
 * showing, OK or not. Operators, executable types and flag words are mapped between stored numbers
 * and control indexes by small tables and switches, and the *Row functions give each form's
 * registration row.
 */
#include "pages/contentfilter/ConditionValueForms.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "console/forms/DateForm.h"
#include "console/forms/InputFieldsForm.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Cuts to kConditionValueLength bytes by default, on a UTF-8 character boundary.
std::string ConditionValueFormsCut(const std::string& text, std::size_t capacity = kConditionValueLength) {
  return text.substr(0, Utf8CutLength(text, capacity));
}

// The picker behind the string condition's "..." button, taken from PageAccountPicker.
IAccountPicker& ConditionValueFormsPicker() {
    return PageAccountPicker();
}

// Operators by Function row, without and with NOT.
constexpr std::uint8_t kRowOperators[7][2] = {{8, 9}, {4, 5}, {10, 11}, {2, 6}, {3, 7}, {0, 1}, {12, 13}};
// Fields whose values are addresses, for which "..." offers the picker.
bool AddressField(std::uint8_t field) {
  // These are the only fields for which Fill shows SelectButton and narrows the edit.
  switch (field) {
    case cfFrom: case cfTo: case cfCc: case cfBcc: case cfReplyTo: case cfRecipients: case cfSender: return true;
    default: return false;
  }
}

// The full edit width is kContainWidth + 10; with the picker button the edit shrinks by
// kSelectWidth + 2 so the button fits at its right end.
constexpr int kContainWidth = 300;
constexpr int kSelectWidth = 24;

}  // namespace

// -- String Condition ---------------------------------------------------------

TContentHeader::TContentHeader(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentHeader", "String Condition", 350, 210);
  const TControlKit kit(*this);
  ConditionBox = kit.Group("ConditionBox", this, "Condition", 8, 8, 334, 156);
  FuncLabel = kit.Label("FuncLabel", ConditionBox, "Function:", 12, 20, 100, 16);
  ContainListBox = Make<TComboBox>("ContainListBox", ConditionBox);
  ContainListBox->SetStyle(csDropDownList);
  // The item order is the row order of kRowOperators and OperatorRow, so a change here must change
  // both.
  ContainListBox->SetItems({"Contains list of strings (semi-colon separated)", "Contains string",
                            "Regex (regular expressions)", "Starts with string", "Ends with string", "Is string",
                            "Contains list of strings from file"});
  ContainListBox->SetBounds(12, 36, 250, 21);
  NotBox = kit.Check("NotBox", ConditionBox, "NOT", 270, 38, 56, 17);
  TextEdit = kit.Label("TextEdit", ConditionBox, "String:", 12, 62, 100, 16);
  ContainEdit = Make<TEdit>("ContainEdit", ConditionBox);
  // Typing is limited to the same byte count that ReadBack cuts to.
  ContainEdit->SetMaxLength(static_cast<int>(kConditionValueLength));
  ContainEdit->SetBounds(12, 78, kContainWidth + 10, 21);
  SelectButton = Make<TButton>("SelectButton", ConditionBox);
  SelectButton->SetCaption("...");
  // Placed at the right end of the full-width edit, where Fill shrinks the edit to make room.
  SelectButton->SetBounds(12 + kContainWidth + 10 - kSelectWidth, 78, kSelectWidth, 21);
  SelectButton->SetVisible(false);
  CaseSensitive = kit.Check("CaseSensitive", ConditionBox, "Match case", 12, 106, 150, 17);
  WholeWord = kit.Check("WholeWord", ConditionBox, "Match whole word only", 12, 128, 190, 17);
  IgnoreXML = kit.Check("IgnoreXML", ConditionBox, "Parse XML", 170, 106, 150, 17);
  // Hidden until Fill finds a body or whole-message field.
  IgnoreXML->SetVisible(false);
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
}

// The inverse of kRowOperators: the plain and NOT operators of a row both map back to it. For
// example, 6 gives row 3, while 8, 9 or any unlisted operator gives row 0.
int TContentHeader::OperatorRow(std::uint8_t op) {
  switch (op) {
    case 0: case 1: return 5;
    case 2: case 6: return 3;
    case 3: case 7: return 4;
    case 4: case 5: return 1;
    case 10: case 11: return 2;
    case 12: case 13: return 6;
    default: return 0;
  }
}

// A row outside 0..6, such as -1 with no selection, falls back to row 0; for example, row 3 with
// NOT gives operator 6.
std::uint8_t TContentHeader::RowOperator(int row, bool negate) {
  if (row < 0 || row > 6) row = 0;
  return kRowOperators[row][negate ? 1 : 0];
}

void TContentHeader::Fill(const TContentFilterCondition& c) {
  ContainEdit->SetText(c.Value);
  CaseSensitive->SetChecked(c.Flags & kConditionCaseSensitive);
  IgnoreXML->SetChecked(c.Flags & kConditionStripHTML);
  WholeWord->SetChecked(c.Flags & kConditionWholeWord);
  // NOT is set separately from the row, through IsNegativeOperator.
  ContainListBox->SetItemIndex(OperatorRow(c.Operator));
  NotBox->SetChecked(IsNegativeOperator(c.Operator));
  // Parse XML applies only to the body and whole-message fields; address fields also get the
  // picker and a narrower edit.
  IgnoreXML->SetVisible(c.Field == cfBody || c.Field == cfWholeMessage);
  const bool select = AddressField(c.Field);
  SelectButton->SetVisible(select);
  ContainEdit->SetWidth(kContainWidth + 10 - (select ? kSelectWidth + 2 : 0));
}

void TContentHeader::ReadBack(TContentFilterCondition& c) const {
  c.Value = ConditionValueFormsCut(ContainEdit->Text());
  // Only these three bits are rebuilt, so any other bit in Flags is cleared on OK.
  c.Flags = static_cast<std::uint8_t>((CaseSensitive->Checked() ? kConditionCaseSensitive : 0) |
                                      (IgnoreXML->Checked() ? kConditionStripHTML : 0) |
                                      (WholeWord->Checked() ? kConditionWholeWord : 0));
  c.Operator = RowOperator(ContainListBox->ItemIndex(), NotBox->Checked());
}

// Returns the visibility and width that Fill changed per field to the state of a fresh form.
void TContentHeader::Restore() {
  IgnoreXML->SetVisible(false);
  SelectButton->SetVisible(false);
  ContainEdit->SetWidth(kContainWidth + 10);
}

void TContentHeader::FormShow(TComponent*) {
  Focus(ContainEdit);
  ContainEdit->SelectAll();
}

void TContentHeader::SelectButtonClick(TComponent*) {
  std::string value = ContainEdit->Text();
  // Offers both domains and accounts; cancelling leaves the edit unchanged.
  if (!ConditionValueFormsPicker().SelectItem("", value, true, TAccountSelectForm::kPickDomain | TAccountSelectForm::kPickAccount))
    return;
  // A picked domain comes in brackets; the condition wants its plain name.
  std::string out;
  // Each ';'-separated piece passes through StripBrackets and the separators are kept, so a list
  // of n items stays n items.
  std::size_t from = 0;
  while (true) {
    const std::size_t end = value.find(';', from);
    out += StripBrackets(value.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    out += ';';
    from = end + 1;
  }
  // The joined list is cut like any condition value.
  ContainEdit->SetText(ConditionValueFormsCut(out));
}

// -- Antivirus ----------------------------------------------------------------

TContentAVForm::TContentAVForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentAVForm", "Antivirus", 330, 130);
  const TControlKit kit(*this);
  HasVirus = kit.Check("HasVirus", this, "Message contains a virus", 16, 12, 300, 17);
  PassProt = kit.Check("PassProt", this, "Message contains a password protected file", 16, 36, 300, 17);
  NoVirus = kit.Check("NoVirus", this, "Message does not contain a virus", 16, 60, 300, 17);
  OnShow = [this](TComponent*) { Focus(HasVirus); };
}

// Flag values 2, 4 and 8 map to the three boxes; value 1 is not read.
void TContentAVForm::Fill(const TContentFilterCondition& c) {
  HasVirus->SetChecked(c.Flags & 2);
  PassProt->SetChecked(c.Flags & 4);
  NoVirus->SetChecked(c.Flags & 8);
}

void TContentAVForm::ReadBack(TContentFilterCondition& c) const {
  // Rebuilds Flags from the three boxes, so every other bit is cleared on OK.
  c.Flags = static_cast<std::uint8_t>((HasVirus->Checked() ? 2 : 0) | (PassProt->Checked() ? 4 : 0) |
                                      (NoVirus->Checked() ? 8 : 0));
}

// -- Message Size -------------------------------------------------------------

namespace {
constexpr char kSizeCaption[] = "Message Size";
constexpr char kSizeLabel[] = "&Message size:";
constexpr char kSizeUnit[] = "kB";

// A text that is not a whole number ("1.5", "abc") is 0; a number beyond
// 32 bits saturates.
std::int64_t WholeNumber(const std::string& text) {
  std::int64_t value = 0;
  if (!ParseWholeNumber(Trim(text), value)) return 0;
  // Negative values become 0, and the cap at INT32_MAX keeps the kB multiply in ReadBack within 64
  // bits.
  return value < 0 ? 0 : (value > INT32_MAX ? INT32_MAX : value);
}

std::string ScoreText(std::int32_t number) {
  char buffer[32];
  // Stored scores are hundredths: 750 shows as "7.50" and -25 as "-0.25".
  std::snprintf(buffer, sizeof buffer, "%.2f", number / 100.0);
  return buffer;
}
}  // namespace

TContentSize::TContentSize(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentSize", kSizeCaption, 330, 90);
  const TControlKit kit(*this);
  SizeLabel = kit.Label("SizeLabel", this, kSizeLabel, 8, 16, 90, 16);
  MessageSizeSmallerBox = Make<TComboBox>("MessageSizeSmallerBox", this);
  MessageSizeSmallerBox->SetStyle(csDropDownList);
  MessageSizeSmallerBox->SetItems({"Lower", "Greater"});
  MessageSizeSmallerBox->SetItemIndex(0);
  MessageSizeSmallerBox->SetBounds(100, 12, 80, 21);
  ThanLabel = kit.Label("ThanLabel", this, "than", 186, 16, 30, 16);
  MessageSizeEdit = Make<TAdvancedEdit>("MessageSizeEdit", this);
  MessageSizeEdit->EditMode = ctFilter;
  // Digits and '.' are allowed so that a score such as 5.5 can be typed; for size and probability,
  // WholeNumber turns such text into 0.
  MessageSizeEdit->EditFilter = "0123456789.";
  MessageSizeEdit->SetBounds(218, 12, 70, 21);
  KBytesLabel = kit.Label("KBytesLabel", this, kSizeUnit, 292, 16, 30, 16);
  OnShow = [this](TComponent*) { Focus(MessageSizeSmallerBox); };
}

void TContentSize::Fill(const TContentFilterCondition& c) {
  // kind_ remembers which conversion ReadBack must apply to the typed text.
  kind_ = c.Kind;
  // A nonzero SizeSmaller selects Lower, row 0.
  MessageSizeSmallerBox->SetItemIndex(c.SizeSmaller ? 0 : 1);
  switch (c.Kind) {
    case ckBayes:
      SetCaption(MT::ProbCaption);
      SizeLabel->SetCaption(MT::ProbLabel);
      KBytesLabel->SetCaption("%");
      // The probability is stored and shown as a whole number, with a "%" unit label.
      MessageSizeEdit->SetText(std::to_string(c.Number));
      break;
    case ckSpamScore:
      SetCaption(MT::HitsCaption);
      SizeLabel->SetCaption(MT::HitsLabel);
      KBytesLabel->SetCaption("");
      MessageSizeEdit->SetText(ScoreText(c.Number));
      break;
    default:
      // Bytes are shown as whole kB, truncated: 1536 shows as "1". Captions are left at their
      // defaults, which Restore keeps in place.
      MessageSizeEdit->SetText(std::to_string(c.Number / 1024));
      break;
  }
}

void TContentSize::ReadBack(TContentFilterCondition& c) const {
  // Row 0, Lower, stores 1; Greater stores 0.
  c.SizeSmaller = MessageSizeSmallerBox->ItemIndex() == 0 ? 1 : 0;
  const std::string text = MessageSizeEdit->Text();
  switch (kind_) {
    case ckBayes: c.Number = static_cast<std::int32_t>(WholeNumber(text)); break;
    case ckSpamScore: {
      // Example: "7.5" gives 750.0, stored as 750; "abc" goes through StrToFloatNum as is.
      const double value = StrToFloatNum(text) * 100.0;
      // Truncated toward zero; out-of-range input saturates rather than wrapping.
      c.Number = std::isfinite(value) && std::fabs(value) < 2147483647.0 ? static_cast<std::int32_t>(value)
                                                                          : (value < 0 ? INT32_MIN : INT32_MAX);
      break;
    }
    default: {
      // Example: "2" stores 2048, and 3000000 kB exceeds INT32_MAX once multiplied, so it stores
      // INT32_MAX.
      const std::int64_t bytes = WholeNumber(text) * std::int64_t{1024};
      c.Number = bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
      break;
    }
  }
}

// Puts back the captions Fill replaced for Bayes and spam score; the entry point calls this after
// every showing.
void TContentSize::Restore() {
  SetCaption(kSizeCaption);
  SizeLabel->SetCaption(kSizeLabel);
  KBytesLabel->SetCaption(kSizeUnit);
}

// -- Executable ---------------------------------------------------------------

namespace {
// Row i of ExecType stores kRowTypes[i], so this order must match the SetItems list.
constexpr std::uint8_t kRowTypes[] = {efExecutable, efLibrary, efLibraryCdecl, efURL};
}

TContentExecutableForm::TContentExecutableForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentExecutableForm", "Executable", 360, 130);
  const TControlKit kit(*this);
  ExecLabel = kit.Label("ExecLabel", this, "Executable:", 8, 12, 100, 16);
  ExecutableEdit = Make<TEdit>("ExecutableEdit", this);
  ExecutableEdit->SetMaxLength(static_cast<int>(kConditionValueLength));
  ExecutableEdit->SetBounds(8, 28, 316, 21);
  ApplicationButton = Make<TButton>("ApplicationButton", this);
  ApplicationButton->SetCaption("...");
  ApplicationButton->SetBounds(328, 28, 24, 21);
  ExecTypeL = kit.Label("ExecTypeL", this, "Type:", 8, 60, 40, 16);
  ExecType = Make<TComboBox>("ExecType", this);
  ExecType->SetStyle(csDropDownList);
  ExecType->SetItems({"Executable", "StdCall Library", "Cdecl Library", "URL"});
  ExecType->SetItemIndex(0);
  ExecType->SetBounds(52, 56, 160, 21);
  ApplicationButton->OnClick = [this](TComponent* s) { ApplicationButtonClick(s); };
  OnShow = [this](TComponent*) {
    Focus(ExecutableEdit);
    ExecutableEdit->SelectAll();
  };
}

// Returns -1 for a type not in the table; Fill then keeps the current row.
int TContentExecutableForm::TypeRow(std::uint8_t type) {
  for (int row = 0; row < 4; ++row)
    if (kRowTypes[row] == type) return row;
  return -1;
}

// An invalid row, such as -1, stores the first type.
std::uint8_t TContentExecutableForm::RowType(int row) { return kRowTypes[row >= 0 && row < 4 ? row : 0]; }

void TContentExecutableForm::Fill(const std::string& target, std::uint8_t type) {
  ExecutableEdit->SetText(target);
  if (const int row = TypeRow(type); row >= 0) ExecType->SetItemIndex(row);
}

void TContentExecutableForm::ReadBack(std::string& target, std::uint8_t& type) const {
  // The target is cut to kConditionValueLength bytes on OK.
  target = ConditionValueFormsCut(ExecutableEdit->Text());
  type = RowType(ExecType->ItemIndex());
}

// Opens a file picker preset to the current text; only a non-empty choice replaces it.
void TContentExecutableForm::ApplicationButtonClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.FileName = ExecutableEdit->Text();
  if (dialog.Execute() && !dialog.FileName.empty()) ExecutableEdit->SetText(dialog.FileName);
}

// -- Sender/Recipient ---------------------------------------------------------

TSenderRecipientForm::TSenderRecipientForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("SenderRecipientForm", "Sender/Recipient", 330, 170);
  const TControlKit kit(*this);
  // Each group of radios has its own panel, so Sender/Recipient, Local/Remote and the three
  // account choices are each exclusive on their own.
  WhoPanel = kit.Panel("WhoPanel", this, 8, 8, 314, 24);
  WherePanel = kit.Panel("WherePanel", this, 8, 36, 314, 24);
  AccountPanel = kit.Panel("AccountPanel", this, 8, 64, 314, 66);
  Sender = kit.Radio("Sender", WhoPanel, "&Sender", 8, 4, 120, 17);
  Recipient = kit.Radio("Recipient", WhoPanel, "&Recipient", 140, 4, 120, 17);
  Local = kit.Radio("Local", WherePanel, "&Local", 8, 4, 120, 17);
  Remote = kit.Radio("Remote", WherePanel, "&Remote", 140, 4, 120, 17);
  None = kit.Radio("None", AccountPanel, "&Ignore", 8, 4, 240, 17);
  Exists = kit.Radio("Exists", AccountPanel, "Account &exists", 8, 24, 240, 17);
  NotExists = kit.Radio("NotExists", AccountPanel, "Account does &not exist", 8, 44, 240, 17);
  // Every radio change reruns RemoteClick, so the account choices follow Local and Remote.
  for (TRadioButton* r : {Sender, Recipient, Local, Remote, None, Exists, NotExists})
    r->OnChange = [this](TComponent* s) { RemoteClick(s); };
  OnShow = [this](TComponent*) { Focus(OKButton); };
}

// kLocalRemoteRecipients picks Recipient and kLocalRemoteRemote picks Remote. The account test
// applies only when kLocalRemoteAccountTest is set, and then kLocalRemoteAccountExists picks
// Exists over NotExists.
void TSenderRecipientForm::Fill(std::int32_t number) {
  (number & kLocalRemoteRecipients ? Recipient : Sender)->SetChecked(true);
  (number & kLocalRemoteRemote ? Remote : Local)->SetChecked(true);
  if (!(number & kLocalRemoteAccountTest))
    None->SetChecked(true);
  else
    (number & kLocalRemoteAccountExists ? Exists : NotExists)->SetChecked(true);
  // Syncs the account radios' enabled state with the Local/Remote choice just set.
  RemoteClick(this);
}

// Ignore clears the test bit; NotExists sets the test bit without the exists bit. The account
// choice is still written while Remote has it disabled.
std::int32_t TSenderRecipientForm::Number() const {
  return (Recipient->Checked() ? kLocalRemoteRecipients : 0) | (Remote->Checked() ? kLocalRemoteRemote : 0) |
         (None->Checked() ? 0 : kLocalRemoteAccountTest) | (Exists->Checked() ? kLocalRemoteAccountExists : 0);
}

// Account tests are offered only for Local; Remote disables them but keeps their choice.
void TSenderRecipientForm::RemoteClick(TComponent*) {
  const bool local = Local->Checked();
  for (TRadioButton* r : {None, Exists, NotExists}) r->SetEnabled(local);
}

// -- RFC822 Message Violation -------------------------------------------------

TRFC822ViolationForm::TRFC822ViolationForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("RFC822ViolationForm", "RFC822 Message Violation", 300, 150);
  const TControlKit kit(*this);
  BareLFs = kit.Check("BareLFs", this, "Bare LFs", 16, 12, 260, 17);
  CRLFDOTCRLF = kit.Check("CRLFDOTCRLF", this, "CRLF.CRLF inside of the message", 16, 36, 260, 17);
  EOF_ = kit.Check("EOF", this, "EOF inside of the message", 16, 60, 260, 17);
  C0x00 = kit.Check("C0x00", this, "0x00 inside of the message", 16, 84, 260, 17);
  OnShow = [this](TComponent*) { Focus(BareLFs); };
}

// Each check box shows one violation bit.
void TRFC822ViolationForm::Fill(std::uint8_t flags) {
  BareLFs->SetChecked(flags & kViolationBareLF);
  CRLFDOTCRLF->SetChecked(flags & kViolationDotLine);
  EOF_->SetChecked(flags & kViolationCtrlZ);
  C0x00->SetChecked(flags & kViolationNul);
}

// Only the four violation bits are produced, so any other bit in Flags is cleared on OK.
std::uint8_t TRFC822ViolationForm::Flags() const {
  return static_cast<std::uint8_t>((BareLFs->Checked() ? kViolationBareLF : 0) |
                                   (CRLFDOTCRLF->Checked() ? kViolationDotLine : 0) |
                                   (EOF_->Checked() ? kViolationCtrlZ : 0) | (C0x00->Checked() ? kViolationNul : 0));
}

// -- Time Criteria ------------------------------------------------------------

TContentTimeForm::TContentTimeForm(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentTimeForm", "Time Criteria", 380, 200);
  const TControlKit kit(*this);
  Weekdays = kit.Check("Weekdays", this, "Weekdays:", 8, 12, 200, 17);
  const char* names[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  // Days[0] is Sunday, in the same order as TTimeCriteria::Weekdays; the boxes are spaced 48
  // pixels apart.
  for (int i = 0; i < 7; ++i) Days[i] = kit.Check(names[i], this, names[i], 16 + i * 48, 34, 44, 17);
  Times = kit.Check("Times", this, "Between times (hh:mm):", 8, 62, 240, 17);
  FFromTime = kit.TimeEdit("FFromTime", this, 16, 84, 90, 21);
  FToTime = kit.TimeEdit("FToTime", this, 140, 84, 90, 21);
  Dates = kit.Check("Dates", this, "Between dates (yyyy/mm/dd):", 8, 112, 240, 17);
  FFromDate = kit.DateEdit("FFromDate", this, 16, 134, 90, 21);
  FromButton = kit.Button("FromButton", this, "...", 108, 134, 24, 21);
  FToDate = kit.DateEdit("FToDate", this, 140, 134, 90, 21);
  ToButton = kit.Button("ToButton", this, "...", 232, 134, 24, 21);
  // Tag 1 lets the shared FromButtonClick know it was the To button.
  ToButton->Tag = 1;
  // Each of the three test boxes reruns TimesClick when it changes.
  for (TCheckBox* box : {Weekdays, Times, Dates}) box->OnChange = [this](TComponent* s) { TimesClick(s); };
  FromButton->OnClick = [this](TComponent* s) { FromButtonClick(s); };
  ToButton->OnClick = [this](TComponent* s) { FromButtonClick(s); };
  OnShow = [this](TComponent* s) {
    Focus(Weekdays);
    // Syncs which groups are enabled with the boxes Fill checked.
    TimesClick(s);
  };
}

// Each test box enables only its own group of controls.
void TContentTimeForm::TimesClick(TComponent*) {
  for (TCheckBox* day : Days) day->SetEnabled(Weekdays->Checked());
  FFromTime->SetEnabled(Times->Checked());
  FToTime->SetEnabled(Times->Checked());
  for (TControl* c : std::initializer_list<TControl*>{FFromDate, FToDate, FromButton, ToButton})
    c->SetEnabled(Dates->Checked());
}

void TContentTimeForm::FromButtonClick(TComponent* button) {
  // Tag 1 means the To date; any other sender, including null, means the From date.
  TEdit* edit = button && button->Tag == 1 ? FToDate : FFromDate;
  std::string date = edit->Text();
  // The date text changes only when PickDateText returns true.
  if (PickDateText(date)) edit->SetText(date);
}

void TContentTimeForm::Fill(const std::string& value) {
  TTimeCriteria record;
  std::string text = value;
  // Fill passes true and reads record from the text, while Value passes false to write text from
  // record; text is a copy, so value is not touched.
  PackTimeCriteria(text, record, true);
  Weekdays->SetChecked(record.WeekdayTest);
  for (int i = 0; i < 7; ++i) Days[i]->SetChecked(record.Weekdays[i]);
  Times->SetChecked(record.TimeTest);
  FFromTime->SetText(TimeToShortText(record.StartTime));
  FToTime->SetText(TimeToShortText(record.EndTime));
  Dates->SetChecked(record.DateTest);
  FFromDate->SetText(DateToText(record.FirstDate, true));
  FToDate->SetText(DateToText(record.LastDate, true));
  TimesClick(this);
}

std::string TContentTimeForm::Value() const {
  TTimeCriteria record;
  record.WeekdayTest = Weekdays->Checked();
  for (int i = 0; i < 7; ++i) record.Weekdays[i] = Days[i]->Checked();
  record.TimeTest = Times->Checked();
  // A time that cannot be parsed is stored as 0 through value_or.
  record.StartTime = ShortTextToTime(FFromTime->Text()).value_or(0);
  record.EndTime = ShortTextToTime(FToTime->Text()).value_or(0);
  record.DateTest = Dates->Checked();
  // Dates go through TextToDate as typed.
  record.FirstDate = TextToDate(FFromDate->Text());
  record.LastDate = TextToDate(FToDate->Text());
  std::string text;
  PackTimeCriteria(text, record, false);
  return text;
}

// -- And/Or -------------------------------------------------------------------

TContentBool::TContentBool(TComponent* owner) : TValueDialogForm(owner) {
  // Neither radio is checked at construction; EditConditionAndOr checks one before showing.
  Layout("ContentBool", "And/Or", 300, 100);
  const TControlKit kit(*this);
  AndRadio = kit.Radio("AndRadio", this, "AND (All conditions must be true)", 16, 12, 270, 17);
  OrRadio = kit.Radio("OrRadio", this, "OR (Some conditions must be true)", 16, 36, 270, 17);
  OnShow = [this](TComponent*) { Focus(AndRadio->Checked() ? AndRadio : OrRadio); };
}

// -- Entry points -------------------------------------------------------------

bool EditConditionAndOr(std::uint8_t& linkAnd) {
  // A nonzero linkAnd selects AND; OK stores 1 for AND and 0 for OR.
  TContentBool* form = ValueDialog<TContentBool>();
  (linkAnd ? form->AndRadio : form->OrRadio)->SetChecked(true);
  if (form->ShowModal() != mrOk) return false;
  linkAnd = form->AndRadio->Checked() ? 1 : 0;
  return true;
}

// Shared by external-filter conditions and the Executable action row; target and type change only
// on OK.
bool EditExecutable(std::string& target, std::uint8_t& type) {
  TContentExecutableForm* form = ValueDialog<TContentExecutableForm>();
  form->Fill(target, type);
  if (form->ShowModal() != mrOk) return false;
  form->ReadBack(target, type);
  return true;
}

// Makes the same choice as InputDialog between the shared input form and the value dialog; the
// accepted zone is cut to kConditionValueLength bytes.
bool EditBlockListZone(std::string& zone) {
  TInputFieldsForm* form = InputFieldsForm();
  if (!form) form = ValueDialog<TInputFieldsForm>();
  std::string item = zone, value;
  if (!form->EditItemValue(item, value, MT::RBLCaption, MT::RBLLabel, "", kInputNoValue)) return false;
  zone = ConditionValueFormsCut(item);
  return true;
}

// True for fields other than antivirus and for size, external filter, block list, Bayes and spam
// score; every other kind is false.
bool ConditionValueChangesLink(const TContentFilterCondition& c) {
  switch (c.Kind) {
    case ckField: return c.Field != cfAntiVirus;
    case ckMessageSize: case ckExternalFilter: case ckBlockList: case ckBayes: case ckSpamScore: return true;
    default: return false;
  }
}

bool EditConditionValueDialog(TContentFilterCondition& c) {
  switch (c.Kind) {
    case ckField: {
      if (c.Field == cfAntiVirus) {
        TContentAVForm* form = ValueDialog<TContentAVForm>();
        form->Fill(c);
        if (form->ShowModal() != mrOk) return false;
        form->ReadBack(c);
        return true;
      }
      TContentHeader* form = ValueDialog<TContentHeader>();
      form->Fill(c);
      // Restore runs on OK and on Cancel alike, because Fill has already changed the layout.
      const bool ok = form->ShowModal() == mrOk;
      if (ok) form->ReadBack(c);
      form->Restore();
      return ok;
    }
    case ckMessageSize:
    case ckBayes:
    case ckSpamScore: {
      TContentSize* form = ValueDialog<TContentSize>();
      form->Fill(c);
      const bool ok = form->ShowModal() == mrOk;
      if (ok) form->ReadBack(c);
      form->Restore();
      return ok;
    }
    case ckExternalFilter: {
      // Only the low byte of Number is taken as the type. After OK, Number holds just the type, so
      // any higher bits are dropped.
      std::uint8_t type = static_cast<std::uint8_t>(c.Number & 0xFF);
      if (!EditExecutable(c.Value, type)) return false;
      c.Number = type;
      return true;
    }
    // The block-list zone lives in SecondValue, not Value.
    case ckBlockList: return EditBlockListZone(c.SecondValue);
    case ckLocalRemote: {
      TSenderRecipientForm* form = ValueDialog<TSenderRecipientForm>();
      form->Fill(c.Number);
      if (form->ShowModal() != mrOk) return false;
      c.Number = form->Number();
      return true;
    }
    case ckRFC822: {
      TRFC822ViolationForm* form = ValueDialog<TRFC822ViolationForm>();
      form->Fill(c.Flags);
      if (form->ShowModal() != mrOk) return false;
      c.Flags = form->Flags();
      return true;
    }
    case ckTimeCriteria: {
      TContentTimeForm* form = ValueDialog<TContentTimeForm>();
      form->Fill(c.Value);
      if (form->ShowModal() != mrOk) return false;
      c.Value = form->Value();
      return true;
    }
    // Kinds without a dialog show nothing and report no change.
    default: return false;
  }
}

// Each row is built once on first call, pairing the form class name with its CreationRank and
// factory.
const TPageRow& ContentExecutableFormRow() {
  static const TPageRow row{
      .FormName = "TContentExecutableForm", .CreationRank = 15, .Factory = MakeConsoleForm<TContentExecutableForm>};
  return row;
}

const TPageRow& ContentBoolRow() {
  static const TPageRow row{.FormName = "TContentBool", .CreationRank = 16, .Factory = MakeConsoleForm<TContentBool>};
  return row;
}

const TPageRow& ContentSizeRow() {
  static const TPageRow row{.FormName = "TContentSize", .CreationRank = 17, .Factory = MakeConsoleForm<TContentSize>};
  return row;
}

const TPageRow& ContentHeaderRow() {
  static const TPageRow row{
      .FormName = "TContentHeader", .CreationRank = 18, .Factory = MakeConsoleForm<TContentHeader>};
  return row;
}

const TPageRow& SenderRecipientFormRow() {
  static const TPageRow row{
      .FormName = "TSenderRecipientForm", .CreationRank = 21, .Factory = MakeConsoleForm<TSenderRecipientForm>};
  return row;
}

const TPageRow& RFC822ViolationFormRow() {
  static const TPageRow row{
      .FormName = "TRFC822ViolationForm", .CreationRank = 37, .Factory = MakeConsoleForm<TRFC822ViolationForm>};
  return row;
}

const TPageRow& ContentAVFormRow() {
  static const TPageRow row{
      .FormName = "TContentAVForm", .CreationRank = 38, .Factory = MakeConsoleForm<TContentAVForm>};
  return row;
}

// The Time Criteria form's row, with the highest rank among the rows here.
const TPageRow& ContentTimeFormRow() {
  static const TPageRow row{
      .FormName = "TContentTimeForm", .CreationRank = 47, .Factory = MakeConsoleForm<TContentTimeForm>};
  return row;
}
