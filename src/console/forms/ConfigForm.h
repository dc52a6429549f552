#pragma once
// TConfigForm: the console's main window. It owns the state the whole console
// shares (the seven service statistics records, the saved title, the console
// preferences, the Apply button as the mark of unsaved changes) and runs the
// window's life cycle:
//
// - FormCreate (while the form is constructed): the exception handler, the
//   command client's disconnect hook, title and help file, the console
//   preferences key, the services list's saved column layout, zeroed statistics, the server
//   folders (LoadServerPaths), the console preferences and the window
//   placement, the language list, RemoteMode and the connected flag cleared,
//   the command client's channel cipher made and keyed from the channel key
//   setting, the selection-bound menu items disabled, and last the created
//   flag. An exception inside goes
//   to the application's exception handler and leaves the flag clear.
// - FormShow (whenever the window is shown): product information, navigation
//   tree, tray icon, language, services list, ReloadAll, the two tick counters
//   zeroed, statistics rows, connect items, tree state, toolbar, the
//   "forceconnect" switch, and then the one-second main timer. An exception
//   ends the sequence and goes to the exception handler.
// - TimerTimer (each tick, with the timer off meanwhile): closes the splash,
//   refreshes the service states, fetches the statistics on the first tick and
//   every fifth after it, runs the monitor's automatic refresh on the 31st tick
//   and every 30th after it, and checks for a new version every two days
//   unless DoNotCheckInternet is checked. An exception in a tick goes to the
//   exception handler and the timer runs on.
// - FormCloseQuery: the accounts frame's leave-page check, then, with Apply
//   enabled, "Save changes in the configuration?" (Yes/No/Cancel). Yes saves
//   (CheckConfigFileChanged, then ApplySettings) and closes only when the save
//   went through; No closes; Cancel stays.
// - FormDestroy (only after a complete FormCreate): saves the console
//   preferences and unloads the database library. (The channel cipher is the
//   command client's and lives until the process ends.)
//
// The exception handler writes what reaches the message loop to the error
// log (and to standard error, since the log has no folder before the settings
// are loaded).
//
// Steps that belong to other parts of the console, and the subsystems it
// hosts, are reached through Services (ShellServices.h); what nobody
// registered does nothing.
//
// One main window exists at a time; ConfigForm() gives it to the console's
// own units, and it is the page host (PageHost.h) that pages and frames above
// the console reach. Everything runs on the user-interface thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "console/ConsolePrefs.h"
#include "console/ProductInfo.h"
#include "console/ConsoleStartup.h"
#include "console/SettingsControlMap.h"
#include "console/forms/ConsoleLanguages.h"
#include "console/forms/ConsoleToolbar.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/ShellServices.h"
#include "console/TAdvancedRegistry.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/TServiceStatistics.h"
#include "ui/BackgroundTask.h"
#include "ui/components/ExtListViewManagement.h"
#include "ui/UI.h"

class TConfigForm;
class TConsoleServicesList;
class TMainCommands;
struct TVersionCheckResult;

// The work ConvertStorage does, and the kind a button's Tag selects (2 drop
// the tables, 3 to files, 4 to the database, any other create the tables).
inline constexpr int kConvertCreateTables = 0;
inline constexpr int kConvertDropTables = 1;
inline constexpr int kConvertToDatabase = 2;
inline constexpr int kConvertToFiles = 3;
int StorageConversionKind(int tag);

// The main window's own posted messages.
inline constexpr std::uint32_t kStatisticsFetched = 0x0601;  // a local counters fetch finished

// One row of the services list: the service type and its running flag.
struct TServiceRow {
  std::uint8_t ServiceType = 0;
  std::uint8_t Running = 0;
};

class TConfigForm : public ui::TForm, public IPageHost {
 public:
  explicit TConfigForm(ui::TComponent* owner);
  ~TConfigForm() override;
  UI_CLASS(TConfigForm)

  // The window's event handlers.
  void FormCreate(ui::TComponent* Sender);
  void FormShow(ui::TComponent* Sender);
  void FormDestroy(ui::TComponent* Sender);
  void FormCloseQuery(ui::TComponent* Sender, bool& CanClose);
  void TimerTimer(ui::TComponent* Sender);
  // Apply button, "Save Config" and F2: ApplySettings(false, false).
  void OKButtonClick(ui::TComponent* Sender);
  // "Exit" of the File menu and of the tray menu: closes the window.
  void CancelButtonClick(ui::TComponent* Sender);

