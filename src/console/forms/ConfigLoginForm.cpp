#include "console/forms/ConfigLoginForm.h"

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/SplashForm.h"
#include "foundation/RecordImage.h"
#include "store/ServerSettingsStore.h"

using namespace ui;

namespace {

// The account store's authentication of an administrator. Not available in
// this console yet: no login is admitted without it.
bool AuthenticateConsoleAdministrator(const std::string& /*user*/, const std::string& /*password*/) {
  return false;
}

}  // namespace

TConfigLoginForm::TConfigLoginForm(TComponent* owner) : TForm(owner) {
  SetName("ConfigLoginForm");
  SetCaption("Login");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetBounds(0, 0, 300, 130);

  auto* userLabel = Make<TLabel>("UserLabel", this);
  userLabel->SetBounds(12, 15, 90, 16);
  userLabel->SetCaption("Administrator:");
  UserEdit = Make<TEdit>("UserEdit", this);
  UserEdit->SetBounds(104, 12, 180, 21);
  auto* passLabel = Make<TLabel>("PassLabel", this);
  passLabel->SetBounds(12, 43, 90, 16);
  passLabel->SetCaption("Password:");
  PassEdit = Make<TEdit>("PassEdit", this);
  PassEdit->SetBounds(104, 40, 180, 21);
  PassEdit->SetPasswordChar(U'*');

  LoginButton = Make<TButton>("LoginButton", this);
  LoginButton->SetBounds(116, 80, 80, 25);
  LoginButton->SetCaption("&Login");
  LoginButton->SetDefault(true);
  LoginButton->OnClick = [this](TComponent* s) { LoginButtonClick(s); };
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetBounds(204, 80, 80, 25);
  CancelButton->SetCaption("&Cancel");
  CancelButton->Cancel = true;
  CancelButton->ModalResult = mrCancel;
}

bool TConfigLoginForm::ShowLogin(const std::string& lastUser) {
  if (TConfigForm* main = ConfigForm()) SetCaption(main->Caption() + " Login");
  UserEdit->SetText(lastUser);
  OnShow = [this](TComponent*) {
    if (UserEdit->Text().empty()) UserEdit->SetFocus();
    else PassEdit->SetFocus();
  };
  return ShowModal() == mrOk;
}

void TConfigLoginForm::LoginButtonClick(TComponent* /*Sender*/) {
  bool ok = false;
  {
    TBusyCursor busy;
    try {
      ok = AuthenticateConsoleAdministrator(UserEdit->Text(), PassEdit->Text());
    } catch (...) {
      ok = false;  // an exception counts as a failed login
    }
  }
  if (ok) {
    SetModalResult(mrOk);
    return;
  }
  ShowError(this, MessageTexts::cErrUser);
}

void CheckConsoleLogin() {
  TConfigForm* main = ConfigForm();
  if (!main || RemoteMode || main->ConsoleLoginDone || !ServerSettings().RequireConsoleLogin()) return;
  auto* login = Application().Make<TConfigLoginForm>("");
  const bool ok = login->ShowLogin(main->Prefs.Record.LoginAdmin());
  const std::string user = login->UserEdit->Text();
  login->Free();
  if (TSplashForm* splash = SplashForm(); splash && splash->Visible()) splash->Show();
  if (!ok) {
    // Whoever cannot log in gets nothing of the configuration, and the
    // caller of the program learns that it did not run.
    Application().Terminate(1);
    main->Hide();
    return;
  }
  main->ConsoleLoginDone = true;
  main->Prefs.Record.SetLoginAdmin(user.substr(0, Utf8CutLength(user, 31)));
}
