// The console program: connects the parts that sit above the console to its
// seams, then hands over to the main block (console/forms/ConsoleMain.h).
//
// Arguments besides the console's own switches ("-InstallDir=DIR",
// "-forceconnect"):
//   --screenshot FILE (or --screenshot=FILE)  render the main window on the
//        offscreen platform, save it as PNG and exit (0 when it was saved).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "antispam/SpamSettingsUnit.h"
#include "console/forms/ConsoleMain.h"
#include "delivery/NotificationStringsUnit.h"
#include "foundation/SystemUnit.h"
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

  uiqt::TQtApplication qt(argc, argv);
  ConnectSettingsLoadHooks();

  const std::string preferenceFile = DefaultPreferenceFile();
  std::unique_ptr<FilePreferenceStore> preferences;
  if (!preferenceFile.empty()) preferences = std::make_unique<FilePreferenceStore>(preferenceFile);

  ui::TApplication app;
  uiqt::TQtRenderer renderer(app);
  TMainBlockOptions options;
  options.Preferences = preferences.get();
  if (argc > 1) options.FirstParameter = argv[1];
  if (!screenshot.empty()) {
    options.InsteadOfLoop = [&screenshot](ui::TForm& main) {
      if (uiqt::SaveScreenshot(main, screenshot)) return 0;
      std::fprintf(stderr, "console: the screenshot could not be written to %s\n", screenshot.c_str());
      return 1;
    };
  }
  return RunMainBlock(app, options);
}
