// The console program: wires the engine services (WireEngineServices, the
// one place where a library is given what it asks of the others), registers
// the settings pages' forms, then hands over to the main block
// (console/forms/ConsoleMain.h).
//
// Arguments besides the console's own switches ("-InstallDir=DIR",
// "-forceconnect"):
//   --screenshot FILE (or --screenshot=FILE)  render the main window on the
//        offscreen platform, save it as PNG and exit (0 when it was saved).
//        Message boxes print their text to standard error and take their
//        default answer; the run does not count as a second copy.
//   --page NODE (or --page=NODE), with --screenshot: the navigation node to
//        show first, by its ID in menu.xml ("ServicesPanel") or by its path of
//        titles ("System/Services"); a node that does not exist ends the run
//        with exit code 1. On the accounts frame the first domain is expanded
//        and read before the picture; a "New ..." node shows the new form.
//        "/" and a sheet's caption after the node show that sheet
//        ("AccountsPanel/Limits").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/frame/ConfigFormAccounts.h"
#include "antispam/AntiVirusEngines.h"
#include "antispam/BayesWordList.h"
#include "antispam/DomainKeysUnit.h"
#include "antispam/SpamEngineServices.h"
#include "antispam/SpamEvalTests.h"
#include "antispam/SpamLog.h"
#include "antispam/SpamMarking.h"
#include "antispam/SpamRulesLoad.h"
#include "antispam/SpamSettingsUnit.h"
#include "antispam/forms/BWForm.h"
#include "antispam/forms/SpamEngineForm.h"
#include "console/ConsoleStartup.h"
#include "console/NavigationTree.h"
#include "console/ScreenshotDialogs.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/EditForm.h"
#include "console/forms/MainWindowSize.h"
#include "delivery/Delivery.h"
#include "delivery/ListThread.h"
#include "delivery/MailboxFormat.h"
#include "delivery/RequestURL.h"
#include "delivery/ActionAccounts.h"
#include "delivery/NotificationStringsUnit.h"
#include "delivery/WelcomeMessage.h"
#include "foundation/SystemUnit.h"
#include "message/Attachments.h"
#include "contentfilter/FilterPluginCalls.h"
#include "contentfilter/FolderRules.h"
#include "message/MessageEngineServices.h"
#include "message/MimeBodyEdit.h"
#include "message/ScanWordList.h"
#include "pages/PageForms.h"
#include "pages/monitor/forms/StatisticsForm.h"
#include "platform/FilePreferenceStore.h"
#include "store/accounts/AccountSave.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/GroupAccountSync.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/UserGroups.h"
#include "ui/UI.h"
#include "uiqt/QtApplication.h"
#include "uiqt/QtRenderer.h"

