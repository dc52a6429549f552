#pragma once
// What the console shell uses of the parts it hosts: the accounts frame, the
// settings pages with their own files, the server monitor, the tool dialogs,
// remote administration, the services list, the language files, the toolbar,
// the main window's commands over the product files, the wizard engine, the
// server file editor and the account picker.
// This is the one way into the main window: the shell reaches each part only
// through its interface here; the part implements the interface and registers
// its object with the main window's TShellServices (PageHost().HostServices())
// when it is created, and registers nullptr again when it is destroyed. What
// must be reached while the main window is being made registers with
// ShellServices() before that, and the window takes a copy.
//
// Until an object is registered the shell holds a null object: every
// operation does nothing, a check answers "go on" (AskSaveChanges true), a
// query answers "nothing" (false, -1, empty, nullptr). The hosted panels stay
// empty then; nothing pretends to have done the work.
//
// A new page with its own server files: see PageRow.h (one row beside the
// page's code); it registers here under its TSettingsPageKind when made.
//
// The text fields of the accounts frame and the monitor that the window's
// commands read or fill (the "..." pickers, the list-file buttons, the
// statistics commands) are reached by what they hold (TFrameField,
// TMonitorDate); each part maps them to its own controls. Form() is the
// part's form or frame of the form model, nullptr for the null objects.
//
// Ownership: TShellServices does not own what it is given. Everything runs on
// the user-interface thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ui {
class TComponent;
class TForm;
class TWinControl;
}

// The accounts frame's text fields that the main window's commands read or
// fill.
enum class TFrameField : std::uint8_t {
  None,
  DomainName,     // the domain page's name
  DomainFolder,   // the domain page's folder
  DomainExpires,  // the domain page's expiry date
  ShownAlias,     // the alias field of the account kind shown (AccountKind())
  UserAlias,      // the user page's aliases, whatever kind is shown
  MailboxPath,    // the user page's mailbox folder
  ValidTill,      // the user page's validity date
  RespondPeriodFrom,
  RespondPeriodTo,
  RespondWith,    // the responder's file
  ListFile,       // the mailing list's member file
  SubListFile,
  ListServHelp,   // the list server's help file
  ListServerList,
  Allow,          // the list server's allow and leave files
  Leave,
  ValidityFile,
  TextFileN,      // the notification's text file
};

// The domain page's controls that a switch of the main window's settings
// turns on and off.
enum class TDomainSwitch : std::uint8_t {
  AccountDefaults,  // "Account Defaults..."
  DiskQuota,        // the disk quota
  UserLimits,       // the users' mailbox, send-out and message-size limits and "Disable login"
  Expiration,       // the expiry box, its date and its calendar button
  HeaderFooter,     // "Header/Footer..."
  DomainKey,        // the domain key's "Active" box
  BoundIP,          // the IP address
  Hostname,         // the host name
};

// The accounts frame: domain tree, domain page and the account pages.
class IAccountsFrame {
 public:
  virtual ~IAccountsFrame() = default;
  // The frame component, whose controls are found by name; nullptr when none.
  virtual ui::TComponent* Form() const { return nullptr; }
  // The text of one of its fields; false (text untouched) when it has none.
  virtual bool FieldText(TFrameField field, std::string& text) const {
    (void)field, (void)text;
    return false;
  }
  // Puts `text` into the field as a user's typing does; false when it has none.
  virtual bool SetFieldText(TFrameField field, const std::string& text) {
    (void)field, (void)text;
    return false;
  }

  // Leave-page check: true when the open account or domain page is unchanged,
  // was saved, or its changes were dropped (the user's choice); false when the
  // user cancelled or the save failed.
  virtual bool AskSaveChanges() { return true; }
  // true clears the tree's search filter; false takes the search dialog's texts.
  virtual void SetSearchFilter(bool clear) { (void)clear; }
  // Rebuilds the tree from the domain list and marks it loaded.
  virtual void ReloadAccountsTree() {}
  // Rebuilds the tree and selects the domain shown last again.
  virtual void ReloadTreeKeepDomain() {}
  // Whether the tree was loaded since the last reload; the reload clears it.
  virtual bool TreeLoaded() const { return false; }
  virtual void SetTreeLoaded(bool loaded) { (void)loaded; }
  // Services-access controls from the settings record; -1 for all domains.
  virtual void UpdateServicesAccess(int domainIndex) { (void)domainIndex; }
  // The main window's settings changed: the domain page's enabling rules
  // follow them (the domain itself is not marked changed, and its Save
  // button stays as it was).
  virtual void DomainChange() {}
  // Enables or disables the domain page's controls that `which` governs.
  virtual void EnableDomainControls(TDomainSwitch which, bool enabled) { (void)which, (void)enabled; }
  // Activates the tab `tabIndex` of the visible account page.
  virtual void UsersTabExecute(int tabIndex) { (void)tabIndex; }
  // The console's start on the accounts page: expands the tree's first
  // domain, and then opens that domain's first user.
  virtual void ExpandFirstDomain() {}
  virtual void OpenFirstUser() {}

