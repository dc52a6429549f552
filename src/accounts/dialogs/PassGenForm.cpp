/*
 * Builds the Generate Password dialog in code and keeps the one instance that PassGenForm()
 * returns. Each show fills the read-only edit by calling the same handler as the Generate button,
 * then focuses and selects it. Execute copies the edit's text out only when ShowModal returns
 * mrOk.
 */
#include "accounts/dialogs/PassGenForm.h"

#include "store/accounts/AccountChecks.h"

using namespace ui;

namespace {

// The constructor sets this and the destructor clears it only while it still points at that
// object, so PassGenForm() makes a fresh dialog once this one is destroyed.
TPassGenForm* passGenFormInstance = nullptr;

}  // namespace

TPassGenForm& PassGenForm() {
  // CreateForm runs the constructor, which stores itself in passGenFormInstance, so the pointer is
  // set by the time it is dereferenced below.
  if (!passGenFormInstance) Application().CreateForm<TPassGenForm>();
  return *passGenFormInstance;
}

TPassGenForm::TPassGenForm(TComponent* owner) : TForm(owner) {
  SetName("PassGenForm");
  SetCaption("Generate Password");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 360, 140);
  PasswordGroup = Make<TGroupBox>("PasswordGroup", this);
  PasswordGroup->SetCaption("Password");
  PasswordGroup->SetBounds(8, 8, 344, 60);
  PasswordLabel = Make<TLabel>("PasswordLabel", PasswordGroup);
  PasswordLabel->SetCaption("Password:");
  PasswordLabel->SetBounds(10, 24, 70, 18);
  PasswordEdit = Make<TEdit>("PasswordEdit", PasswordGroup);
  PasswordEdit->SetReadOnly(true);
  PasswordEdit->SetBounds(84, 20, 160, 23);
  GenerateButton = Make<TButton>("GenerateButton", PasswordGroup);
  GenerateButton->SetCaption("Generate");
  GenerateButton->SetBounds(252, 19, 80, 25);
  GenerateButton->OnClick = [this](TComponent* s) { GenerateButtonClick(s); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(188, 78, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(272, 78, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  passGenFormInstance = this;
}

TPassGenForm::~TPassGenForm() {
  if (passGenFormInstance == this) passGenFormInstance = nullptr;
}

// The edit is read after ShowModal has returned, so the result is the last password generated,
// either at show or by the latest Generate click.
bool TPassGenForm::Execute(std::string& password) {
  if (ShowModal() != mrOk) return false;
  password = PasswordEdit->Text();
  return true;
}

void TPassGenForm::FormShow(TComponent* Sender) {
  // Generating before focusing means every show starts with a new password, not the one left from
  // the previous run; SelectAll then lets the user copy it at once.
  GenerateButtonClick(Sender);
  PasswordEdit->SetFocus();
  PasswordEdit->SelectAll();
}

void TPassGenForm::GenerateButtonClick(TComponent*) { PasswordEdit->SetText(GeneratePassword()); }
