#include "console/forms/ConsoleMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "console/ConsoleStartup.h"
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
#include "store/remote/CommandClient.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

bool InFormOrder(std::string_view className) {
  return std::find(std::begin(kConsoleFormOrder), std::end(kConsoleFormOrder), className) !=
         std::end(kConsoleFormOrder);
}

}  // namespace

bool TConsoleFormTable::Register(std::string_view className, TFormFactory factory) {
  if (!factory) return false;
  if (!InFormOrder(className)) {
    refused_.emplace_back(className);
    return false;
  }
  factories_[std::string(className)] = std::move(factory);
  return true;
}

bool TConsoleFormTable::IsRegistered(std::string_view className) const {
  return factories_.find(className) != factories_.end();
}

std::vector<ui::TForm*> TConsoleFormTable::CreateForms(ui::TApplication& app) const {
  std::vector<ui::TForm*> made;
  for (std::string_view name : kConsoleFormOrder) {
    auto it = factories_.find(name);
    if (it == factories_.end()) continue;
    if (ui::TForm* form = it->second(app)) made.push_back(form);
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
    t.Register("TConfigForm", [](ui::TApplication& app) { return app.CreateForm<TConfigForm>(); });
    t.Register("TConnectForm", [](ui::TApplication& app) { return app.CreateForm<TConnectForm>(); });
    t.Register("TCustomizeToolbarForm",
               [](ui::TApplication& app) { return app.CreateForm<TCustomizeToolbarForm>(); });
    t.Register("TConnMgrForm", [](ui::TApplication& app) { return app.CreateForm<TConnMgrForm>(); });
    t.Register("TScheduleForm", [](ui::TApplication& app) { return app.CreateForm<TScheduleForm>(); });
    t.Register("TScheduleTaskForm", [](ui::TApplication& app) { return app.CreateForm<TScheduleTaskForm>(); });
    t.Register("TAccountSearchForm", [](ui::TApplication& app) { return app.CreateForm<TAccountSearchForm>(); });
    t.Register("TDateForm", [](ui::TApplication& app) { return app.CreateForm<TDateForm>(); });
    t.Register("TInputFieldsForm", [](ui::TApplication& app) { return app.CreateForm<TInputFieldsForm>(); });
    t.Register("TWizardForm", [](ui::TApplication& app) { return app.CreateForm<TWizardForm>(); });
    t.Register("TAccessModeForm", [](ui::TApplication& app) { return app.CreateForm<TAccessModeForm>(); });
    t.Register("TAccountSelectForm", [](ui::TApplication& app) { return app.CreateForm<TAccountSelectForm>(); });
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

void FreeConsoleForms(ui::TApplication& app) {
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
  const TPageRows rows = ProgramPageRows();
  StopOnPageRowFaults(PageRowFaults(rows, ConsoleForms()));
#endif
  ConsoleForms().CreateForms(app);
#ifndef NDEBUG
  if (auto* window = dynamic_cast<TConfigForm*>(app.MainForm()); window && !app.Terminated())
    StopOnPageRowFaults(UnregisteredPageFaults(rows, ConsoleForms(), window->Services));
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
