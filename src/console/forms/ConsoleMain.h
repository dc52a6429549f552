#pragma once
// The console program's main block and its table of forms.
//
// RunMainBlock, in this order:
// 1. The settings of the server code that the console does not want are
//    switched off (the DNS cache set-up inside the settings load, the
//    API-failure log lines, the account and domain caches), the console
//    preference store is made the one the forms use, and the command client
//    gets its wait pump (the application's messages) and its error box
//    ("Command error."); the account-default texts are registered in the
//    localisation table (once per process).
// 2. SetApplicationTitle.
// 3. The splash form is made (owned by the application, not the main form)
//    and ShowSplashIfWanted decides and shows it.
// 4. Every registered form is created in the order of its row's creation
//    rank (PageRow.h), the main window first (its FormCreate runs before any later form exists).
//    The main window's instance guard ends a second copy of the console: it
//    brings the running copy to the front, no later form is made, the loop
//    does not run and the forms are freed at once.
// 5. The accounts frame, when a factory is registered, is created with the
//    application as owner; it places itself into the main window's
//    AccountsPanel and is registered as the main window's accounts service.
// 6. The message loop runs until the main window closes; then every form is
//    freed in reverse creation order (the main window last, which saves the
//    console preferences) and the exit code is returned.
// With InsteadOfLoop set (the screenshot of the checks), step 6 shows the
// main window, handles what is pending, calls it, closes the main window
// through its close query and frees the forms.
//
// The forms of the subsystems above the console register their rows with
// ConsoleForms() before RunMainBlock (the program's main does it); the
// console registers its own forms' rows, the main window's among them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/PageRow.h"
#include "ui/UI.h"

class IAccountsFrame;
class PreferenceStore;
class IPageHost;
class TConfigForm;

// Makes the accounts frame, owned by the application, for the main window.
using TAccountsFrameFactory = std::function<IAccountsFrame*(ui::TApplication&, IPageHost&)>;

// The rows of every form of the console that lives from start to exit (the
// text editor and the console login dialog are made when needed instead).
class TConsoleFormTable : public TPageRowTable {
 public:
  void SetAccountsFrameFactory(TAccountsFrameFactory factory) { accountsFrame_ = std::move(factory); }

  // Steps 4 and 5 of the main block: the registered forms in creation order,
  // then the accounts frame (registered with the main window when it is a
  // TConfigForm). Returns the forms made, in order.
  std::vector<ui::TForm*> CreateForms(ui::TApplication& app) const;

 private:
  TAccountsFrameFactory accountsFrame_;
};

// The program's table; the main window is registered in it from the start.
TConsoleFormTable& ConsoleForms();
// The main window's row. Made first, the window becomes the application's
// main form and registers itself as the page host (PageHost.h) while it lives.
const TPageRow& ConfigFormRow();

// Title "Corvane DezaZizuvi Administration".
void SetApplicationTitle(ui::TApplication& app);
// Decides with the splash rule (ConsoleStartup.h) and shows the splash form
// at once when it is wanted; sets SplashSuppressed. `splash` may be null.
void ShowSplashIfWanted(ui::TApplication& app, ui::TForm* splash, std::string_view firstParameter,
                        PreferenceStore* preferences);

struct TMainBlockOptions {
  PreferenceStore* Preferences = nullptr;  // the console preferences; not owned
  std::string FirstParameter;              // the program's first command-line parameter
  // Replaces the message loop; its result becomes the exit code.
  std::function<int(ui::TForm& mainForm)> InsteadOfLoop;
};

// The whole main block (see the top of this file); the exit code.
int RunMainBlock(ui::TApplication& app, const TMainBlockOptions& options);

// Shows the page of the main window `main` whose navigation node has the ID
// `page`, or else the path of titles `page` ("Tools & more/Backup"), and
// waits until what it reads arrived (at most ten seconds); the accounts
// page opens its first domain and the first user of it, and a node that runs
// a command ("New User", "New Domain" ...) shows the form that opened. The
// node may be followed by "/" and the captions of sheets of the page to
// bring to the front, as they show ("AccountsPanel/Limits"). False, with a
// line on standard error, when there is no such node or sheet.
bool ShowNavigationPage(ui::TApplication& app, ui::TForm& main, const std::string& page);

// Frees the application's components in reverse creation order; what they
// keep in the console preferences as they go is stored in one write.
void FreeConsoleForms(ui::TApplication& app);
