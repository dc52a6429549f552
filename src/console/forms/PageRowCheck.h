#pragma once
// The start-up check of the rows that put the pages into the main window.
//
// How to add a page today (until each page carries one row of its own):
// - A form of its own: its class name in kConsoleFormOrder (ConsoleMain.h) at
//   the place it is made, and its factory registered with the program's
//   table (its subsystem's Register...Forms function, e.g. RegisterPageForms
//   in src/pages/PageForms.cpp).
// - A page that keeps its own server files: a TSettingsPageKind and its row in
//   kSettingsPages (ShellServices.h: form class name, content panel, reset on
//   reload, store on Apply); when it stores on Apply, its place in kApplyOrder,
//   when it resets on reload, its step in kReloadSteps, and when it shares its
//   panel, its place in kPanelPages (all three in SettingsPageSteps.h). When
//   its form is made it calls PageHost().HostServices().SetPage(kind, this)
//   (PageHost.h), and SetPage(kind, nullptr) when it goes.
// - A page of settings-record controls: its builder and row in
//   kSettingsPanels (SettingsPanels.h), its controls' rows in the settings
//   control map, and where a control switches others, its enabling rules.
// - A new content panel: its name in kContentPanelNames (ConfigForm.h) and a
//   node of the navigation tree (data/xml/menu.xml) whose ID names it.
// A row that names a form class or a content panel that does not exist, a
// factory the table refused, or a page whose form was made but did not
// register, is a fault: PageRowFaults lists them, the main block stops at
// start-up on one in a debug build, and the tests assert there is none.
//
// Nothing here allocates beyond the returned texts; user-interface thread only.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/SettingsPageSteps.h"
#include "console/SettingsPanels.h"
#include "console/ShellServices.h"

class TConsoleFormTable;

// The rows a check reads; PageRowFaults() takes the program's own.
struct TPageRows {
  std::span<const TSettingsPageInfo> Pages;
  std::span<const TSettingsPanel> Panels;
  std::span<const TPanelPages> SharedPanels;
  std::span<const std::string_view> FormOrder;
  std::span<const char* const> ContentPanels;
};
TPageRows ProgramPageRows();

// One text per fault, naming the row and what it names; empty when every row
// names a form class of the creation order and an existing content panel,
// and the table refused no factory.
std::vector<std::string> PageRowFaults(const TPageRows& rows, const TConsoleFormTable& table);

// After the forms were made: the pages whose form the table made and that did
// not register with the window's services (they would be dropped silently).
std::vector<std::string> UnregisteredPageFaults(const TPageRows& rows, const TConsoleFormTable& table,
                                                const TShellServices& services);
