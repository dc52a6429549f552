#include "console/forms/ConfigForm.h"

#include <cstdio>
#include <exception>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageRow.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/ConsoleServicesList.h"
#include "console/forms/ListLayouts.h"
#include "console/forms/MainCommands.h"
#include "console/forms/SplashForm.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/SystemUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

TConfigForm* g_configForm = nullptr;

// What reaches the message loop is written to the error log. Until the
// settings are loaded the log has no folder, so it goes to standard error too.
void LogUnhandledException(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", "Unhandled exception", text.c_str());
  WriteLog(LogThreadId(), LogError, "Console", kLogDetail, "Unhandled exception: " + text);
}

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Application().HandleException(e.what());
  } catch (...) {
    Application().HandleException("Unknown exception");
  }
}

}  // namespace

TConfigForm* ConfigForm() { return g_configForm; }

TConfigForm::TConfigForm(TComponent* owner) : TForm(owner) {
  g_configForm = this;
  SetPageHost(this);
  Services = ShellServices();
  PageRows = ConsoleForms();
  if (!Services.HasLanguages()) Services.SetLanguages(&LanguageFiles);
  if (!Services.HasToolbar()) Services.SetToolbar(&Toolbar);
  if (!Services.HasCommands()) {
    MainCommandsPart = std::make_unique<TMainCommands>(*this);
    Services.SetCommands(MainCommandsPart.get());
  }
  Data.Hooks.ShowError = [this](TDataAccessError kind, const std::string& text) {
    switch (kind) {
      case TDataAccessError::RemoteOperation: ui::ShowError(this, MessageTexts::cCommandTCPErr); break;
      case TDataAccessError::FileOperation: ui::ShowError(this, MessageTexts::cCommandErr); break;
      case TDataAccessError::Database: ui::ShowError(this, text); break;
    }
  };
  CreateComponents();
  if (!Services.HasServicesList()) {
    ServicesListPart = std::make_unique<TConsoleServicesList>(*this);
    Services.SetServicesList(ServicesListPart.get());
  }
  StatisticsTask = std::make_unique<ui::TBackgroundTask>(*this, kStatisticsFetched);
  OnCreate = [this](TComponent* s) { FormCreate(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnDestroy = [this](TComponent* s) { FormDestroy(s); };
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

TConfigForm::~TConfigForm() {
  if (ServicesListPart) {
    Services.SetServicesList(nullptr);
    ServicesListPart.reset();
  }
  if (MainCommandsPart) {
    Services.SetCommands(nullptr);
    MainCommandsPart.reset();
  }
  // The panels that kept their state here are gone with the other forms.
  TDynPanel::SetStateStore(nullptr, "");
  if (g_configForm == this) g_configForm = nullptr;
  if (HasPageHost() && &PageHost() == this) SetPageHost(nullptr);
}

bool TConfigForm::AntiVirusReady() const { return AntiVirusAvailable[RemoteMode ? 1 : 0]; }

std::string TConfigForm::AntiVirusProblem() const { return AntiVirusProblemText[RemoteMode ? 1 : 0]; }

bool TConfigForm::ServiceSeenRunning(int type) const {
  if (RemoteMode) {
    switch (type) {
      case kServiceSMTP: return ServiceStates.smtp;
      case kServicePOP3: return ServiceStates.pop3;
      case kServiceIM: return ServiceStates.im;
      case kServiceGroupWare: return ServiceStates.groupWare;
      default: return false;
    }
  }
  if (!ServicesList) return false;
  for (int i = 0; i < ServicesList->Objects().Count(); ++i) {
    const TServiceRow& row = *ServicesList->Objects()[i];
    if (row.ServiceType == type) return row.Running != 0;
  }
  return false;
}

const TServiceStatistics* TConfigForm::StatisticsRecord(std::size_t slot) const {
  return slot < StatisticsRecords.size() ? &StatisticsRecords[slot] : nullptr;
}

bool TConfigForm::AutoRefreshChecked() const { return AutoRefresh && AutoRefresh->Checked(); }

void TConfigForm::FormCreate(TComponent* /*Sender*/) {
  // An exception here is reported like any other; the created flag then stays
  // clear, so the destruction does not store half-read preferences.
  Guarded([this] { DoFormCreate(); });
}

void TConfigForm::DoFormCreate() {
  // A second copy that the instance guard ended reads and keeps nothing: its
  // created flag stays clear, so it never writes the preferences either.
  if (Application().Terminated()) return;
  Application().OnException = LogUnhandledException;
  // The hook finds the window that exists when the connection drops, never
  // one that is gone.
  SetOnCommandDisconnect([] {
    if (TConfigForm* form = ConfigForm()) form->OnServerDisconnected();
  });

  // The saved title is a short string: at most 255 bytes, whole characters.
  SavedTitle = Application().Title().substr(0, Utf8CutLength(Application().Title(), 255));
  SetCaption(SavedTitle);
  Application().HelpFile = NativePath(ProgramFolder() + "doc\\manual.chm");

  Prefs.ToolbarItems.clear();
  AntiVirusInfoTransition = true;
  LDAPServiceFeature = false;
  ConsoleLoginDone = false;
  GroupWareSettingsLoaded = false;

  SettingRegistry.SetStore(ConsolePreferenceStore());
  PointAtConsolePreferences(SettingRegistry);
  // Collapsible panels keep their state beside the console preferences.
  TDynPanel::SetStateStore(ConsolePreferenceStore(), SettingRegistry.Key() + "\\DynPanels");
  ServicesList->AutoSaveLayout(&ConsoleListLayouts());

  for (TServiceStatistics& record : StatisticsRecords) record.Bytes().fill(0);

  LoadServerPaths();
  LoadConsolePrefs();
  LoadLanguageList();

  RemoteMode = false;
  ConsoleConnected = false;

  SetChannelKey(ReadChannelKey(SettingRegistry));
  ChannelCipher();  // made and keyed now, not at the first command

  StatisticsItem->SetEnabled(false);
  StatisticsItem->Tag = 0;
  for (TMenuItem* item : {UsersMailboxItem, UsersSpamFolderItem, UsersStatisticsItem, CopyItem, CutItem,
                          MakePrimaryItem, PasteItem, DeleteItem})
    item->SetEnabled(false);

  created_ = true;
}

void TConfigForm::FormShow(TComponent* /*Sender*/) {
  // A failing step is reported and ends the sequence, as an exception would
  // in the message loop.
  Guarded([this] { DoFormShow(); });
}

void TConfigForm::DoFormShow() {
  ReadProductInfo();
  BuildNavigationTree();
  try {
    // Shells of the oldest version class take the second icon of the list.
    const int image = GetWindowsVersion() < 6 ? 1 : 0;
    Services.Commands().SetTrayIconImage(image);
  } catch (...) {
    LogCaughtException("Setting the tray icon");
    // A tray that refuses the icon does not stop the start.
  }
  ApplyLanguage(false);
  FillServicesList();
  ReloadAll();
  StatisticsCounter = 0;
  AutoRefreshCounter = 0;
  UpdateAllServiceRows();
  UpdateConnectItems();
  SyncTreeState(Prefs.MenuState, false);
  if (Prefs.ToolbarItems.empty()) Prefs.ToolbarItems = Services.Toolbar().DefaultToolbarItems();
  BuildToolbar();
  std::string unused;
  if (GetCmdSwitch("forceconnect", unused)) ConnectButtonClick(this);
  Timer->SetEnabled(true);
}

void TConfigForm::TimerTimer(TComponent* /*Sender*/) {
  Timer->SetEnabled(false);  // ticks never overlap
  // A failing step is reported, and the timer runs on: a main timer that
  // stopped for good would leave the states and counters frozen.
  Guarded([this] {
    if (TSplashForm* splash = SplashForm(); splash && splash->Visible()) splash->Close();
    RefreshServiceStates();
    RefreshServiceStatistics(false);
    AutoRefreshTick();
    if (!DoNotCheckInternet->Checked() &&
        VersionCheckDue(LocalDateOf(Application().Clock().Now()), Prefs.Record.LastVersionCheck()))
      CheckForNewVersion(false);
  });
  Timer->SetEnabled(true);
}

void TConfigForm::RefreshServiceStatistics(bool now) {
  if (now || StatisticsCounter > 5) StatisticsCounter = 0;
  if (StatisticsCounter == 0) {
    StatisticsCounter = -1;  // a failed fetch leaves it here, so the next tick fetches again
    try {
      Services.Monitor().ShowServiceStatistics();
      FetchServiceStatistics();
      StatisticsCounter = 1;
    } catch (...) {
      LogCaughtException("Fetching the service statistics");
    }
  }
  ++StatisticsCounter;
}

void TConfigForm::FetchServiceStatistics() {
  if (RemoteMode) {
    Services.ServicesList().ControlService(kServiceConsole, false, false, false);  // the states first
    std::array<TServiceStatistics, 7> records = StatisticsRecords;
    if (RemoteServiceStatistics(records)) ApplyServiceStatistics(records);
    return;
  }
  const bool ftpActive = ServerSettings().FTPActive();
  const bool started = StatisticsTask->Start([this, ftpActive](const std::atomic<bool>&) -> ui::TBackgroundTask::TApply {
    const std::array<TServiceStatistics, 7> records = FetchLocalServiceStatistics(ftpActive);
    return [this, records] {
      // A switch to a remote server meanwhile makes these records stale.
      if (!RemoteMode) ApplyServiceStatistics(records);
      if (StatisticsFetchAgain) {
        StatisticsFetchAgain = false;
        FetchServiceStatistics();
      }
    };
  });
  if (!started) StatisticsFetchAgain = true;
}

void TConfigForm::ApplyServiceStatistics(const std::array<TServiceStatistics, 7>& records) {
  StatisticsRecords = records;
  UpdateAllServiceRows();
}

void TConfigForm::AutoRefreshTick() {
  if (AutoRefreshCounter >= 30) {
    AutoRefreshCounter = 0;
    Services.Monitor().AutoRefresh();
  }
  ++AutoRefreshCounter;
}

void TConfigForm::FormCloseQuery(TComponent* /*Sender*/, bool& CanClose) {
  CanClose = false;
  if (!Services.Accounts().AskSaveChanges()) return;
  if (ApplyButton->Enabled() && !AskSaveSettings()) return;
  CanClose = true;
}

void TConfigForm::FormDestroy(TComponent* /*Sender*/) {
  if (!created_) return;
  SaveConsolePrefs();
  Services.Commands().UnloadDatabaseLibrary();
}

void TConfigForm::OKButtonClick(TComponent* /*Sender*/) { ApplySettings(false, false); }

void TConfigForm::CancelButtonClick(TComponent* /*Sender*/) { Close(); }

void TConfigForm::LoadConsolePrefs() {
  const TWindowPlacement placement = ::LoadConsolePrefs(SettingRegistry, Prefs, !SplashSuppressed);
  ShowSplashScreen->SetChecked(Prefs.ShowSplashScreen);
  DoNotCheckInternet->SetChecked(Prefs.DoNotCheckInternet);
  AutoRefresh->SetChecked(Prefs.AutoRefresh);
  AddSystrayOnMinimize->SetChecked(Prefs.AddSystrayOnMinimize);
  TrayIcon->SetActive(Prefs.TrayIconActive);
  ApplyWindowPlacement(placement);
}

void TConfigForm::ApplyWindowPlacement(const TWindowPlacement& placement) {
  if (placement.ApplyPosition) SetBounds(placement.Left, placement.Top, Width(), Height());
  if (placement.ApplySize) SetBounds(Left(), Top(), placement.Width, placement.Height);
  if (placement.ApplyPosition) Position = poDesigned;
  if (placement.Maximized) SetWindowState(wsMaximized);
  if (placement.NavigationWidth > 0) {
    LeftPanel->SetWidth(placement.NavigationWidth);
    LeftSplitter->SetLeft(LeftPanel->Left() + LeftPanel->Width());
  }
}

void TConfigForm::SaveConsolePrefs() {
  Prefs.ShowSplashScreen = ShowSplashScreen->Checked();
  Prefs.DoNotCheckInternet = DoNotCheckInternet->Checked();
  Prefs.AutoRefresh = AutoRefresh->Checked();
  Prefs.AddSystrayOnMinimize = AddSystrayOnMinimize->Checked();
  TConsoleWindowState window;
  window.Left = Left();
  window.Top = Top();
  window.Width = Width();
  window.Height = Height();
  window.Maximized = WindowState() == wsMaximized;
  window.NavigationWidth = LeftPanel->Width();
  SyncTreeState(Prefs.MenuState, true);
  // Failures are not shown: the console keeps running without its preferences.
  ::SaveConsolePrefs(SettingRegistry, Prefs, window, SelectedNavigationNodeId());
}

void TConfigForm::LoadLanguageList() {
  Services.Languages().LoadLanguageList();
}

void TConfigForm::ApplyLanguage(bool reload) {
  Services.Languages().ApplyLanguage(reload);
}

void TConfigForm::ReadProductInfo() {
  Services.Commands().ReadProductInfo();
}

void TConfigForm::FillServicesList() {
  Services.ServicesList().FillServicesList();
}

void TConfigForm::RefreshServiceStates() {
  Services.ServicesList().RefreshServiceStates();
}

void TConfigForm::UpdateAllServiceRows() {
  Services.ServicesList().UpdateAllServiceRows();
}

void TConfigForm::RestartAllClick(TComponent* Sender) {
  Services.ServicesList().RestartAll(Sender ? Sender->Tag : 0);
}

void TConfigForm::BuildToolbar() {
  Services.Toolbar().BuildToolbar();
}

void TConfigForm::ConnectButtonClick(TComponent* /*Sender*/) {
  Services.Remote().ConnectButtonClick();
}

void TConfigForm::OnServerDisconnected() {
  Services.Remote().ServerDisconnected();
}

const TPageRow& ConfigFormRow() {
  static const TPageRow row{.FormName = "TConfigForm", .CreationRank = 0, .Factory = CreateConsoleForm<TConfigForm>};
  return row;
}