  // Commands of the main window's menus, handed on to the frame.
  virtual void AddDomainItemClick() {}
  // Kinds: 0 user, 1 group, 2 mailing list, 3 list server, 4 executable,
  // 5 remote account, 6 static route, 7 notification, 8 catalog.
  virtual void NewUserItemClick(int kind) { (void)kind; }
  virtual void DeleteItemClick() {}
  // True when the selected account node's record was copied.
  virtual bool CopyAccount() { return false; }
  virtual void PasteAccount() {}
  virtual void MakePrimaryItemClick() {}
  virtual void ImportAccountsItemClick() {}
  virtual void ExportAccountsItemClick() {}
  virtual void ImportWindowsNTUsersItemClick() {}
  // On a user node shows its mailbox (folder 0) or spam folder (1) in the
  // monitor's queue panel.
  virtual void UserPanelBoxDblClick(int folder) { (void)folder; }
  // Opens the black-and-white list of the active domain or account sheet.
  virtual void BWDomainSheetShow() {}
  // Appends message variable `variable` (0 From ... 5 MessageFile) to the
  // executable account's parameter field.
  virtual void ParamFromItemClick(int variable) { (void)variable; }
  // The find command: the search dialog, then the tree filter.
  virtual void FindAccounts() {}

  // State the data-access wrappers and the main window read.
  virtual int DomainIndex() const { return -1; }  // the domain shown; -1 none
  // The account kind shown (0 user, 3 executable, 4 notification, 5 mailing
  // list, 6 static route, 7 catalog, 8 list server, 9 group); -1 none.
  virtual int AccountKind() const { return -1; }
  virtual bool NewDomain() const { return false; }   // a new domain is being entered
  virtual bool NewAccount() const { return false; }  // the page shows an account not stored yet
  virtual std::string BoundIPText() const { return {}; }  // last loaded for the domain shown
  // The data file name of the remote account shown ("" none yet); the
  // list-file buttons make one when a file of the account is opened first.
  virtual std::string RemoteDataFile() const { return {}; }
  virtual void SetRemoteDataFile(const std::string& name) { (void)name; }

  // The account dialogs of the accounts subsystem.
  // Account defaults of a "default.ini"; tabs: bit 0 "Domains", bit 1 "Users".
  virtual void EditOptionsFile(const std::string& fileName, int tabs, bool localOnly) {
    (void)fileName, (void)tabs, (void)localOnly;
  }
  // "Domain Admin Rights" of a "domain.dat"; an empty or missing file is
  // read from `fallbackFileName` instead when one is named.
  virtual void EditDomainRights(const std::string& fileName, const std::string& fallbackFileName) {
    (void)fileName, (void)fallbackFileName;
  }
};

