#pragma once
// TProxyForm, the "Proxy Server Settings" page: the HTTP proxy's settings of
// "proxy.dat" (store/services/ProxySettings.h) in controls on three tabs, "General",
// "Security" and "Antivirus". Its content panel sits on the "Proxy" tab
// sheet of the main window's web service panel, which shows it with the web
// sites page.
//
// It shares the data-file page's life cycle (DataFilePage.h: first-show load
// locally or over the remote session, read-only after a failed load) but
// saves on Apply: a change of a control marks the page changed and enables
// Apply; Apply (SaveChanges) writes the whole file once, then clears the
// mark; without a change it writes nothing. A write that fails is shown and
// leaves the page changed, so the next Apply tries again.
//
// Each load starts from the built-in values, so a file without a key shows
// that key's default (not the value of the server shown before). Empty
// filter file names become "proxyfilter.dat" and "proxytunnelfilter.dat".
// The users memo holds one "username:password" a line; the bypass box shows
// the list without its enclosing ";". The file holds the users' passwords:
// it is written mode 0600.
//
// Enabling: the general, filter and authentication controls while "Active"
// is ticked; the logging controls while "Logging" also is ("Delete logs
// older than (Days):" only for the "Day" type); the users memo while
// "Require user authentication" also is; the anti-virus controls only while
// the main window says an anti-virus engine is ready for the current mode.
// "Proxy Filter..." and "Proxy Tunnel Filter..." open their file (relative
// names in the config folder) in the server file editor.
#include <string>

#include "pages/common/DataFilePage.h"

class TProxyForm : public TCustomDataFilePage {
 public:
  explicit TProxyForm(ui::TComponent* owner);
  UI_CLASS(TProxyForm)

  // A control changed since the last load or save.
  bool Changed = false;
  // An anti-virus engine is ready (taken on the first show, and from each
  // reading of the engine information that arrives while shown).
  bool AntivirusAvailable = false;

  void FormShow() override;
  void EngineInfoArrived() override;
  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void ActiveBoxClick(ui::TComponent* Sender);
  void PathFolderBClick(ui::TComponent* Sender);
  void FilterButtonClick(ui::TComponent* Sender);

  ui::TTabSheet* ProxySheet = nullptr;
  ui::TPageControl* ProxyPages = nullptr;
  ui::TCheckBox* ActiveBox = nullptr;
  ui::TEdit* ParentProxyEdit = nullptr;
  ui::TCheckBox* LoggingBox = nullptr;
  ui::TComboBox* FormatBox = nullptr;  // "Standard", "W3C extended"
  ui::TComboBox* TypeBox = nullptr;    // "Standard", "Day"
  ui::TEdit* LogPathEdit = nullptr;
  ui::TButton* LogPathButton = nullptr;
  ui::TEdit* DeleteLogsEdit = nullptr;
  ui::TCheckBox* AuthenticateBox = nullptr;
  ui::TMemo* UsersMemo = nullptr;
  ui::TButton* FilterButton = nullptr;        // "Proxy Filter...", Tag 2
  ui::TButton* TunnelFilterButton = nullptr;  // "Proxy Tunnel Filter...", Tag 3
  ui::TCheckBox* AntivirusBox = nullptr;
  ui::TEdit* BypassEdit = nullptr;
  ui::TEdit* SizeEdit = nullptr;
  ui::TEdit* PercentageEdit = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void AfterSave() override {}
  void UpdateEnabled() override;
  void ClearRows() override;
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  void RefreshRows() override;

 private:
  void ControlsToSettings();
  bool filling_ = false;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ProxyFormRow();
