/*
 * A modal dialog that edits one account's message-moving rules. Each rule is a line
 * "folder;condition", held as the text RulesText in a local or server file. FormShow loads the
 * folder names and rules, splits the direct-delivery flag out of the mailbox text, and shows the
 * first rule. The buttons switch between viewing and editing: a first press of Add or Edit opens
 * the inputs, and a second press commits a line composed from them. OK commits any pending edit
 * and writes the whole text back, and Execute then puts the flag back into the mailbox text. One
 * instance is shared through IMAPSettingForm().
 */
#include "accounts/dialogs/IMAPSettingForm.h"

#include <algorithm>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "contentfilter/FilterRules.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/SharedFolders.h"
#include "store/remote/RemoteFiles.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

// Set by the constructor and cleared by the destructor of the same instance.
TIMAPSettingForm* imapSettingFormInstance = nullptr;

constexpr const char* kIMAPSettingCaption = "Rules";
// Rule values longer than this many characters are shortened in the list.
constexpr std::size_t kRuleStringShown = 32;

// The item and function rows of the dialog, in the order of the rule
// language's editor tables (their first eleven and six rows).
const std::vector<std::string> kIMAPRuleItems = {"All",        "Any header",   "Specified header", "Body",
                                                 "Attachment", "Size greater", "Size lower",       "Spam",
                                                 "IP address", "SMTP sender",  "SMTP recipient"};
const std::vector<std::string> kIMAPRuleFunctions = {
    "Contains string (semi-colon separated)", "Regex (regular expression)", "Starts with string",
    "Ends with string", "Is string", "Contains string from file"};

// Drops one empty last entry, so a text ending in a line break gives no phantom rule.
std::vector<std::string> RuleLines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(text)) lines.push_back(line);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Every line gets "\r\n", so joining the lines of a text built this way gives the same lines back.
std::string JoinRuleLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The first `count` characters (not bytes) of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == count) return text.substr(0, i);
  }
  return text;
}

struct TParsedRule {
  std::string Folder;
  std::string Value;
  std::uint8_t Field = 0;
  std::uint8_t Op = 0;
  bool Negated = false;
  std::uint8_t Flags = 0;
};

// The folder is everything before the first ";", and the value is the trimmed rest. A line without
// ";" ("Archive") is all folder with an empty condition.
TParsedRule ParseIMAPRule(const std::string& line) {
  TParsedRule rule;
  const std::string trimmed = Trim(line);
  const std::size_t semicolon = trimmed.find(';');
  rule.Folder = trimmed.substr(0, semicolon);
  rule.Value = semicolon == std::string::npos ? std::string() : Trim(trimmed.substr(semicolon + 1));
  ParseRuleCondition(rule.Value, rule.Field, rule.Op, rule.Negated, rule.Flags);
  return rule;
}

}  // namespace

TIMAPSettingForm& IMAPSettingForm() {
  // The constructor stores the instance, so after CreateForm the pointer is set.
  if (!imapSettingFormInstance) Application().CreateForm<TIMAPSettingForm>();
  return *imapSettingFormInstance;
}

