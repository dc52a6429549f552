#include "console/SettingsPageSteps.h"

#include <utility>

void TSettingsPageSteps::AddReload(std::string page, std::string panel, std::function<void()> reset,
                                   std::function<void()> show) {
  reload_.push_back({std::move(page), std::move(panel), std::move(reset), std::move(show)});
}

void TSettingsPageSteps::AddSave(std::string page, std::function<void()> save) {
  save_.push_back({std::move(page), std::move(save)});
}

bool TSettingsPageSteps::SetReload(std::string_view page, std::function<void()> reset, std::function<void()> show) {
  for (TPageReloadStep& step : reload_) {
    if (step.page != page) continue;
    if (reset) step.reset = std::move(reset);
    if (show) step.show = std::move(show);
    return true;
  }
  return false;
}

bool TSettingsPageSteps::SetSave(std::string_view page, std::function<void()> save) {
  for (TPageSaveStep& step : save_) {
    if (step.page != page) continue;
    if (save) step.save = std::move(save);
    return true;
  }
  return false;
}

void TSettingsPageSteps::RunReload(std::string_view currentPanel) const {
  for (const TPageReloadStep& step : reload_) {
    if (step.reset) step.reset();
    if (step.show && !step.panel.empty() && step.panel == currentPanel) step.show();
  }
}

void TSettingsPageSteps::RunSave() const {
  for (const TPageSaveStep& step : save_)
    if (step.save) step.save();
}
