/*
 * Walks the three orderings that the page rows give and calls each listed page through the shell
 * services. Entering a panel runs FormShow. A reload runs ResetLoaded and then, for some steps, a
 * reshow or a re-entry of the panel. Apply runs SaveChanges(false).
 */
#include "console/SettingsPageSteps.h"

void ShowPanelPages(const TShellServices& services, const TPageRowTable& rows, std::string_view panel) {
  for (TSettingsPageKind kind : rows.PanelPages(panel)) services.Page(kind).FormShow();
}

bool ResetSettingsPages(const TShellServices& services, const TPageRowTable& rows, std::string_view currentPanel,
                        const std::function<void(std::string_view panel)>& enterPanel) {
  bool entered = false;
  for (const TPageRow* step : rows.ReloadSteps()) {
    services.Page(*step->Page).ResetLoaded();
    // Every page in reload rank is reset. Only the steps of the panel shown now go further, and an
    // empty currentPanel means no step does.
    if (currentPanel.empty() || step->Panel != currentPanel) continue;
    if (step->Reload == TReloadStep::ResetShow) {
      services.Page(*step->Page).FormShow();
    } else if (step->Reload == TReloadStep::ResetEnter && enterPanel) {
      enterPanel(step->Panel);
      entered = true;
    }
  }
  return entered;
}

void StoreSettingsPages(const TShellServices& services, const TPageRowTable& rows) {
  for (TSettingsPageKind kind : rows.ApplyOrder()) services.Page(kind).SaveChanges(false);
}
