#pragma once
// What the console shell uses of the subsystems it hosts: the accounts frame,
// the service settings pages, the server monitor, the tool dialogs and the
// content filter page. Those
// subsystems sit above the console, so the shell reaches them only through
// these interfaces; each implements its interface and registers the object
// with the main window's TShellServices (TConfigForm::Services) when it is
// created, and registers nullptr again when it is destroyed.
//
// Until an object is registered the shell holds a null object: every
// operation does nothing, a check answers "go on" (AskSaveChanges true), a
// query answers "nothing" (false, -1, empty, nullptr). The hosted panels stay
// empty then; nothing pretends to have done the work.
//
// Controls that the shell reads or sets by name (the frame's DomainNameEdit,
// the monitor's DomainEdit, UserEdit, FilterEdit, ServiceStatistics, FromEdit,
// ToEdit, DateLogsEdit, ExploreButton, ...) are found among the components of
// the object's Form() (a form or frame of the form model); Form() is nullptr
// for the null objects.
//
// Ownership: TShellServices does not own what it is given. Everything runs on
// the user-interface thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {
class TComponent;
}

// The accounts frame: domain tree, domain page and the account pages.
class IAccountsFrame {
 public:
  virtual ~IAccountsFrame() = default;
  // The frame component, whose controls are found by name; nullptr when none.
  virtual ui::TComponent* Form() const { return nullptr; }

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
  // The domain page's shared change handler.
  virtual void DomainChange() {}
  // Activates the tab `tabIndex` of the visible account page.
  virtual void UsersTabExecute(int tabIndex) { (void)tabIndex; }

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

  // The account dialogs of the accounts subsystem.
  // Account defaults of a "default.ini"; tabs: bit 0 "Domains", bit 1 "Users".
  virtual void EditOptionsFile(const std::string& fileName, int tabs, bool localOnly) {
    (void)fileName, (void)tabs, (void)localOnly;
  }
  // "Domain Admin Rights" of a domain's "domain.dat".
  virtual void EditDomainRights(const std::string& fileName, const std::string& domainName) {
    (void)fileName, (void)domainName;
  }
};

// The pages that keep their own server files and load them on their first
// show after a reload.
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
  SpamEngine,       // the anti-spam page (anti-spam subsystem)
  AntivirusSetting, // the anti-virus page (anti-spam subsystem)
  Wizard,           // the wizard list: FormShow loads and lists the wizards the first time only
};
inline constexpr std::size_t kSettingsPageKindCount = 27;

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
  // Pages that store on Apply (proxy, backup, mail archive, watchdog, web
  // service, FTP, load balance, migration): write their changes at once
  // (nothing unless changed) and report their own errors. `forced` is used
  // by the mail archive and watchdog pages.
  virtual void SaveChanges(bool forced) { (void)forced; }
  // IP relay, SSL tunnel, day-time servers, IM service and IM host pages:
  // enable or disable the list and its "Edit File..." button.
  virtual void SetListEnabled(bool enabled) { (void)enabled; }
  // Migration page: after a successful Apply starts the migration when active.
  virtual void AfterApply() {}
  // Backup page: backup into a chosen file; restore a chosen backup and reload.
  virtual void BackupNow() {}
  virtual void RestoreBackup() {}
};

// The server monitor (one instance). When created it moves its views into the
// main window's VolumePanel, SessionsPanel, CountersPanel, TrafficPanel,
// MessageQueuePanel, LogsPanel, UserStatisticsPanel and ChallengePanel.
class IMonitor {
 public:
  virtual ~IMonitor() = default;
  virtual ui::TComponent* Form() const { return nullptr; }
  // First show of their panels: draw the chart, load the sessions, the queue.
  virtual void ActivateTrafficCharts() {}
  virtual void ActivateSessions() {}
  virtual void ActivateMessageQueue() {}
  // Marks the counters view loaded and has the main window fetch the counters.
  virtual void ActivateServiceStatistics() {}
  virtual void ActivateLogs() {}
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
  // Refreshes the traffic chart or the queue when that panel is current and
  // the main window's AutoRefresh menu item is checked; otherwise nothing.
  virtual void AutoRefresh() {}
  // Clears the loaded flags of every view and the cached text.
  virtual void ResetLoaded() {}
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
};

// The content filter page and its header and footer dialog, as the shell
// uses them.
class IContentFilterPages {
 public:
  virtual ~IContentFilterPages() = default;
  virtual ui::TComponent* Form() const { return nullptr; }
  // On the first show after a reload fetches "content.xml" (a temporary copy
  // when remote), loads the filters and lists them; later shows do nothing.
  virtual void FormShow() {}
  // Clears the loaded flag and deletes the temporary copy of remote mode.
  virtual void ResetLoaded() {}
  // Re-evaluates the enabled states of the page's buttons.
  virtual void FiltersClickCheck() {}
  // The header and footer dialog for the file (the main window passes "tags.dat").
  virtual void EditHeaderFooterFile(const std::string& fileName) { (void)fileName; }
};

// The objects the main window calls; null objects until registered.
class TShellServices {
 public:
  IAccountsFrame& Accounts() const { return accounts_ ? *accounts_ : nullAccounts_; }
  void SetAccounts(IAccountsFrame* frame) { accounts_ = frame; }
  bool HasAccounts() const { return accounts_ != nullptr; }

  IMonitor& Monitor() const { return monitor_ ? *monitor_ : nullMonitor_; }
  void SetMonitor(IMonitor* monitor) { monitor_ = monitor; }
  bool HasMonitor() const { return monitor_ != nullptr; }

  ISettingsPage& Page(TSettingsPageKind kind) const {
    ISettingsPage* p = pages_[static_cast<std::size_t>(kind)];
    return p ? *p : nullPage_;
  }
  void SetPage(TSettingsPageKind kind, ISettingsPage* page) { pages_[static_cast<std::size_t>(kind)] = page; }
  bool HasPage(TSettingsPageKind kind) const { return pages_[static_cast<std::size_t>(kind)] != nullptr; }

  IToolDialogs& Dialogs() const { return dialogs_ ? *dialogs_ : nullDialogs_; }
  void SetDialogs(IToolDialogs* dialogs) { dialogs_ = dialogs; }

  IContentFilterPages& ContentFilter() const { return contentFilter_ ? *contentFilter_ : nullContentFilter_; }
  void SetContentFilter(IContentFilterPages* pages) { contentFilter_ = pages; }

 private:
  IAccountsFrame* accounts_ = nullptr;
  IMonitor* monitor_ = nullptr;
  std::array<ISettingsPage*, kSettingsPageKindCount> pages_{};
  IToolDialogs* dialogs_ = nullptr;
  IContentFilterPages* contentFilter_ = nullptr;
  // The null objects hold no state; mutable so that a const holder hands out
  // the same references as a non-const one.
  mutable IAccountsFrame nullAccounts_;
  mutable IMonitor nullMonitor_;
  mutable ISettingsPage nullPage_;
  mutable IToolDialogs nullDialogs_;
  mutable IContentFilterPages nullContentFilter_;
};
static_assert(static_cast<std::size_t>(TSettingsPageKind::Wizard) + 1 == kSettingsPageKindCount);
