#pragma once
// Private to the renderer: the factory and the services it installs.
#include <memory>

#include "ui/Application.h"

namespace uiqt {

std::unique_ptr<ui::IWidgetFactory> MakeWidgetFactory();
std::unique_ptr<ui::IDialogs> MakeDialogs(ui::TApplication& app);
std::unique_ptr<ui::IEventLoop> MakeEventLoop(ui::TApplication& app);
std::unique_ptr<ui::IInstanceGuard> MakeInstanceGuard(ui::TApplication& app);

}  // namespace uiqt
