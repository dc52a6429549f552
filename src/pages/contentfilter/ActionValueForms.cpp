/*
 * Builds the content-filter action value dialogs in code and sends each action row to its editor.
 * Most forms follow one cycle, through EditWith or an inline block. Fill copies
 * TContentFilterActions fields into the controls, ShowModal runs, and ReadBack writes them back
 * only on OK. The Headers dialog instead edits its public Text string. It derives the list rows
 * from the non-empty lines of Text and rebuilds Text after each commit or delete, while editing_
 * and adding_ track a pending Add or Edit. The *Row functions give each form's registration row.
 */
#include "pages/contentfilter/ActionValueForms.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "pages/contentfilter/ConditionValueForms.h"
#include "pages/contentfilter/HeaderFooterForm.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Keeps at most 255 bytes, shortened by Utf8CutLength so that no multi-byte character is split.
std::string Cut255(const std::string& text) { return text.substr(0, Utf8CutLength(text, 255)); }

// The radio is owned by owner but placed on parent, so Headers can put its action radios on
// ActionPanel while the form still owns them; the height is fixed at 17.
TRadioButton* Radio(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top,
                    int width = 280) {
  auto* radio = owner->Make<TRadioButton>(name, parent);
  radio->SetCaption(caption);
  radio->SetBounds(left, top, width, 17);
  return radio;
}

// The owner is also the parent, so these check boxes sit directly on the form.
TCheckBox* Check(TComponent* owner, const char* name, const char* caption, int left, int top) {
  auto* box = owner->Make<TCheckBox>(name, static_cast<TWinControl*>(owner));
  box->SetCaption(caption);
  box->SetBounds(left, top, 260, 17);
  return box;
}

// Like Check, the label is placed directly on the owner; only the width varies.
TLabel* Label(TComponent* owner, const char* name, const char* caption, int left, int top, int width = 100) {
  auto* label = owner->Make<TLabel>(name, static_cast<TWinControl*>(owner));
  label->SetCaption(caption);
  label->SetBounds(left, top, width, 16);
  return label;
}

// Prefers the form that InputFieldsForm returns and falls back to the value-dialog instance when
// that is null.
TInputFieldsForm* InputDialog() {
  TInputFieldsForm* form = InputFieldsForm();
  return form ? form : ValueDialog<TInputFieldsForm>();
}

// The input dialog with one item row; true on OK.
bool EditItem(std::string& item, const std::string& caption, const std::string& label, std::uint16_t flags) {
  // value is local and discarded, and kInputNoValue is always added to the caller's flags, so only
  // item carries a result back.
  std::string value;
  return InputDialog()->EditItemValue(item, value, caption, label, "", static_cast<std::uint16_t>(kInputNoValue | flags));
}

}  // namespace

// -- Message Action -----------------------------------------------------------

TContentActionForm::TContentActionForm(TComponent* owner) : TValueDialogForm(owner) {
  // Reject starts checked so that one option is selected even before Fill; OnShow then focuses
  // whichever radio is checked.
  Layout("ContentActionForm", "Message Action", 390, 110);
  Reject = Radio(this, this, "Reject", "&Reject message", 16, 12);
  Accept = Radio(this, this, "Accept", "&Accept message  (reset previous message rejection)", 16, 34, 366);
  Delete = Radio(this, this, "Delete", "&Delete message", 16, 56);
  Reject->SetChecked(true);
  OnShow = [this](TComponent*) {
    for (TRadioButton* r : {Reject, Accept, Delete})
      if (r->Checked()) Focus(r);
  };
}

// Checks the first set flag in the order Reject, Accept, Delete; when none is set, the radio
// already checked stays checked.
void TContentActionForm::Fill(const TContentFilterActions& a) {
  if (a.Reject)
    Reject->SetChecked(true);
  else if (a.Accept)
    Accept->SetChecked(true);
  else if (a.Delete)
    Delete->SetChecked(true);
}

// Writes all three flags from the radios, which clears the two that are not chosen.
void TContentActionForm::ReadBack(TContentFilterActions& a) const {
  a.Reject = Reject->Checked();
  a.Accept = Accept->Checked();
  a.Delete = Delete->Checked();
}

// -- Headers ------------------------------------------------------------------

