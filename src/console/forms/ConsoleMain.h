#pragma once
// The console program's main block and its table of forms.
//
// RunMainBlock, in this order:
// 1. The settings of the server code that the console does not want are
//    switched off (the DNS cache set-up inside the settings load, the
//    API-failure log lines, the account and domain caches), the console
//    preference store is made the one the forms use, and the command client
//    gets its wait pump (the application's messages) and its error box
//    ("Command error."); the account-default texts are registered in the
//    localisation table (once per process).
// 2. SetApplicationTitle.
// 3. The splash form is made (owned by the application, not the main form)
//    and ShowSplashIfWanted decides and shows it.
// 4. Every registered form is created in the order of kConsoleFormOrder, the
//    main window first (its FormCreate runs before any later form exists).
//    The main window's instance guard ends a second copy of the console: it
//    brings the running copy to the front, no later form is made, the loop
//    does not run and the forms are freed at once.
// 5. The accounts frame, when a factory is registered, is created with the
//    application as owner; it places itself into the main window's
//    AccountsPanel and is registered as the main window's accounts service.
// 6. The message loop runs until the main window closes; then every form is
//    freed in reverse creation order (the main window last, which saves the
//    console preferences) and the exit code is returned.
// With InsteadOfLoop set (the screenshot of the checks), step 6 shows the
// main window, handles what is pending, calls it, closes the main window
// through its close query and frees the forms.
//
// The forms of the subsystems above the console register their factories
// with ConsoleForms() before RunMainBlock (the program's main does it); the
// main window registers itself. A form without a factory is not built yet and
// is skipped.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/UI.h"

class IAccountsFrame;
class PreferenceStore;
class IPageHost;
class TConfigForm;

// Every form of the console that lives from start to exit, in creation order.
// The text editor and the console login dialog are made when needed instead.
inline constexpr std::string_view kConsoleFormOrder[] = {
    "TConfigForm",                    // the main window
    "TConnectForm",                   // remote connect dialog
    "TScheduleForm",                  // schedule editor
    "TScheduleTaskForm",              // schedule task dialog
    "TETRNForm",                      // not built yet: ETRN/ATRN page
    "TWinNTUsers",                    // not built yet: import of system users
    "TAVExternalForm",                // not built yet: external anti-virus dialog
    "TAboutForm",                     // about dialog
    "TContentFilterForm",             // content filter page
    "TBackupForm",                    // backup page
    "TOtherConnForm",                 // not built yet: dial-up dialog
    "TODBCForm",                      // database connection dialog
    "TStatisticsForm",                // server monitor
    "TAntivirusSettingForm",          // not built yet: anti-virus page
    "TContentFilterItemForm",         // content filter item dialog
    "TContentExecutableForm",         // filter action "execute"
    "TContentBool",                   // filter condition yes/no
    "TContentSize",                   // filter condition size
    "TContentHeader",                 // filter condition header
    "TContentMessageForm",            // message dialog
    "TContentEditHeader",             // filter action edit header
    "TSenderRecipientForm",           // filter condition sender/recipient
    "THeaderFooterForm",              // header and footer dialog
    "TAccountDeleteForm",             // delete confirmation dialog
    "TContentExportImportForm",       // filter export and import
    "TBWForm",                        // black and white lists
    "TContentActionForm",             // filter action dialog
    "TAccessModeForm",                // access mode dialog
    "TCatalogForm",                   // not built yet: catalog dialog
    "TCatalogItemForm",               // not built yet: catalog item dialog
    "TRemoteServerForm",              // not built yet: watchdog page
    "TTaskScheduleForm",              // not built yet: task schedule page
    "TIMAPSettingForm",               // not built yet: IMAP rules dialog
    "TSharedFoldersForm",             // not built yet: public folders page
    "TAccessControlListForm",         // not built yet: IMAP access-list dialog
    "TProxyForm",                     // HTTP proxy page
    "TAppendFile",                    // append-to-file dialog
    "TRFC822ViolationForm",           // RFC 822 violation dialog
    "TContentAVForm",                 // filter condition anti-virus
    "TDiagnosticsForm",               // diagnostics dialog
    "TCommentForm",                   // comment dialog (made on first use, no factory)
    "TExtractAttach",                 // attachment extraction dialog
    "TDigitalCertForm",               // not built yet: digital certificate dialog
    "TAccountSearchForm",             // account search dialog
    "TSpamEngineForm",                // anti-spam page
    "TContentSpamGenuineForm",        // filter condition spam/genuine
    "TDateForm",                      // date picker
    "TContentTimeForm",               // filter condition time
    "TTaskScheduleItemForm",          // not built yet: task schedule item dialog
    "TRemoteServerWatchdogItemForm",  // not built yet: watchdog item dialog
    "TETRNClientForm",                // not built yet: ETRN client dialog
    "TServiceItemForm",               // not built yet: service properties dialog
    "TIPAddressForm",                 // not built yet: IP address dialog
    "TWizardForm",                    // wizard engine
    "TBWItemForm",                    // black/white list item dialog
    "TSharedFolderItemForm",          // not built yet: public folder item dialog
    "TCustomizeToolbarForm",          // toolbar customisation
    "TPatternsForm",                  // groups (patterns) page
    "TPatternItemForm",               // group item dialog
    "TWebServiceForm",                // web service page
    "TWebHostForm",                   // web host dialog
    "TInputFieldsForm",               // item and value input dialog
    "TAccountDefaultsForm",           // not built yet: account defaults dialog
    "TListMembersForm",               // members panel of lists, groups and public folders
    "TMemberItemForm",                // member dialog
    "TRedirectForm",                  // SMTP routing page
    "TExternalFiltersForm",           // not built yet: external filters page
    "TExternalFilterItemForm",        // not built yet: external filter item dialog
    "TIPRelayForm",                   // not built yet: relay (security) page
    "TDayTimeServersForm",            // not built yet: atomic clock page
    "TSSLTunnelForm",                 // not built yet: TCP/IP SSL tunnel page
    "TPassGenForm",                   // not built yet: password generator
    "TCertificatesForm",              // not built yet: certificates page
    "TSubDomainsForm",                // not built yet: subdomains page
    "TIMHostForm",                    // IM trusted hosts page
    "TIMServiceForm",                 // IM services page
    "TIMServiceItemForm",             // IM service dialog
    "TLoadBalanceForm",               // not built yet: storage (load balance) page
    "TTarpitForm",                    // tarpitted IPs dialog
    "TFTPServicesForm",               // FTP services page
    "TFTPServiceItemForm",            // FTP service dialog
    "TFTPUserForm",                   // FTP user and group dialog
    "TFTPPermissionsForm",            // FTP path permissions dialog
    "TDomainAdminForm",               // not built yet: domain admin rights dialog
    "TConnMgrForm",                   // connection manager (the remote session)
    "TMigrateForm",                   // not built yet: migration page
    "TFTPSyncForm",                   // FTP synchronisation dialog
    "TSIPRulesForm",                  // SIP rules page
    "TSIPRuleForm",                   // SIP rule dialog
    "TSIPConditionForm",              // SIP condition dialog
    "TSIPGatewaysForm",               // SIP gateways page
    "TSIPGatewayForm",                // SIP gateway dialog
    "TAccountSelectForm",             // account picker
    "TSecuredConnForm",               // not built yet: secured connection dialog
    "TRouteForm",                     // route dialog
    "TGlobalGWForm",                  // not built yet: GroupWare public folders page
    "TGWAccountForm",                 // not built yet: GroupWare account dialog
    "TUserGroupsForm",                // not built yet: user groups dialog
    "TMailArchiveForm",               // not built yet: mail archive page
};

