#pragma once
// TCommentForm: the editor behind the user page's "Comment..." button. It
// keeps nothing of its own: the caller passes the caption (the account's
// title) and the comment in, and on OK takes the memo's text back, trimmed
// of leading and trailing blanks and line breaks (line breaks inside stay,
// joined by CR LF). Esc closes as Cancel. Made once; the user-interface
// thread only.
#include <string>

#include "ui/UI.h"

class TCommentForm : public ui::TForm {
 public:
  explicit TCommentForm(ui::TComponent* owner);
  ~TCommentForm() override;
  UI_CLASS(TCommentForm)

  // True on OK, with the edited comment in `comment`.
  bool Edit(const std::string& caption, std::string& comment);

  void FormShow(ui::TComponent* Sender);

  ui::TLabel* CommentLabel = nullptr;
  ui::TMemo* CommentMemo = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TCommentForm& CommentForm();
