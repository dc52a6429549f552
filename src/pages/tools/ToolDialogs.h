#pragma once
// The modal tool dialogs of the service settings pages as the main window
// reaches them (IToolDialogs of ShellServices.h): one object for the
// program, registered with ShellServices() by RegisterPageForms, that shows
// the dialog form of each command once that form exists. A dialog not
// built, or not made, stays the null object's no-op.
#include "console/ShellServices.h"

class TPageToolDialogs : public IToolDialogs {
 public:
  // "Server Diagnostics...": the diagnostics window, modally; its checks
  // stop when it closes.
  void ShowDiagnostics() override;
};

TPageToolDialogs& PageToolDialogs();
