#pragma once
// The controls of the main window's settings pages, one builder per page.
// Each builder creates its named controls (the names the settings mapping
// and the enabling rules look for) inside `parent`, owned by `owner` (the
// main window, so that owner->FindComponent finds them), laid out in group
// boxes in one or two columns of 300 pixels from the parent's top left
// corner; a page needs about 640 by 500 pixels. Number edits are
// TAdvancedEdit in number mode. Buttons that open other dialogs are created
// without handlers; the main window binds them, and binds every settings
// control's change event to its change handler.
//
// A new page of settings-record controls: its builder here, its row in
// kSettingsPanels (SettingsPanels.cpp) naming its content panel, a row per
// control in kSettingsControlMap (SettingsControlMap.h) and, where a control
// switches others, its rules (ConfigChangeRules.h). Pages that keep their own
// files have a row of their own instead (PageRow.h).
#include <span>
#include <string_view>

namespace ui {
class TComponent;
class TWinControl;
}  // namespace ui

using TSettingsPanelBuilder = void (*)(ui::TComponent* owner, ui::TWinControl* parent);

void SMTPServerPanel(ui::TComponent* owner, ui::TWinControl* parent);
void AntiRelayingPanel(ui::TComponent* owner, ui::TWinControl* parent);
void ProtectionPanel(ui::TComponent* owner, ui::TWinControl* parent);
void SMTPProtocolsPanel(ui::TComponent* owner, ui::TWinControl* parent);
void IntrusionPreventionPanel(ui::TComponent* owner, ui::TWinControl* parent);
void FilteringPanel(ui::TComponent* owner, ui::TWinControl* parent);
// The "Active" switch of the black and white lists and the area
// (BWPanelArea) that shows the global list.
void BlackWhiteListsPanel(ui::TComponent* owner, ui::TWinControl* parent);
void InternetConnectionPanel(ui::TComponent* owner, ui::TWinControl* parent);
void ServicesPanel(ui::TComponent* owner, ui::TWinControl* parent);
void LoggingPanel(ui::TComponent* owner, ui::TWinControl* parent);
void StoragePanel(ui::TComponent* owner, ui::TWinControl* parent);
void ServiceWatchdogPanel(ui::TComponent* owner, ui::TWinControl* parent);
void MonitorPanel(ui::TComponent* owner, ui::TWinControl* parent);
// The "Active" boxes of the clock synchronisation and the tunnel and the
// areas below them (AtomicClockArea, TCPIPTunnelArea) that show the time
// server and tunnel lists.
void AtomicClockPanel(ui::TComponent* owner, ui::TWinControl* parent);
void TCPIPTunnelPanel(ui::TComponent* owner, ui::TWinControl* parent);
// The ETRN download switch and the area (ETRNArea) that shows its entries.
void ETRNPanel(ui::TComponent* owner, ui::TWinControl* parent);
void AdvancedPanel(ui::TComponent* owner, ui::TWinControl* parent);
void GlobalSettingsPanel(ui::TComponent* owner, ui::TWinControl* parent);
void PoliciesPanel(ui::TComponent* owner, ui::TWinControl* parent);
void InstantMessagingPanel(ui::TComponent* owner, ui::TWinControl* parent);
void GroupWarePanel(ui::TComponent* owner, ui::TWinControl* parent);
void FTPPanel(ui::TComponent* owner, ui::TWinControl* parent);
void SIPPanel(ui::TComponent* owner, ui::TWinControl* parent);
void SIPAdvancedPanel(ui::TComponent* owner, ui::TWinControl* parent);

// One page of settings controls: its builder and where the main window
// puts it.
struct TSettingsPanel {
  std::string_view name;  // the builder's name
  TSettingsPanelBuilder build;
  const char* panel;  // the content panel (kContentPanelNames) that holds it
  const char* sheet;  // its tab when the panel holds several pages; nullptr: it fills the panel
  const char* sheetName = nullptr;  // that tab's component name, when others look for it
};
// Every builder above, in page order: the main window builds exactly these,
// and the tests walk this list.
extern const std::span<const TSettingsPanel> kSettingsPanels;