  // The main timer's steps. With `now` the counter is reset and the
  // statistics are fetched at once (after a service start or stop). A fetch
  // first has the monitor show the records it has, then fetches the new
  // ones: remotely by command 4116 (the exchange waits on its own thread),
  // locally from the services' sockets on a worker thread, so a service that
  // does not answer never holds up the window; a local fetch still running
  // when the next is due is not doubled. The new records go into
  // StatisticsRecords, the services list rows and the monitor.
  void RefreshServiceStatistics(bool now) override;
  void FetchServiceStatistics();
  // Puts fetched records in place and updates the services list rows (the
  // monitor shows them at the start of the next fetch).
  void ApplyServiceStatistics(const std::array<TServiceStatistics, 7>& records);
  // The local fetch's worker (message kStatisticsFetched).
  std::unique_ptr<ui::TBackgroundTask> StatisticsTask;
  // A fetch asked for while another runs (say, the one after a service
  // started): it follows that one, so its counters are not lost.
  bool StatisticsFetchAgain = false;
  void AutoRefreshTick();
  // Notes today as the day of the last check, then fetches the product
  // list on a worker thread (NewVersionCheck.h); the answer comes back to
  // OfferNewVersion: "You are using the latest version." when showLatest,
  // or the download question, whose Yes opens the offered page when it is
  // a web address.
  void CheckForNewVersion(bool showLatest);
  void OfferNewVersion(const TVersionCheckResult& result, bool showLatest);
  std::unique_ptr<ui::TBackgroundTask> VersionTask;
  int VersionChecksStarted = 0;

  // Maintenance commands (ConfigFormTools.cpp).
  // Runs `work` on a worker thread while a small progress window ("Stop"
  // when cancellable: it sets progress.Cancel) shows progress.Text and the
  // main window is disabled; the user-interface thread keeps handling
  // messages until the work returned. An exception inside is logged.
  using TWorkProgress = ::TWorkProgress;
  void RunBackgroundWork(const std::string& caption, bool cancellable,
                         const std::function<void(TWorkProgress&)>& work) override;
  int BackgroundWorkDepth = 0;  // works running now
  // The owner of the storage messages: the database dialog while it shows.
  ui::TComponent* DatabaseMessageOwner();
  // Loads the database library and tests the connection text off the
  // user-interface thread: "ODBC library error.", the library's error text,
  // or (with showSuccess) "ODBC connection test successful.".
  bool TestODBCConnection(const std::string& connection, ui::TComponent* owner, bool showSuccess) override;
  // The table buttons of the database dialog (Tag 1 create, 2 drop) and the
  // storage page's convert buttons (Tag 3 to files, 4 to the database):
  // ConvertStorage with the kind of StorageConversionKind.
  void TestButtonClick(ui::TComponent* Sender) override;
  // Kinds: kConvertCreateTables ... kConvertToFiles. Tests and sets the
  // connection and asks "Are you sure?" for the conversions (unless
  // noConfirm), runs the work off the user-interface thread with progress
  // and shows its outcome; creating tables with domains listed offers the
  // conversion. `sender` tells a main-window convert button (the storage
  // connection of the settings) from the dialog (its connection text).
  void ConvertStorage(int kind, bool noConfirm, ui::TComponent* sender);
  // "Settings..." of database logging: the database dialog (use 0) over the
  // logging connection text; on OK stored and applied.
  void LogODBCButtonClick(ui::TComponent* Sender);
  // "Source DB..." (Tag 0) and "Destination DB..." (Tag 1): the database
  // dialog (use 5) over DMSourceDSN or DMDestDSN; on OK the edit gets the text.
  void MSourceDBClick(ui::TComponent* Sender);
  // "Check For New Version...": the updater beside the program, when there is one.
  void UpgradeButtonClick(ui::TComponent* Sender);
  // "Quick Tutorial...": the install folder's "tutorial/index.html" when present.
  void QuickTutorialClick(ui::TComponent* Sender);
  // "DNS Server Test": asks the first server of DNSEdit off the
  // user-interface thread and says whether it answered.
  void TestDNSButtonClick(ui::TComponent* Sender);
  // "Reload" of the LDAP page: the control service synchronises now.
  void LDAPButtonClick(ui::TComponent* Sender);
  // "Blocked IPs...": the tarpit dialog.
  void TarpittedIPButtonClick(ui::TComponent* Sender);