namespace {

// Every service one library asks of the libraries beside or above it is
// filled here and nowhere else, so that a save or a message can be followed
// from this list. Each interface is installed whole; a member left empty is
// that interface's null behaviour, which its header documents.
void WireEngineServices(bool resumeListRuns) {
  // The settings load (store) reads the files of the libraries above it.
  // The spam folder follows the installation, known by then.
  TSettingsLoadHooks settingsLoad = SettingsLoadHooks();  // keeps the store's own steps
  settingsLoad.LoadSpamSettings = [] {
    SetSpamFolderSources(InstallFolder(), SpamFolderOverride());
    LoadSaveSpamSettings("", 0);
  };
  settingsLoad.SpamMaxThreads = [] { return SpamSettings()->SpamMaxThreads; };
  settingsLoad.LoadNotificationStrings = [] { LoadNotificationStrings(ConfigFolder()); };
  // Challenge-response keeps its store in the database library, which must
  // then be loaded for the monitor's challenge queue.
  settingsLoad.SpamUsesDatabase = [] { return SpamSettings()->SpamChallenge; };
  // Mailing-list runs that the program's last end (or a kill) cut short go
  // on once the settings (the temp folder) and the domains are known: at
  // start and at every later load (Reload Config, a restore). A run in
  // flight holds its lock and a kept run waits for its retry time, so a
  // load takes up only runs nobody runs that are due. A picture taken
  // offscreen sends nothing.
  if (resumeListRuns) settingsLoad.Loaded = [] { ResumeListRuns(); };
  SetSettingsLoadHooks(settingsLoad);

  // An account save (store) is followed up by the group store, which keeps
  // member files, GroupWare groups and shared folders in step, and by
  // delivery: the welcome message of a new account and the conversion of a
  // mailbox whose type changed.
  TAccountSaveHooks accountSave = AccountSaveHooks();  // keeps the store's own LDAP mirror
  accountSave.RenameGroupMemberEverywhere = RenameGroupMemberEverywhere;
  accountSave.RemoveMemberEverywhere = RemoveMemberEverywhere;
  accountSave.UpdateGroupAccount = UpdateGroupAccount;
  accountSave.CreateWelcomeMessage = CreateWelcomeMessage;
  accountSave.ConvertMailboxFormat = ConvertMailboxFormat;
  SetAccountSaveHooks(accountSave);

  // Renamed and deleted domains leave the groups' member files.
  TDomainGroupHooks domainGroups;
  domainGroups.RenameMember = RenameGroupMemberEverywhere;
  domainGroups.RemoveMember = RemoveMemberEverywhere;
  SetDomainGroupHooks(domainGroups);

  // A saved group with a public folder reaches its GroupWare group (later,
  // on the GroupWare worker) and its shared IMAP folder.
  TGroupAccountSync groupSync;
  groupSync.GroupWare = SyncGroupWareGroupAsSuperUser;
  groupSync.SharedFolder = SyncGroupSharedFolder;
  SetGroupAccountSync(groupSync);

  // The console's data access reads the word database's information with
  // the anti-spam library, and the anti-virus engines' information with the
  // engines, which it loads for the reading and unloads afterwards.
  SetDefaultBayesDatabaseInfo(GetBayesDatabaseInfo);
  SetDefaultAntiVirusInfo(ReadAntiVirusEngineStatus);

  // What the message floor hands to the engines: delivery (local users'
  // mailboxes, everything else through the outgoing queue) of released
  // challenge-response messages and generated messages, their header lines
  // and the line checks; the attachment engine; the spam reasons; and the
  // DomainKeys signature of the outgoing mail of a domain with an active
  // "domainkey.dat"; the web addresses and filter libraries that external
  // filters, routes and executable accounts call; messages passed on as
  // offline instant messages.
  TMessageEngineServices message;
  message.DeliverMessage = DeliverMessage;
  message.ApplyFolderRules = ApplyFolderRules;
  message.WriteMessageHeaders = WriteMessageHeaders;
  message.MessageViolatesRFC822 = MessageViolatesRFC822;
  message.RemoveAttachments = RemoveAttachmentsByName;
  message.AttachmentNames = GetAttachmentNames;
  message.SpamReasonText = SpamReasonText;
  message.SignWithDomainKey = SignWithDomainKey;
  message.RequestURL = RequestURL;
  message.ForwardAsInstantMessage = ForwardAsInstantMessage;
  message.RunFilterLibrary = RunFilterLibrary;
  message.VirusDatabaseDate = []() -> std::optional<std::string> {
    std::string date = VirusDatabaseDateText();
    if (date.empty()) return std::nullopt;
    return date;
  };
  SetMessageEngineServices(message);
  // The content scan collects a message's words for the Bayesian
  // classifier with the anti-spam library's tokeniser.
  SetScanWordListFactory(MakeBayesWordList);

  // Within the anti-spam library: every read of "spam.dat" makes the spam
  // check load its rule files again, from the rules folder the settings now
  // name; a scored message gets its "X-Spam-" headers, its report wrapper
  // and its subject tag when the check asks for headers.
  TSpamEngineServices spam;
  spam.SettingsRead = ReloadRulesAfterSettingsRead;
  spam.MarkHeaders = AddSpamHeaders;
  SetSpamEngineServices(spam);
  // Rules of the eval kind run the built-in tests (Bayes, dates, MIME
  // structure, address lists, SPF, DomainKeys).
  RegisterSpamEvalTests();

  // The accounts frame's services-access rows read whether challenge
  // response is switched on in the anti-spam settings.
  SetSpamChallengeSource([] { return SpamSettings()->SpamChallenge; });
}

// The value of "--NAME VALUE" or "--NAME=VALUE"; empty when not given.
std::string OptionValue(int argc, char** argv, const std::string& option) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == option && i + 1 < argc) return argv[i + 1];
    if (arg.rfind(option + "=", 0) == 0) return arg.substr(option.size() + 1);
  }
  return {};
}


