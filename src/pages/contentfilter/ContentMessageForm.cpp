/*
 * Builds the modal message dialog (from, to, subject, a body given as text or as a file name, and
 * a send type) and keeps a global pointer to its one instance so callers can reuse it. The
 * constructor lays out the controls, wires the events and builds a popup menu of three body
 * patterns; each item's Tag selects the text MessagePattern supplies for the memo.
 * EditPlainMessage reuses the same dialog for a plain from/subject/body message, hiding the file,
 * pattern and type controls and disabling To, then puts back what it changed. MemoText joins the
 * memo lines back into one stored text.
 */
#include "pages/contentfilter/ContentMessageForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "console/forms/AccountSelectForm.h"
#include "console/PageHost.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

// Set by the constructor; the destructor clears it only while it still points at that form.
TContentMessageForm* contentMessageFormInstance = nullptr;

IAccountPicker& Picker() {
    return PageAccountPicker();
}

}  // namespace

TContentMessageForm* ContentMessageForm() { return contentMessageFormInstance; }

TContentMessageForm::TContentMessageForm(TComponent* owner) : TForm(owner) {
  SetName("ContentMessageForm");
  SetCaption("Message");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  KeyPreview = true;
  SetBounds(0, 0, 560, 430);
  MessageGroup = Make<TGroupBox>("MessageGroup", this);
  MessageGroup->SetCaption("Message");
  MessageGroup->SetBounds(8, 8, 544, 380);
  const TControlKit kit(*this);
  FromLabel = kit.Label("FromLabel", MessageGroup, "From:", 12, 24, 90, 16);
  FromEdit = kit.Edit("FromEdit", MessageGroup, 104, 20, 310, 21);
  FromSelectButton = kit.Button("FromSelectButton", MessageGroup, "...", 418, 20, 24, 21);
  ToLabel = kit.Label("ToLabel", MessageGroup, "To:", 12, 52, 90, 16);
  ToEdit = kit.Edit("ToEdit", MessageGroup, 104, 48, 310, 21);
  ToSelectButton = kit.Button("ToSelectButton", MessageGroup, "...", 418, 48, 24, 21);
  SubjectLabel = kit.Label("SubjectLabel", MessageGroup, "Subject:", 12, 80, 90, 16);
  SubjectEdit = kit.Edit("SubjectEdit", MessageGroup, 104, 76, 338, 21);
  // The two sources are one radio group; the types another.
  SourcePanel = Make<TPanel>("SourcePanel", MessageGroup);
  SourcePanel->SetBevelOuter(bvNone);
  SourcePanel->SetBounds(8, 104, 438, 230);
  TextButton = Make<TRadioButton>("TextButton", SourcePanel);
  TextButton->SetCaption("Text:");
  TextButton->SetBounds(4, 0, 90, 17);
  PatternBox = Make<TButton>("PatternBox", SourcePanel);
  PatternBox->SetCaption("Message patterns...");
  PatternBox->SetBounds(290, 0, 140, 21);
  Memo = Make<TMemo>("Memo", SourcePanel);
  Memo->SetWordWrap(false);
  Memo->SetBounds(4, 24, 426, 170);
  FileNameButton = Make<TRadioButton>("FileNameButton", SourcePanel);
  FileNameButton->SetCaption("Message file:");
  FileNameButton->SetBounds(4, 202, 110, 17);
  MessageFileEdit = Make<TEdit>("MessageFileEdit", SourcePanel);
  MessageFileEdit->SetBounds(116, 200, 286, 21);
  MsgFileButton = kit.Button("MsgFileButton", SourcePanel, "...", 406, 200, 24, 21);
  MessageTypeL = kit.Label("MessageTypeL", MessageGroup, "Message type:", 12, 346, 90, 16);
  TypePanel = Make<TPanel>("TypePanel", MessageGroup);
  TypePanel->SetBevelOuter(bvNone);
  TypePanel->SetBounds(104, 340, 430, 24);
  EmailRadio = Make<TRadioButton>("EmailRadio", TypePanel);
  EmailRadio->SetCaption("Email");
  EmailRadio->SetBounds(0, 2, 60, 17);
  IMRadio = Make<TRadioButton>("IMRadio", TypePanel);
  IMRadio->SetCaption("Instant Messaging");
  IMRadio->SetBounds(64, 2, 150, 17);
  EmaiLIMRadio = Make<TRadioButton>("EmaiLIMRadio", TypePanel);
  // The doubled ampersand shows one literal "&" instead of marking an accelerator key.
  EmaiLIMRadio->SetCaption("Email && Instant Messaging");
  EmaiLIMRadio->SetBounds(218, 2, 200, 17);
  // Text source and Email type are the defaults until a caller checks other radios.
  TextButton->SetChecked(true);
  EmailRadio->SetChecked(true);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(396, 396, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(477, 396, 75, 25);

  // Both source radios share one handler, which enables either the file controls or the memo and
  // pattern button from FileNameButton's state.
  TextButton->OnChange = [this](TComponent* s) { TextButtonClick(s); };
  FileNameButton->OnChange = [this](TComponent* s) { TextButtonClick(s); };
  FromSelectButton->OnClick = [this](TComponent* s) { FromSelectButtonClick(s); };
  ToSelectButton->OnClick = [this](TComponent* s) { ToSelectButtonClick(s); };
  PatternBox->OnClick = [this](TComponent* s) { PatternBoxClick(s); };
  MsgFileButton->OnClick = [this](TComponent* s) { MsgFileButtonClick(s); };
  PopupMenu = Make<TPopupMenu>("PopupMenu");
  // A pattern's index becomes its item's Tag, which PatternItemClick passes to MessagePattern; the
  // first string is only the component name.
  const std::pair<const char*, const char*> patterns[] = {{"textmessage", "Text message"},
                                                          {"HTMLmessage", "HTML message"},
                                                          {"Messagewithattachment", "Message with attachment"}};
  for (int tag = 0; tag < 3; ++tag) {
    auto* item = new TMenuItem(PopupMenu);
    item->SetName(patterns[tag].first);
    item->SetCaption(patterns[tag].second);
    item->Tag = tag;
    item->OnClick = [this](TComponent* s) { PatternItemClick(s); };
    PopupMenu->Items()->Add(item);
  }
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
  // The instance is published only after every control and handler exists.
  contentMessageFormInstance = this;
}

TContentMessageForm::~TContentMessageForm() {
  if (contentMessageFormInstance == this) contentMessageFormInstance = nullptr;
}

void TContentMessageForm::FormShow(TComponent*) {
  // The picker buttons follow their edits, so when a caller disables To its "..." button is
  // disabled too; TextButtonClick then matches the source controls to the checked radio.
  FromSelectButton->SetEnabled(FromEdit->Enabled());
  ToSelectButton->SetEnabled(ToEdit->Enabled());
  FromEdit->SetFocus();
  FromEdit->SelectAll();
  TextButtonClick(this);
}

void TContentMessageForm::TextButtonClick(TComponent*) {
  const bool file = FileNameButton->Checked();
  MessageFileEdit->SetEnabled(file);
  MsgFileButton->SetEnabled(file);
  Memo->SetEnabled(!file);
  PatternBox->SetEnabled(!file);
}

void TContentMessageForm::FromSelectButtonClick(TComponent*) {
  std::string value = FromEdit->Text();
  // The picker starts from the current text, and the edit changes only when it returns true.
  if (Picker().SelectItem("", value, false, TAccountSelectForm::kPickAccount)) FromEdit->SetText(value);
}

void TContentMessageForm::ToSelectButtonClick(TComponent*) {
  std::string value = ToEdit->Text();
  if (Picker().SelectItem("", value, true, TAccountSelectForm::kPickAccount)) ToEdit->SetText(value);
}

void TContentMessageForm::PatternBoxClick(TComponent*) { PopupMenu->Popup(-1, -1); }

std::string MessagePattern(int tag) {
  // Pattern texts use CRLF line ends; any tag other than 0 to 2 gives an empty text.
  switch (tag) {
    case 0: return "Text body of the message.\r\n";
    case 1:
      return "$$SetPartBoundary --XX$$\r\n----XX\r\nContent-Type: text/plain\r\n\r\n"
             "This is the text part of the message.\r\n----XX\r\nContent-Type: text/html\r\n\r\n"
             "This is the <b>html</b> part of the message.\r\n----XX--\r\n";
    case 2:
      return "$$SetHeader Content-Type: application/octet-stream; name=\"filename.ext\"$$"
             "$$SetHeader Content-Transfer-Encoding: base64$$\r\n%%Include_Base64 c:\\data\\filename.ext%%\r\n";
    default: return {};
  }
}

void TContentMessageForm::PatternItemClick(TComponent* Sender) {
  if (!Sender) return;
  TStringArray lines;
  // The pattern is split into lines with carriage returns removed and the empty line left by the
  // final CRLF dropped, e.g. tag 0 yields the single line "Text body of the message."; the memo's
  // contents are replaced, not appended to.
  SplitToArray(MessagePattern(static_cast<int>(Sender->Tag)), '\n', lines, false);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  Memo->SetLines(lines);
}

void TContentMessageForm::MsgFileButtonClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  // A cancelled dialog or an empty file name leaves the edit as it was.
  if (dialog.Execute() && !dialog.FileName.empty()) MessageFileEdit->SetText(dialog.FileName);
}

