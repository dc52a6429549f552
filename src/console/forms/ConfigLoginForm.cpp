/*
 * Shows a modal administrator login for the local configuration and checks the typed name and
 * password through the account store. CheckConsoleLogin decides whether a login is needed, creates
 * the dialog, fills in the last remembered administrator and frees the dialog afterwards.
 * ShowLogin runs the modal loop, and LoginButtonClick sets mrOk only after a successful check. The
 * check runs on a worker thread while the user-interface thread keeps pumping messages, so Cancel
 * still works while it waits. A refused or cancelled login ends the application with exit code 1;
 * a successful one marks the main form so later checks return at once.
 */
#include "console/forms/ConfigLoginForm.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/SplashForm.h"
#include "foundation/RecordImage.h"
#include "foundation/LogUnit.h"
#include "store/accounts/Authentication.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

// The account store's authentication of an administrator. It can wait for
// seconds (the delays after failed logins), so it runs on a worker while the
// dialog keeps handling its messages.
bool AuthenticateConsoleAdministrator(const std::string& user, const std::string& password) {
  // `done` is atomic because the worker writes it while this thread polls it; `ok` is only read
  // after join, which makes the worker's write visible.
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread worker([&] {
    try {
      TAccountRecord record;
      std::string domain;
      ok = AuthenticateConsoleLogin(user, password, record, domain);
    } catch (...) {
      LogCaughtException("Checking the console login");
      ok = false;  // an exception counts as a failed login
    }
    done = true;
  });
  // Pumping messages keeps the dialog responsive, including its Cancel button. The 5 ms sleep
  // stops the loop from spinning at full speed.
  while (!done) {
    Application().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The lambda captures these locals by reference, so the worker must finish before they go out of
  // scope.
  worker.join();
  return ok;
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
  // Enter triggers the login, and Esc or Cancel sets mrCancel with no handler of its own.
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
  // OnShow is set on each call. Focus goes to the password when a user name is already filled in.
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
    // Disabled because messages are pumped during the check, and a second click would otherwise
    // start a nested check.
    LoginButton->SetEnabled(false);
    ok = AuthenticateConsoleAdministrator(UserEdit->Text(), PassEdit->Text());
    LoginButton->SetEnabled(true);
  }
  // Cancel can be pressed while messages are pumped during the check; its mrCancel wins over the
  // check's result.
  if (ModalResult() == mrCancel) return;  // cancelled while the check ran
  if (ok) {
    SetModalResult(mrOk);
    return;
  }
  // A failure leaves the modal result unset, so the dialog stays open for another try.
  ShowError(this, MessageTexts::cErrUser);
}

void CheckConsoleLogin() {
  TConfigForm* main = ConfigForm();
  // No dialog appears when there is no main form, in remote mode, after a successful login, or
  // when the server settings do not ask for one.
  if (!main || RemoteMode || main->ConsoleLoginDone || !ServerSettings().RequireConsoleLogin()) return;
  auto* login = Application().Make<TConfigLoginForm>("");
  const bool ok = login->ShowLogin(main->Prefs.Record.LoginAdmin());
  // The name is read before Free, because the edit belongs to the dialog.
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
  // Only a successful login stores the typed name as the next default and marks the check as done.
  main->ConsoleLoginDone = true;
  main->Prefs.Record.SetLoginAdmin(user.substr(0, Utf8CutLength(user, 31)));
}
