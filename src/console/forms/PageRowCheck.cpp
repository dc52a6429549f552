/*
 * Checks the page-row table against the content panels the main window makes and turns each
 * mismatch into one readable text. PageRowFaults lists, in this order, the rows the table refused,
 * each page row's Panel, each page row's AlsoPanel, and then the settings pages.
 * UnregisteredPageFaults runs after the forms were made and asks the window's services whether
 * each page row's page registered. Both functions only read their inputs.
 */
#include "console/forms/PageRowCheck.h"

#include <algorithm>
#include <string_view>

#include "console/forms/ConfigForm.h"

namespace {

// Compares by text through string_view, not by pointer, so equal names from different strings
// match; an empty span gives false.
bool PageRowNamesPanel(std::span<const char* const> panels, std::string_view panel) {
  return std::any_of(panels.begin(), panels.end(), [panel](const char* name) { return panel == name; });
}

}  // namespace

std::vector<std::string> PageRowFaults(const TPageRowTable& table, std::span<const TSettingsPanel> settingsPanels,
                                       std::span<const char* const> contentPanels) {
  // The default empty span falls back to the main window's list, while tests can pass a list of
  // their own.
  if (contentPanels.empty()) contentPanels = kContentPanelNames;
  std::vector<std::string> faults;
  for (const std::string& refused : table.Refused())
    faults.push_back("The row of " + refused +
                     " was refused: another form has its page kind, its form has another kind, or it has no factory.");
  // Rows without a page are skipped here and in the loops below; only page rows must name an
  // existing panel.
  for (const TPageRow& row : table.Rows())
    if (row.Page && !PageRowNamesPanel(contentPanels, row.Panel))
      faults.push_back("The page row of " + std::string(row.FormName) + " names the content panel " +
                       std::string(row.Panel) + ", which does not exist.");
  for (const TPageRow& row : table.Rows())
    if (row.Page && !row.AlsoPanel.empty() && !PageRowNamesPanel(contentPanels, row.AlsoPanel))
      faults.push_back("The page row of " + std::string(row.FormName) + " names the content panel " +
                       std::string(row.AlsoPanel) + ", which does not exist.");
  for (const TSettingsPanel& panel : settingsPanels)
    if (!panel.panel || !PageRowNamesPanel(contentPanels, panel.panel))
      faults.push_back("The settings page " + std::string(panel.name) + " names the content panel " +
                       (panel.panel ? panel.panel : "(none)") + ", which does not exist.");
  return faults;
}

std::vector<std::string> UnregisteredPageFaults(const TPageRowTable& table, const TShellServices& services) {
  std::vector<std::string> faults;
  for (const TPageRow& row : table.Rows())
    if (row.Page && !services.HasPage(*row.Page))
      faults.push_back("The form " + std::string(row.FormName) + " was made but its page did not register.");
  return faults;
}