TContentEditHeader::TContentEditHeader(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ContentEditHeader", "Headers", 420, 300);
  HeaderLabel = Label(this, "HeaderLabel", "Header action &list:", 8, 8, 200);
  HeaderList = Make<TAdvancedHeaderList>("HeaderList", this);
  // RowText joins the action and the header with ';', and this delimiter splits them into the two
  // sections.
  HeaderList->SetDelimiter(";");
  HeaderList->SetHeaderSections({{"Action", 90}, {"Header", 300}});
  HeaderList->SetBounds(8, 26, 404, 140);
  HeaLabel = Label(this, "HeaLabel", "&Header:", 8, 176, 60);
  HeaderEdit = Make<TEdit>("HeaderEdit", this);
  // Matches the 255-byte row field limit on the header name typed here.
  HeaderEdit->SetMaxLength(255);
  HeaderEdit->SetBounds(70, 172, 342, 21);
  ActionL = Label(this, "ActionL", "&Action:", 8, 204, 60);
  ActionPanel = Make<TPanel>("ActionPanel", this);
  ActionPanel->SetBevelOuter(bvNone);
  ActionPanel->SetBounds(70, 200, 220, 22);
  AddRadio = Radio(this, ActionPanel, "AddRadio", "Add/Change", 0, 2, 100);
  DeleteRadio = Radio(this, ActionPanel, "DeleteRadio", "Remove", 110, 2, 100);
  AddRadio->SetChecked(true);
  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", this, "&Add", 8, 232, 75, 25);
  ChangeButton = kit.Button("ChangeButton", this, "&Edit", 88, 232, 75, 25);
  DeleteButton = kit.Button("DeleteButton", this, "&Delete", 168, 232, 75, 25);
  AddButton->OnClick = [this](TComponent* s) { AddButtonClick(s); };
  ChangeButton->OnClick = [this](TComponent* s) { ChangeButtonClick(s); };
  DeleteButton->OnClick = [this](TComponent* s) { DeleteButtonClick(s); };
  // Changing the list selection shows that row in the edit controls and drops any pending edit.
  HeaderList->ListBox()->OnChange = [this](TComponent* s) { HeaderListClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnCloseQuery = [this](TComponent* s, bool& c) { FormCloseQuery(s, c); };
}

// Row i is the i-th line that is non-empty after trimming; Commit and DeleteButtonClick find a row
// by counting lines the same way, so all three must stay in step.
std::vector<std::string> TContentEditHeader::RowLines() const {
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(Text)) {
    std::string trimmed = Trim(line);
    if (!trimmed.empty()) rows.push_back(std::move(trimmed));
  }
  return rows;
}

// Example: "1X-Spam" gives "Remove;X-Spam", "0Subject" gives "Add/Change;Subject" and "5Foo" gives
// ";Foo"; the first character is always taken as the code and dropped.
std::string TContentEditHeader::RowText(const std::string& line) {
  std::string action = "Add/Change";
  if (!line.empty() && line[0] == '1')
    action = "Remove";
  else if (!line.empty() && line[0] >= '2' && line[0] <= '9')
    action.clear();
  return action + ";" + (line.empty() ? std::string() : line.substr(1));
}

void TContentEditHeader::FillList(int select) {
  std::vector<std::string> rows;
  for (const std::string& line : RowLines()) rows.push_back(RowText(line));
  const int count = static_cast<int>(rows.size());
  HeaderList->SetItems(std::move(rows));
  // Clamps to the last row; with no rows count - 1 is -1, which ShowRow ignores.
  if (select >= count) select = count - 1;
  HeaderList->SetItemIndex(select);
  ShowRow(select);
}

// Recomputes the rows from Text instead of reading the list; an out-of-range row, including -1,
// leaves the controls untouched.
void TContentEditHeader::ShowRow(int row) {
  const std::vector<std::string> rows = RowLines();
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  // Rows from RowLines are never empty, so line[0] exists; any code other than '1' shows as
  // Add/Change.
  const std::string& line = rows[static_cast<std::size_t>(row)];
  (line[0] == '1' ? DeleteRadio : AddRadio)->SetChecked(true);
  HeaderEdit->SetText(line.substr(1));
}

// When idle, Edit and Delete need a non-empty Text and Add is always on. While editing, only the
// button that started the edit stays on, so pressing it again commits, and Delete is off.
void TContentEditHeader::UpdateControls() {
  AddRadio->SetEnabled(editing_);
  DeleteRadio->SetEnabled(editing_);
  HeaderEdit->SetEnabled(editing_);
  if (!editing_) {
    ChangeButton->SetEnabled(!Text.empty());
    DeleteButton->SetEnabled(!Text.empty());
    AddButton->SetEnabled(true);
  } else {
    DeleteButton->SetEnabled(false);
    AddButton->SetEnabled(adding_);
    ChangeButton->SetEnabled(!adding_);
  }
}