TIMAPSettingForm::TIMAPSettingForm(TComponent* owner) : TForm(owner) {
  SetName("IMAPSettingForm");
  SetCaption(kIMAPSettingCaption);
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 560, 470);
  const TControlKit kit(*this);
  kit.Label("", this, "Item:", 10, 12, 100, 18);
  ItemCombo = Make<TComboBox>("ItemCombo", this);
  ItemCombo->SetStyle(csDropDownList);
  ItemCombo->SetItems(kIMAPRuleItems);
  ItemCombo->SetBounds(90, 10, 170, 21);
  ItemCombo->OnChange = [this](TComponent*) { ItemComboChange(); };
  kit.Label("", this, "Function:", 10, 40, 100, 18);
  FunctionCombo = Make<TComboBox>("FunctionCombo", this);
  FunctionCombo->SetStyle(csDropDownList);
  FunctionCombo->SetItems(kIMAPRuleFunctions);
  FunctionCombo->SetBounds(90, 38, 170, 21);
  NotBox = kit.Check("NotBox", this, "NOT", 268, 38, 56, 20);
  kit.Label("", this, "String:", 10, 68, 100, 18);
  StringEdit = Make<TEdit>("StringEdit", this);
  StringEdit->SetBounds(90, 66, 230, 21);
  CaseBox = kit.Check("CaseBox", this, "Case sensitive", 90, 94, 200, 20);
  WholeWordBox = kit.Check("WholeWordBox", this, "Match whole word only", 90, 116, 200, 20);
  ParseXMLBox = kit.Check("ParseXMLBox", this, "Parse XML", 90, 138, 200, 20);
  kit.Label("", this, "Move to:", 330, 12, 100, 18);
  FolderList = Make<TListBox>("FolderList", this);
  FolderList->SetBounds(330, 30, 220, 130);
  RuleList = Make<TListView>("RuleList", this);
  RuleList->SetViewStyle(vsReport);
  RuleList->AddColumn("Rule", 420);
  RuleList->SetBounds(10, 170, 440, 220);
  // Ignored while editing, so choosing another row cannot overwrite the inputs being edited.
  RuleList->OnSelectItem = [this](TComponent*, TListItem* item, bool selected) {
    if (selected && item && !editing_) ShowRule(item->Index());
  };
  RuleList->OnClick = [this](TComponent*) { RuleListClick(); };
  RuleList->OnDblClick = [this](TComponent*) {
    if (!editing_) EditButtonClick();
  };
  AddButton = kit.Button("AddButton", this, "&Add", 465, 170, 85, 25);
  AddButton->OnClick = [this](TComponent*) { AddButtonClick(); };
  EditButton = kit.Button("EditButton", this, "&Edit", 465, 200, 85, 25);
  EditButton->OnClick = [this](TComponent*) { EditButtonClick(); };
  DeleteButton = kit.Button("DeleteButton", this, "&Delete", 465, 230, 85, 25);
  DeleteButton->OnClick = [this](TComponent*) { DeleteButtonClick(); };
  DirectDeliveryBox = kit.Check("DirectDeliveryBox", this, "Allow direct SMTP mailbox delivery", 10, 404, 260, 20);
  // Hidden carrier of the mailbox text between Execute and FormShow.
  IMAPMailboxEdit = Make<TEdit>("IMAPMailboxEdit", this);
  IMAPMailboxEdit->SetVisible(false);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(380, 434, 80, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(470, 434, 80, 25);
  OnShow = [this](TComponent*) { FormShow(); };
  OnCloseQuery = [this](TComponent*, bool& canClose) { FormCloseQuery(canClose); };
  imapSettingFormInstance = this;
}

TIMAPSettingForm::~TIMAPSettingForm() {
  if (imapSettingFormInstance == this) imapSettingFormInstance = nullptr;
}

bool TIMAPSettingForm::Execute(const std::string& accountTitle, const std::string& rulesFile,
                               std::string& imapMailbox) {
  // Stored before ShowModal because FormShow reads them.
  accountTitle_ = accountTitle;
  rulesFile_ = rulesFile;
  IMAPMailboxEdit->SetText(imapMailbox);
  if (ShowModal() != mrOk) return false;
  std::string text = IMAPMailboxEdit->Text();
  // The flag goes back as a trailing "1" on the second field. For example, "Box;x" with the box
  // checked gives "Box;x1". Unchecked, the text stays as FormShow left it, without the flag.
  if (DirectDeliveryBox->Checked()) text = GetToken(text, 0, ';') + ";" + GetToken(text, 1, ';') + "1";
  imapMailbox = text;
  return true;
}

