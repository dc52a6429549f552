// The main window's settings: the pages of settings controls in their content
// panels, reading the record (locally or from the remote server), change
// tracking through the Apply button, and Apply itself.
//
// Apply checks everything it can before anything is written: the record on
// disk against the one read, then the controls' values and the host name on
// a copy of the record. Only then do the GroupWare settings and the pages
// that keep their own files store, the controls go into the record, and the
// record is stored. The services are told to reload only after the record was
// stored.
#include <cassert>
#include <exception>
#include <utility>
#include <string>
#include <string_view>

#include "console/ConfigChangeRules.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/SettingsControlMap.h"
#include "console/SettingsPanels.h"
#include "console/forms/ConfigForm.h"
#include "foundation/net/IPHelper.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/CommandClient.h"
#include "store/DomainList.h"
#include "store/RemoteCommands.h"
#include "store/RemoteFiles.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "store/ServiceNotify.h"

using namespace ui;

namespace {

// Where each settings page goes: its content panel, and the tab of that
// panel's page control when the panel holds several pages.
struct TPageHost {
  TSettingsPanelBuilder build;
  const char* panel;
  const char* sheet;  // nullptr: the page fills the panel
};

constexpr TPageHost kPageHosts[] = {
    {SMTPServerPanel, "SMTPServerPanel", nullptr},
    {AntiRelayingPanel, "SecurityPanel", "Anti-Relaying"},
    {ProtectionPanel, "SecurityPanel", "Protection"},
    {SMTPProtocolsPanel, "SecurityPanel", "Protocols"},
    {IntrusionPreventionPanel, "SecurityPanel", "Intrusion Prevention"},
    {FilteringPanel, "FilteringPanel", nullptr},
    {InternetConnectionPanel, "InternetConnectionPanel", nullptr},
    {ServicesPanel, "ServicesPanel", nullptr},
    {LoggingPanel, "LoggingPanel", nullptr},
    {StoragePanel, "StoragePanel", nullptr},
    {ServiceWatchdogPanel, "ServiceWatchdogPanel", nullptr},
    {MonitorPanel, "MonitorPanel", nullptr},
    {AtomicClockPanel, "AtomicClockPanel", nullptr},
    {TCPIPTunnelPanel, "TCPIPSSLPanel", nullptr},
    {AdvancedPanel, "AdvancedPanel", nullptr},
    {GlobalSettingsPanel, "AccountGlobalPanel", nullptr},
    {PoliciesPanel, "PoliciesPanel", nullptr},
    {InstantMessagingPanel, "InstantMessagingPanel", nullptr},
    {GroupWarePanel, "GroupWarePanel", nullptr},
    {FTPPanel, "FTPServicePanel", nullptr},
    {SIPPanel, "SIPPanel", "General"},
    {SIPAdvancedPanel, "SIPPanel", "Advanced"},
};

// The services list fills its panel; the settings of that page sit below it.
constexpr int kServicesSettingsHeight = 150;

// A host name the services can use: something left after trimming, and
// neither a blank nor the list separator inside.
bool HostNameAcceptable(const std::string& name) {
  return !Trim(name).empty() && name.find(' ') == std::string::npos && name.find(';') == std::string::npos;
}

// The first control that can take the focus, in creation order.
TWinControl* FirstFocusable(TWinControl* parent) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
    if (!w || !w->Visible() || !w->Enabled()) continue;
    const bool container = dynamic_cast<TPanel*>(w) || dynamic_cast<TGroupBox*>(w) ||
                           dynamic_cast<TPageControl*>(w) || dynamic_cast<TTabSheet*>(w);
    if (!container) return w;
    if (TWinControl* inner = FirstFocusable(w)) return inner;
  }
  return nullptr;
}

void BindChange(TComponent* c, const TNotifyEvent& handler) {
  if (auto* x = dynamic_cast<TCheckBox*>(c)) x->OnChange = handler;
  else if (auto* x = dynamic_cast<TRadioButton*>(c)) x->OnChange = handler;
  else if (auto* x = dynamic_cast<TEdit*>(c)) x->OnChange = handler;
  else if (auto* x = dynamic_cast<TComboBox*>(c)) x->OnChange = handler;
  else if (auto* x = dynamic_cast<TCheckListBox*>(c)) x->OnClickCheck = handler;
}