void TContentEditHeader::FormShow(TComponent*) {
  // Ends Text with CR LF when it lacks a final LF, so that an appended line in Commit starts on
  // its own line.
  if (!Text.empty() && Text.back() != '\n') Text += "\r\n";
  // Each showing starts idle with the first row selected.
  editing_ = false;
  adding_ = false;
  Focus(HeaderList->ListBox());
  FillList(0);
  UpdateControls();
}

std::string TContentEditHeader::ComposedLine() const {
  // Code "1" for Remove and "0" otherwise, followed by the edit text as typed, untrimmed.
  return (DeleteRadio->Checked() ? "1" : "0") + HeaderEdit->Text();
}

void TContentEditHeader::Commit() {
  if (adding_) {
    // An empty header adds nothing but still ends the edit below.
    if (!HeaderEdit->Text().empty()) {
      Text += ComposedLine() + "\r\n";
      // Selects the newly appended row, which is the last one.
      FillList(static_cast<int>(RowLines().size()) - 1);
    }
  } else {
    // Replaces the row-th non-empty line in place; blank lines are counted past but kept.
    const int row = HeaderList->ItemIndex();
    std::vector<std::string> lines = SplitLines(Text);
    int seen = -1;
    for (std::string& line : lines) {
      if (Trim(line).empty()) continue;
      if (++seen == row) {
        line = ComposedLine();
        break;
      }
    }
    // Rejoins every line, blank ones included, each followed by CR LF.
    Text.clear();
    for (const std::string& line : lines) Text += line + "\r\n";
    // Reselects the same row index after the rebuild.
    FillList(row);
  }
  editing_ = false;
  adding_ = false;
  UpdateControls();
}

// Works in two presses: the first clears the edit, selects Add/Change and enters add mode; a
// second press while adding commits.
void TContentEditHeader::AddButtonClick(TComponent*) {
  if (editing_ && adding_) {
    Commit();
    return;
  }
  AddRadio->SetChecked(true);
  HeaderEdit->SetText("");
  editing_ = true;
  adding_ = true;
  UpdateControls();
  Focus(HeaderEdit);
}

// The first press starts editing the selected row, whose values ShowRow has already put into the
// controls; a second press commits.
void TContentEditHeader::ChangeButtonClick(TComponent*) {
  if (editing_ && !adding_) {
    Commit();
    return;
  }
  // Without a selection there is nothing to edit.
  if (HeaderList->ItemIndex() < 0) return;
  editing_ = true;
  adding_ = false;
  UpdateControls();
  Focus(HeaderEdit);
}

// After confirmation, removes the row-th non-empty line and reselects the same index, which
// FillList clamps when the last row was deleted.
void TContentEditHeader::DeleteButtonClick(TComponent*) {
  const int row = HeaderList->ItemIndex();
  if (row < 0) return;
  if (AskQuestion(this, MT::cDelete) != mrYes) return;
  std::vector<std::string> lines = SplitLines(Text);
  int seen = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Trim(lines[i]).empty()) continue;
    if (++seen == row) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  Text.clear();
  for (const std::string& line : lines) Text += line + "\r\n";
  FillList(row);
  UpdateControls();
}

// Selecting another row abandons any pending Add or Edit without committing it.
void TContentEditHeader::HeaderListClick(TComponent*) {
  editing_ = false;
  adding_ = false;
  ShowRow(HeaderList->ItemIndex());
  UpdateControls();
}

// Closing is never refused. On OK a pending edit is committed first so it reaches Text; on Cancel
// it is dropped.
void TContentEditHeader::FormCloseQuery(TComponent*, bool& CanClose) {
  CanClose = true;
  if (ModalResult() == mrOk && editing_) Commit();
}

// -- Extract Attachments ------------------------------------------------------