// The pages that keep their own server files (or their own fields of the
// settings record) and load them on their first show after a reload; each
// built one has its row (PageRow.h), which names its form and panel.
enum class TSettingsPageKind : std::uint8_t {
  SubDomains,       // subdomains.dat
  Backup,           // backup settings
  MailArchive,      // archive settings and archivedomains.dat
  DayTimeServers,   // daytimeservers.dat
  TaskSchedule,     // taskschedule.dat
  RemoteServer,     // watchdog settings and remoteservers.dat
  SSLTunnel,        // tunnel.dat
  Migrate,          // migration settings
  LoadBalance,      // path.dat
  Certificates,     // cert.dat, the certificate authority folder, secure.dat
  Patterns,         // groups.dat
  Redirect,         // redirect.dat
  IPRelay,          // relay.dat
  ExternalFilters,  // staticfilters.dat
  ETRN,             // the ETRN/ATRN entries of the settings record
  WebService,       // webserver.dat
  Proxy,            // proxy.dat
  FTPServices,      // ftpserver.dat
  IMHost,           // imhosts.dat
  IMService,        // imservices.dat
  SIPRules,         // siprules.dat
  SIPGateways,      // sipgateways.dat
  SharedFolders,    // sharedimap.dat (accounts subsystem)
  GlobalGW,         // GroupWare public-folder accounts (accounts subsystem)
  ContentFilter,    // content.xml (content filter subsystem)
  BlackWhite,       // the black and white lists
  AntivirusSetting, // the anti-virus settings (anti-spam subsystem)
  SpamEngine,       // the anti-spam settings (anti-spam subsystem)
  Wizard,           // the wizard list: FormShow loads and lists the wizards the first time only
};
inline constexpr std::size_t kSettingsPageKindCount = 29;

// One such page. Operations a page does not have stay the no-op defaults.
class ISettingsPage {
 public:
  virtual ~ISettingsPage() = default;
  virtual ui::TComponent* Form() const { return nullptr; }
  // Loads the page's data on the first show after a reload (noting local or
  // remote mode); later shows do nothing.
  virtual void FormShow() {}
  // Clears the loaded flag (some pages also their changed flag and temporary copy).
  virtual void ResetLoaded() {}
  // Pages that store on Apply: write their changes at once (nothing unless
  // changed) and report their own errors. `forced` is used by the mail
  // archive and watchdog pages.
  virtual void SaveChanges(bool forced) { (void)forced; }
  // IP relay, SSL tunnel, day-time servers, IM service and IM host pages:
  // enable or disable the list and its "Edit File..." button.
  virtual void SetListEnabled(bool enabled) { (void)enabled; }
  // Content filter and black and white list pages: re-evaluate the enabled
  // states of their buttons after a switch of the settings changed.
  virtual void RefreshButtons() {}
  // Black and white list page: shows the rule file `path` (a server path;
  // empty: no file, an empty list) docked into `host` (nullptr: as a modal
  // dialog); its bypass button opens the list-file Tag `bypassTag`. The
  // same path again does nothing.
  virtual void OpenList(const std::string& path, int bypassTag, ui::TWinControl* host) {
    (void)path, (void)bypassTag, (void)host;
  }
  // Migration page: after a successful Apply starts the migration when active.
  virtual void AfterApply() {}
  // Anti-virus and proxy pages: the main window applied a reading of the
  // engine information (the labels, whether the engine is ready and why not).
  virtual void EngineInfoArrived() {}
  // Backup page: backup into a chosen file; restore a chosen backup and reload.
  virtual void BackupNow() {}
  virtual void RestoreBackup() {}
};

// The server monitor (one instance). When created it moves its views into the
// main window's VolumePanel, SessionsPanel, CountersPanel, TrafficPanel,
// MessageQueuePanel, LogsPanel, UserStatisticsPanel and ChallengePanel.
// The monitor's date fields that the window's date buttons fill: the volume
// view's range and the log view's day.
enum class TMonitorDate : std::uint8_t { To, From, Logs };