// The settings pages whose lists the enabling rules switch.
bool ListPageKind(std::string_view list, TSettingsPageKind& kind) {
  static constexpr std::pair<std::string_view, TSettingsPageKind> kLists[] = {
      {"IPRelay", TSettingsPageKind::IPRelay},       {"SSLTunnel", TSettingsPageKind::SSLTunnel},
      {"DayTimeServers", TSettingsPageKind::DayTimeServers}, {"IMService", TSettingsPageKind::IMService},
      {"IMHost", TSettingsPageKind::IMHost},
  };
  for (const auto& [name, k] : kLists)
    if (name == list) {
      kind = k;
      return true;
    }
  return false;
}

}  // namespace

// -- The pages of settings controls ----------------------------------------------

void TConfigForm::CreateSettingsPages() {
  for (const TPageHost& host : kPageHosts) {
    TPanel* panel = ContentPanelNamed(host.panel);
    assert(panel);
    TWinControl* parent = panel;
    if (host.sheet) {
      const std::string controlName = std::string(host.panel) + "Pages";
      auto* pages = Find<TPageControl>(controlName);
      if (!pages) {
        pages = Make<TPageControl>(controlName, panel);
        pages->SetAlign(alClient);
      }
      auto* sheet = Make<TTabSheet>("", pages);
      sheet->SetCaption(host.sheet);
      if (!pages->ActivePage()) pages->SetActivePage(sheet);
      parent = sheet;
    } else if (panel == ServicesPanel) {
      auto* bottom = Make<TPanel>("ServicesSettingsPanel", panel);
      bottom->SetBevelOuter(bvNone);
      bottom->SetAlign(alBottom);
      bottom->SetHeight(kServicesSettingsHeight);
      parent = bottom;
    }
    // A page larger than the room it gets (a small window, a long
    // translation) scrolls instead of being cut off.
    auto* scroller = Make<TPanel>("", parent);
    scroller->SetBevelOuter(bvNone);
    scroller->SetAlign(alClient);
    scroller->SetAutoScroll(true);
    host.build(this, scroller);
  }

  const TNotifyEvent change = [this](TComponent* s) { ConfigChange(s); };
  for (const TSettingsControlRow& row : kSettingsControlMap)
    for (std::string_view name : row.Controls())
      if (!name.empty()) BindChange(FindComponent(name), change);
  for (const char* list : {"ServicesLoggingDebug", "ServicesLoggingSummary"}) {
    BindChange(FindComponent(list), change);
    // Only the list that has the focus shows a selected row.
    if (auto* control = Find<TWinControl>(list)) {
      control->OnEnter = [this](TComponent* s) { ServicesLoggingEnter(s); };
      control->OnExit = [this](TComponent* s) { ServicesLoggingEnter(s); };
    }
  }
  for (const char* button : {"TempPathButton", "MailPathButton", "LogPathButton"})
    if (auto* control = Find<TButton>(button)) control->OnClick = [this](TComponent* s) { PathFolderAClick(s); };
  for (const TPageHost& host : kPageHosts)
    if (auto* pages = Find<TPageControl>(std::string(host.panel) + "Pages"))
      pages->OnChange = [this](TComponent* s) { PageControlFocusChange(s); };
}

TPanel* TConfigForm::CurrentContentPanel() const {
  for (const char* name : kContentPanelNames) {
    TPanel* panel = ContentPanelNamed(name);
    if (panel && panel->Visible()) return panel;
  }
  return nullptr;
}