TExtractAttach::TExtractAttach(TComponent* owner) : TValueDialogForm(owner) {
  Layout("ExtractAttach", "Extract Attachments", 360, 130);
  AppendFL = Label(this, "AppendFL", "Directory:", 8, 12);
  Directory = Make<TEdit>("Directory", this);
  Directory->SetBounds(8, 28, 316, 21);
  PathFolderB = Make<TButton>("PathFolderB", this);
  PathFolderB->SetCaption("...");
  PathFolderB->Tag = 10;
  PathFolderB->SetBounds(328, 28, 24, 21);
  Package = Check(this, "Package", "Extract QDP archives", 8, 56);
  Overwrite = Check(this, "Overwrite", "Overwrite existing files", 8, 76);
  PathFolderB->OnClick = [this](TComponent* s) { PathFolderBClick(s); };
  OnShow = [this](TComponent*) {
    Focus(Directory);
    Directory->SelectAll();
  };
}

// ExtractPackage is a bit set: value 1 checks Package and value 2 checks Overwrite, so 3 checks
// both.
void TExtractAttach::Fill(const TContentFilterActions& a) {
  Directory->SetText(a.ExtractTo);
  Package->SetChecked(a.ExtractPackage & 1);
  Overwrite->SetChecked(a.ExtractPackage & 2);
}

void TExtractAttach::ReadBack(TContentFilterActions& a) const {
  a.ExtractTo = Directory->Text();
  // Rebuilds both bits from the boxes; any other bit of ExtractPackage is cleared.
  a.ExtractPackage = static_cast<std::uint8_t>((Package->Checked() ? 1 : 0) | (Overwrite->Checked() ? 2 : 0));
}

// Starts the browser at the typed directory. A chosen folder passes through IncludeSlash;
// cancelling keeps the text.
void TExtractAttach::PathFolderBClick(TComponent*) {
  std::string folder = Directory->Text();
  if (BrowseForFolder(this, "Browse for Folder", folder)) Directory->SetText(IncludeSlash(folder));
}

// -- Add Text -----------------------------------------------------------------

TAppendFile::TAppendFile(TComponent* owner) : TValueDialogForm(owner) {
  Layout("AppendFile", "Add Text", 360, 150);
  AppendFL = Label(this, "AppendFL", "Filename:", 8, 12);
  AppendFile = Make<TEdit>("AppendFile", this);
  AppendFile->SetBounds(8, 28, 316, 21);
  ButtonA = Make<TButton>("ButtonA", this);
  ButtonA->SetCaption("...");
  ButtonA->SetBounds(328, 28, 24, 21);
  AppendL = Label(this, "AppendL", "Text:", 8, 56);
  AppendText = Make<TEdit>("AppendText", this);
  AppendText->SetBounds(8, 72, 344, 21);
  AppendRewrite = Check(this, "AppendRewrite", "Always create a new file", 8, 100);
  ButtonA->OnClick = [this](TComponent* s) { ButtonAClick(s); };
  OnShow = [this](TComponent*) {
    Focus(AppendFile);
    AppendFile->SelectAll();
  };
}

void TAppendFile::Fill(const TContentFilterActions& a) {
  AppendFile->SetText(a.AppendFile);
  AppendText->SetText(a.AppendText);
  AppendRewrite->SetChecked(a.AppendRewrite);
}

// All three fields are stored as typed, with no length cut.
void TAppendFile::ReadBack(TContentFilterActions& a) const {
  a.AppendFile = AppendFile->Text();
  a.AppendText = AppendText->Text();
  a.AppendRewrite = AppendRewrite->Checked();
}

// Opens a file picker preset to the current name; only a non-empty choice replaces the text.
void TAppendFile::ButtonAClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.FileName = AppendFile->Text();
  if (dialog.Execute() && !dialog.FileName.empty()) AppendFile->SetText(dialog.FileName);
}

// -- Spam/Genuine -------------------------------------------------------------

TContentSpamGenuineForm::TContentSpamGenuineForm(TComponent* owner) : TValueDialogForm(owner) {
  // Neither radio is checked at construction; Fill always checks one before the form shows.
  Layout("ContentSpamGenuineForm", "Spam/Genuine", 300, 110);
  ActionLabel = Label(this, "ActionLabel", "Action:", 8, 12);
  SpamRadio = Radio(this, this, "SpamRadio", "Mark as &spam", 16, 32, 200);
  GenuineRadio = Radio(this, this, "GenuineRadio", "Mark as &genuine", 16, 54, 200);
  OnShow = [this](TComponent*) { Focus(SpamRadio->Checked() ? SpamRadio : GenuineRadio); };
}

// A false MarkSpam selects Genuine, so a record with neither flag set shows as Genuine.
void TContentSpamGenuineForm::Fill(const TContentFilterActions& a) {
  (a.MarkSpam ? SpamRadio : GenuineRadio)->SetChecked(true);
}

