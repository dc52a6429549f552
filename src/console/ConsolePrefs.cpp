/*
 * Moves the console's preferences between the preference store and a TConsolePrefsState. It also
 * turns the window data kept in the record into a placement. LoadConsolePrefs zeroes the record,
 * reads the stored values, derives the menu flags and passes the record through StoredWindowOf to
 * WindowPlacementRule. SaveConsolePrefs does the reverse through StoreWindowState before it
 * writes. Both work on the same TConsolePreferences record held in the state.
 */
#include "console/ConsolePrefs.h"

void PointAtConsolePreferences(TAdvancedRegistry& registry) {
  registry.RegistryRootKey = hkLOCAL_MACHINE;
  registry.RegistryArea = std::string(kConsoleRegistryArea);
  registry.RegistrySection = std::string(kConsoleRegistrySection);
}

TStoredWindow StoredWindowOf(const TConsolePreferences& record) {
  TStoredWindow stored;
  stored.Left = record.MainLeft();
  stored.Top = record.MainTop();
  stored.Width = record.MainWidth();
  stored.Height = record.MainHeight();
  stored.NotMaximized = record.NotMaximized();
  stored.NavigationWidth = record.LeftPanelWidth();
  return stored;
}

TWindowPlacement WindowPlacementRule(const TStoredWindow& stored) {
  TWindowPlacement placement;
  // Maximized is the starting value, so returning early means a maximized window with nothing else
  // applied.
  placement.Maximized = true;
  if (stored.Height == 0) return placement;  // nothing stored yet
  // Only the value 1 restores the stored bounds, so a record written with any other value counts
  // as maximized.
  if (stored.NotMaximized == 1) {
    placement.ApplyPosition = true;
    placement.Left = stored.Left;
    placement.Top = stored.Top;
    placement.ApplySize = true;
    placement.Width = stored.Width;
    placement.Height = stored.Height;
    placement.Maximized = false;
  } else {
    // The maximized window's own bounds are not worth restoring; a later
    // restore gets a modest fixed size instead.
    placement.ApplySize = true;
    placement.Width = kRestoredWindowWidth;
    placement.Height = kRestoredWindowHeight;
  }
  // When the width is 0 or negative, NavigationWidth stays 0, and the main window then leaves its
  // panel as it is.
  if (stored.NavigationWidth > 0) placement.NavigationWidth = stored.NavigationWidth;
  return placement;
}

void StoreWindowState(TConsolePreferences& record, const TConsoleWindowState& window) {
  record.SetMainLeft(window.Left);
  record.SetMainTop(window.Top);
  record.SetMainWidth(window.Width);
  record.SetMainHeight(window.Height);
  // The record keeps the opposite of the window's flag, so a restored window stores 1, which
  // WindowPlacementRule reads as "use the stored bounds".
  record.SetNotMaximized(window.Maximized ? 0 : 1);
  record.SetLeftPanelWidth(window.NavigationWidth);
}

TWindowPlacement LoadConsolePrefs(TAdvancedRegistry& registry, TConsolePrefsState& state, bool splashShown) {
  // The record is zeroed before ReadBinary, so a shorter stored value leaves the rest of the
  // record at zero and a failed read leaves all of it at zero.
  state.Record.Bytes().fill(0);
  state.Record.SetQuickPort(kDefaultQuickConnectPort);
  state.ShowSplashScreen = splashShown;

  // Every read runs: a failed one leaves its own default and raises the
  // registry's error event, which the console leaves unassigned.
  registry.ReadBinary("Settings", state.Record.data(), state.Record.size());
  state.MenuState = registry.ReadString("MenuState");
  state.ToolbarItems = registry.ReadString("ToolbarItems");
  state.PHPDir = registry.ReadString("PHPDir");
  state.WizardDir = registry.ReadString("WizardDir");
  state.ConnMgr = registry.ReadString("ConnMgr");

  state.DoNotCheckInternet = state.Record.DoNotCheckInternet() != 0;
  // Any value other than 1, including the zero of an empty record, turns the tray icon on minimize
  // on.
  state.AddSystrayOnMinimize = state.Record.NoTrayIcon() != 1;
  state.TrayIconActive = state.AddSystrayOnMinimize;
  state.AutoRefresh = state.Record.AutoRefresh() != 0;

  return WindowPlacementRule(StoredWindowOf(state.Record));
}

bool SaveConsolePrefs(TAdvancedRegistry& registry, TConsolePrefsState& state, const TConsoleWindowState& window,
                      std::optional<std::string_view> selectedNodeId) {
  // The record is updated before it is written, so the window and flags are saved as they are now,
  // over what was loaded.
  StoreWindowState(state.Record, window);
  state.Record.SetDoNotCheckInternet(state.DoNotCheckInternet);
  state.Record.SetNoTrayIcon(!state.AddSystrayOnMinimize);
  state.Record.SetAutoRefresh(state.AutoRefresh);
  if (selectedNodeId) state.Record.SetSelectedNode(*selectedNodeId);

  // Because && stops evaluating at the first false result, a failed write skips the later ones.
  // PHPDir, WizardDir and ConnMgr are never written here.
  return registry.WriteBinary("Settings", state.Record.data(), state.Record.size()) &&
         registry.WriteBool("Splash", !state.ShowSplashScreen) &&
         registry.WriteString("MenuState", state.MenuState) &&
         registry.WriteString("ToolbarItems", state.ToolbarItems);
}
