/*
 * Once loaded, counts the copies running under the application's title and applies ActionOnExceed
 * when too many run.
 */
#include "ui/components/AdvancedInstance.h"

#include "ui/Application.h"

void TAdvancedInstance::Loaded() {
  ui::TApplication& app = ui::Application();
  int count = app.InstanceGuard().Register(app.Title());
  // A count equal to the limit still passes: with one copy allowed, only a returned count of 2
  // acts.
  if (count <= AllowedInstaces) return;
  exceeded_ = true;
  switch (ActionOnExceed) {
    case appExit:
      app.Terminate(0);
      break;
    case appRestore:
      app.InstanceGuard().RaiseOther(app.Title());
      break;
    case appRestoreAndExit:
      app.InstanceGuard().RaiseOther(app.Title());
      app.Terminate(0);
      break;
    default:
      break;
  }
}
