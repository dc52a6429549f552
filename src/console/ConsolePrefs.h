#pragma once
// Loading and saving the console preferences, and the rule that places the
// main window from them.
//
// The preferences live under one key of the preference store,
// "\Software\Pellridge\Corvane DezaZizuvi" (PointAtConsolePreferences sets a
// TAdvancedRegistry to it). Values:
//   "Settings"      binary, the TConsolePreferences record (2,856 bytes)
//   "Splash"        number 0/1: 1 = do not show the splash window
//   "MenuState"     text, the navigation tree's expand state
//   "ToolbarItems"  text, the custom toolbar's item lines
//   "PHPDir"        text, read only: the wizards' scripting runtime folder
//   "WizardDir"     text, read only: the wizard definitions' folder
//   "ConnMgr"       text, the saved connections (written by the connection
//                   manager itself)
// Subkeys "DynPanels" and one per list name hold panel and list layouts
// (SavedLayouts.h).
//
// LoadConsolePrefs runs once while the main window is created, SaveConsolePrefs
// once when it is destroyed (only after a successful creation, which is the
// caller's to know). Neither shows anything or fails the program: a missing,
// unreadable, or oversized "Settings" value leaves the record all zero with
// the quick-connect port "32000", which the placement rule turns into a
// maximized window; a value shorter than the record (an older console's)
// fills its own length and leaves the rest zero.
//
// The placement rule works on plain numbers, so the main window of any
// toolkit can apply its result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/TAdvancedRegistry.h"
#include "console/TConsolePreferences.h"

inline constexpr std::string_view kConsoleRegistryArea = "\\Software\\Pellridge";
inline constexpr std::string_view kConsoleRegistrySection = "Corvane DezaZizuvi";
inline constexpr std::string_view kConsolePreferencesKey = "\\Software\\Pellridge\\Corvane DezaZizuvi";
inline constexpr std::string_view kDefaultQuickConnectPort = "32000";

// The size a maximized window gets for when it is restored.
inline constexpr std::int32_t kRestoredWindowWidth = 550;
inline constexpr std::int32_t kRestoredWindowHeight = 480;

// What the placement rule reads from the record.
struct TStoredWindow {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;           // 0: nothing stored yet
  std::uint8_t NotMaximized = 0;     // 1: restore the stored bounds
  std::int32_t NavigationWidth = 0;  // applied only when > 0
};

// What the main window does with it: set position and/or size when asked,
// then maximize when asked, then give the navigation panel its width when
// NavigationWidth > 0.
struct TWindowPlacement {
  bool ApplyPosition = false;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  bool ApplySize = false;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool Maximized = true;
  std::int32_t NavigationWidth = 0;

  friend bool operator==(const TWindowPlacement&, const TWindowPlacement&) = default;
};

// The window as it is when the preferences are saved.
struct TConsoleWindowState {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool Maximized = false;
  std::int32_t NavigationWidth = 0;
};

// Everything the main window keeps from the preferences besides the window
// itself. The flags stand for the menu items of the same names.
struct TConsolePrefsState {
  TConsolePreferences Record;
  std::string MenuState;
  std::string ToolbarItems;
  std::string PHPDir;
  std::string WizardDir;
  std::string ConnMgr;
  bool ShowSplashScreen = false;
  bool DoNotCheckInternet = false;
  bool AddSystrayOnMinimize = false;
  bool TrayIconActive = false;
  bool AutoRefresh = false;
};

// Root key local machine, area "\Software\Pellridge", section
// "Corvane DezaZizuvi".
void PointAtConsolePreferences(TAdvancedRegistry& registry);

TStoredWindow StoredWindowOf(const TConsolePreferences& record);
// Stored height 0: maximized, nothing else. Otherwise, NotMaximized exactly
// 1: the stored bounds, not maximized; any other value: size 550 by 480 for
// a later restore, maximized. In both cases a stored navigation width
// greater than 0 is applied.
TWindowPlacement WindowPlacementRule(const TStoredWindow& stored);

// Puts the window into the record: bounds (height at offset 8, width at 12),
// 1108 := 1 unless maximized, the navigation panel width.
void StoreWindowState(TConsolePreferences& record, const TConsoleWindowState& window);

// Clears the record, puts in port "32000", sets ShowSplashScreen to
// `splashShown`, reads "Settings" and the five texts, derives the menu
// flags and gives the window placement.
TWindowPlacement LoadConsolePrefs(TAdvancedRegistry& registry, TConsolePrefsState& state, bool splashShown);
// Puts the window and the menu flags into the record, the selected node's ID
// (cut to 127 bytes) when a node is selected, then writes "Settings",
// "Splash", "MenuState" and "ToolbarItems" in this order; the first write
// that fails ends the writing. True when all four were written.
bool SaveConsolePrefs(TAdvancedRegistry& registry, TConsolePrefsState& state, const TConsoleWindowState& window,
                      std::optional<std::string_view> selectedNodeId);
