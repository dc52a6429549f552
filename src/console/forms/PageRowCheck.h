#pragma once
// The start-up check of the rows that put the pages into the main window
// (how to add a page: console/PageRow.h).
// A row the table refused (a page kind taken by two forms, a form
// registered under two kinds, no factory), a page row or a page of settings-record controls naming a content
// panel the main window does not make, or a page whose form was made but did
// not register, is a fault: these functions list them, the main block stops
// at start-up on one in a debug build, and the tests assert there is none.
//
// Nothing here allocates beyond the returned texts; user-interface thread only.
#include <span>
#include <string>
#include <vector>

#include "console/PageRow.h"
#include "console/SettingsPanels.h"
#include "console/ShellServices.h"

// One text per fault, naming the row and what it names; empty when the table
// refused no row and every row names a content panel of `contentPanels`
// (the main window's kContentPanelNames unless given).
std::vector<std::string> PageRowFaults(const TPageRowTable& table,
                                       std::span<const TSettingsPanel> settingsPanels = kSettingsPanels,
                                       std::span<const char* const> contentPanels = {});

// After the forms were made: the pages whose form the table made and that did
// not register with the window's services (they would be dropped silently).
std::vector<std::string> UnregisteredPageFaults(const TPageRowTable& table, const TShellServices& services);
