// The console program: connects the parts that sit above the console to the
// settings load, registers the settings pages' forms, then hands over to the
// main block (console/forms/ConsoleMain.h).
//
// Arguments besides the console's own switches ("-InstallDir=DIR",
// "-forceconnect"):
//   --screenshot FILE (or --screenshot=FILE)  render the main window on the
//        offscreen platform, save it as PNG and exit (0 when it was saved).
//        Message boxes print their text to standard error and take their
//        default answer; the run does not count as a second copy.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "antispam/SpamSettingsUnit.h"
#include "console/ConsoleStartup.h"
#include "console/forms/ConsoleMain.h"
#include "delivery/NotificationStringsUnit.h"
#include "delivery/WelcomeMessage.h"
#include "foundation/SystemUnit.h"
#include "pages/PageForms.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/FilePreferenceStore.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "ui/UI.h"
#include "uiqt/QtApplication.h"
#include "uiqt/QtRenderer.h"

namespace {

// The settings load reads the anti-spam settings and the notification texts
// through hooks, since the anti-spam and delivery libraries sit above the
// store. The spam folder follows the installation, which is known by the
// time the settings are loaded.
void ConnectSettingsLoadHooks() {
  TSettingsLoadHooks hooks = SettingsLoadHooks();
  hooks.LoadSpamSettings = [] {
    SetSpamFolderSources(InstallFolder(), SpamFolderOverride());
    LoadSaveSpamSettings("", 0);
  };
  hooks.SpamMaxThreads = [] { return SpamSettings()->SpamMaxThreads; };
  hooks.LoadNotificationStrings = [] { LoadNotificationStrings(ConfigFolder()); };
  SetSettingsLoadHooks(hooks);
  // A new account saved from the console gets the welcome message of its
  // domain, written by the delivery library.
  ConnectWelcomeMessages();
}

std::string ScreenshotFile(int argc, char** argv) {
  const std::string option = "--screenshot";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == option && i + 1 < argc) return argv[i + 1];
    if (arg.rfind(option + "=", 0) == 0) return arg.substr(option.size() + 1);
  }
  return {};
}

// The screenshot runs unattended: a message box prints its text to standard
// error and takes its default answer, file dialogs and modal forms cancel.
class ScreenshotDialogs : public ui::NullDialogs {
 public:
  ui::TModalResult MessageBox(const ui::TMessageBoxRequest& r) override {
    std::fprintf(stderr, "console: message box \"%s\": %s\n", r.Caption.c_str(), r.Text.c_str());
    return ui::DefaultAnswer(r);
  }
};

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  const std::string screenshot = ScreenshotFile(argc, argv);
  if (!screenshot.empty()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!HasDisplay()) {
    std::fputs("console: no display (neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set).\n"
               "Start it in a desktop session, or render the main window with --screenshot FILE.\n",
               stderr);
    return 2;
  }

  uiqt::TQtApplication qt(argc, argv);  // takes the toolkit's own arguments out of argv
  const std::string problem = CheckConsoleArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!problem.empty()) {
    std::fprintf(stderr,
                 "console: %s.\nSwitches: -InstallDir=FOLDER, -forceconnect, -exportlanguage [FILE], "
                 "--screenshot FILE.\n",
                 problem.c_str());
    return 2;
  }
  ConnectSettingsLoadHooks();
  RegisterPageForms(ConsoleForms());
  ConsoleForms().Register("TStatisticsForm",
                          [](ui::TApplication& app) { return app.CreateForm<TStatisticsForm>(); });

  const std::string preferenceFile = DefaultPreferenceFile();
  std::unique_ptr<FilePreferenceStore> preferences;
  if (!preferenceFile.empty()) preferences = std::make_unique<FilePreferenceStore>(preferenceFile);

  ui::TApplication app;
  uiqt::TQtRenderer renderer(app);
  ScreenshotDialogs screenshotDialogs;
  if (!screenshot.empty()) {
    app.SetDialogs(&screenshotDialogs);
    // A picture renders offscreen and ends; it is taken beside a running
    // console, so it does not count as a second copy.
    app.SetInstanceGuard(nullptr);
  }
  TMainBlockOptions options;
  options.Preferences = preferences.get();
  if (argc > 1) options.FirstParameter = argv[1];
  if (!screenshot.empty()) {
    options.InsteadOfLoop = [&screenshot, &app](ui::TForm& main) {
      // Widgets settle in steps (a scroll area shows or hides its bars on a
      // queued call): let them before the picture is taken.
      for (int pass = 0; pass < 3; ++pass) app.ProcessMessages();
      if (uiqt::SaveScreenshot(main, screenshot)) return 0;
      std::fprintf(stderr, "console: the screenshot could not be written to %s\n", screenshot.c_str());
      return 1;
    };
  }
  return RunMainBlock(app, options);
}
