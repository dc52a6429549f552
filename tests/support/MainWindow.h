#pragma once
// The console's main window for tests above the window itself: made the way
// the program makes it (its own row), then reached the way pages reach it,
// through the page host (PageHost()) and, for its controls and menu items,
// by their component names. The few things a test sets up or waits for that
// no page may touch are the functions below.
//
// Every function takes the form MakeMainWindow returned (or the
// application's main form the program's table made); passing another form
// stops the test program.
#include <array>
#include <cstddef>
#include <string>

#include "console/PageHost.h"
#include "store/services/TServiceStatistics.h"
#include "ui/UI.h"

namespace testsupport {

// Makes the main window, owned by `app`, and returns it. The first form an
// application makes becomes its main form; the window registers itself as
// the page host while it lives.
ui::TForm& MakeMainWindow(ui::TApplication& app);

// Selects the navigation node with that ID as a click on it does; false when
// the tree has no such node. The tree itself is the component "NodeMenu".
bool SelectNavigationNode(ui::TForm& main, const std::string& id);
void SelectNavigationNode(ui::TForm& main, ui::TTreeNode& node);

// Reads every settings file again, as "Reload Config" does once its
// questions are answered.
void ReloadAll(ui::TForm& main);

// The counters the window keeps from its last fetch (slot 0 to 6), to set
// before a view shows them; and whether a fetch still runs behind the window.
TServiceStatistics& StatisticsRecordOf(ui::TForm& main, std::size_t slot);
bool StatisticsFetchBusy(ui::TForm& main);

// Whether the window found the anti-virus engines answering, locally [0]
// and on the connected server [1], as its last engine query left it.
std::array<bool, 2>& AntiVirusAvailableOf(ui::TForm& main);
// Whether a local reading of the anti-virus engine information still runs
// behind the window.
bool AntiVirusInfoReading(ui::TForm& main);

}  // namespace testsupport
