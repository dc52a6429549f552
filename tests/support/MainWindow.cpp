/*
 * Lets tests drive the console's main window through the plain ui::TForm they hold. Each helper
 * casts that form back to TConfigForm through Window, then reaches its navigation, reload,
 * statistics or anti-virus state.
 */
#include "support/MainWindow.h"

#include <cstdlib>

#include "console/forms/ConfigForm.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/MainCommands.h"

namespace testsupport {
namespace {

TConfigForm& Window(ui::TForm& main) {
  auto* window = dynamic_cast<TConfigForm*>(&main);
  if (!window) std::abort();  // a test handed in a form that is not the main window
  return *window;
}

}  // namespace

ui::TForm& MakeMainWindow(ui::TApplication& app) { return Window(*ConfigFormRow().Factory(app)); }

bool SelectNavigationNode(ui::TForm& main, const std::string& id) {
  TConfigForm& window = Window(main);
  ui::TTreeNode* node = window.FindNodeById(id);
  if (!node) return false;
  window.SetCurrentNode(node);
  return true;
}

void SelectNavigationNode(ui::TForm& main, ui::TTreeNode& node) { Window(main).SetCurrentNode(&node); }

void ReloadAll(ui::TForm& main) { Window(main).ReloadAll(); }

TServiceStatistics& StatisticsRecordOf(ui::TForm& main, std::size_t slot) {
  // at throws std::out_of_range for a slot past the records instead of reading beyond them.
  return Window(main).StatisticsRecords.at(slot);
}

bool StatisticsFetchBusy(ui::TForm& main) {
  TConfigForm& window = Window(main);
  // False while no statistics task exists yet.
  return window.StatisticsTask && window.StatisticsTask->Busy();
}

std::array<bool, 2>& AntiVirusAvailableOf(ui::TForm& main) { return Window(main).AntiVirusAvailable; }

bool AntiVirusInfoReading(ui::TForm& main) {
  auto* commands = dynamic_cast<TMainCommands*>(&Window(main).Services.Commands());
  // False when the commands object is not a TMainCommands.
  return commands && commands->AntiVirusInfoReading();
}

}  // namespace testsupport
