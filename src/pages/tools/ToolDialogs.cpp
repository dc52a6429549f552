/*
 * Shows the diagnostics window modally, then stops its checks.
 */
#include "pages/tools/ToolDialogs.h"

#include "pages/tools/DiagnosticsForm.h"

void TPageToolDialogs::ShowDiagnostics() {
  TDiagnosticsForm* form = DiagnosticsForm();
  // No form built yet: nothing is shown.
  if (!form) return;
  form->ShowModal();
  form->StopChecks();
}

TPageToolDialogs& PageToolDialogs() {
  static TPageToolDialogs dialogs;
  return dialogs;
}