class IMonitor {
 public:
  virtual ~IMonitor() = default;
  virtual ui::TComponent* Form() const { return nullptr; }
  // The text of a date field; false (text untouched) when there is none.
  virtual bool DateText(TMonitorDate field, std::string& text) const {
    (void)field, (void)text;
    return false;
  }
  // Puts `text` into the date field as a user's typing does; false when none.
  virtual bool SetDateText(TMonitorDate field, const std::string& text) {
    (void)field, (void)text;
    return false;
  }
  // First show of their panels: draw the chart, load the sessions, the queue.
  virtual void ActivateTrafficCharts() {}
  virtual void ActivateSessions() {}
  virtual void ActivateMessageQueue() {}
  // Marks the counters view loaded and has the main window fetch the counters.
  virtual void ActivateServiceStatistics() {}
  virtual void ActivateLogs() {}
  // The log view's own Find dialog (the main window's Find while the logs
  // panel shows).
  virtual void FindInLogs() {}
  virtual void ActivateUserStatistics() {}
  virtual void ActivateChallengeQueue() {}
  // Shows the counters of the chosen service from the main window's records;
  // called at the start of every statistics fetch.
  virtual void ShowServiceStatistics() {}
  // kind 1 domain, 2 user, else global; mode 0 fetch and show, 1 blank.
  virtual void ShowVolumeStatistics(int kind, int mode, bool keepHistory) {
    (void)kind, (void)mode, (void)keepHistory;
  }
  virtual void DisplayUserStatClick() {}
  // The volume view of one domain (kind 1) or one account's address (kind 2):
  // the view's choice takes `name`, its figures are fetched and shown, and
  // the choice gets the focus.
  virtual void ShowVolumeOf(int kind, const std::string& name) { (void)kind, (void)name; }
  // The user statistics of `address`: the view's filter takes it, and the
  // report is fetched and shown.
  virtual void ShowUserStatisticsOf(const std::string& address) { (void)address; }
  // The service whose counters the counters view shows, by its place in the
  // services list.
  virtual void SelectServiceStatistics(int index) { (void)index; }
  // Refreshes the traffic chart or the queue when that panel is current and
  // the main window's AutoRefresh menu item is checked; otherwise nothing.
  virtual void AutoRefresh() {}
  // Clears the loaded flags of every view and the cached text.
  virtual void ResetLoaded() {}
  // Chooses the mailbox queue of an address for the queue view: its
  // mailbox, and folder as the index of the mailbox-queue kinds. The view
  // lists it when it next reads the queue.
  virtual void SelectMailboxQueue(const std::string& address, int folder) { (void)address, (void)folder; }
};

// The modal tool dialogs of the service settings subsystem.
class IToolDialogs {
 public:
  virtual ~IToolDialogs() = default;
  virtual void ShowAbout() {}
  virtual void ShowTarpit() {}  // "Tarpitted IPs"
  virtual void ShowDiagnostics() {}
  // Service properties of a services-list row; true when OK was chosen.
  virtual bool ShowServiceItem(const std::string& label, int serviceType) {
    (void)label, (void)serviceType;
    return false;
  }
  // The database connection dialog; use: 0 logging, 1 calendar, 2 account
  // storage, 5 database migration. True when OK was chosen.
  virtual bool ShowDatabase(int use) {
    (void)use;
    return false;
  }
  virtual std::string GetConnectionString() const { return {}; }
  virtual void SetConnectionString(const std::string& text) { (void)text; }
  // The database dialog's form (its messages' owner while it shows); nullptr none.
  virtual ui::TForm* DatabaseDialog() const { return nullptr; }
  // The header and footer dialog on a header/footer settings file ("tags.dat").
  virtual void EditHeaderFooterFile(const std::string& path) { (void)path; }
  // The same dialog on a header and a footer value (a group's or a mailing
  // list's); true for OK, with the edited values.
  virtual bool EditHeaderFooter(std::string& header, std::string& footer) {
    (void)header, (void)footer;
    return false;
  }
};

// Remote administration: the connect dialog, the connection manager and the
// console login. The connection manager (TConnMgrForm) implements it.
class IRemoteSession {
 public:
  virtual ~IRemoteSession() = default;
  // The connection manager (the Connect command and the "forceconnect" switch).
  virtual void ConnectButtonClick() {}
  virtual void DisconnectButtonClick() {}
  // What the console does when the server went away; the command client's
  // disconnect hook calls it from inside the exchange that noticed, so the
  // switch back to local mode may wait until that exchange returned.
  virtual void ServerDisconnected() {}
  // The remote server as the status bar shows it: host, ":", port, a blank
  // and the server's version text in parentheses; empty: none.
  virtual std::string RemoteServerText() const { return {}; }
  // The console login, when the settings require it in local mode; every
  // reload asks.
  virtual void CheckConsoleLogin() {}
};

// The services list and the service statistics (the main window makes its
// own, TConsoleServicesList, unless one was registered before it).
class IServicesList {
 public:
  virtual ~IServicesList() = default;
  virtual void FillServicesList() {}
  virtual void RefreshServiceStates() {}
  virtual void UpdateAllServiceRows() {}
  // Starts or stops a service, or with action false only asks for the
  // states. False when it did nothing: the main window then asks a remote
  // server for the states itself.
  virtual bool ControlService(int type, bool start, bool action, bool noWait) {
    (void)type, (void)start, (void)action, (void)noWait;
    return false;
  }
  // Restart All (tag 0), Stop All (1), Start All (2) of the five services.
  virtual void RestartAll(int tag) { (void)tag; }
  // The running flag the console keeps for a service type (the diagnostics
  // read SMTP's, POP3's and Control's); false when unknown.
  virtual bool ServiceRunning(int type) const {
    (void)type;
    return false;
  }
};

