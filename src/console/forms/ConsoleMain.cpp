#include "console/forms/ConsoleMain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "console/ConsoleStartup.h"
#include "console/NavigationTree.h"
#include "console/ShellServices.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/PageRowCheck.h"
#include "console/forms/AccountSearchForm.h"
#include "console/forms/AccountSelectForm.h"
#include "console/forms/ConnMgrForm.h"
#include "console/forms/AccessModeForm.h"
#include "console/forms/DateForm.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ScheduleForm.h"
#include "console/forms/ScheduleTaskForm.h"
#include "console/forms/ConnectForm.h"
#include "console/forms/CustomizeToolbarForm.h"
#include "console/forms/SplashForm.h"
#include "console/forms/WizardForm.h"
#include "foundation/LogUnit.h"
#include "console/MessageTexts.h"
#include "foundation/Product.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/FieldFocus.h"

std::vector<ui::TForm*> TConsoleFormTable::CreateForms(ui::TApplication& app) const {
  std::vector<ui::TForm*> made;
  for (const TPageRow& row : Rows()) {
    ui::TForm* form = row.Factory(app);
    if (!form) continue;
    made.push_back(form);
    // The window reaches the pages of the rows that made it.
    if (auto* window = dynamic_cast<TConfigForm*>(form)) window->PageRows = *this;
    if (app.Terminated()) return made;  // a second copy of the console ends here
  }
  if (accountsFrame_) {
    if (auto* main = dynamic_cast<TConfigForm*>(app.MainForm())) {
      if (IAccountsFrame* frame = accountsFrame_(app, *main)) main->Services.SetAccounts(frame);
    }
  }
  return made;
}

TConsoleFormTable& ConsoleForms() {
  static TConsoleFormTable table = [] {
    TConsoleFormTable t;
    // The console's own forms; the subsystems above it register theirs.
    t.Register(ConfigFormRow());
    t.Register(ConnectFormRow());
    t.Register(CustomizeToolbarFormRow());
    t.Register(ConnMgrFormRow());
    t.Register(ScheduleFormRow());
    t.Register(ScheduleTaskFormRow());
    t.Register(AccountSearchFormRow());
    t.Register(DateFormRow());
    t.Register(InputFieldsFormRow());
    t.Register(WizardFormRow());
    t.Register(AccessModeFormRow());
    t.Register(AccountSelectFormRow());
    return t;
  }();
  return table;
}

void SetApplicationTitle(ui::TApplication& app) { app.SetTitle(product::kTitle); }

void ShowSplashIfWanted(ui::TApplication& app, ui::TForm* splash, std::string_view firstParameter,
                        PreferenceStore* preferences) {
  TAdvancedRegistry registry(preferences);
  SplashSuppressed = DecideSplashSuppressed(firstParameter, registry);
  if (SplashSuppressed || !splash) return;
  splash->Show();
  app.ProcessMessages();  // painted before the forms are made
}

namespace {

// Brings the visible tab sheet captioned `caption` under `parent` to the
// front; false when there is none.
bool ShowSheetNamed(ui::TWinControl* parent, const std::string& caption) {
  for (int i = 0; parent && i < parent->ControlCount(); ++i) {
    auto* child = dynamic_cast<ui::TWinControl*>(parent->Controls(i));
    if (!child || !child->Visible()) continue;
    if (auto* pages = dynamic_cast<ui::TPageControl*>(child)) {
      for (int p = 0; p < pages->PageCount(); ++p)
        if (pages->Pages(p)->TabVisible() && ui::ShownCaption(pages->Pages(p)->Caption()) == caption) {
          pages->ActivePageFromUser(p);
          return true;
        }
      if (ShowSheetNamed(pages->ActivePage(), caption)) return true;
      continue;
    }
    if (ShowSheetNamed(child, caption)) return true;
  }
  return false;
}

void WaitUntilSettled(ui::TApplication& app) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while ((app.BusyDepth() > 0 || app.HasPostedMessages()) && std::chrono::steady_clock::now() < until);
}

}  // namespace

