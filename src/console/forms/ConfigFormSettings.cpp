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
#include "console/SettingsPageSteps.h"
#include "console/SettingsPanels.h"
#include "console/forms/ConfigForm.h"
#include "foundation/net/IPHelper.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "store/remote/CommandClient.h"
#include "store/accounts/DomainList.h"
#include "store/services/IMServices.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNotify.h"
#include "ui/FieldFocus.h"

using namespace ui;

namespace {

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
  for (const TSettingsPanel& host : kSettingsPanels) {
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
      auto* sheet = Make<TTabSheet>(host.sheetName ? host.sheetName : "", pages);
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
  BindListFileButtons();
  for (const char* button : {"TempPathButton", "MailPathButton", "LogPathButton"})
    if (auto* control = Find<TButton>(button)) control->OnClick = [this](TComponent* s) { PathFolderAClick(s); };
  if (auto* control = Find<TButton>("SMSelectButton"))
    control->OnClick = [this](TComponent* s) { SMSelectButtonClick(s); };
  BindCommandButtons();
  // The maintenance commands of the pages (ConfigFormTools.cpp).
  const std::pair<const char*, void (TConfigForm::*)(TComponent*)> tools[] = {
      {"ConvertToSolvendBut", &TConfigForm::TestButtonClick}, {"ConvertToODBCBut", &TConfigForm::TestButtonClick},
      {"TestDNSButton", &TConfigForm::TestDNSButtonClick},    {"LogODBCButton", &TConfigForm::LogODBCButtonClick},
      {"LDAPButton", &TConfigForm::LDAPButtonClick},          {"TarpittedIPButton", &TConfigForm::TarpittedIPButtonClick},
      {"SourceDBButton", &TConfigForm::MSourceDBClick},       {"DestDBButton", &TConfigForm::MSourceDBClick},
  };
  for (const auto& [name, handler] : tools)
    if (auto* control = Find<TButton>(name)) control->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
  // The convert buttons' tags say which way (TestButtonClick).
  if (auto* control = Find<TButton>("ConvertToSolvendBut")) control->Tag = 3;
  if (auto* control = Find<TButton>("ConvertToODBCBut")) control->Tag = 4;
  for (const auto& [button, tag] : {std::pair{"CalendarModeButton", 0}, std::pair{"IMModeButton", 1}})
    if (auto* control = Find<TButton>(button)) {
      control->Tag = tag;
      control->OnClick = [this](TComponent* s) { CalendarModeButtonClick(s); };
    }
  for (const TSettingsPanel& host : kSettingsPanels)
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

// -- Change tracking ---------------------------------------------------------------

void TConfigForm::ConfigChange(TComponent* Sender) {
  if (Loading) return;
  TDependencyHooks hooks;
  hooks.EnableDomainControls = [this](TDomainSwitch which, bool enabled) {
    Services.Accounts().EnableDomainControls(which, enabled);
  };
  hooks.SetListEnabled = [this](std::string_view list, bool enabled) {
    TSettingsPageKind kind;
    if (ListPageKind(list, kind)) Services.Page(kind).SetListEnabled(enabled);
  };
  hooks.SetWizardNodeVisible = [this](bool visible) {
    SetPanelNodeVisible(ContentPanelNamed("WizardPanel"), visible);
  };
  hooks.RefreshPageButtons = [this] {
    Services.Page(TSettingsPageKind::ContentFilter).RefreshButtons();
    Services.Page(TSettingsPageKind::BlackWhite).RefreshButtons();
  };
  hooks.DomainChange = [this] { Services.Accounts().DomainChange(); };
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
    LogCaughtException("Showing the settings");
    // What was filled stays filled; the rest shows what it showed before.
  }
  Loading = false;
  ConfigChange(this);
}

bool TConfigForm::ControlsToSettings() {
  TServerSettings& settings = ServerSettings();
  const TBindResult result = ::ControlsToSettings(this, settings, ShownSettings);
  if (!result.Ok) {
    ShowWarning(this, result.Message);
    ui::FocusField(dynamic_cast<TWinControl*>(result.Control));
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
      LogCaughtException("Reading the remote settings");
      // The transport reports its own failures.
    }
    Data.FetchDomainList();
    if (Trim(std::string(1, settings.PathDelimiter())).empty()) settings.SetPathDelimiter('\\');
    ControlService(13, false, false, false);
  } else if (LoadServerSettings(false, false)) {
    SettingsStamp = SettingsFileStamp();
    if (settings.DNSServers().empty()) settings.SetDNSServers(GetSystemDNSServers());
    // The IM services list is read with the settings, without its modules:
    // the console never loads a service's library or opens its rooms.
    LoadIMServices("", true);
  } else {
    Data.ReportFileError();
  }
  Services.Commands().ReadAntiVirusInfo();
  Services.Commands().SetAntiVirusFeatures();
  Services.Accounts().UpdateServicesAccess(-1);
}

