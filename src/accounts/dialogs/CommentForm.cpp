/*
 * Shows a modal memo editor for a comment that the caller passes in and gets back, trimmed, when
 * the dialog closes with OK. One instance serves the whole program: the constructor records itself
 * in a file-local pointer, CommentForm() creates the form through the application only while that
 * pointer is empty, and the destructor clears the pointer only if it still names this form. Edit
 * fills the caption and memo before ShowModal, so FormShow already sees the text when it places
 * the caret.
 */
#include "accounts/dialogs/CommentForm.h"

#include "foundation/StringUnit.h"

using namespace ui;

namespace {

TCommentForm* commentFormInstance = nullptr;

}  // namespace

TCommentForm& CommentForm() {
  if (!commentFormInstance) Application().CreateForm<TCommentForm>();
  return *commentFormInstance;
}

TCommentForm::TCommentForm(TComponent* owner) : TForm(owner) {
  SetName("CommentForm");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 400, 260);
  CommentLabel = Make<TLabel>("CommentLabel", this);
  CommentLabel->SetCaption("&Comment:");
  CommentLabel->SetBounds(10, 8, 200, 18);
  CommentMemo = Make<TMemo>("CommentMemo", this);
  CommentMemo->SetBounds(10, 28, 378, 160);
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(226, 200, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(310, 200, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  commentFormInstance = this;
}

TCommentForm::~TCommentForm() {
  if (commentFormInstance == this) commentFormInstance = nullptr;
}

bool TCommentForm::Edit(const std::string& caption, std::string& comment) {
  SetCaption(caption);
  CommentMemo->SetText(Trim(comment));
  if (ShowModal() != mrOk) return false;
  // On Cancel or any other result, `comment` is left exactly as the caller passed it.
  comment = Trim(CommentMemo->Text());  // lines joined by CR LF
  return true;
}

void TCommentForm::FormShow(TComponent*) {
  CommentMemo->SetFocus();
  // The caret after the last character (a count of characters, not bytes).
  int characters = 0;
  // Counts only bytes that are not UTF-8 continuation bytes (top bits 10), so "né" (bytes 6E C3
  // A9) counts as 2 characters rather than 3 bytes.
  for (unsigned char c : CommentMemo->Text()) characters += (c & 0xC0) != 0x80;
  CommentMemo->SetSelection(characters, 0);
}