void TIMAPSettingForm::FormShow() {
  SetCaption(Trim(GetToken(kIMAPSettingCaption, 0, '-', false, true)) + " - " + Trim(accountTitle_));
  // Taken first because both loaders choose between remote and local files from it.
  Remote = RemoteMode;
  LoadFolders();
  LoadRules();
  DirectDeliveryBox->SetChecked(false);
  std::string flags = Trim(GetToken(IMAPMailboxEdit->Text(), 1, ';'));
  // Only the first "1" in the second field counts as the flag and is removed. Other characters
  // there are kept after a ";".
  if (const std::size_t one = flags.find('1'); one != std::string::npos) {
    DirectDeliveryBox->SetChecked(true);
    flags.erase(one, 1);
    std::string text = FirstListItem(IMAPMailboxEdit->Text());
    if (!flags.empty()) text += ";" + flags;
    IMAPMailboxEdit->SetText(text);
  }
  editing_ = adding_ = false;
  ListRules();
  if (RuleCount() > 0) {
    RuleList->SetItemIndex(0);
    ShowRule(0);
  }
  // Every show starts in viewing mode with the inputs disabled.
  LeaveEditing();
}

void TIMAPSettingForm::LoadFolders() {
  FolderList->Clear();
  // "Inbox" is always entry 0, which AddButtonClick preselects. A failed remote fetch leaves it as
  // the only folder.
  FolderList->AddItem("Inbox");
  std::string text;
  if (Remote) {
    if (GetRemoteFile(VirtualFilePath(vfIMAPFolders, rulesFile_), kFetchAsText, "", text) != TFetchResult::Ok)
      text.clear();
  } else {
    text = ListMailboxFolders(rulesFile_, "", true);
  }
  // Each name ends with ";"; a last one without it is not a whole name.
  for (std::size_t end = text.find(';'); end != std::string::npos; end = text.find(';')) {
    // Empty names from ";;" are skipped. For example, "A;B;C" adds A and B, but not C.
    if (end > 0) FolderList->AddItem(text.substr(0, end));
    text.erase(0, end + 1);
  }
}

void TIMAPSettingForm::LoadRules() {
  RulesText.clear();
  std::string text;
  TFetchResult result = TFetchResult::Ok;
  if (Remote) {
    TServerFileEdit file;
    result = file.Fetch(rulesFile_, text);
  } else {
    result = LoadLocalFile(rulesFile_, text);
  }
  // The rules the server holds are unknown: editing them now could only
  // replace them with an empty list.
  readOnly_ = result == TFetchResult::Failed;
  if (readOnly_) {
    ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    return;
  }
  for (const std::string& line : SplitLines(text)) {
    const std::string trimmed = Trim(line);
    // Blank lines are dropped, which keeps list rows and RuleLines indexes the same.
    if (!trimmed.empty()) RulesText += trimmed + "\r\n";
  }
}

// The text is split again on each call, because RulesText is the only store of the rules.
int TIMAPSettingForm::RuleCount() const { return static_cast<int>(RuleLines(RulesText).size()); }

std::string TIMAPSettingForm::RuleListText(const std::string& line) {
  const TParsedRule rule = ParseIMAPRule(line);
  bool functionInput = false, stringInput = false;
  // The function caption and the quoted value appear only when the rule's item takes them.
  RuleItemInputs(RuleFieldToItem(rule.Field), functionInput, stringInput);
  std::string text = "If " + RuleFieldCaption(rule.Field) + " ";
  if (functionInput) text += RuleMatchCaption(rule.Op);
  if (rule.Negated) text += " NOT";
  text += " ";
  if (stringInput) text += "'" + FirstCharacters(rule.Value, kRuleStringShown) + "'";
  text += " Move to <" + rule.Folder + ">";
  return text;
}

void TIMAPSettingForm::ListRules() {
  RuleList->BeginUpdate();
  RuleList->Clear();
  for (const std::string& line : RuleLines(RulesText)) {
    // Never true for text kept by LoadRules and ComposeRule. Skipping a line here would shift row
    // indexes against RuleLines.
    if (Trim(line).empty()) continue;
    RuleList->AddItem()->SetCaption(RuleListText(line));
  }
  RuleList->EndUpdate();
}

