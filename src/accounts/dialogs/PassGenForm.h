#pragma once
// TPassGenForm, "Generate Password": offers a new password at every show
// and at every "Generate" (GeneratePassword: the settings' password policy,
// at most 63 characters) in a read-only edit. On OK the caller takes it
// into the account page's password and confirmation; Cancel and Esc change
// nothing. Made once; the user-interface thread only.
#include <string>

#include "ui/UI.h"

class TPassGenForm : public ui::TForm {
 public:
  explicit TPassGenForm(ui::TComponent* owner);
  ~TPassGenForm() override;
  UI_CLASS(TPassGenForm)

  // True on OK, with the password shown in `password`.
  bool Execute(std::string& password);

  void FormShow(ui::TComponent* Sender);
  void GenerateButtonClick(ui::TComponent* Sender);

  ui::TGroupBox* PasswordGroup = nullptr;
  ui::TLabel* PasswordLabel = nullptr;
  ui::TEdit* PasswordEdit = nullptr;
  ui::TButton* GenerateButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TPassGenForm& PassGenForm();
