/*
 * Builds the delete question once and keeps it in a file-level pointer that AccountDeleteForm()
 * returns. Ask puts the path into its line and runs the dialog modally. The show and close
 * handlers copy DeleteData into the box and back, so the box state outlives each single question.
 */
#include "accounts/dialogs/AccountDeleteForm.h"

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

TAccountDeleteForm* instance = nullptr;

}  // namespace

TAccountDeleteForm& AccountDeleteForm() {
  // CreateForm runs the constructor, which sets instance, so the reference returned below is valid
  // from the first call on.
  if (!instance) Application().CreateForm<TAccountDeleteForm>();
  return *instance;
}

TAccountDeleteForm::TAccountDeleteForm(TComponent* owner) : TForm(owner) {
  SetName("AccountDeleteForm");
  SetCaption("Question");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 160);
  TextLabel = Make<TLabel>("TextLabel", this);
  TextLabel->SetCaption(MessageTexts::cDelete);
  TextLabel->SetBounds(56, 14, 310, 18);
  Path = Make<TLabel>("Path", this);
  Path->SetBounds(56, 38, 310, 18);
  DeleteDataBox = Make<TCheckBox>("DeleteDataBox", this);
  DeleteDataBox->SetCaption("Delete all associated data");
  DeleteDataBox->SetBounds(56, 66, 300, 20);
  const TControlKit kit(*this);
  YesButton = kit.Button("YesButton", this, "&Yes", 14, 100, 80, 25);
  NoButton = kit.Button("NoButton", this, "&No", 102, 100, 80, 25);
  AllButton = kit.Button("AllButton", this, "&All", 190, 100, 80, 25);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 278, 100, 80, 25);
  // Each button's ModalResult ends ShowModal with that answer; Cancel = true also lets Esc press
  // CancelButton.
  YesButton->ModalResult = mrYes;
  NoButton->ModalResult = mrNo;
  AllButton->ModalResult = mrAll;
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
  instance = this;
}

TAccountDeleteForm::~TAccountDeleteForm() {
  // Cleared only while it still points here, so destroying another instance never unregisters the
  // current one.
  if (instance == this) instance = nullptr;
}

TModalResult TAccountDeleteForm::Ask(const std::string& path) {
  Path->SetCaption(path);
  return ShowModal();
}

void TAccountDeleteForm::FormShow(TComponent*) {
  DeleteDataBox->SetChecked(DeleteData);
  if (ServerSettings().SafeConfirm()) NoButton->SetFocus();
  else YesButton->SetFocus();
}

void TAccountDeleteForm::FormClose(TComponent*, TCloseAction&) {
  YesButton->SetFocus();
  DeleteData = DeleteDataBox->Checked();
  Path->SetCaption("");
}

// The row is built on the first call and kept for the rest of the run.
const TPageRow& AccountDeleteFormRow() {
  static const TPageRow row{
      .FormName = "TAccountDeleteForm", .CreationRank = 23, .Factory = CreateConsoleForm<TAccountDeleteForm>};
  return row;
}