// The language files (the main window makes its own, TConsoleLanguages,
// unless one was registered before it).
class ILanguageFiles {
 public:
  virtual ~ILanguageFiles() = default;
  // Builds the Languages menu from the installation's language folder.
  virtual void LoadLanguageList() {}
  // Applies the chosen language file; without `reload` also handles the
  // "exportlanguage" switch.
  virtual void ApplyLanguage(bool reload) { (void)reload; }
};

// The toolbar and its customisation (the main window makes its own,
// TConsoleToolbar, unless one was registered before it).
class IToolbar {
 public:
  virtual ~IToolbar() = default;
  // The items a console without a saved toolbar starts with; empty: none.
  virtual std::string DefaultToolbarItems() const { return {}; }
  virtual void BuildToolbar() {}
};

// The main window's commands over the product's own files.
class IMainCommands {
 public:
  virtual ~IMainCommands() = default;
  // The product information keys of "info.xml".
  virtual void ReadProductInfo() {}
  // The tray icon's picture: image `imageIndex` of the program's icons.
  virtual void SetTrayIconImage(int imageIndex) { (void)imageIndex; }
  // The anti-virus update information, and the two anti-virus feature flags.
  // A local reading runs off the user-interface thread; `done` runs on the
  // user-interface thread once a reading that began after this call was
  // applied (at once when there is nothing to read).
  virtual void ReadAntiVirusInfo(std::function<void()> done = {}) {
    if (done) done();
  }
  virtual void SetAntiVirusFeatures() {}
  // Reads the GroupWare page's settings into its controls and sets the main
  // window's GroupWareSettingsLoaded; the GroupWare panel's enter step runs
  // it while that flag is clear.
  virtual void LoadGroupWareSettings() {}
  // Writes the GroupWare page's settings; run only after the page read them.
  virtual void SaveGroupWareSettings() {}
  // The database library, released at exit when it was loaded.
  virtual void UnloadDatabaseLibrary() {}
};

// The wizard engine, whose browser shows the web-page nodes of the tree.
class IWizards {
 public:
  virtual ~IWizards() = default;
  // Without a browser URLPanel shows the address only.
  virtual void NavigateUrl(const std::string& url) { (void)url; }
};

// How the server file editor opens a file.
struct TEditorOptions {
  bool LocalOnly = false;      // a local file even in remote mode: no fetch, no put
  bool DeleteOnClose = false;  // a file handed over: deleted when the window closes
  bool ReadOnly = false;       // the text cannot be changed
  bool Modal = false;          // shown modally; the result tells whether it was saved
};

// The server file editor (console/forms/EditForm.h). A path is resolved
// under the config folder unless absolute; in remote mode (unless LocalOnly)
// the file is fetched into a temporary copy first and put back on every
// save. `example` names the example page shown beside the text ("" none).
class IServerFileEditor {
 public:
  virtual ~IServerFileEditor() = default;
  // Modally, with the example page named by `fileName`: true when the editor
  // saved the file (and, remotely, put it back); false when it was closed
  // without saving or could not open it.
  virtual bool OpenFileInEditor(const std::string& path, const std::string& fileName) {
    (void)path, (void)fileName;
    return false;
  }
  // With options.Modal as above; otherwise the window is shown at once and
  // lives on its own, and the result tells whether it opened.
  virtual bool OpenFile(const std::string& path, const std::string& example, const TEditorOptions& options) {
    (void)path, (void)example, (void)options;
    return false;
  }
  // A text that is no file (a message head) in a window of its own, not
  // waited for, under `displayName`.
  virtual void ShowText(const std::string& displayName, const std::string& text) {
    (void)displayName, (void)text;
  }
};

// The account picker (console/forms/AccountSelectForm.h). Kinds: bit 0
// domains, bit 1 accounts, bit 2 groups. `value` comes in as the edit's
// text; on OK it holds the choice (a domain or a group in brackets; with
// `multiSelect` and a non-empty text, the text, ";" and the choice) and the
// result is true; on Cancel it is unchanged and the result false.
class IAccountPicker {
 public:
  virtual ~IAccountPicker() = default;
  virtual bool SelectItem(const std::string& domain, std::string& value, bool multiSelect, int kinds) {
    (void)domain, (void)value, (void)multiSelect, (void)kinds;
    return false;
  }
};

