/*
 * Implements the dialog components: each Execute fills a request, hands it to the application's
 * dialog service, and reads an empty answer as a cancel that leaves the caller's fields unchanged.
 * InputQuery builds a temporary modal form with a label, an edit and two buttons, then frees it.
 */
#include "ui/Dialogs.h"

#include "ui/Application.h"
#include "ui/Form.h"
#include "ui/StdCtrls.h"

namespace ui {

// Holds the fields shared by open and save, so TSaveDialog reuses it unchanged.
TFileDialogRequest TOpenDialog::Request() const {
  TFileDialogRequest r;
  r.Owner = Owner();
  r.Title = Title;
  r.Filter = Filter;
  r.FilterIndex = FilterIndex;
  r.FileName = FileName;
  r.InitialDir = InitialDir;
  r.DefaultExt = DefaultExt;
  return r;
}

bool TOpenDialog::Execute() {
  auto chosen = Application().Dialogs().OpenFile(Request());
  // On cancel FileName keeps the proposed name.
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

bool TSaveDialog::Execute() {
  auto chosen = Application().Dialogs().SaveFile(Request());
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

bool BrowseForFolder(TComponent* owner, const std::string& title, std::string& folder) {
  TFolderDialogRequest r;
  r.Owner = owner;
  r.Title = title;
  // folder is both the starting folder and, on success, the chosen one.
  r.InitialDir = folder;
  auto chosen = Application().Dialogs().BrowseFolder(r);
  if (!chosen) return false;
  folder = *chosen;
  return true;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  auto* form = Application().Make<TForm>("InputQueryForm");
  form->SetCaption(caption);
  form->SetBorderStyle(bsDialog);
  form->Position = poMainFormCenter;
  form->SetBounds(0, 0, 330, 130);
  auto* label = form->Make<TLabel>("PromptLabel", form);
  label->SetCaption(prompt);
  label->SetBounds(10, 10, 300, 18);
  auto* edit = form->Make<TEdit>("ValueEdit", form);
  edit->SetText(value);
  edit->SetBounds(10, 32, 300, 24);
  auto* ok = form->Make<TButton>("OKButton", form);
  ok->SetCaption("&OK");
  ok->ModalResult = mrOk;
  ok->SetDefault(true);
  ok->SetBounds(154, 68, 75, 25);
  auto* cancel = form->Make<TButton>("CancelButton", form);
  cancel->SetCaption("&Cancel");
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;
  cancel->SetBounds(235, 68, 75, 25);
  // Only a ShowModal result of mrOk, the OK button's ModalResult, copies the text back.
  const bool accepted = form->ShowModal() == mrOk;
  if (accepted) value = edit->Text();
  // The edit is read before Free because the form takes its child controls with it.
  form->Free();
  return accepted;
}

void TFindDialog::Execute() { Application().Dialogs().ShowFind(*this); }

}  // namespace ui