void TIMAPSettingForm::ShowRule(int index) {
  const std::vector<std::string> lines = RuleLines(RulesText);
  // An index of -1 after the last rule is deleted, or a blank line, leaves the inputs as they are.
  if (index < 0 || index >= static_cast<int>(lines.size()) || Trim(lines[index]).empty()) return;
  const TParsedRule rule = ParseIMAPRule(lines[index]);
  NotBox->SetChecked(rule.Negated);
  CaseBox->SetChecked(rule.Flags & kConditionCaseSensitive);
  ParseXMLBox->SetChecked(rule.Flags & kConditionStripHTML);
  WholeWordBox->SetChecked(rule.Flags & kConditionWholeWord);
  StringEdit->SetText(rule.Value);
  ItemCombo->SetItemIndex(RuleFieldToItem(rule.Field));
  FunctionCombo->SetItemIndex(RuleMatchToFunction(rule.Op));
  int folder = -1;
  for (int i = 0; i < FolderList->Count() && folder < 0; ++i)
    if (SameText(FolderList->Items()[i], rule.Folder)) folder = i;
  FolderList->SetItemIndex(folder);
  // Updates the visibility of the XML box and which inputs are enabled for the shown item.
  ItemComboChange();
}

std::string TIMAPSettingForm::ComposeRule() const {
  // With no folder selected the line starts with ";", and it still parses as a rule with an empty
  // folder.
  std::string line = FolderList->ItemIndex() >= 0 ? FolderList->Items()[FolderList->ItemIndex()] : std::string();
  line += ";";
  line += ItemToRulePrefix(ItemCombo->ItemIndex());
  // The flag marks follow in the fixed order "$", "%", "#", "!". Case and NOT checked give "$!"
  // after the item prefix.
  if (CaseBox->Checked()) line += "$";
  if (WholeWordBox->Checked()) line += "%";
  if (ParseXMLBox->Checked()) line += "#";
  if (NotBox->Checked()) line += "!";
  line += FunctionToRulePrefix(FunctionCombo->ItemIndex());
  line += StringEdit->Text();
  return line;
}

void TIMAPSettingForm::ItemComboChange() {
  // Index 3 is "Body", the only item that shows "Parse XML".
  ParseXMLBox->SetVisible(ItemCombo->ItemIndex() == 3);
  SetInputsEnabled(editing_);
}

void TIMAPSettingForm::SetInputsEnabled(bool on) {
  bool functionInput = false, stringInput = false;
  RuleItemInputs(ItemCombo->ItemIndex(), functionInput, stringInput);
  ItemCombo->SetEnabled(on);
  NotBox->SetEnabled(on);
  FolderList->SetEnabled(on);
  // The function and string inputs open only when the current item takes them.
  FunctionCombo->SetEnabled(on && functionInput);
  StringEdit->SetEnabled(on && stringInput);
  CaseBox->SetEnabled(on && stringInput);
  WholeWordBox->SetEnabled(on && stringInput);
  ParseXMLBox->SetEnabled(on && stringInput);
}

void TIMAPSettingForm::UpdateButtons() {
  const bool rules = RuleCount() > 0;
  // Add stays live while adding because a second press commits. Edit works the same while editing
  // an existing rule. Delete works only when viewing.
  AddButton->SetEnabled(!readOnly_ && (!editing_ || adding_));
  EditButton->SetEnabled(!readOnly_ && (editing_ ? !adding_ : rules));
  DeleteButton->SetEnabled(!readOnly_ && !editing_ && rules);
}

void TIMAPSettingForm::LeaveEditing() {
  editing_ = adding_ = false;
  SetInputsEnabled(false);
  UpdateButtons();
}