void TContentMessageForm::FormKeyPress(TComponent*, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Zeroing the key keeps Escape from being processed further; the dialog then closes as Cancel.
  Key = 0;
  SetModalResult(mrCancel);
}

std::string TContentMessageForm::MemoText() const {
  std::string text;
  // Every line, the last included, ends in CRLF; an empty memo gives an empty string.
  for (const std::string& line : Memo->Lines()) text += line + "\r\n";
  return text;
}

bool EditPlainMessage(std::string& from, std::string& subject, std::string& body) {
  TContentMessageForm* form = ContentMessageForm();
  if (!form) form = Application().CreateForm<TContentMessageForm>();
  // What the plain use hides or disables, to be put back afterwards.
  const std::string to = form->ToEdit->Text();
  const bool wasFile = form->FileNameButton->Checked();
  TControl* hidden[] = {form->FileNameButton, form->MessageFileEdit, form->MsgFileButton, form->PatternBox,
                        form->MessageTypeL,   form->TypePanel};
  bool visible[std::size(hidden)];
  for (std::size_t i = 0; i < std::size(hidden); ++i) {
    visible[i] = hidden[i]->Visible();
    hidden[i]->SetVisible(false);
  }
  form->ToEdit->SetText("");
  form->ToEdit->SetEnabled(false);
  form->ToLabel->SetEnabled(false);
  form->TextButton->SetChecked(true);
  form->FromEdit->SetText(from);
  form->SubjectEdit->SetText(subject);
  TStringArray lines;
  // The body is split into lines with carriage returns removed, and trailing lines that are empty
  // or only blanks are dropped before filling the memo.
  SplitToArray(body, '\n', lines, false);
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  form->Memo->SetLines(lines);

  const bool ok = form->ShowModal() == mrOk;
  if (ok) {
    from = form->FromEdit->Text();
    subject = form->SubjectEdit->Text();
    // The body is rebuilt from the memo, so it comes back with CRLF line ends.
    body = form->MemoText();
  }
  // The restore runs whether the dialog ended with OK or Cancel.
  for (std::size_t i = 0; i < std::size(hidden); ++i) hidden[i]->SetVisible(visible[i]);
  form->ToEdit->SetEnabled(true);
  form->ToLabel->SetEnabled(true);
  form->ToEdit->SetText(to);
  // Only the file radio needs rechecking; when the text radio was checked, it still is.
  if (wasFile) form->FileNameButton->SetChecked(true);
  return ok;
}

const TPageRow& ContentMessageFormRow() {
  static const TPageRow row{
      .FormName = "TContentMessageForm", .CreationRank = 19, .Factory = MakeConsoleForm<TContentMessageForm>};
  return row;
}