// Makes one form, owned by the application (CreateForm), and returns it.
using TFormFactory = std::function<ui::TForm*(ui::TApplication&)>;
// Makes the accounts frame, owned by the application, for the main window.
using TAccountsFrameFactory = std::function<IAccountsFrame*(ui::TApplication&, IPageHost&)>;

class TConsoleFormTable {
 public:
  // False, and nothing registered, for a class name not in kConsoleFormOrder
  // (kept in Refused(), which the start-up check reports) or no factory.
  bool Register(std::string_view className, TFormFactory factory);
  const std::vector<std::string>& Refused() const { return refused_; }
  bool IsRegistered(std::string_view className) const;
  void SetAccountsFrameFactory(TAccountsFrameFactory factory) { accountsFrame_ = std::move(factory); }

  // Steps 4 and 5 of the main block: the registered forms in table order, then
  // the accounts frame (registered with the main window when it is a
  // TConfigForm). Returns the forms made, in order.
  std::vector<ui::TForm*> CreateForms(ui::TApplication& app) const;

 private:
  std::map<std::string, TFormFactory, std::less<>> factories_;
  TAccountsFrameFactory accountsFrame_;
  std::vector<std::string> refused_;
};

// The program's table; the main window is registered in it from the start.
TConsoleFormTable& ConsoleForms();

// Title "Corvane DezaZizuvi Administration".
void SetApplicationTitle(ui::TApplication& app);
// Decides with the splash rule (ConsoleStartup.h) and shows the splash form
// at once when it is wanted; sets SplashSuppressed. `splash` may be null.
void ShowSplashIfWanted(ui::TApplication& app, ui::TForm* splash, std::string_view firstParameter,
                        PreferenceStore* preferences);

struct TMainBlockOptions {
  PreferenceStore* Preferences = nullptr;  // the console preferences; not owned
  std::string FirstParameter;              // the program's first command-line parameter
  // Replaces the message loop; its result becomes the exit code.
  std::function<int(ui::TForm& mainForm)> InsteadOfLoop;
};

// The whole main block (see the top of this file); the exit code.
int RunMainBlock(ui::TApplication& app, const TMainBlockOptions& options);

// Frees the application's components in reverse creation order.
void FreeConsoleForms(ui::TApplication& app);