void TConfigForm::ReloadAll() {
  GroupWareSettingsLoaded = false;
  Loading = false;
  try {
    Services.Accounts().SetSearchFilter(true);
    ReadSettings();
    if (CalendarFolder().empty()) SetCalendarFolder(ServerSidePath(InstallFolder() + "calendar\\", RemoteMode));
    Services.Remote().CheckConsoleLogin();
    SettingsToControls();
    RefreshServiceStates();
    TPanel* current = CurrentContentPanel();
    const auto enter = [this](std::string_view panel) {
      // The panel shown is entered again: its enter step loads every page it holds.
      if (TPanel* shown = ContentPanelNamed(std::string(panel)); shown && shown->OnEnter) shown->OnEnter(shown);
    };
    const bool entered = ResetSettingsPages(Services, Rows(), current ? current->Name() : std::string(), enter);
    // The GroupWare panel's own controls read their settings again, page or not.
    if (!entered && current && current == ContentPanelNamed("GroupWarePanel")) enter("GroupWarePanel");
    if (current && current == AccountsPanel) Services.Accounts().ReloadAccountsTree();
    else Services.Accounts().SetTreeLoaded(false);
    ApplyButton->SetEnabled(false);
    PasteItem->SetEnabled(false);
    EnableNewAccountItems(ServerSettings().DomainCount() > 0);
  } catch (...) {
    LogCaughtException("Reloading the settings");
    // A reload that fails part-way leaves what it got; nothing is shown.
  }
  if (TWinControl* first = FirstFocusable(this)) first->SetFocus();
}

void TConfigForm::ControlService(int type, bool start, bool action, bool noWait) {
  if (Services.ServicesList().ControlService(type, start, action, noWait)) return;
  if (!Data.Remote() || action) return;
  try {
    TRemoteServiceStates states;
    if (RemoteControlService(false, type, !noWait, start, states)) ServiceStates = states;
  } catch (...) {
    LogCaughtException("Controlling a service");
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

void TConfigForm::ReloadServices() {
  // A notice without an answer, so a service that does not read holds
  // nothing up; remotely the server passes it on.
  TBusyCursor busy;
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare, kServiceControl})
    Data.SendServiceMessage(type, smReload, rlConfiguration, 0);
}

void TConfigForm::ApplySettings(bool enableFirst, bool forceReload) {
  if (enableFirst) ApplyButton->SetEnabled(true);
  if (!CheckConfigFileChanged()) return;
  OperationFailed = false;
  const std::uint8_t storageMode = ServerSettings().StorageMode();

  // Everything that can refuse the Apply is checked before anything is
  // written, so a refused Apply leaves the files as they were.
  {
    TServerSettings trial = ServerSettings();
    const TBindResult result = ::ControlsToSettings(this, trial, ShownSettings);
    if (!result.Ok) {
      OperationFailed = true;
      ShowWarning(this, result.Message);
      ui::FocusField(dynamic_cast<TWinControl*>(result.Control));
      return;
    }
    if (!HostNameAcceptable(trial.HostName())) {
      OperationFailed = true;
      ShowWarning(this, MessageTexts::cErrHostName);
      return;
    }
  }

  if (GroupWareSettingsLoaded) Services.Commands().SaveGroupWareSettings();
  StoreSettingsPages(Services, Rows());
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
      LogCaughtException("Writing the remote settings");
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
  Services.Commands().SetAntiVirusFeatures();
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
