#include "pages/tools/ToolDialogs.h"

#include "pages/tools/DiagnosticsForm.h"

void TPageToolDialogs::ShowDiagnostics() {
  TDiagnosticsForm* form = DiagnosticsForm();
  if (!form) return;
  form->ShowModal();
}

TPageToolDialogs& PageToolDialogs() {
  static TPageToolDialogs dialogs;
  return dialogs;
}