  // Steps of other parts, through Services.
  void LoadConsolePrefs();
  void SaveConsolePrefs();
  void LoadLanguageList();
  void ApplyLanguage(bool reload);
  void ReadProductInfo();
  void BuildNavigationTree();
  void SyncTreeState(std::string& menuState, bool save);
  void FillServicesList();
  void RefreshServiceStates();
  void UpdateAllServiceRows();
  void UpdateConnectItems();
  void BuildToolbar();
  void ConnectButtonClick(ui::TComponent* Sender);
  void OnServerDisconnected();

  // Language files and the toolbar (ConsoleLanguages.h, ConsoleToolbar.h):
  // the window's own objects, which Services reach unless another object was
  // registered before the window was made.
  TConsoleLanguages LanguageFiles{*this};
  TConsoleToolbar Toolbar{*this};
  // With `apply`, gives the navigation nodes the titles of the MENUITEMS part
  // of the language file text `text` and shows them; without, puts the
  // MENUITEMS text of the tree into `text`.
  void ApplyLanguageXml(bool apply, std::string& text);
  void LoadChosenLanguage() { LanguageFiles.LoadChosenLanguage(); }
  void LoadlanguageItemClick(ui::TComponent* Sender);
  void DefaultLanguageClick(ui::TComponent* Sender);
  void ReloadLangExecute(ui::TComponent* Sender);
  void ToolBarClick(ui::TComponent* Sender);
  void CustomizeToolbarItemClick(ui::TComponent* Sender);

  // Interface files and modes (ConfigFormInterface.cpp). The file name is
  // the settings record's; see console/InterfaceFiles.h for the format.
  void ApplyInterfaceFile(const std::string& fileName, bool force, bool visible);
  // The settings record's file and the product information's LOADINTERFACE
  // file; the navigation tree calls it once it is built.
  void ApplyStoredInterfaceFiles();
  void SwitchInterface(const std::string& oldName, const std::string& newName);
  // 0 Advanced, 1 Basic, 2 Custom; -1 only follows the stored name.
  void SetInterfaceMode(int mode);
  void AdvancedModeClick(ui::TComponent* Sender);
  std::string InterfaceModeCaption() const;
  void ReloadInterfaceExecute(ui::TComponent* Sender);
  // The interface file applied last ("" before the first).
  std::string AppliedInterfaceFile;

  // Menus, status bar, tray and pickers (ConfigFormMenus.cpp).
  // The accounts frame's selection enables the Accounts menu's items. Delete,
  // Copy, Cut and Make Primary act on the tree's selection, so they are
  // enabled only while the accounts panel shows; the frame's wish is kept
  // and applied again when it shows (UpdateSelectionItems).
  void EnableDeleteItem(bool flag) override;
  void EnableUserItems(bool flag) override;
  void EnableStatisticsItem(bool flag, int kind) override;
  void EnableCopyCutItems(bool flag) override;
  void EnablePasteItem(bool flag) override;
  void EnableNewAccountItems(bool flag) override;
  void EnableMakePrimaryItem(bool flag) override;
  void RepaintStatusBar();
  void DeleteItemClick(ui::TComponent* Sender);
  void NewUserItemClick(ui::TComponent* Sender);
  void AddDomainItemClick(ui::TComponent* Sender);
  void CopyItemClick(ui::TComponent* Sender);
  void CutItemClick(ui::TComponent* Sender);
  void PasteItemClick(ui::TComponent* Sender);
  void MakePrimaryItemClick(ui::TComponent* Sender);
  void ImportWindowsNTUsersItemClick(ui::TComponent* Sender);
  void ImportAccountsItemClick(ui::TComponent* Sender);
  void ExportAccountsItemClick(ui::TComponent* Sender);
  // "Find..." and Ctrl+F: the log view's Find on the logs panel, elsewhere
  // the accounts frame's search.
  void FindButtonClick(ui::TComponent* Sender);
  // The Accounts menu's items as a pop-up menu at the screen point (the
  // accounts tree's right button), each as enabled, checked and shown in
  // the menu now; the item chosen is returned once the menu has closed.
  ui::TMenuItem* PopupAccountsMenu(int x, int y) override;
  void UserPanelBoxKeyDown(ui::TComponent* Sender, std::uint16_t& Key, ui::TShiftState Shift) override;
  void AboutItemClick(ui::TComponent* Sender);
  void WWWLabelClick(ui::TComponent* Sender) override;
  void OpenSystrayClick(ui::TComponent* Sender);
  void AddSystrayOnMinimizeClick(ui::TComponent* Sender);
  void AutoRefreshClick(ui::TComponent* Sender);
  // "Use safe delete confirmation": the record's flag follows the check mark
  // at once, and the settings are marked changed.
  void SafeConfirmExecute(ui::TComponent* Sender);
  void PageControlFocusChange(ui::TComponent* Sender) override;
  void ServicesLoggingEnter(ui::TComponent* Sender);
  void PathFolderAClick(ui::TComponent* Sender) override;
  void ToButtonClick(ui::TComponent* Sender) override;
  // "..." beside the monitor's report address: the account picker (accounts,
  // several at once); on OK the edit gets the result.
  void SMSelectButtonClick(ui::TComponent* Sender);