void TIMAPSettingForm::AddButtonClick() {
  if (readOnly_) return;
  if (!editing_) {
    // First press: reset the inputs to item 0, function 0, no flags, empty string and "Inbox",
    // then enter adding mode.
    ItemCombo->SetItemIndex(0);
    FunctionCombo->SetItemIndex(0);
    for (TCheckBox* box : {NotBox, CaseBox, WholeWordBox, ParseXMLBox}) box->SetChecked(false);
    StringEdit->SetText("");
    FolderList->SetItemIndex(0);
    editing_ = adding_ = true;
    ItemComboChange();
    UpdateButtons();
    StringEdit->SetFocus();
    return;
  }
  // Add pressed while editing an existing rule does nothing.
  if (!adding_) return;
  RulesText += ComposeRule() + "\r\n";
  editing_ = adding_ = false;
  ListRules();
  const int last = RuleCount() - 1;
  RuleList->SetItemIndex(last);
  // The new rule is the last line, so it is selected and shown.
  ShowRule(last);
  LeaveEditing();
}

void TIMAPSettingForm::EditButtonClick() {
  if (readOnly_) return;
  const int selected = RuleList->ItemIndex();
  if (!editing_) {
    // With no rules or no selection, editing does not start.
    if (RuleCount() == 0 || selected < 0) return;
    editing_ = true;
    adding_ = false;
    ItemComboChange();
    UpdateButtons();
    StringEdit->SetFocus();
    StringEdit->SelectAll();
    return;
  }
  if (adding_) return;
  std::vector<std::string> lines = RuleLines(RulesText);
  // If the selection went out of range, the text is rebuilt unchanged.
  if (selected >= 0 && selected < static_cast<int>(lines.size())) lines[selected] = ComposeRule();
  RulesText = JoinRuleLines(lines);
  editing_ = false;
  ListRules();
  RuleList->SetItemIndex(selected);
  ShowRule(selected);
  LeaveEditing();
}

void TIMAPSettingForm::DeleteButtonClick() {
  const int selected = RuleList->ItemIndex();
  // Deleting is blocked while a rule is being edited.
  if (readOnly_ || editing_ || RuleCount() == 0 || selected < 0) return;
  if (AskQuestion(this, MessageTexts::cDelete) != mrYes) return;
  std::vector<std::string> lines = RuleLines(RulesText);
  if (selected < static_cast<int>(lines.size())) lines.erase(lines.begin() + selected);
  RulesText = JoinRuleLines(lines);
  ListRules();
  // Selects the rule that took the deleted one's place, or the new last rule. When none is left
  // this is -1, which ShowRule ignores.
  const int next = std::min(selected, RuleCount() - 1);
  RuleList->SetItemIndex(next);
  ShowRule(next);
  UpdateButtons();
}

void TIMAPSettingForm::RuleListClick() {
  if (!editing_) return;
  // Clicking the list while editing drops the unsaved inputs and shows the clicked rule.
  LeaveEditing();
  ShowRule(RuleList->ItemIndex());
}

bool TIMAPSettingForm::WriteRules() {
  if (Remote) {
    // A failed write shows the matching error and returns false.
    if (PutRemoteFile(rulesFile_, RulesText, false, true)) return true;
    ShowError(this, MessageTexts::cCommandTCPErr);
    return false;
  }
  if (SaveStringToFile(RulesText, rulesFile_)) return true;
  ShowError(this, MessageTexts::cCommandErr);
  return false;
}

void TIMAPSettingForm::FormCloseQuery(bool& canClose) {
  canClose = true;
  // Cancel closes without writing.
  if (ModalResult() != mrOk) return;
  if (editing_) {
    // A pending add or edit is committed through the same handler before saving, so OK never loses
    // it.
    if (adding_) AddButtonClick();
    else EditButtonClick();
  }
  // A failed write keeps the dialog open. A read-only dialog closes without writing, so the unread
  // rules are never replaced.
  if (!readOnly_) canClose = WriteRules();
}

const TPageRow& IMAPSettingFormRow() {
  // Registered with a factory and creation rank only, without a settings page or panel.
  static const TPageRow row{.FormName = "TIMAPSettingForm", .CreationRank = 32, .Factory = CreateConsoleForm<TIMAPSettingForm>};
  return row;
}