void TConfigForm::AddPageSteps() {
  using K = TSettingsPageKind;
  auto reset = [this](K kind) { return [this, kind] { Services.Page(kind).ResetLoaded(); }; };
  auto show = [this](K kind) { return [this, kind] { Services.Page(kind).FormShow(); }; };
  // The page shown is entered again: its enter step loads every page it holds.
  auto enter = [this](const char* panel) {
    return [this, panel] {
      if (TPanel* shown = ContentPanelNamed(panel); shown && shown->OnEnter) shown->OnEnter(shown);
    };
  };
  TSettingsPageSteps& s = PageSteps;
  s.AddReload("TWebServiceForm", {}, reset(K::WebService));
  s.AddReload("TProxyForm", "WebServicePanel", reset(K::Proxy), show(K::WebService));
  s.AddReload("TFTPServicesForm", "FTPServicePanel", reset(K::FTPServices), show(K::FTPServices));
  s.AddReload("TMigrateForm", "MigrationPanel", reset(K::Migrate), show(K::Migrate));
  s.AddReload("TLoadBalanceForm", "StoragePanel", reset(K::LoadBalance), show(K::LoadBalance));
  s.AddReload("TBackupForm", "BackupPanel", reset(K::Backup), show(K::Backup));
  s.AddReload("TMailArchiveForm", "AutoArchivePanel", reset(K::MailArchive), show(K::MailArchive));
  s.AddReload("TSubDomainsForm", "AccountGlobalPanel", reset(K::SubDomains), show(K::SubDomains));
  s.AddReload("TSharedFoldersForm", "AccountGlobalPanel", reset(K::SharedFolders), show(K::SharedFolders));
  s.AddReload("TRedirectForm", "SMTPServerPanel", reset(K::Redirect), show(K::Redirect));
  s.AddReload("TIPRelayForm", "SecurityPanel", reset(K::IPRelay), enter("SecurityPanel"));
  s.AddReload("TContentFilterForm", {}, [this] { Services.ContentFilter().ResetLoaded(); });
  s.AddReload("TBWForm");
  s.AddReload("TExternalFiltersForm", "FilteringPanel", reset(K::ExternalFilters), enter("FilteringPanel"));
  s.AddReload("TGlobalGWForm", "GroupWarePanel", reset(K::GlobalGW), enter("GroupWarePanel"));
  s.AddReload("TSIPRulesForm", {}, reset(K::SIPRules));
  s.AddReload("TSIPGatewaysForm", "SIPPanel", reset(K::SIPGateways), enter("SIPPanel"));
  s.AddReload("TETRNForm", "ETRNATRNPanel", reset(K::ETRN), show(K::ETRN));
  s.AddReload("TRemoteServerForm", "RemoteServerWatchdogPanel", reset(K::RemoteServer), show(K::RemoteServer));
  s.AddReload("TTaskScheduleForm", "TaskSchedulePanel", reset(K::TaskSchedule), show(K::TaskSchedule));
  s.AddReload("TDayTimeServersForm", "AtomicClockPanel", reset(K::DayTimeServers), show(K::DayTimeServers));
  s.AddReload("TSSLTunnelForm", "TCPIPSSLPanel", reset(K::SSLTunnel), show(K::SSLTunnel));
  s.AddReload("TPatternsForm", "PatternsPanel", reset(K::Patterns), show(K::Patterns));
  s.AddReload("TCertificatesForm", "SSLTLSPanel", reset(K::Certificates), show(K::Certificates));
  s.AddReload("TAntivirusSettingForm", "AntiVirusPanel", reset(K::AntivirusSetting), show(K::AntivirusSetting));
  s.AddReload("TSpamEngineForm", "AntiSpamPanel", reset(K::SpamEngine), show(K::SpamEngine));
  s.AddReload("TIMHostForm", {}, reset(K::IMHost));
  s.AddReload("TIMServiceForm", "InstantMessagingPanel", reset(K::IMService), enter("InstantMessagingPanel"));

  auto save = [this](K kind) { return [this, kind] { Services.Page(kind).SaveChanges(false); }; };
  s.AddSave("TProxyForm", save(K::Proxy));
  s.AddSave("TBackupForm", save(K::Backup));
  s.AddSave("TMailArchiveForm", save(K::MailArchive));
  s.AddSave("TRemoteServerForm", save(K::RemoteServer));
  s.AddSave("TAntivirusSettingForm", save(K::AntivirusSetting));
  s.AddSave("TSpamEngineForm", save(K::SpamEngine));
  s.AddSave("TWebServiceForm", save(K::WebService));
  s.AddSave("TFTPServicesForm", save(K::FTPServices));
  s.AddSave("TLoadBalanceForm", save(K::LoadBalance));
  s.AddSave("TMigrateForm", save(K::Migrate));
}

// -- Change tracking ---------------------------------------------------------------

