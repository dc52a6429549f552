#include "pages/PageForms.h"

#include "console/forms/ConsoleMain.h"
#include "pages/services/RedirectForm.h"
#include "pages/services/RouteForm.h"

void RegisterPageForms(TConsoleFormTable& table) {
  table.Register("TRedirectForm", [](ui::TApplication& app) { return app.Make<TRedirectForm>(""); });
  table.Register("TRouteForm", [](ui::TApplication& app) { return app.Make<TRouteForm>(""); });
}