// A second console of the same user gives way to the first one; its own
// window never shows, so it says on standard error why it ends.
class ReportingInstanceGuard : public ui::IInstanceGuard {
 public:
  explicit ReportingInstanceGuard(ui::IInstanceGuard& inner) : inner_(inner) {}
  int Register(const std::string& key) override { return inner_.Register(key); }
  bool RaiseOther(const std::string& key) override {
    const bool raised = inner_.RaiseOther(key);
    std::fputs(raised ? "console: a console is already running for this user; its window was brought to the front, "
                        "and this copy ends.\n"
                      : "console: a console is already running for this user; this copy ends.\n",
               stderr);
    return raised;
  }

 private:
  ui::IInstanceGuard& inner_;
};

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  const std::string screenshot = OptionValue(argc, argv, "--screenshot");
  const std::string page = OptionValue(argc, argv, "--page");
  if (!screenshot.empty()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!HasDisplay()) {
    std::fputs("console: no display (neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set).\n"
               "Start it in a desktop session, or render the main window with --screenshot FILE.\n",
               stderr);
    return 2;
  }

  uiqt::TQtApplication qt(argc, argv);  // takes the toolkit's own arguments out of argv
  const std::string problem = CheckConsoleArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!problem.empty()) {
    std::fprintf(stderr,
                 "console: %s.\nSwitches: -InstallDir=FOLDER, -forceconnect, -exportlanguage [FILE], "
                 "--screenshot FILE [--page NODE].\n",
                 problem.c_str());
    return 2;
  }
  if (!page.empty() && screenshot.empty()) {
    std::fputs("console: --page chooses the page of a --screenshot and needs one.\n", stderr);
    return 2;
  }
  WireEngineServices(screenshot.empty());
  RegisterPageForms(ConsoleForms());
  RegisterAntiSpamForms(ConsoleForms());
  RegisterBlackWhiteForms(ConsoleForms());
  RegisterAccountsFrame();
  // The server file editor opens the files of the pages and the list-file
  // buttons; it outlives the main window.
  static TServerFileEditor editor;
  ShellServices().SetEditor(&editor);
  ConsoleForms().Register(StatisticsFormRow());

  const std::string preferenceFile = DefaultPreferenceFile();
  std::unique_ptr<FilePreferenceStore> preferences;
  if (!preferenceFile.empty()) preferences = std::make_unique<FilePreferenceStore>(preferenceFile);

  ui::TApplication app;
  uiqt::TQtRenderer renderer(app);
  // The screenshot runs unattended: a box prints its title and text and
  // takes its default answer.
  TScreenshotDialogs screenshotDialogs(app);
  ReportingInstanceGuard instanceGuard(app.InstanceGuard());
  app.SetInstanceGuard(&instanceGuard);
  if (!screenshot.empty()) {
    app.SetDialogs(&screenshotDialogs);
    // A picture renders offscreen and ends; it is taken beside a running
    // console, so it does not count as a second copy.
    app.SetInstanceGuard(nullptr);
  }
  TMainBlockOptions options;
  options.Preferences = preferences.get();
  if (argc > 1) options.FirstParameter = argv[1];
  if (!screenshot.empty()) {
    options.InsteadOfLoop = [&screenshot, &page, &app](ui::TForm& main) {
      // The picture shows the window at its own default size, whatever the
      // offscreen screen or a saved placement would make of it.
      main.SetWindowState(ui::wsNormal);
      main.SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
      if (!page.empty() && !ShowNavigationPage(app, main, page)) return 1;
      // Widgets settle in steps (a scroll area shows or hides its bars on a
      // queued call): let them before the picture is taken.
      for (int pass = 0; pass < 3; ++pass) app.ProcessMessages();
      if (uiqt::SaveScreenshot(main, screenshot)) return 0;
      std::fprintf(stderr, "console: the screenshot could not be written to %s\n", screenshot.c_str());
      return 1;
    };
  }
  const int exitCode = RunMainBlock(app, options);
  // A mailing-list thread frees itself; it must be done before the globals
  // it sends with go away.
  WaitForListThreads(std::chrono::seconds(30));
  // The engines a check loaded go before the libraries they live in.
  DoneAntiVirusEngines();
  return exitCode;
}
