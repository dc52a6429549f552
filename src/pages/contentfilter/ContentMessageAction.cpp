/*
 * Fills the shared message dialog from either the "respond" or the "send" fields of a filter's
 * actions and, on OK, writes the edited values back into the same fields. A TMessageFields of
 * pointers picks the field set once, so loading and storing run through one path. The respond set
 * has no To field, so the To controls are disabled for it. The dialog is created on first use and
 * reused afterwards.
 */
#include "foundation/StringUnit.h"
#include "pages/contentfilter/ActionValueForms.h"
#include "pages/contentfilter/ContentMessageForm.h"

using namespace ui;

namespace {

// The fields of one of the two actions that the message dialog edits.
struct TMessageFields {
  std::string* From;
  std::string* To;  // none for "respond"
  std::string* Subject;
  std::uint8_t* IsFile;
  std::string* Text;
  std::uint8_t* SendType;
};

// The stored text without its trailing blanks and line breaks, as lines.
TStringArray MemoLines(const std::string& text) {
  TStringArray lines;
  const std::string trimmed = TrimRightWhite(text);
  // Text that is only blanks and line breaks gives no lines at all, not one empty line.
  if (trimmed.empty()) return lines;
  SplitToArray(trimmed, '\n', lines, false);
  // Splitting on line feeds and dropping each trailing carriage return turns CRLF text into plain
  // memo lines.
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

}  // namespace

bool EditContentMessageAction(TContentFilterActions& actions, bool respond) {
  TContentMessageForm* form = ContentMessageForm();
  if (!form) form = Application().CreateForm<TContentMessageForm>();
  const TMessageFields fields =
      respond ? TMessageFields{&actions.RespondFrom,   nullptr,           &actions.RespondSubject,
                               &actions.RespondIsFile, &actions.RespondText, &actions.RespondSendType}
              : TMessageFields{&actions.SendFrom,   &actions.SendTo,   &actions.SendSubject,
                               &actions.SendIsFile, &actions.SendText, &actions.SendSendType};
  form->FromEdit->SetText(*fields.From);
  form->ToEdit->SetText(fields.To ? *fields.To : std::string());
  form->ToEdit->SetEnabled(fields.To != nullptr);
  form->ToLabel->SetEnabled(fields.To != nullptr);
  form->SubjectEdit->SetText(*fields.Subject);
  // Both sources are cleared first, so the one not in use does not keep text from an earlier call.
  form->Memo->SetLines({});
  form->MessageFileEdit->SetText("");
  TRadioButton* types[] = {form->EmailRadio, form->IMRadio, form->EmaiLIMRadio};
  // Send types 0, 1 and 2 check the Email, IM and combined radio; any larger stored value shows
  // Email, e.g. 5 opens with Email checked.
  types[*fields.SendType < 3 ? *fields.SendType : 0]->SetChecked(true);
  if (*fields.IsFile) {
    form->FileNameButton->SetChecked(true);
    form->MessageFileEdit->SetText(*fields.Text);
  } else {
    form->TextButton->SetChecked(true);
    form->Memo->SetLines(MemoLines(*fields.Text));
  }

  const bool ok = form->ShowModal() == mrOk;
  if (ok) {
    *fields.From = form->FromEdit->Text();
    // Only the send set writes To; for respond the edit's text is dropped.
    if (fields.To) *fields.To = form->ToEdit->Text();
    *fields.Subject = form->SubjectEdit->Text();
    *fields.IsFile = form->TextButton->Checked() ? 0 : 1;
    *fields.Text = *fields.IsFile ? form->MessageFileEdit->Text() : form->MemoText();
    *fields.SendType = form->IMRadio->Checked() ? 1 : form->EmaiLIMRadio->Checked() ? 2 : 0;
  }
  // "To" is usable again whatever the outcome.
  form->ToEdit->SetEnabled(true);
  form->ToLabel->SetEnabled(true);
  return ok;
}
