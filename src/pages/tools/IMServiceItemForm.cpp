/*
 * Builds the service dialog in code: two groups of labelled rows laid out by TControlRows, a file
 * picker for the module, and OK and Cancel buttons. The constructor records the object in the
 * file's instance pointer, which IMServiceItemForm() returns, and the destructor clears the
 * pointer only if it still points here. The OK button follows the Service edit's text on every
 * change and again on show, so callers may fill or clear the controls before ShowModal.
 */
#include "pages/tools/IMServiceItemForm.h"

#include <initializer_list>
#include <string>

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "foundation/StringUnit.h"

using namespace ui;

namespace {

// The dialog most recently constructed; the IM services page reuses it.
TIMServiceItemForm* instance = nullptr;

constexpr int kLabelLeft = 10;
constexpr int kFieldLeft = 100;
constexpr int kFieldWidth = 240;
// The vertical step between rows of fields, in pixels.
constexpr int kRowHeight = 30;

}  // namespace

TIMServiceItemForm* IMServiceItemForm() { return instance; }

TIMServiceItemForm::TIMServiceItemForm(TComponent* owner) : TForm(owner) {
  SetName("IMServiceItemForm");
  SetCaption("Instant Messaging Service");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 376, 330);

  const TControlKit kit(*this);
  TControlRows rows(kit, {.LabelLeft = kLabelLeft, .LabelGap = 0, .FieldLeft = kFieldLeft, .FieldWidth = kFieldWidth,
                          .FieldStep = kRowHeight});

  ServiceGroup = rows.Group("ServiceGroup", this, "Service", 8, 8, 360, 142, 20);
  DescEdit = rows.Field("DescEdit", "Description:");
  ServiceEdit = rows.Field("ServiceEdit", "Service:");
  CategoryEdit = rows.EditCombo("CategoryEdit", "Category:", {"conference", "service"});
  TypeEdit = rows.EditCombo("TypeEdit", "Type:", {"private", "public", "icq", "aim", "yahoo", "msn"});

  OtherGroup = rows.Group("OtherGroup", this, "Other", 8, 156, 360, 112, 20);
  NSEdit = rows.Field("NSEdit", "Namespace:");
  // Taken before the Module row is added, so the "..." button lines up with that row.
  const int moduleTop = rows.Top();
  // The Module edit is 30 narrower, ending at 310, which leaves room for the 26-wide button at
  // 314.
  ModuleEdit = rows.Field("ModuleEdit", "Module:", 0, kFieldWidth - 30);
  ItemButton = kit.Button("ItemButton", OtherGroup, "...", kFieldLeft + kFieldWidth - 26, moduleTop, 26, 23);
  ItemButton->OnClick = [this](TComponent* s) { ItemButtonClick(s); };
  BrowseEdit = rows.EditCombo("BrowseEdit", "Browse:", {"private", "public"});
  // The three combos get no length limit.
  for (TEdit* edit : {DescEdit, ServiceEdit, NSEdit, ModuleEdit}) edit->SetMaxLength(kIMServiceEditLength);

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(208, 276, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(292, 276, 75, 25);
  // A service without a name would be written under an empty header, and
  // its settings would then be read as the next service's.
  ServiceEdit->OnChange = [this](TComponent*) { OKButton->SetEnabled(!Trim(ServiceEdit->Text()).empty()); };
  // The new dialog's Service edit is empty; FormShow computes the state again anyway.
  OKButton->SetEnabled(false);
  OnShow = [this](TComponent* s) { FormShow(s); };
  instance = this;
}

TIMServiceItemForm::~TIMServiceItemForm() {
  // A newer dialog may have replaced the pointer; only this dialog's own entry is cleared.
  if (instance == this) instance = nullptr;
}

void TIMServiceItemForm::Clear() {
  // Clear leaves OKButton alone; FormShow then disables it from the empty Service edit.
  for (TEdit* e : {DescEdit, ServiceEdit, NSEdit, ModuleEdit}) e->SetText("");
  for (TComboBox* c : {CategoryEdit, TypeEdit, BrowseEdit}) c->SetText("");
}

void TIMServiceItemForm::FormShow(TComponent*) {
  // Computed on show because the controls may have been filled while the dialog was hidden.
  OKButton->SetEnabled(!Trim(ServiceEdit->Text()).empty());
  ServiceEdit->SetFocus();
  ServiceEdit->SelectAll();
}

void TIMServiceItemForm::ItemButtonClick(TComponent*) {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  // A cancelled or empty choice leaves the module edit as it was.
  if (dialog.Execute() && !dialog.FileName.empty()) ModuleEdit->SetText(dialog.FileName);
}

const TPageRow& IMServiceItemFormRow() {
  static const TPageRow row{
      .FormName = "TIMServiceItemForm", .CreationRank = 76, .Factory = MakeConsoleForm<TIMServiceItemForm>};
  return row;
}