bool ShowNavigationPage(ui::TApplication& app, ui::TForm& main, const std::string& page) {
  auto* form = dynamic_cast<TConfigForm*>(&main);
  ui::TTreeNode* node = nullptr;
  // What follows the node's ID or title path, "/"-separated: the captions of
  // the sheets to bring to the front ("AccountsPanel/Limits").
  std::vector<std::string> sheets;
  std::string path = page;
  while (form && !node) {
    node = form->FindNodeById(path);
    if (!node) node = FindNodeByTitlePath(*form->NodeMenu, path);
    const std::size_t slash = path.rfind('/');
    if (node || slash == std::string::npos) break;
    sheets.insert(sheets.begin(), path.substr(slash + 1));
    path.erase(slash);
  }
  const auto notFound = [&page] {
    std::fprintf(stderr,
                 "console: the navigation has no node \"%s\" (an ID or a path of titles, then the captions of "
                 "sheets)\n",
                 page.c_str());
    return false;
  };
  if (!node) return notFound();
  form->SetCurrentNode(node);
  // A node that runs a command ("New User" ...) shows the form it opened;
  // the others on the accounts page show the first domain read.
  const TNavigationNode* record = NavigationRecord(node);
  const bool opensForm = record && record->Type == "FUNCTION";
  if (!opensForm && form->CurrentContent == form->AccountsPanel && form->Services.HasAccounts())
    form->Services.Accounts().ExpandFirstDomain();
  WaitUntilSettled(app);
  // ... with its users listed and the first one open on its page.
  if (!opensForm && form->CurrentContent == form->AccountsPanel && form->Services.HasAccounts()) {
    form->Services.Accounts().OpenFirstUser();
    app.ProcessMessages();
  }
  for (const std::string& sheet : sheets) {
    if (!ShowSheetNamed(dynamic_cast<ui::TWinControl*>(form->CurrentContent), sheet)) return notFound();
    WaitUntilSettled(app);
  }
  return true;
}

void FreeConsoleForms(ui::TApplication& app) {
  // Every form, panel and list keeps its state as it goes: one write of the
  // preferences for all of them.
  TPreferenceBatch batch(ConsolePreferenceStore());
  while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
}

namespace {

#ifndef NDEBUG
[[maybe_unused]] void StopOnPageRowFaults(const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  for (const std::string& fault : faults) std::fprintf(stderr, "console: %s\n", fault.c_str());
  std::abort();
}
#endif

}  // namespace

int RunMainBlock(ui::TApplication& app, const TMainBlockOptions& options) {
  // What the server code does for a service and the console must not: set up
  // its own DNS cache while loading the settings, write a log line for every
  // failed system call, and cache accounts and domains it edits itself.
  SetDNSCacheSetup(false);
  SetApiFailureLogging(false);
  SetCacheSizeDefaults(0, 0);
  SetConsolePreferenceStore(options.Preferences);
  // The account defaults dialog finds its labels in the table whether or not
  // a language file is used; once per process, before any form exists.
  static const bool accountDefaultsRegistered = (RegisterAccountDefaultStrings(), true);
  (void)accountDefaultsRegistered;
  // A remote exchange waits on its own thread; meanwhile the window keeps
  // handling its messages, and an undecodable reply is reported in a box.
  SetCommandWaitPump([&app] { app.ProcessMessages(); });
  SetCommandErrorHook([](const std::string&) { ui::ShowError(ConfigForm(), MessageTexts::cCommandError); });

  SetApplicationTitle(app);
  auto* splash = app.Make<TSplashForm>("");
  ShowSplashIfWanted(app, splash, options.FirstParameter, options.Preferences);

#ifndef NDEBUG
  // A row naming what does not exist would drop its page without a word.
  StopOnPageRowFaults(PageRowFaults(ConsoleForms()));
#endif
  ConsoleForms().CreateForms(app);
#ifndef NDEBUG
  if (auto* window = dynamic_cast<TConfigForm*>(app.MainForm()); window && !app.Terminated())
    StopOnPageRowFaults(UnregisteredPageFaults(ConsoleForms(), window->Services));
#endif

  int exitCode = 0;
  ui::TForm* main = app.MainForm();
  if (app.Terminated()) {
    // Another copy runs and was brought to the front.
    exitCode = app.ExitCode();
  } else if (main && options.InsteadOfLoop) {
    main->Show();
    app.ProcessMessages();
    exitCode = options.InsteadOfLoop(*main);
    main->Close();
  } else if (main) {
    exitCode = app.Run();
  }
  FreeConsoleForms(app);
  SetCommandWaitPump(nullptr);
  SetCommandErrorHook(nullptr);
  SetConsolePreferenceStore(nullptr);
  return exitCode;
}
