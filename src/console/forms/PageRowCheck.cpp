#include "console/forms/PageRowCheck.h"

#include <algorithm>

#include "console/forms/ConfigForm.h"
#include "console/forms/ConsoleMain.h"

namespace {

bool PageRowNamesPanel(const TPageRows& rows, std::string_view panel) {
  return std::any_of(rows.ContentPanels.begin(), rows.ContentPanels.end(),
                     [panel](const char* name) { return panel == name; });
}

bool PageRowNamesForm(const TPageRows& rows, std::string_view form) {
  return std::find(rows.FormOrder.begin(), rows.FormOrder.end(), form) != rows.FormOrder.end();
}

}  // namespace

TPageRows ProgramPageRows() {
  return {kSettingsPages, kSettingsPanels, kPanelPages, kConsoleFormOrder, kContentPanelNames};
}

std::vector<std::string> PageRowFaults(const TPageRows& rows, const TConsoleFormTable& table) {
  std::vector<std::string> faults;
  for (const TSettingsPageInfo& page : rows.Pages) {
    if (!PageRowNamesForm(rows, page.FormName))
      faults.push_back("The page row of " + std::string(page.FormName) + " names a form that is not made.");
    if (!PageRowNamesPanel(rows, page.Panel))
      faults.push_back("The page row of " + std::string(page.FormName) + " names the content panel " +
                       std::string(page.Panel) + ", which does not exist.");
  }
  for (const TSettingsPanel& panel : rows.Panels)
    if (!panel.panel || !PageRowNamesPanel(rows, panel.panel))
      faults.push_back("The settings page " + std::string(panel.name) + " names the content panel " +
                       (panel.panel ? panel.panel : "(none)") + ", which does not exist.");
  for (const TPanelPages& shared : rows.SharedPanels)
    if (!PageRowNamesPanel(rows, shared.Panel))
      faults.push_back("The shared panel " + std::string(shared.Panel) + " does not exist.");
  for (const std::string& refused : table.Refused())
    faults.push_back("The form " + refused + " was registered but is not in the creation order.");
  return faults;
}

std::vector<std::string> UnregisteredPageFaults(const TPageRows& rows, const TConsoleFormTable& table,
                                                const TShellServices& services) {
  std::vector<std::string> faults;
  for (const TSettingsPageInfo& page : rows.Pages)
    if (table.IsRegistered(page.FormName) && !services.HasPage(page.Kind))
      faults.push_back("The form " + std::string(page.FormName) + " was made but its page did not register.");
  return faults;
}