  // Commands of the settings pages (ConfigFormCommands.cpp).
  // "Dial-up Settings...": the dial-up dialog (OtherConnForm.h) over the
  // record; on OK the values are stored and applied.
  void OtherScheduleButtonClick(ui::TComponent* Sender);
  // "Global Schedule...": the schedule dialog over the global schedule; on
  // OK stored and applied. Nothing without a sender.
  void GlobalScheduleClick(ui::TComponent* Sender);
  // "Convert Users To LDAP...": applies pending changes, asks, then runs
  // every account of every domain through the directory on a worker thread
  // with a progress window whose Stop ends it between two accounts; tells
  // "Synchronization successful." when nothing failed, otherwise the counts
  // and the first error. Remotely it refuses: the accounts it reads are the
  // server machine's.
  void SynchronizeNowClick(ui::TComponent* Sender);
  // "ODBC Settings..." of the storage page (the record's connection text,
  // applied with a reload) and of the GroupWare page (the calendar's text,
  // stored with the GroupWare settings): the database dialog of the tool
  // dialogs.
  void DBODBCSettingsClick(ui::TComponent* Sender);
  void CalendarODBCSettingsClick(ui::TComponent* Sender);
  // "Explore Holidays..." and "Open Message Archive Directory...": the
  // calendar folder's "holidays" and the logs folder's "im" (local only).
  void CalBrowseClick(ui::TComponent* Sender);
  void OpenIMArchiveButtonClick(ui::TComponent* Sender);
  // "Migrate Data...": asks, then has the GroupWare service migrate from the
  // source to the destination DSN under its super user, and opens its log.
  void MigrateGWButtonClick(ui::TComponent* Sender);
  // The address the test mails go to: the connect dialog's host remotely,
  // else the services' first bind address or "localhost".
  void GetServerAddress(std::string& address) override;
  // The product information of "info.xml" (ReadProductInfo fills it).
  TProductInfo ProductInfo;
  // The window's own command object (MainCommands.h), unless another was
  // registered before the window.
  std::unique_ptr<TMainCommands> MainCommandsPart;
  // The "Access mode..." buttons by their Tag (0 GroupWare, 1 instant
  // messaging, 2 SIP): the access mode dialog edits the window's copy of
  // the pair; on OK ApplySettings(true, false) stores it.
  void CalendarModeButtonClick(ui::TComponent* Sender);

  // Settings load, apply and change tracking (ConfigFormSettings.cpp).
  // Reads the record, the domain list and the service states, fills the
  // controls, resets the pages and clears Apply. An exception ends it quietly.
  void ReloadAll();
  void ReadSettings();
  // True when saving may go on: "settings.cfg" is as last read or written
  // here, or the administrator chose to overwrite the other change.
  bool CheckConfigFileChanged() override;
  // Stores the settings; OperationFailed tells the outcome, and Apply stays
  // enabled on failure. `enableFirst` enables Apply before anything else.
  void ApplySettings(bool enableFirst, bool forceReload) override;
  // "Reload Config"; also run with no sender after an Apply that needs a reload.
  void RefreshItemClick(ui::TComponent* Sender) override;
  // "Save changes in the configuration?" (Yes/No/Cancel) before the settings
  // are left: true when the caller may go on (No, or Yes and the save went
  // through); false for Cancel or a save that was refused or failed.
  bool AskSaveSettings();
  // "Restore Configuration...": the backup page restores and reloads.
  void RestoreItemClick(ui::TComponent* Sender);
  // "Backup Configuration...": the backup page backs up into a chosen file.
  void BackupItemClick(ui::TComponent* Sender);
  // "Server Diagnostics...": the diagnostics dialog, modally.
  void ServerDiagnosticsClick(ui::TComponent* Sender);
  // The one change handler of the settings controls: unless loading, marks
  // the settings changed (Apply) and re-evaluates the enabling rules.
  void ConfigChange(ui::TComponent* Sender) override;
  void SettingsToControls();
  // False when a control's value was refused (shown, focused, record unchanged).
  bool ControlsToSettings();
  // Tells SMTP, POP3, IM, GroupWare and Control, in this order, to reload
  // their configuration (remotely through the server); waits for no answer.
  void ReloadServices() override;
  void ControlService(int type, bool start, bool action, bool noWait);
  // "Restart All" (Tag 0), "Stop All" (Tag 1) and "Start All" (Tag 2) of the
  // services page and its pop-up menu: the services list's RestartAll.
  void RestartAllClick(ui::TComponent* Sender);
  // The content panel shown now; nullptr when none of them is.
  ui::TPanel* CurrentContentPanel() const override;

