#include "console/ConsoleStartup.h"

#include <ctime>

#include "console/ConsolePrefs.h"
#include "store/CommandClient.h"

bool RemoteMode = false;
bool ConsoleConnected = false;
bool SplashSuppressed = false;

namespace {
PreferenceStore* g_preferences = nullptr;
}  // namespace

PreferenceStore* ConsolePreferenceStore() { return g_preferences; }
void SetConsolePreferenceStore(PreferenceStore* store) { g_preferences = store; }

bool DecideSplashSuppressed(std::string_view firstParameter, TAdvancedRegistry& registry) {
  if (!firstParameter.empty()) return true;
  PointAtConsolePreferences(registry);
  return registry.ReadBool("Splash");
}

std::string ReadChannelKey(TAdvancedRegistry& registry) {
  std::string key = registry.ReadString(kChannelKeyValue);
  if (key.empty()) key = kDefaultChannelKey;
  return key;
}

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

bool VersionCheckDue(double today, double lastCheck) { return today - kVersionCheckIntervalDays >= lastCheck; }