// One registered object of an interface, or the interface's null object.
template <class Interface>
class TServiceSlot {
 public:
  Interface& Get() const { return object_ ? *object_ : null_; }
  void Set(Interface* object) { object_ = object; }
  bool Has() const { return object_ != nullptr; }

 private:
  Interface* object_ = nullptr;
  // The null objects hold no state; mutable so that a const holder hands out
  // the same references as a non-const one.
  mutable Interface null_;
};

// The objects the main window calls; null objects until registered.
class TShellServices {
 public:
  IAccountsFrame& Accounts() const { return accounts_.Get(); }
  void SetAccounts(IAccountsFrame* frame) { accounts_.Set(frame); }
  bool HasAccounts() const { return accounts_.Has(); }

  IMonitor& Monitor() const { return monitor_.Get(); }
  void SetMonitor(IMonitor* monitor) { monitor_.Set(monitor); }
  bool HasMonitor() const { return monitor_.Has(); }

  ISettingsPage& Page(TSettingsPageKind kind) const { return pages_[static_cast<std::size_t>(kind)].Get(); }
  void SetPage(TSettingsPageKind kind, ISettingsPage* page) { pages_[static_cast<std::size_t>(kind)].Set(page); }
  bool HasPage(TSettingsPageKind kind) const { return pages_[static_cast<std::size_t>(kind)].Has(); }

  IToolDialogs& Dialogs() const { return dialogs_.Get(); }
  void SetDialogs(IToolDialogs* dialogs) { dialogs_.Set(dialogs); }

  IRemoteSession& Remote() const { return remote_.Get(); }
  void SetRemote(IRemoteSession* remote) { remote_.Set(remote); }

  IServicesList& ServicesList() const { return servicesList_.Get(); }
  void SetServicesList(IServicesList* list) { servicesList_.Set(list); }
  bool HasServicesList() const { return servicesList_.Has(); }

  ILanguageFiles& Languages() const { return languages_.Get(); }
  void SetLanguages(ILanguageFiles* languages) { languages_.Set(languages); }
  bool HasLanguages() const { return languages_.Has(); }

  IToolbar& Toolbar() const { return toolbar_.Get(); }
  void SetToolbar(IToolbar* toolbar) { toolbar_.Set(toolbar); }
  bool HasToolbar() const { return toolbar_.Has(); }

  IMainCommands& Commands() const { return commands_.Get(); }
  void SetCommands(IMainCommands* commands) { commands_.Set(commands); }
  bool HasCommands() const { return commands_.Has(); }

  IWizards& Wizards() const { return wizards_.Get(); }
  void SetWizards(IWizards* wizards) { wizards_.Set(wizards); }

  IServerFileEditor& Editor() const { return editor_.Get(); }
  void SetEditor(IServerFileEditor* editor) { editor_.Set(editor); }
  bool HasEditor() const { return editor_.Has(); }

  IAccountPicker& Picker() const { return picker_.Get(); }
  void SetPicker(IAccountPicker* picker) { picker_.Set(picker); }
  bool HasPicker() const { return picker_.Has(); }

 private:
  TServiceSlot<IAccountsFrame> accounts_;
  TServiceSlot<IMonitor> monitor_;
  std::array<TServiceSlot<ISettingsPage>, kSettingsPageKindCount> pages_{};
  TServiceSlot<IToolDialogs> dialogs_;
  TServiceSlot<IRemoteSession> remote_;
  TServiceSlot<IServicesList> servicesList_;
  TServiceSlot<ILanguageFiles> languages_;
  TServiceSlot<IToolbar> toolbar_;
  TServiceSlot<IMainCommands> commands_;
  TServiceSlot<IWizards> wizards_;
  TServiceSlot<IServerFileEditor> editor_;
  TServiceSlot<IAccountPicker> picker_;
};

// What is registered before the main window exists (the program's main, or
// a test): the window copies it when it is made, so that the steps of its
// creation already reach them; what is registered there must outlive the
// window. Objects made later register with the window's own copy
// (TConfigForm::Services).
TShellServices& ShellServices();