  // True once FormCreate ran to its end.
  bool Created() const { return created_; }

  // The page host (PageHost.h) over the window's own state.
  ui::TForm* HostForm() override { return this; }
  TShellServices& HostServices() override { return Services; }
  bool SettingsLoading() const override { return Loading; }
  void SetSettingsLoading(bool loading) override { Loading = loading; }
  ui::TControl* CurrentContentControl() const override { return CurrentContent; }
  TConsolePreferences* ConsolePreferences() override { return &Prefs.Record; }
  ui::TImageList* SmallImages() const override { return SmallImageList; }
  ui::TImageList* FunctionImages() const override { return ImageList; }
  TDataAccess* DataAccess() override { return &Data; }
  bool AntiVirusReady() const override;
  std::string AntiVirusProblem() const override;
  bool ServiceSeenRunning(int type) const override;
  const TServiceStatistics* StatisticsRecord(std::size_t slot) const override;
  bool AutoRefreshChecked() const override;

  // Shared state.
  // Every server data access of the pages goes through Data (its
  // Server... operations; pages reach it as PageHost().DataAccess()); its
  // failure flag is the window's.
  TDataAccess Data{&RemoteMode};
  bool& OperationFailed = Data.OperationFailed;  // the last data operation failed
  std::string SavedTitle;  // the application title, at most 255 bytes
  // Counters of services 0, 1, 8, 2, 3, 4 and 10 (SMTP, POP3, IMAP, Control,
  // IM, GroupWare, FTP), in this order: the order of the remote reply.
  std::array<TServiceStatistics, 7> StatisticsRecords{};
  // Main timer counters; both zeroed when the window is shown.
  std::int32_t StatisticsCounter = 0;
  std::int32_t AutoRefreshCounter = 0;
  // The console preferences: the registry component and what was read.
  TAdvancedRegistry SettingRegistry;
  TConsolePrefsState Prefs;
  // The parts this window reaches; a copy of ShellServices() when it is made.
  TShellServices Services;
  // The rows of the settings pages that entering a panel, a reload and Apply
  // reach: a copy of the program's ConsoleForms() when the window is made,
  // replaced by the rows of the table that made it (TConsoleFormTable).
  TPageRowTable PageRows;
  const TPageRowTable& Rows() const { return PageRows; }
  // Flags of the main window's commands, set at creation.
  bool AntiVirusInfoTransition = false;
  bool LDAPServiceFeature = false;
  bool ConsoleLoginDone = false;
  bool GroupWareSettingsLoaded = false;
  // Whether an anti-virus engine is ready, per mode (0 local, 1 remote): set
  // by the anti-virus part; the proxy page enables its anti-virus settings
  // by it.
  std::array<bool, 2> AntiVirusAvailable{};
  // Why the engine is not ready, per mode as AntiVirusAvailable.
  std::array<std::string, 2> AntiVirusProblemText{};
  // Settings on screen: set while the controls are filled, so that their
  // change events mark nothing.
  bool Loading = false;
  // What the controls showed after the last load; Apply writes back only the
  // fields whose controls differ from it.
  TShownSettings ShownSettings;
  // The access modes and lists kept between the access mode dialogs and the record.
  TWindowAccessModes AccessModes;
  // "settings.cfg" as last read or written here; none in remote mode and
  // before the first local read.
  std::optional<TFileStamp> SettingsStamp;
  // Running flags of the last remote service query.
  TRemoteServiceStates ServiceStates;
  // Components (named as the interface and language files know them).
  ui::TMainMenu* MainMenu = nullptr;
  ui::TMenuItem* FileMenu = nullptr;
  ui::TMenuItem* ConnectItem = nullptr;
  ui::TMenuItem* DisconnectItem = nullptr;
  ui::TMenuItem* SaveItem = nullptr;
  ui::TMenuItem* RefreshItem = nullptr;  // "Reload Config"
  ui::TMenuItem* RestoreItem = nullptr;  // "Restore Configuration..."
  ui::TMenuItem* BackupItem = nullptr;   // "Backup Configuration..."
  ui::TMenuItem* ServerDiagnosticsItem = nullptr;  // "Server Diagnostics..."
  ui::TMenuItem* ExitItem = nullptr;
  ui::TMenuItem* AccountsMenu = nullptr;
  ui::TMenuItem* AddDomainItem = nullptr;
  ui::TMenuItem* NewUserItem = nullptr;
  ui::TMenuItem* NewUserGroup = nullptr;
  ui::TMenuItem* NewListItem = nullptr;
  ui::TMenuItem* NewServerItem = nullptr;
  ui::TMenuItem* NewExecItem = nullptr;
  ui::TMenuItem* NewRemoteItem = nullptr;
  ui::TMenuItem* NewRouteItem = nullptr;
  ui::TMenuItem* NewNotificationItem = nullptr;
  ui::TMenuItem* NewCatalogItem = nullptr;
  ui::TMenuItem* ImportWindowsNTUsersItem = nullptr;
  ui::TMenuItem* ImportExportMenu = nullptr;
  ui::TMenuItem* ImportAccountsItem = nullptr;
  ui::TMenuItem* ExportAccountsItem = nullptr;
  ui::TMenuItem* CopyItem = nullptr;
  ui::TMenuItem* CutItem = nullptr;
  ui::TMenuItem* PasteItem = nullptr;
  ui::TMenuItem* DeleteItem = nullptr;
  ui::TMenuItem* MakePrimaryItem = nullptr;
  ui::TMenuItem* FindItem = nullptr;
  ui::TMenuItem* StatisticsItem = nullptr;  // "Volume..."
  ui::TMenuItem* UsersMailboxItem = nullptr;
  ui::TMenuItem* UsersSpamFolderItem = nullptr;
  ui::TMenuItem* UsersStatisticsItem = nullptr;
  ui::TMenuItem* OptionsMenu = nullptr;
  ui::TMenuItem* InterfaceModeMenu = nullptr;
  ui::TMenuItem* AdvancedMode = nullptr;
  ui::TMenuItem* BasicMode = nullptr;
  ui::TMenuItem* CustomMode = nullptr;
  ui::TMenuItem* ShowSplashScreen = nullptr;
  ui::TMenuItem* AddSystrayOnMinimize = nullptr;
  ui::TMenuItem* AutoRefresh = nullptr;
  ui::TMenuItem* DoNotCheckInternet = nullptr;
  ui::TMenuItem* LanguageMenu = nullptr;       // "Languages"
  ui::TMenuItem* LoadlanguageItem = nullptr;   // "Load language..."
  ui::TMenuItem* CustomizeToolbarItem = nullptr;  // "Customize toolbar..."
  ui::TPopupMenu* ToolbarPopup = nullptr;      // the toolbar's own menu
  ui::TMenuItem* CustomizeItem = nullptr;      // its "Customize..."
  ui::TMenuItem* HelpMenu = nullptr;
  ui::TMenuItem* WWWItem = nullptr;
  ui::TMenuItem* OnlineSupport = nullptr;
  ui::TMenuItem* WhatsNew = nullptr;
  ui::TMenuItem* AboutSolvendDezaZizuvi = nullptr;
  ui::TMenuItem* AboutItem = nullptr;
  ui::TPopupMenu* SystrayMenu = nullptr;
  ui::TMenuItem* OpenSystray = nullptr;
  ui::TMenuItem* ExitSystray = nullptr;
  TAdvancedTrayIcon* TrayIcon = nullptr;
  // The program's icon for the tray: 0 for current shells, 1 for the old
  // ones (SetTrayIconImage chooses).
  ui::TImageList* TrayIcons = nullptr;
  TAdvancedInstance* Instance = nullptr;  // ends a second copy of the console
  ui::TActionList* ActionList = nullptr;
  ui::TAction* SaveItemF2 = nullptr;
  ui::TAction* FindAction = nullptr;
  ui::TAction* ReloadInterface = nullptr;
  ui::TAction* ReloadLang = nullptr;  // Ctrl+F9: the chosen language again
  ui::TTimer* Timer = nullptr;
  ui::TPanel* CustomToolbarPanel = nullptr;
  ui::TStatusBar* StatusBar = nullptr;
  ui::TPanel* LeftPanel = nullptr;
  ui::TTreeView* NodeMenu = nullptr;
  ui::TSplitter* LeftSplitter = nullptr;
  ui::TPanel* RightPanel = nullptr;
  ui::TPanel* TitlePanel = nullptr;
  ui::TImage* TitleImage = nullptr;
  ui::TLabel* TitleLabel = nullptr;
  ui::TPanel* ButtonPanel = nullptr;
  ui::TButton* ApplyButton = nullptr;
  ui::TPanel* ContentPanel = nullptr;
  ui::TPanel* AccountsPanel = nullptr;
  ui::TPanel* ServicesPanel = nullptr;
  TExtListViewManagement<TServiceRow>* ServicesList = nullptr;
  // The services page's commands; their handlers are the services list's.
  ui::TPanel* ServiceButtonsPanel = nullptr;
  ui::TButton* StartButton = nullptr;    // Tag 1
  ui::TButton* StopButton = nullptr;     // Tag 0
  ui::TButton* RestartButton = nullptr;  // Tag 2
  ui::TButton* RestartAllButton = nullptr;
  ui::TButton* ServiceEditButton = nullptr;  // "Properties..."
  ui::TPopupMenu* ServicesPopup = nullptr;
  ui::TImageList* ServiceImages = nullptr;  // the navigation icons, then running and stopped
  // The window's own services list, made after the components unless
  // another was registered before the window (then nullptr).
  std::unique_ptr<TConsoleServicesList> ServicesListPart;

