#include "console/SettingsPageSteps.h"

std::span<const TSettingsPageKind> PanelPages(std::string_view panel) {
  if (panel.empty()) return {};
  for (const TPanelPages& listed : kPanelPages)
    if (listed.Panel == panel) return listed.Pages;
  for (const TSettingsPageInfo& page : kSettingsPages)
    if (page.Panel == panel) return {&page.Kind, 1};
  return {};
}

void ShowPanelPages(const TShellServices& services, std::string_view panel) {
  for (TSettingsPageKind kind : PanelPages(panel)) services.Page(kind).FormShow();
}

void ResetSettingsPages(const TShellServices& services, std::string_view currentPanel,
                        const std::function<void(std::string_view panel)>& enterPanel) {
  for (const TPageReloadStep& step : kReloadSteps) {
    services.Page(step.Reset).ResetLoaded();
    const std::string_view panel = SettingsPageInfo(step.Shown).Panel;
    if (step.Show == TReloadShow::None || currentPanel.empty() || panel != currentPanel) continue;
    if (step.Show == TReloadShow::Page) services.Page(step.Shown).FormShow();
    else if (enterPanel) enterPanel(panel);
  }
}

void StoreSettingsPages(const TShellServices& services) {
  for (TSettingsPageKind kind : kApplyOrder) services.Page(kind).SaveChanges(false);
}
