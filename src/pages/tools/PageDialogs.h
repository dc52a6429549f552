#pragma once
// The main window's tool dialogs (IToolDialogs, ShellServices.h) that the
// service settings subsystem builds: the database connection dialog, the
// server diagnostics window, the about window, the tarpitted addresses and
// the properties of a services-list row.
// RegisterPageForms registers the one object with ShellServices() before
// the main window is made. A dialog not built yet stays the null object's
// no-op. User-interface thread only.
#include <string>

#include "console/ShellServices.h"

class TPageDialogs : public IToolDialogs {
 public:
  // Sets the dialog's Tag to `use` (tags 4 and 5 switch the table buttons
  // off) and shows it modally; true for OK.
  bool ShowDatabase(int use) override;
  std::string GetConnectionString() const override;
  void SetConnectionString(const std::string& text) override;
  ui::TForm* DatabaseDialog() const override;
  // "Server Diagnostics...": the diagnostics window, modally; its checks
  // stop when it closes.
  void ShowDiagnostics() override;
  // Help -> "About...": the about window, modally.
  void ShowAbout() override;
  // "Properties..." of a services-list row: the "Service" dialog.
  bool ShowServiceItem(const std::string& label, int serviceType) override;
  // "Blocked IPs...": the tarpitted addresses, modally.
  void ShowTarpit() override;
  // The header and footer dialog of the content filter on a "tags.dat".
  void EditHeaderFooterFile(const std::string& path) override;
  // The same dialog on a header and a footer value.
  bool EditHeaderFooter(std::string& header, std::string& footer) override;
};

TPageDialogs& PageDialogs();
