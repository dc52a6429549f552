#pragma once
// TLoadBalanceForm, the "Load Balancing" and "Local Settings" sheets of the
// storage panel: the lines of "path.dat" a server of a shared configuration
// keeps for itself, and the record's automatic reload option.
//
// "path.dat" is the file the services read at start-up: the install
// folder's (not the console program's, which differs under "InstallDir"
// and, remotely, is the console's own machine); remotely it is fetched and
// put relative to the server's install folder. Twelve positional lines:
//   1 config folder ("Config:")      2 html folder (not shown)
//   3 written empty                  4 server ID ("Server ID:", 2 typed)
//   5 shares to log on to ("Remote logon:", "share;user;password|...")
//   6 anti-spam folder ("AntiSpam:") 7 groupware folder ("GroupWare:")
//   8, 9 queue and retry folders (not shown)
//   10 bind addresses "|" outgoing bind ("IP binding:", "<All Available>"
//      for empty)                   11 host name ("Hostname:")
//   12 not shown
// Reading: a missing line is empty, every line trimmed; the folder lines
// (1, 2, 6, 7, 8, 9) gain a trailing "\" unless empty or already ending in
// "\" or "/"; the lines not shown are kept and written back as read.
//
// It shares the data-file page's life cycle (DataFilePage.h: first-show
// load locally or over the remote session, read-only after a failed load)
// but saves on Apply: a change of a control marks the page changed and
// enables Apply; Apply (SaveChanges) stores the reload option and writes all
// twelve lines, each with CR LF, as typed; a text that is blank once trimmed
// deletes the file. Line 5 holds share passwords: a local write makes the
// file owner-only. A failed write is shown and leaves the page changed.
// "Settings File..." opens the same file in the server file editor and
// loads the page again when the editor saved it.
//
// Everything runs on the user-interface thread.
#include <array>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

// The lines of a "path.dat" as the page shows them: twelve, trimmed, the
// folder lines with their trailing "\".
std::array<std::string, 12> PathFileLines(const std::string& text);
// The file's text for twelve lines: each followed by CR LF; empty when the
// whole is blank.
std::string PathFileText(const std::array<std::string, 12>& lines);

class TLoadBalanceForm : public TCustomDataFilePage {
 public:
  explicit TLoadBalanceForm(ui::TComponent* owner);
  UI_CLASS(TLoadBalanceForm)

  // A control changed since the last load or save.
  bool Changed = false;

  std::string FilePath() const override;
  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void ControlChange(ui::TComponent* Sender);

  ui::TPanel* LocalSettingsPanel = nullptr;  // moved onto the "Local Settings" sheet
  ui::TEdit* ConfigEdit = nullptr;           // "Config:"
  ui::TEdit* AntiSpamEdit = nullptr;         // "AntiSpam:"
  ui::TEdit* GroupWareEdit = nullptr;        // "GroupWare:"
  ui::TEdit* RemoteLogonEdit = nullptr;      // "Remote logon:"
  ui::TEdit* ServerIDEdit = nullptr;         // "Server ID:"
  ui::TComboBox* IPBindingBox = nullptr;     // "IP binding:"
  ui::TEdit* HostnameEdit = nullptr;         // "Hostname:"
  ui::TCheckBox* AutoReloadBox = nullptr;    // "Automatically check if configuration has been changed and reload"

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void AfterSave() override {}
  void BeforeLoad() override;
  void ClearRows() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  void RefreshRows() override;
  void UpdateEnabled() override;

 private:
  std::array<std::string, 12> lines_{};
  bool filling_ = false;
  bool wasLoading_ = false;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& LoadBalanceFormRow();