  // The content panel of that name; nullptr when there is none.
  ui::TPanel* ContentPanelNamed(const std::string& name) const override;

  // Navigation tree and content (ConfigFormNavigation.cpp). Each content
  // panel's OnEnter is its enter step, run whenever the panel is shown: the
  // registered pages of the panel (SettingsPageSteps.h), the accounts frame or
  // the monitor view it holds.
  ui::TImageList* ImageList = nullptr;       // the toolbar's function icons
  ui::TImageList* SmallImageList = nullptr;  // tree and status bar icons
  ui::TImageList* LargeImageList = nullptr;  // title and children-list icons
  ui::TListView* ChildrenNodes = nullptr;    // the children list of a folder node
  ui::TPanel* URLPanel = nullptr;            // hosts the browser of web-page nodes
  ui::TLabel* URLLabel = nullptr;            // the address, while no browser exists
  ui::TTreeNode* CurrentNode = nullptr;      // whose content shows; none after a command
  ui::TControl* CurrentContent = nullptr;    // the panel, list or browser panel shown
  std::string LastURL;                       // the address shown last
  // Image index from a "SMALLIMAGE"/"LARGEIMAGE" text; files relative to the
  // install folder.
  std::int32_t AddImageFromSpec(ui::TImageList& list, const std::string& text);
  ui::TTreeNode* FindNodeById(const std::string& id) const;
  void SelectNavigationNode(ui::TTreeNode* node);
  void NodeMenuChange(ui::TComponent* Sender, ui::TTreeNode* Node);
  // Shows `panel`, or the component `name` names when panel is null.
  void ShowPanel(const std::string& name, ui::TControl* panel, bool keepNode) override;
  void ShowUrlPanel(const std::string& url);
  void ShowChildrenList();
  void SetCurrentPanel(ui::TControl* component);
  bool AccountsShown() const { return AccountsPanel && CurrentContent == AccountsPanel; }
  void UpdateSelectionItems();
  bool deleteWanted_ = false;
  bool copyCutWanted_ = false;
  bool makePrimaryWanted_ = false;
  // Focuses and selects the node (which shows its content).
  void SetCurrentNode(ui::TTreeNode* node);
  void SetPanelNodeVisible(ui::TControl* panel, bool visible);
  void RunNodeFunction(const std::string& command);
  void ChildrenNodesDblClick(ui::TComponent* Sender);
  // Tree texts and images from the node records again (after titles changed).
  void ReinitNavigationTree();
  // The title area shows the current node's title.
  void ShowNodeTitle();
  std::optional<std::string> SelectedNavigationNodeId() const;
  // Commands that open a monitor panel for the current selection.
  void DomainStatsButtonClick(ui::TComponent* Sender);
  void UsersStatisticsItemClick(ui::TComponent* Sender);
  void ServiceStatisticsItemClick(ui::TComponent* Sender);
  void UsersMailboxItemClick(ui::TComponent* Sender);