// Both flags come from the one radio, so exactly one of them is true after OK.
void TContentSpamGenuineForm::ReadBack(TContentFilterActions& a) const {
  a.MarkSpam = SpamRadio->Checked();
  a.MarkGenuine = !SpamRadio->Checked();
}

// -- Entry points -------------------------------------------------------------

bool ActionValueChangesLink(int row) {
  // Rows 0, 2, 3, 5, 6, 10, 11 and 12 answer true. Every other row answers false, including rows
  // 4, 7, 8 and 14, which do have dialogs.
  switch (row) {
    case 0: case 2: case 3: case 5: case 6: case 10: case 11: case 12: return true;
    default: return false;
  }
}

namespace {

// Fill, then show modally, then read back only on OK; Cancel leaves a untouched.
template <class F>
bool EditWith(TContentFilterActions& a) {
  F* form = ValueDialog<F>();
  form->Fill(a);
  if (form->ShowModal() != mrOk) return false;
  form->ReadBack(a);
  return true;
}

}  // namespace

// Rows 1, 9 and 13, and any row not listed, return false without showing anything.
bool EditActionValueDialog(TContentFilterActions& a, int row) {
  switch (row) {
    case 0: return EditWith<TContentActionForm>(a);
    case 2: {
      // A stored ";" keeps the action on without an address.
      std::string item = Trim(a.Forward) == ";" ? std::string() : a.Forward;
      // Example: a stored " ; " trims to ";" and opens as an empty field; OK on an empty field
      // stores ";", and any other text is stored unchanged.
      if (!EditItem(item, MT::EmailCaption, MT::EmailLabel, kInputItemAccount)) return false;
      a.Forward = item.empty() ? ";" : item;
      return true;
    }
    // Copy edits CopyMessageTo directly, with no ";" placeholder and no length cut.
    case 3: return EditItem(a.CopyMessageTo, MT::EmailCaption, MT::EmailLabel, kInputItemAccount);
    case 4: return EditContentMessageAction(a, true);
    case 5: return EditContentMessageAction(a, false);
    case 6: return EditExecutable(a.ExecuteFilter, a.ExternalFilterType);
    case 7: {
      // HeaderActions passes through the form's Text unchanged, except that FormShow may append CR
      // LF, which OK then stores.
      TContentEditHeader* form = ValueDialog<TContentEditHeader>();
      form->Text = a.HeaderActions;
      if (form->ShowModal() != mrOk) return false;
      a.HeaderActions = form->Text;
      return true;
    }
    case 8: return EditHeaderFooter(a.HeaderFile, a.FooterFile);
    case 10: return EditWith<TExtractAttach>(a);
    case 11: return EditWith<TAppendFile>(a);
    case 12: {
      std::string item = a.SMTPMessage;
      if (!EditItem(item, MT::SMTPCaption, MT::SMTPLabel, 0)) return false;
      // No extra input flags are passed, and the accepted text is cut to 255 bytes.
      a.SMTPMessage = Cut255(item);
      return true;
    }
    case 14: return EditWith<TContentSpamGenuineForm>(a);
    default: return false;
  }
}

// Each *Row function builds its row once, as a function-local static, pairing the form class name
// with its CreationRank and factory.
const TPageRow& ContentEditHeaderRow() {
  static const TPageRow row{
      .FormName = "TContentEditHeader", .CreationRank = 20, .Factory = MakeConsoleForm<TContentEditHeader>};
  return row;
}

const TPageRow& ContentActionFormRow() {
  static const TPageRow row{
      .FormName = "TContentActionForm", .CreationRank = 26, .Factory = MakeConsoleForm<TContentActionForm>};
  return row;
}

const TPageRow& AppendFileRow() {
  static const TPageRow row{.FormName = "TAppendFile", .CreationRank = 36, .Factory = MakeConsoleForm<TAppendFile>};
  return row;
}

const TPageRow& ExtractAttachRow() {
  static const TPageRow row{
      .FormName = "TExtractAttach", .CreationRank = 41, .Factory = MakeConsoleForm<TExtractAttach>};
  return row;
}

// The Spam/Genuine form's row, with the highest rank among the rows here.
const TPageRow& ContentSpamGenuineFormRow() {
  static const TPageRow row{
      .FormName = "TContentSpamGenuineForm", .CreationRank = 45, .Factory = MakeConsoleForm<TContentSpamGenuineForm>};
  return row;
}