void TConfigForm::ConfigChange(TComponent* Sender) {
  if (Loading) return;
  TDependencyHooks hooks;
  hooks.accountsFrame = Services.Accounts().Form();
  hooks.SetListEnabled = [this](std::string_view list, bool enabled) {
    TSettingsPageKind kind;
    if (ListPageKind(list, kind)) Services.Page(kind).SetListEnabled(enabled);
  };
  hooks.SetWizardNodeVisible = [this](bool visible) {
    SetPanelNodeVisible(ContentPanelNamed("WizardPanel"), visible);
  };
  hooks.RefreshPageButtons = [this] {
    Services.ContentFilter().FiltersClickCheck();
    if (Hooks.UpdateBWButtons) Hooks.UpdateBWButtons(*this);
  };
  hooks.DomainChange = [this] {
    // The open domain is not marked changed by a global switch: its Save
    // button stays as it was.
    TComponent* frame = Services.Accounts().Form();
    auto* save = frame ? dynamic_cast<TControl*>(frame->FindComponent("SaveDomainButton")) : nullptr;
    const bool saveEnabled = save && save->Enabled();
    Services.Accounts().DomainChange();
    if (save) save->SetEnabled(saveEnabled);
  };
  // The rules enable Apply too: the settings are now marked changed.
  ApplyDependencyRules(this, RemoteMode, Sender, hooks);
}

void TConfigForm::SettingsToControls() {
  Loading = true;
  try {
    SetInterfaceMode(-1);
    ShownSettings = ::SettingsToControls(ServerSettings(), this);
    AccessModes = AccessModesFromSettings(ServerSettings());
  } catch (...) {
    // What was filled stays filled; the rest shows what it showed before.
  }
  Loading = false;
  ConfigChange(this);
}

bool TConfigForm::ControlsToSettings() {
  TServerSettings& settings = ServerSettings();
  const TControlsResult result = ::ControlsToSettings(this, settings, ShownSettings);
  if (!result.ok) {
    ShowWarning(this, result.message);
    if (auto* control = dynamic_cast<TWinControl*>(result.control)) control->SetFocus();
    return false;
  }
  AccessModesToSettings(AccessModes, settings);
  return true;
}

// -- Reading -------------------------------------------------------------------------

void TConfigForm::ReadSettings() {
  SettingsStamp.reset();
  TServerSettings& settings = ServerSettings();
  if (Data.Remote()) {
    try {
      const uint32_t status = RemoteReadSettings(settings);  // the record is replaced only on success
      if (IsServerConnected()) Data.ReportRemoteError(status);
    } catch (...) {
      // The transport reports its own failures.
    }
    Data.FetchDomainList();
    if (Trim(std::string(1, settings.PathDelimiter())).empty()) settings.SetPathDelimiter('\\');
    ControlService(13, false, false, false);
  } else if (LoadServerSettings(false, false)) {
    SettingsStamp = SettingsFileStamp();
    if (settings.DNSServers().empty()) settings.SetDNSServers(GetSystemDNSServers());
  } else {
    Data.ReportFileError();
  }
  if (Hooks.ReadAntiVirusInfo) Hooks.ReadAntiVirusInfo(*this);
  if (Hooks.SetAntiVirusFeatures) Hooks.SetAntiVirusFeatures(*this);
  Services.Accounts().UpdateServicesAccess(-1);
}

void TConfigForm::ReloadAll() {
  GroupWareSettingsLoaded = false;
  Loading = false;
  try {
    Services.Accounts().SetSearchFilter(true);
    ReadSettings();
    if (CalendarFolder().empty()) SetCalendarFolder(ServerSidePath(InstallFolder() + "calendar\\", RemoteMode));
    if (Hooks.CheckConsoleLogin) Hooks.CheckConsoleLogin(*this);
    SettingsToControls();
    RefreshServiceStates();
    TPanel* current = CurrentContentPanel();
    PageSteps.RunReload(current ? current->Name() : std::string());
    if (current && current == AccountsPanel) Services.Accounts().ReloadAccountsTree();
    else Services.Accounts().SetTreeLoaded(false);
    ApplyButton->SetEnabled(false);
    PasteItem->SetEnabled(false);
    EnableNewAccountItems(ServerSettings().DomainCount() > 0);
  } catch (...) {
    // A reload that fails part-way leaves what it got; nothing is shown.
  }
  if (TWinControl* first = FirstFocusable(this)) first->SetFocus();
}

