#pragma once
// The console's main window and the server monitor over a queue
// installation, made as the program makes them: the base of the monitor's
// view tests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "QueueInstallation.h"
#include "console/ConsoleStartup.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace monitortest {

class MonitorWindow : public ::testing::Test {
 protected:
  // `now`, when given, is the application's clock before the windows are
  // made.
  explicit MonitorWindow(std::optional<std::chrono::system_clock::time_point> now = std::nullopt) : now_(now) {
    OpenWindows(preferences);
  }
  ~MonitorWindow() override { CloseWindows(); }

  // Makes the main window and the monitor over `store` as the program does
  // at start; CloseWindows ends them as it does at exit (the monitor's and
  // the window's preferences are then in `store`).
  void OpenWindows(PreferenceStore& store) {
    SetConsolePreferenceStore(&store);
    ShellServices() = TShellServices{};
    app = std::make_unique<ui::TApplication>();
    if (now_) app->ManualClock().SetNow(*now_);
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    main = &testsupport::MakeMainWindow(*app);
    monitor = app->CreateForm<TStatisticsForm>();
    // As the window's first load does: the settings record over the folders.
    // The window resolved the folders over the settings the installation
    // had already loaded; load them again in the program's order.
    install.Restart();
    LoadServerPaths();
    LoadServerSettings(false, false);
  }
  void CloseWindows() {
    prompts.reset();
    app.reset();
    main = nullptr;
    monitor = nullptr;
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // Lets the window handle its messages while `busy` holds, at most for
  // `limit`; fails when it still holds then.
  void SettleWhile(const std::function<bool()>& busy, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy() && std::chrono::steady_clock::now() < deadline) {
      app->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(busy());
  }

  // The console's temporary folder is this test's own, so what the views
  // leave there is theirs alone while other test programs run beside it.
  testsupport::ScopedTempRoot tempRoot;
  QueueInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  ui::TForm* main = nullptr;
  TStatisticsForm* monitor = nullptr;

 private:
  std::optional<std::chrono::system_clock::time_point> now_;
};

}  // namespace monitortest
