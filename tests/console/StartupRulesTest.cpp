// The display-free start-up rules: whether the splash is shown, the channel
// key setting, and the day arithmetic of the new-version check.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"

namespace {

// The key the registry tests read and write; the channel-key test sets RegistryArea and
// RegistrySection so that they name this same key.
const std::string kConsoleKey = "\\Software\\Pellridge\\Corvane DezaZizuvi";

// Each row lists the first parameter, what is stored under Splash (if anything), whether the key
// exists, the expected decision, and how many reads the registry reports as failed.
TEST(SplashRule, AFirstParameterOrAStoredTrueSplashValueSuppressesTheSplash) {
  struct Case {
    const char* name;
    const char* firstParameter;
    std::optional<TPrefValue> splash;  // nullopt: no value stored
    bool keyExists;
    // When false the key is never created, so even the value write is skipped.
    bool suppressed;
    int registryErrors;  // reads the registry reported as failed
  } cases[] = {
      {"first start, no key", "", std::nullopt, false, false, 1},
      {"splash switched off", "", TPrefValue::Integer(1), true, true, 0},
      {"splash switched on", "", TPrefValue::Integer(0), true, false, 0},
      {"key without the value", "", std::nullopt, true, false, 1},
      {"value of another kind", "", TPrefValue::Text("1"), true, false, 1},
      {"any first parameter, registry not read", "forceconnect", std::nullopt, false, true, 0},
      {"first parameter wins over a stored false", "-InstallDir=/srv/mail", TPrefValue::Integer(0), true, true, 0},
  };
  // The error counts show the rules: a missing key, a missing value or a text value each fail one
  // read and leave the splash shown; a non-empty first parameter suppresses the splash with no
  // read at all, even over a stored 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh in-memory store per case keeps one row's keys out of the next.
    MemoryPreferenceStore store;
    if (c.keyExists) {
      ASSERT_TRUE(store.CreateKey(kConsoleKey));
    }
    if (c.splash) {
      ASSERT_TRUE(store.WriteValue(kConsoleKey, "Splash", *c.splash));
    }
    TAdvancedRegistry registry(&store);
    int errors = 0;
    // Counts every failed read the registry reports through OnError.
    registry.OnError = [&](TAdvancedRegistry&) { ++errors; };
    EXPECT_EQ(DecideSplashSuppressed(c.firstParameter, registry), c.suppressed);
    EXPECT_EQ(errors, c.registryErrors);
  }
}

TEST(ChannelKeySetting, TheStoredTextIsTheKeyAndItsAbsenceMeansTheDefault) {
  MemoryPreferenceStore store;
  TAdvancedRegistry registry(&store);
  // Area and section together give kConsoleKey, so the writes below land where ReadChannelKey
  // looks.
  registry.RegistryArea = "\\Software\\Pellridge";
  registry.RegistrySection = "Corvane DezaZizuvi";
  EXPECT_EQ(ReadChannelKey(registry), kDefaultChannelKey);
  // A stored empty text still yields the default, so an empty key is never used.
  ASSERT_TRUE(store.WriteString(kConsoleKey, "ChannelKey", ""));
  EXPECT_EQ(ReadChannelKey(registry), kDefaultChannelKey);
  ASSERT_TRUE(store.WriteString(kConsoleKey, "ChannelKey", "our own shared key"));
  EXPECT_EQ(ReadChannelKey(registry), "our own shared key");
}

TEST(VersionCheckDays, TheLocalDayCountsFromTheEndOf1899) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;  // March
  tm.tm_mday = 1;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  // -1 lets mktime work out daylight saving itself, so the time stays 23:59 local.
  tm.tm_isdst = -1;
  const auto lateEvening = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  // Worked: 2024-01-01 is day 45292, and adding 31 days of January and 29 of leap February gives
  // 45352; 23:59 must not round up to the next day.
  EXPECT_EQ(LocalDateOf(lateEvening), 45352.0);  // 2024-03-01, the time of day dropped
  // Midnight of the same date gives the same count, so only the whole day is kept.
  tm.tm_hour = 0;
  tm.tm_min = 0;
  EXPECT_EQ(LocalDateOf(std::chrono::system_clock::from_time_t(std::mktime(&tm))), 45352.0);

  // Arguments are today and the last check: a gap of one day is not due, a gap of two is, and a
  // last check of 0 is due at once.
  EXPECT_FALSE(VersionCheckDue(45352.0, 45351.0));
  EXPECT_TRUE(VersionCheckDue(45352.0, 45350.0));
  EXPECT_TRUE(VersionCheckDue(45352.0, 0.0));
}

}  // namespace

TEST(ConsoleArguments, MistypedSwitchesAreNamedAndTheConsolesOwnPass) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: understood
  };
  // Switches take -, /, -- or // and any letter case; -exportlanguage takes at most one file,
  // which may start with /; --screenshot and --page take a value after = or as the next argument;
  // their single-dash forms are refused; -InstallDir given its folder as a separate argument gets
  // a hint naming the = form.
  const Case cases[] = {
      {{}, ""},
      {{"-InstallDir=/srv/mail"}, ""},
      {{"/installdir=/srv/mail", "-FORCECONNECT"}, ""},
      {{"--installdir=/srv/mail", "//forceconnect"}, ""},
      {{"-installdir"}, ""},  // a valid switch with an empty value
      {{"-installdir", "-forceconnect"}, ""},
      {{"-exportlanguage"}, ""},
      {{"-exportlanguage", "english.lng"}, ""},
      {{"-exportlanguage", "/tmp/english.lng", "-InstallDir=/srv"}, ""},  // an absolute file, not a switch
      {{"-InstallDir=/srv/mail", "english.lng", "/exportlanguage"}, ""},
      {{"--screenshot", "shot.png", "-InstallDir=/srv"}, ""},
      {{"--screenshot=shot.png"}, ""},
      {{"--screenshot=shot.png", "--page", "System/Services"}, ""},
      {{"--page=ServicesPanel", "--screenshot", "shot.png"}, ""},
      {{"--screenshot=shot.png", "--page"}, "the switch \"--page\" needs a navigation node"},
      {{"-page=ServicesPanel"}, "the switch \"-page=ServicesPanel\" was not understood"},
      {{"--screenshot", "shot.png", "--page", "Accounts/Domains and Accounts"}, ""},
      {{"-InstallDir", "/srv/mail"},
       "\"-InstallDir /srv/mail\" was not understood: the folder follows \"=\", as in -InstallDir=/srv/mail"},
      {{"-InstallDir", "mail"}, "\"-InstallDir mail\" was not understood: the folder follows \"=\", as in -InstallDir=mail"},
      {{"-installfolder=/srv"}, "the switch \"-installfolder=/srv\" was not understood"},
      {{"-forceconnect", "-verbose"}, "the switch \"-verbose\" was not understood"},
      {{"-screenshot", "shot.png"}, "the switch \"-screenshot\" was not understood"},
      {{"--screenshot"}, "the switch \"--screenshot\" needs a file name"},
      {{"english.lng"}, "the parameter \"english.lng\" was not understood"},
      {{"-forceconnect", "english.lng"}, "the parameter \"english.lng\" was not understood"},
      {{"-exportlanguage", "a.lng", "b.lng"}, "the parameter \"b.lng\" was not understood"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // The joined arguments are printed on a failure so that the failing row can be found.
    for (const std::string& arg : c.args) joined += arg + " ";
    EXPECT_EQ(CheckConsoleArguments(c.args), c.problem) << joined;
  }
}