void TConfigForm::ControlService(int type, bool start, bool action, bool noWait) {
  if (Hooks.ControlService) {
    Hooks.ControlService(*this, type, start, action, noWait);
    return;
  }
  if (!Data.Remote() || action) return;
  try {
    TRemoteServiceStates states;
    if (RemoteControlService(false, type, !noWait, start, states)) ServiceStates = states;
  } catch (...) {
  }
}

// -- Storing -------------------------------------------------------------------------

bool TConfigForm::CheckConfigFileChanged() {
  if (!SettingsStamp) return true;
  if (FileStampOf(ConfigFolder() + "settings.cfg") == *SettingsStamp) return true;
  switch (MessageBox(this, MessageTexts::cConfigChange, "Warning", TMsgKind::Warning, mbYesNoCancel)) {
    case mrYes:
      ReloadAll();
      return false;
    case mrNo:
      return true;
    default:
      return false;
  }
}

void TConfigForm::ReloadServices() { NotifyServicesConfigReload(true); }

void TConfigForm::ApplySettings(bool enableFirst, bool forceReload) {
  if (enableFirst) ApplyButton->SetEnabled(true);
  if (!CheckConfigFileChanged()) return;
  OperationFailed = false;
  const std::uint8_t storageMode = ServerSettings().StorageMode();

  // Everything that can refuse the Apply is checked before anything is
  // written, so a refused Apply leaves the files as they were.
  {
    TServerSettings trial = ServerSettings();
    const TControlsResult result = ::ControlsToSettings(this, trial, ShownSettings);
    if (!result.ok) {
      OperationFailed = true;
      ShowWarning(this, result.message);
      if (auto* control = dynamic_cast<TWinControl*>(result.control)) control->SetFocus();
      return;
    }
    if (!HostNameAcceptable(trial.HostName())) {
      OperationFailed = true;
      ShowWarning(this, MessageTexts::cErrHostName);
      return;
    }
  }

  if (GroupWareSettingsLoaded && Hooks.SaveGroupWareSettings) Hooks.SaveGroupWareSettings(*this);
  PageSteps.RunSave();
  // A page may have changed the record meanwhile; only the fields whose
  // controls changed are written over it.
  if (!ControlsToSettings()) {
    OperationFailed = true;
    return;
  }

  if (Data.Remote()) {
    try {
      Data.ReportRemoteError(RemoteWriteSettings(ServerSettings()));
    } catch (...) {
      OperationFailed = true;
    }
  } else if (SaveServerSettings()) {
    SettingsStamp = SettingsFileStamp();
    ReloadServices();
  } else {
    // Services keep what they run with until the record is really stored.
    Data.ReportFileError();
  }

  if (OperationFailed) return;
  if (Hooks.SetAntiVirusFeatures) Hooks.SetAntiVirusFeatures(*this);
  ApplyButton->SetEnabled(false);
  // What the controls show is now what is stored: the next Apply compares
  // against it.
  Loading = true;
  ShownSettings = ::SettingsToControls(ServerSettings(), this);
  Loading = false;
  if (forceReload || ServerSettings().StorageMode() != storageMode) RefreshItemClick(nullptr);
  RefreshServiceStates();
  Services.Accounts().UpdateServicesAccess(-1);
  Services.Page(TSettingsPageKind::Migrate).AfterApply();
}

// -- Menu commands ---------------------------------------------------------------------

void TConfigForm::RefreshItemClick(TComponent* /*Sender*/) {
  if (!Services.Accounts().AskSaveChanges()) return;
  if (ApplyButton->Enabled() && !AskSaveSettings()) return;
  ReloadAll();
}

bool TConfigForm::AskSaveSettings() {
  const TModalResult answer = AskQuestion(this, MessageTexts::cSaveAll, mbYesNoCancel);
  if (answer == mrNo) return true;
  if (answer != mrYes) return false;
  if (!CheckConfigFileChanged()) return false;
  ApplySettings(false, false);
  // A save that did not go through keeps the window, and the changes, as
  // they are.
  return !OperationFailed && !ApplyButton->Enabled();
}

void TConfigForm::RestoreItemClick(TComponent* /*Sender*/) {
  Services.Page(TSettingsPageKind::Backup).RestoreBackup();
}