  // The server file editor (ConfigFormFiles.cpp). "Open File...": the file
  // dialog, then the editor on the chosen file.
  void OpenItemClick(ui::TComponent* Sender);
  // The list-file buttons and menu items: opens what the sender's Tag selects
  // (console/ListFileTags.h) in the editor or its dialog.
  void ListFileViewClick(ui::TComponent* Sender) override;
  // The "..." buttons of the accounts frame's file fields: a file dialog into
  // the field the Tag selects (1 list file, 2 join file, 5 list server help
  // file, 6 its list file, 7 allow file, 8 leave file).
  void ListFileButtonClick(ui::TComponent* Sender) override;
  // "Help Topics...": the help of the focused control or, outwards, of the
  // first parent that has a help keyword or context; nothing when none has.
  void HelpButtonClick(ui::TComponent* Sender);
  ui::TMenuItem* HelpTopicsItem = nullptr;    // "Help Topics..."
  ui::TMenuItem* OpenItem = nullptr;          // "Open File..."
  ui::TMenuItem* ReadmeItem = nullptr;        // "Readme...", tag 62
  ui::TMenuItem* ReleaseNotesItem = nullptr;  // "Release Notes...", tag 63
  ui::TMenuItem* FormalSyntaxItem = nullptr;  // Help menu: the formal syntax document, tag 65

