/*
 * Implements the rule dialog. The constructor lays out the controls and sends every control change
 * to FilterRadioClick, which enables only the inputs the chosen item and action need. FormShow
 * resets all controls, then RuleToControls parses RuleLine into them. ControlsToRule builds the
 * line back from the controls: OKButtonClick validates it, and FormClose stores it. keptPrefix_
 * and keptRow_ carry unshowable action options from RuleToControls to ControlsToRule, so they hold
 * only between those two calls.
 */
#include "antispam/forms/BWItemForm.h"

#include <cctype>
#include <iterator>
#include <vector>

#include "antispam/forms/BWRuleLines.h"
#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "contentfilter/FilterRules.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"

using namespace ui;

namespace {

// Set at the end of the constructor; the destructor clears it only when it still points at that
// instance.
TBWItemForm* bwItemFormInstance = nullptr;

// Action rows 0 to 3 are the class digits themselves; these two rows both write rcAccept's digit
// with forward options.
constexpr int kActionForwardMail = 4;
constexpr int kActionForwardIM = 5;
constexpr const char* kActions[] = {"Reject", "Accept", "Delete", "Mark as spam", "Forward as email", "Forward as IM"};

// Shown by OKButtonClick when RuleReadsBack rejects the built line.
constexpr char kNoReadBack[] =
    "The rule cannot be stored as shown: a rule line holds at most 255 characters, and \"/*\" followed by \"*/\" "
    "reads as a comment.";
constexpr char kBadAddresses[] = "The addresses to forward to cannot hold \",\" or \")\".";

// The options of a forward, as its controls show them, or false when the
// options are something else.
struct TForward {
  std::string Message;
  std::string Addresses;
  bool Instant = false;
};
// Splits on commas, trims each item and judges it by its first letter only, so "Foo" counts as F.
// Empty options give one empty item and zero forward items, so the result is false. "C,F=a@b"
// gives true, Addresses "a@b" and Instant false. "C,B" gives false. Fields are only ever set,
// never cleared, so the caller passes a fresh TForward.
bool ReadForward(const std::string& options, TForward& forward) {
  int forwardItems = 0;
  bool other = false;
  std::size_t start = 0;
  std::vector<std::string> items;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    items.push_back(Trim(std::string_view(options).substr(start, end - start)));
    start = end + 1;
  }
  for (const std::string& item : items) {
    if (item.empty()) continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    if (letter == 'B' || letter == 'R') other = true;
    if (letter == 'C' || letter == 'F') ++forwardItems;
  }
  // Needs at least two C or F items and no B or R item; "F=a,F=b" passes with Addresses "b".
  if (other || forwardItems < 2) return false;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[0])));
    const std::size_t equals = item.find('=');
    // A value is everything after the first "="; an item without "=" gives an empty value.
    const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    if (letter == 'M') forward.Message = UrlDecode(value);
    else if (letter == 'F') forward.Addresses = value;
    else if (letter == 'I') forward.Instant = true;
  }
  return true;
}

void Place(TControl* control, int left, int top, int width, int height) { control->SetBounds(left, top, width, height); }

}  // namespace

TBWItemForm* BWItemForm() { return bwItemFormInstance; }

