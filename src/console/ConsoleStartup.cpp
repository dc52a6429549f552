/*
 * Holds the console's process-wide mode flags and the pointer to its preference store. It decides
 * on the splash window and reads the channel key from the preferences, and it checks the command
 * line before start-up goes on. It also turns a moment into a day count and decides whether the
 * version check is due. The argument checks share SwitchName, which normalizes a switch, and
 * KnownSwitch, which accepts one.
 */
#include "console/ConsoleStartup.h"

#include <ctime>

#include "console/ConsolePrefs.h"
#include "foundation/StringUnit.h"
#include "store/remote/CommandClient.h"

bool RemoteMode = false;
bool ConsoleConnected = false;
bool SplashSuppressed = false;

namespace {
// Set only through SetConsolePreferenceStore; ConsolePreferenceStore returns null until then.
PreferenceStore* g_preferences = nullptr;
}  // namespace

PreferenceStore* ConsolePreferenceStore() { return g_preferences; }
void SetConsolePreferenceStore(PreferenceStore* store) { g_preferences = store; }

bool DecideSplashSuppressed(std::string_view firstParameter, TAdvancedRegistry& registry) {
  // Any first command-line parameter suppresses the splash, and in that case the registry is
  // neither pointed at nor read.
  if (!firstParameter.empty()) return true;
  PointAtConsolePreferences(registry);
  return registry.ReadBool("Splash");
}

std::string ReadChannelKey(TAdvancedRegistry& registry) {
  std::string key = registry.ReadString(kChannelKeyValue);
  // An empty or missing value falls back to the built-in channel key.
  if (key.empty()) key = kDefaultChannelKey;
  return key;
}

namespace {

// A switch's name in upper case without its "-" or "/" (one or two) and
// without "=value"; empty for a plain parameter.
std::string SwitchName(const std::string& arg, bool& doubled, bool& hasValue) {
  doubled = false;
  hasValue = false;
  // A lone "-" or "/" is treated as a plain parameter, not a switch.
  if (arg.size() <= 1 || (arg[0] != '-' && arg[0] != '/')) return {};
  std::string name = arg.substr(1);
  if (!name.empty() && (name[0] == '-' || name[0] == '/')) {
    name.erase(0, 1);
    doubled = true;
  }
  const std::size_t eq = name.find('=');
  hasValue = eq != std::string::npos;
  // For "--page=x" this yields "PAGE" with doubled and hasValue both set. Without "=", substr
  // takes the whole name.
  return UpperCase(name.substr(0, eq));
}

bool KnownSwitch(const std::string& name, bool doubled) {
  // SCREENSHOT and PAGE are accepted only with a doubled prefix, so "-page" is rejected as not
  // understood.
  return name == "INSTALLDIR" || name == "FORCECONNECT" || name == "EXPORTLANGUAGE" ||
         (doubled && (name == "SCREENSHOT" || name == "PAGE"));
}

}  // namespace

bool IsConsoleSwitch(const std::string& arg) {
  bool doubled = false, hasValue = false;
  return KnownSwitch(SwitchName(arg, doubled, hasValue), doubled);
}

std::string CheckConsoleArguments(const std::vector<std::string>& args) {
  // The first pass looks for EXPORTLANGUAGE anywhere in the list, so the exception for the second
  // parameter applies even when the switch comes after it.
  bool exportLanguage = false;
  for (const std::string& arg : args) {
    bool doubled = false, hasValue = false;
    if (SwitchName(arg, doubled, hasValue) == "EXPORTLANGUAGE") exportLanguage = true;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool doubled = false, hasValue = false;
    const std::string name = SwitchName(arg, doubled, hasValue);
    // The export's file name is the second parameter; an absolute path
    // starts with "/" like a switch, so only the console's own switches are
    // taken as switches there.
    if (i == 1 && exportLanguage && !KnownSwitch(name, doubled)) continue;
    // Any plain parameter outside that exception is an error. The function returns the message for
    // the first problem it finds, or an empty string when every argument passes.
    if (name.empty()) {
      return "the parameter \"" + arg + "\" was not understood";
    }
    if (!KnownSwitch(name, doubled)) return "the switch \"" + arg + "\" was not understood";
    // In export mode, parameter index 1 is the file name, so it is never taken as a switch's
    // value.
    const bool nextIsValue = i + 1 < args.size() && !(i + 1 == 1 && exportLanguage);
    if (name == "SCREENSHOT" && !hasValue) {
      if (!nextIsValue) return "the switch \"" + arg + "\" needs a file name";
      // This skips the value so the next pass does not check it as a parameter.
      ++i;
    } else if (name == "PAGE" && !hasValue) {
      if (!nextIsValue) return "the switch \"" + arg + "\" needs a navigation node";
      ++i;
    } else if (name == "INSTALLDIR" && !hasValue && nextIsValue) {
      bool nextDoubled = false, nextHasValue = false;
      if (!KnownSwitch(SwitchName(args[i + 1], nextDoubled, nextHasValue), nextDoubled))
        return "\"" + arg + " " + args[i + 1] + "\" was not understood: the folder follows \"=\", as in " + arg +
               "=" + args[i + 1];
    }
  }
  return {};
}

// Only the local calendar date is kept and the time of day is dropped. For example, local date
// 1970-01-02 is day 1 after the Unix epoch and gives 1 + 25569 = 25570.
double LocalDateOf(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  const sys_days day = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(local.tm_mday)};
  constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 counted from 1899-12-30
  return static_cast<double>(day.time_since_epoch().count()) + kUnixEpochDay;
}

// The check is due once at least kVersionCheckIntervalDays have passed. With today exactly
// lastCheck plus the interval, the result is already true.
bool VersionCheckDue(double today, double lastCheck) { return today - kVersionCheckIntervalDays >= lastCheck; }