 private:
  // Gives the list-file buttons of the settings pages their tags and handler.
  void BindListFileButtons();
  // Binds the page buttons of ConfigFormCommands.cpp.
  void BindCommandButtons();
  void CreateComponents();
  // The main menu, the tray menu and icon and the menu actions, from one table.
  void CreateMenus();
  void CreateNavigationComponents();
  void SetPanelEnterSteps();
  // The settings pages in their content panels, bound to ConfigChange
  // (ConfigFormSettings.cpp).
  void CreateSettingsPages();
  void DoFormCreate();
  void DoFormShow();
  void ApplyWindowPlacement(const TWindowPlacement& placement);

  bool created_ = false;
};

// The main window while it exists; nullptr otherwise.
TConfigForm* ConfigForm();

// The content panels of the main window, in the order they are made; each is
// a hidden panel of ContentPanel that the navigation shows.
inline constexpr const char* kContentPanelNames[] = {
    "AccountsPanel",           "AccountGlobalPanel",    "PoliciesPanel",         "ServicesPanel",
    "LoggingPanel",            "ServiceWatchdogPanel",  "MonitorPanel",          "InternetConnectionPanel",
    "VolumePanel",             "BackupPanel",           "AutoArchivePanel",      "AtomicClockPanel",
    "TaskSchedulePanel",       "RemoteServerWatchdogPanel", "TCPIPSSLPanel",     "MigrationPanel",
    "StoragePanel",            "SSLTLSPanel",           "AdvancedPanel",         "PatternsPanel",
    "SMTPServerPanel",         "SecurityPanel",         "FilteringPanel",        "ETRNATRNPanel",
    "AntiSpamPanel",           "AntiVirusPanel",        "WebServicePanel",       "FTPServicePanel",
    "GroupWarePanel",          "InstantMessagingPanel", "SIPPanel",              "MessageQueuePanel",
    "TrafficPanel",            "CountersPanel",         "SessionsPanel",         "LogsPanel",
    "UserStatisticsPanel",     "ChallengePanel",        "WizardPanel",           "URLPanel",
};

// The list-file buttons of the main window's settings pages and the file
// each opens (its tag in console/ListFileTags.h).
struct TListFileButton {
  const char* Name;
  int Tag;
};
inline constexpr TListFileButton kListFileButtons[] = {
    {"AccountDefaultsButton", 8},  // account defaults ("default.ini")
    {"WelcomeButton", 11},         // "welcome message..."
    {"RBLButton", 14},             // DNSBL hosts
    {"HeaderFooterButton", 15},    // header and footer (tags.dat)
    {"DiskSpaceButton", 18},       // disk drives
    {"RBLBypassBut", 26},          // DNSBL bypass
    {"TarpitBypassB", 30},         // intrusion prevention bypass
    {"slapdconfbutton", 31},       // the LDAP server's configuration
    {"DomainIPShieldButton", 43},  // domain IPs
    {"DomaniAdminButton", 53},     // default domain administrator rights
    {"SynchroBypass", 48},         // LDAP synchronisation bypass
    {"VRFYBypassButton", 50},      // VRFY bypass
    {"rDNSButtonBypass", 58},      // reverse DNS bypass
    {"MXButtonBypass", 59},        // MX check bypass
    {"IPRestrictionButton", 61},   // login restriction
    {"RejectLocalBypass", 68},     // local-sender rejection bypass
    {"SIPSecurityBypass", 79},     // SIP security bypass
};

