#pragma once
// The display-free pieces of the console's start-up: the state the whole
// console shares, the splash rule, the channel key setting and the date rule
// of the new-version check. The main window and the program's main block
// (console/forms) call them.
//
// Shared state (user-interface thread only):
// - RemoteMode: true while the console administers a remote server; every
//   data-access wrapper tests it. Cleared when the main window is created.
// - ConsoleConnected: the connected flag that drives the Connect and
//   Disconnect items. Cleared when the main window is created.
// - SplashSuppressed: set by the splash decision at start; its negation is
//   the initial check of the "Show splash screen at startup" item.
// - The console preference store: set once by the main block before any
//   form exists (nullptr: nothing is read or kept). Not owned.
//
// Nothing here throws or shows anything.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "console/TAdvancedRegistry.h"

class PreferenceStore;

extern bool RemoteMode;
extern bool ConsoleConnected;
extern bool SplashSuppressed;

PreferenceStore* ConsolePreferenceStore();
void SetConsolePreferenceStore(PreferenceStore* store);

// The splash rule: suppressed when the program got a non-empty first
// command-line parameter (the registry is then not read); otherwise when the
// console preferences' value "Splash" reads as true. A failed read (no key,
// no value, not a number) leaves the splash shown. `registry` is pointed at
// the console preferences key here.
bool DecideSplashSuppressed(std::string_view firstParameter, TAdvancedRegistry& registry);

// The channel key setting: both ends of the remote-administration channel key
// their cipher with the same text. It is kept as the text value "ChannelKey"
// under the console preferences key (the preference file is private to the
// user, mode 0600); an absent or empty value means the built-in default
// (kDefaultChannelKey, store/remote/CommandClient.h). The console never writes it:
// an administrator who changed the server's key puts the same text there.
inline constexpr std::string_view kChannelKeyValue = "ChannelKey";
// The setting's value; `registry` must point at the console preferences key.
std::string ReadChannelKey(TAdvancedRegistry& registry);

// The console's command line, checked before any window exists, so that a
// mistyped switch is named instead of silently giving an empty window. `args`
// are the parameters after the program name, once the toolkit took its own.
// Understood: the switches "InstallDir" ("=" and a folder; alone, an empty
// value), "forceconnect" and "exportlanguage" (whose optional file name is
// the second parameter), each behind "-" or "/" (also doubled) in any letter
// case, and the program's own "--screenshot FILE" or "--screenshot=FILE" and
// "--page NODE" or "--page=NODE".
// Gives the message naming the first argument not understood; empty when
// every argument was understood.
std::string CheckConsoleArguments(const std::vector<std::string>& args);
// True when `arg` is one of the switches above (so not the export's file).
bool IsConsoleSwitch(const std::string& arg);

// The local calendar day of a moment as a date-time value (days since
// 1899-12-30 at local midnight, no fraction).
double LocalDateOf(std::chrono::system_clock::time_point moment);
// The new-version check is due when today minus two days is at or after the
// day of the last check (0 = never checked: due at once).
bool VersionCheckDue(double today, double lastCheck);
inline constexpr double kVersionCheckIntervalDays = 2.0;
