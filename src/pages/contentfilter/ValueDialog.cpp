/*
 * Frames every value dialog. The constructor makes OK and Cancel with their modal results and
 * default and cancel roles, and turns on key preview so that FormKeyPress sees Escape before the
 * focused control does. Layout names and sizes the form and places both buttons along its
 * bottom-right edge.
 */
#include "pages/contentfilter/ValueDialog.h"

using namespace ui;

TValueDialogForm::TValueDialogForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  KeyPreview = true;
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnKeyPress = [this](TComponent* s, char32_t& k) { FormKeyPress(s, k); };
}

void TValueDialogForm::Layout(const std::string& name, const std::string& caption, int width, int height) {
  SetName(name);
  SetCaption(caption);
  SetBounds(0, 0, width, height);
  // With width 400, OK sits at x 234 and Cancel at x 317, whose right edge at 392 leaves 8 pixels.
  // Both buttons sit 33 pixels above the bottom.
  OKButton->SetBounds(width - 166, height - 33, 75, 25);
  CancelButton->SetBounds(width - 83, height - 33, 75, 25);
}

void TValueDialogForm::FormKeyPress(TComponent*, char32_t& Key) {
  if (Key != VK_ESCAPE) return;
  // Zeroing the key keeps the focused control from also handling Escape.
  Key = 0;
  SetModalResult(mrCancel);
}

void TValueDialogForm::Focus(TWinControl* control) {
  if (control && control->CanFocus()) control->SetFocus();
}
