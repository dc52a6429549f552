#pragma once
// TConfigLoginForm ("Login"): the console login that guards the local
// server's configuration when its settings ask for one. Made for each check
// and freed afterwards.
//
// A login succeeds only when the server's account store authenticates the
// user name and password as typed and the account is an administrator.
// That authentication does not exist in this console yet, so every attempt
// is refused with "Invalid username or password" and the dialog stays open;
// nothing stands in for it. Cancel and Esc close without success.
//
// The user-interface thread only.
#include <string>

#include "ui/UI.h"

class TConfigLoginForm : public ui::TForm {
 public:
  explicit TConfigLoginForm(ui::TComponent* owner);
  UI_CLASS(TConfigLoginForm)

  // Shows the dialog modally; true when a login succeeded. `lastUser` fills
  // the user name.
  bool ShowLogin(const std::string& lastUser);
  void LoginButtonClick(ui::TComponent* Sender);

  ui::TEdit* UserEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TButton* LoginButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The login check of the main window's settings load: in local mode, when
// the settings require a console login and none succeeded yet, the dialog;
// a login that failed or was cancelled ends the program with exit code 1.
void CheckConsoleLogin();