TBWItemForm::TBWItemForm(TComponent* owner) : TForm(owner) {
  SetName("BWItemForm");
  SetCaption("Black & White Item");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  // Lets FormKeyPress see Escape before the focused control does.
  KeyPreview = true;
  SetBounds(0, 0, 460, 380);
  const TControlKit kit(*this);
  kit.Label("", this, "Item:", 12, 15, 90, 17);
  ItemBox = Make<TComboBox>("ItemBox", this);
  ItemBox->SetStyle(csDropDownList);
  std::vector<std::string> items;
  for (const TRuleItem& item : kRuleItems) items.push_back(item.Caption);
  ItemBox->SetItems(items);
  Place(ItemBox, 104, 12, 340, 21);
  kit.Label("", this, "Function:", 12, 43, 90, 17);
  ConditionBox = Make<TComboBox>("ConditionBox", this);
  ConditionBox->SetStyle(csDropDownList);
  std::vector<std::string> functions;
  for (const TRuleFunction& function : kRuleFunctions) functions.push_back(function.Caption);
  ConditionBox->SetItems(functions);
  Place(ConditionBox, 104, 40, 340, 21);
  kit.Label("", this, "String:", 12, 71, 90, 17);
  StringEdit = Make<TEdit>("StringEdit", this);
  Place(StringEdit, 104, 68, 340, 21);
  NotBox = Make<TCheckBox>("NotBox", this);
  NotBox->SetCaption("NOT");
  Place(NotBox, 104, 96, 176, 20);
  CaseSensitiveBox = Make<TCheckBox>("CaseSensitiveBox", this);
  CaseSensitiveBox->SetCaption("Case sensitive");
  Place(CaseSensitiveBox, 284, 96, 160, 20);
  WholeWordBox = Make<TCheckBox>("WholeWordBox", this);
  WholeWordBox->SetCaption("Match whole word only");
  Place(WholeWordBox, 104, 120, 176, 20);
  ParseXMLBox = Make<TCheckBox>("ParseXMLBox", this);
  ParseXMLBox->SetCaption("Parse XML");
  Place(ParseXMLBox, 284, 120, 160, 20);
  kit.Label("", this, "Action:", 12, 155, 90, 17);
  ActionBox = Make<TComboBox>("ActionBox", this);
  ActionBox->SetStyle(csDropDownList);
  ActionBox->SetItems(std::vector<std::string>(std::begin(kActions), std::end(kActions)));
  Place(ActionBox, 104, 152, 340, 21);
  kit.Label("", this, "Forward to:", 12, 183, 90, 17);
  EmailEdit = Make<TEdit>("EmailEdit", this);
  Place(EmailEdit, 104, 180, 308, 21);
  SelectButton = Make<TButton>("SelectButton", this);
  SelectButton->SetCaption("...");
  Place(SelectButton, 416, 180, 28, 21);
  kit.Label("", this, "Message:", 12, 211, 90, 17);
  Message = Make<TMemo>("Message", this);
  Place(Message, 104, 208, 340, 100);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->SetDefault(true);
  Place(OKButton, 288, 320, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  Place(CancelButton, 369, 320, 75, 25);

  // Every combo box, check box and edit re-runs the enabling, so the inputs follow each change.
  const TNotifyEvent changed = [this](TComponent* s) { FilterRadioClick(s); };
  for (TComboBox* box : {ItemBox, ConditionBox, ActionBox}) box->OnChange = changed;
  for (TCheckBox* box : {NotBox, CaseSensitiveBox, WholeWordBox, ParseXMLBox}) box->OnChange = changed;
  for (TCustomEdit* edit : std::initializer_list<TCustomEdit*>{StringEdit, EmailEdit, Message}) edit->OnChange = changed;
  SelectButton->OnClick = [this](TComponent* s) { SelectButtonClick(s); };
  OKButton->OnClick = [this](TComponent* s) { OKButtonClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  bwItemFormInstance = this;
}

TBWItemForm::~TBWItemForm() {
  if (bwItemFormInstance == this) bwItemFormInstance = nullptr;
}

// The dialog is reused between shows, and RuleToControls sets only what the line holds, so
// everything starts from defaults first.
void TBWItemForm::FormShow(TComponent*) {
  ActionBox->SetItemIndex(0);
  for (TCheckBox* box : {NotBox, CaseSensitiveBox, WholeWordBox, ParseXMLBox}) box->SetChecked(false);
  StringEdit->SetText("");
  EmailEdit->SetText("");
  Message->SetText("");
  ItemBox->SetItemIndex(0);
  ConditionBox->SetItemIndex(0);
  RuleToControls();
  // Runs after the parse so that enabling matches the parsed item and action.
  FilterRadioClick(this);
  if (StringEdit->Enabled()) {
    StringEdit->SetFocus();
    StringEdit->SelectAll();
  }
}

void TBWItemForm::RuleToControls() {
  keptPrefix_.clear();
  keptRow_ = -1;
  // ruleClass starts as DefaultAction, so a line without its own digit shows the section's action.
  std::string rest = PrepareRuleLine(RuleLine);
  std::uint8_t ruleClass = DefaultAction;
  std::string options;
  const std::uint8_t kind = ParseRuleAction(rest, ruleClass, DefaultAction, options);
  if (kind == rlSection) {
    ItemBox->SetItemIndex(kRuleItemSection);
    ConditionBox->SetItemIndex(0);
  } else if (kind == rlSimple) {
    ItemBox->SetItemIndex(kRuleItemSimple);
    StringEdit->SetText(rest);
    ConditionBox->SetItemIndex(0);
  } else {
    std::uint8_t field = 0, op = 0, flags = 0;
    bool negated = false;
    ParseRuleCondition(rest, field, op, negated, flags);
    NotBox->SetChecked(negated);
    // Flag bits read as 1 for case-sensitive, 2 for parse XML and 4 for whole word.
    CaseSensitiveBox->SetChecked((flags & 1) != 0);
    ParseXMLBox->SetChecked((flags & 2) != 0);
    WholeWordBox->SetChecked((flags & 4) != 0);
    StringEdit->SetText(rest);
    ItemBox->SetItemIndex(RuleFieldToItem(field));
    ConditionBox->SetItemIndex(RuleMatchToFunction(op));
  }
  // For example, class 2 with options "X" keeps "2(X):" and row 2. ControlsToRule reuses that
  // prefix verbatim as long as ActionBox stays on row 2.
  if (ruleClass < rcAccept) {
    ActionBox->SetItemIndex(ruleClass);
    // The dialog has no control for these options: they stay while the
    // action does.
    if (!options.empty()) {
      keptPrefix_ = std::to_string(ruleClass) + "(" + options + "):";
      keptRow_ = ruleClass;
    }
    return;
  }
  TForward forward;
  // Classes at or above rcAccept show rows 4 or 5 only when the options form a complete forward.
  if (ReadForward(options, forward)) {
    Message->SetText(forward.Message);
    EmailEdit->SetText(forward.Addresses);
    ActionBox->SetItemIndex(forward.Instant ? kActionForwardIM : kActionForwardMail);
  } else {
    // An action-4 line with other options (or none): no row shows it, and
    // it stays as it is unless another action is chosen.
    keptPrefix_ = options.empty() ? "4:" : "4(" + options + "):";
    // With keptRow_ also -1, the kept prefix is written as long as no row is picked.
    ActionBox->SetItemIndex(-1);
    keptRow_ = -1;
  }
}

std::string TBWItemForm::ControlsToRule() const {
  const int actionRow = ActionBox->ItemIndex();
  const int item = ItemBox->ItemIndex();
  // A missing row, or either forward row, writes rcAccept's digit.
  const int digit = actionRow < 0 || actionRow >= kActionForwardMail ? static_cast<int>(rcAccept) : actionRow;
  if (item == kRuleItemSection) return std::to_string(digit);
  std::string prefix;
  // The same test appears in OKButtonClick; the two must agree on when the address check applies.
  if (!keptPrefix_.empty() && actionRow == keptRow_) {
    prefix = keptPrefix_;
  } else {
    prefix = std::to_string(digit);
    // EmailEdit is enabled only on the forward rows. For example, row 5 with an empty message and
    // "a@b" gives the digit followed by "(C,I,F=a@b):".
    if (EmailEdit->Enabled()) {
      prefix += "(C,";
      if (!Message->Text().empty()) prefix += "M=" + UrlEncode(Message->Text()) + ",";
      if (actionRow == kActionForwardIM) prefix += "I,";
      prefix += "F=" + EmailEdit->Text() + ")";
    }
    prefix += ":";
  }
  if (item == kRuleItemSimple) return prefix + StringEdit->Text();
  std::string line = prefix + ItemToRulePrefix(item);
  if (CaseSensitiveBox->Checked()) line += "$";
  if (WholeWordBox->Checked()) line += "%";
  if (ParseXMLBox->Checked()) line += "#";
  if (NotBox->Checked()) line += "!";
  // With no function selected, function 0 is written.
  line += FunctionToRulePrefix(ConditionBox->ItemIndex() < 0 ? 0 : ConditionBox->ItemIndex());
  return line + StringEdit->Text();
}

void TBWItemForm::FilterRadioClick(TComponent*) {
  bool functionInput = false, stringInput = false;
  const int item = ItemBox->ItemIndex();
  // RuleItemInputs decides from the item row whether a function and a string apply.
  RuleItemInputs(item, functionInput, stringInput);
  ConditionBox->SetEnabled(functionInput);
  for (TWinControl* control : std::initializer_list<TWinControl*>{StringEdit, CaseSensitiveBox, WholeWordBox,
                                                                 ParseXMLBox})
    control->SetEnabled(stringInput);
  // Only item row 3 offers the XML option.
  ParseXMLBox->SetVisible(item == 3);
  const bool plain = item == kRuleItemSimple || item == kRuleItemSection;
  NotBox->SetEnabled(!plain);
  // Plain and section rows take no NOT, case or whole-word flags; ControlsToRule returns before
  // writing them for these rows.
  if (plain) {
    CaseSensitiveBox->SetEnabled(false);
    WholeWordBox->SetEnabled(false);
  }
  const int action = ActionBox->ItemIndex();
  const bool forward = action == kActionForwardMail || action == kActionForwardIM;
  for (TWinControl* control : std::initializer_list<TWinControl*>{EmailEdit, SelectButton, Message})
    control->SetEnabled(forward);
}

void TBWItemForm::SelectButtonClick(TComponent*) {
  std::string value = EmailEdit->Text();
    // The picker starts from the current addresses, and the field changes only when a pick is
    // confirmed.
    IAccountPicker& picker = PageAccountPicker();
  if (picker.SelectItem("", value, true, TAccountSelectForm::kPickAccount)) EmailEdit->SetText(value);
}

void TBWItemForm::OKButtonClick(TComponent*) {
  // Addresses are checked only when the dialog builds a new forward prefix, not when a kept prefix
  // is written.
  if (EmailEdit->Enabled() && (keptPrefix_.empty() || ActionBox->ItemIndex() != keptRow_) &&
      EmailEdit->Text().find_first_of(",)") != std::string::npos) {
    ShowWarning(this, kBadAddresses);
    EmailEdit->SetFocus();
    return;
  }
  // The check runs on the line before ProtectRuleText; a refused rule leaves the dialog open.
  if (!RuleReadsBack(ControlsToRule())) {
    ShowWarning(this, kNoReadBack);
    return;
  }
  SetModalResult(mrOk);
}

// Runs on Cancel too, so RuleLine changes on every close; callers must check the modal result
// before using it.
void TBWItemForm::FormClose(TComponent*, TCloseAction&) { RuleLine = ProtectRuleText(Trim(ControlsToRule())); }

void TBWItemForm::FormKeyPress(TComponent*, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Clearing Key swallows Escape so that no control acts on it.
  Key = 0;
  SetModalResult(mrCancel);
}

const TPageRow& BWItemFormRow() {
  // Built once, on the first call, and returned by reference after that.
  static const TPageRow row{.FormName = "TBWItemForm", .CreationRank = 54, .Factory = MakeConsoleForm<TBWItemForm>};
  return row;
}
