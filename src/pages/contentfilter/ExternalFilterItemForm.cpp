/*
 * Builds the "External Filter" dialog: four labelled edits laid out in rows inside a group, a
 * "..." browse button beside the module edit, the "Enabled" box, and OK and Cancel. The
 * constructor records the new form so that ExternalFilterItemForm() can return it, and the
 * destructor forgets it. Callers either call Clear or fill the edits, run ShowModal, and read the
 * edits back only after OK.
 */
#include "pages/contentfilter/ExternalFilterItemForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

// Set as the last step of the constructor. The destructor clears it only while it still points at
// the form being destroyed, so destroying an older instance cannot hide a newer one.
TExternalFilterItemForm* externalFilterItemFormInstance = nullptr;

// The dialog's edits take as much as the page keeps of each text.
constexpr int kExternalFilterTextMax = 63;

}  // namespace

TExternalFilterItemForm* ExternalFilterItemForm() { return externalFilterItemFormInstance; }

TExternalFilterItemForm::TExternalFilterItemForm(TComponent* owner) : TForm(owner) {
  SetName("ExternalFilterItemForm");
  SetCaption("External Filter");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 400, 240);
  const TControlKit kit(*this);
  FilterGroup = kit.Group("FilterGroup", this, "External Filter", 8, 8, 384, 164);
  TControlRows rows(kit, {.LabelLeft = 10, .LabelGap = 10, .FieldLeft = 120, .FieldWidth = 252, .FieldStep = 30});
  rows.At(FilterGroup, 20);
  TitleEdit = rows.Field("TitleEdit", "Title:");
  ModuleEdit = rows.Field("ModuleEdit", "Module:");
  ItemButton = kit.BrowseButton("ItemButton", FilterGroup, ModuleEdit);
  MessageEdit = rows.Field("MessageEdit", "Message:");
  SMTPMessageEdit = rows.Field("SMTPMessageEdit", "SMTP Message:");
  EnabledBox = rows.Check("EnabledBox", "Enabled", 120, 150);
  // The limit is applied after all four edits exist, so typing stops at the same length the page
  // keeps of each text.
  for (TEdit* edit : {TitleEdit, ModuleEdit, MessageEdit, SMTPMessageEdit}) edit->SetMaxLength(kExternalFilterTextMax);
  ItemButton->OnClick = [this](TComponent* s) { ItemButtonClick(s); };
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
  OpenDialog->Filter = "All files (*.*)|*.*";
  OKButton = kit.Button("OKButton", this, "&OK", 236, 182, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 317, 182, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  externalFilterItemFormInstance = this;
}

TExternalFilterItemForm::~TExternalFilterItemForm() {
  if (externalFilterItemFormInstance == this) externalFilterItemFormInstance = nullptr;
}

void TExternalFilterItemForm::Clear() {
  for (TEdit* edit : {TitleEdit, ModuleEdit, MessageEdit, SMTPMessageEdit}) edit->SetText("");
  EnabledBox->SetChecked(true);
}

void TExternalFilterItemForm::FormShow(TComponent*) {
  TitleEdit->SetFocus();
  TitleEdit->SelectAll();
}

// The current module text is preset as the file dialog's name. Cancel leaves the edit unchanged.
void TExternalFilterItemForm::ItemButtonClick(TComponent*) {
  OpenDialog->FileName = ModuleEdit->Text();
  if (OpenDialog->Execute()) ModuleEdit->SetText(OpenDialog->FileName);
}

const TPageRow& ExternalFilterItemFormRow() {
  static const TPageRow row{.FormName = "TExternalFilterItemForm",
                            .CreationRank = 67,
                            .Factory = MakeConsoleForm<TExternalFilterItemForm>};
  return row;
}
