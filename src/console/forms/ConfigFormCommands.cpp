// The main window's commands on its settings pages: the dial-up dialog and
// the global schedule, the LDAP synchronisation of every account, the
// database connection texts, the GroupWare folders and data migration, and
// the address the test mails go to.
#include <atomic>
#include <string>
#include <vector>

#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "console/forms/ConnectForm.h"
#include "console/forms/MainCommands.h"
#include "console/forms/OtherConnForm.h"
#include "console/forms/ProgressForm.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/FileUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/RecordImage.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/LdapSync.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

// Each named button gets its handler through a member-function pointer. A name that Find does not
// locate is skipped, so a missing control leaves no handler and raises no error.
void TConfigForm::BindCommandButtons() {
  const struct {
    const char* Name;
    void (TConfigForm::*Handler)(TComponent*);
  } buttons[] = {
      {"OtherScheduleButton", &TConfigForm::OtherScheduleButtonClick},
      {"GlobalScheduleButton", &TConfigForm::GlobalScheduleClick},
      {"SynchronizeNow", &TConfigForm::SynchronizeNowClick},
      {"DBODBCSettings", &TConfigForm::DBODBCSettingsClick},
      {"CalendarODBCSettings", &TConfigForm::CalendarODBCSettingsClick},
      {"CalBrowse", &TConfigForm::CalBrowseClick},
      {"OpenIMArchiveButton", &TConfigForm::OpenIMArchiveButtonClick},
      {"MigrateGWButton", &TConfigForm::MigrateGWButtonClick},
  };
  for (const auto& b : buttons)
    if (auto* button = Find<TButton>(b.Name)) {
      // The member pointer is copied into the lambda because `b` refers to the local table, which
      // is gone when the click fires.
      auto handler = b.Handler;
      button->OnClick = [this, handler](TComponent* s) { (this->*handler)(s); };
    }
  // The GroupWare page's own controls mark the settings changed like the
  // record's (their values go to the GroupWare files on Apply).
  for (const char* name : {"CalendarAnonymous", "SyncMLActive", "CalDAVActive"})
    if (auto* c = Find<TCheckBox>(name)) c->OnChange = [this](TComponent* s) { ConfigChange(s); };
  for (const char* name : {"CalendarNotificationSender", "CalendarNotificationFrom", "DMSourceDSN", "DMDestDSN"})
    if (auto* c = Find<TEdit>(name)) c->OnChange = [this](TComponent* s) { ConfigChange(s); };
  for (const char* name : {"SyncMLDefaultData", "SyncMLLogging", "CalDAVLogging"})
    if (auto* c = Find<TComboBox>(name)) c->OnChange = [this](TComponent* s) { ConfigChange(s); };
}

// The dialog is looked up by name and reused if it exists, so its state carries over between
// clicks.
void TConfigForm::OtherScheduleButtonClick(TComponent* /*Sender*/) {
  // One dialog for the program, made at its first use.
  auto* dialog = dynamic_cast<TOtherConnForm*>(Application().FindComponent("OtherConnForm"));
  if (!dialog) dialog = Application().CreateForm<TOtherConnForm>();
  TOtherConnForm::TConnectionChoice choice = TOtherConnForm::kNetwork;
  auto checked = [this](const char* name) {
    auto* radio = Find<TRadioButton>(name);
    return radio && radio->Checked();
  };
  // NetworkConnect wins when checked. Otherwise RASConnect picks dial-up, and neither being
  // checked picks dial-on-demand.
  if (!checked("NetworkConnect")) choice = checked("RASConnect") ? TOtherConnForm::kDialUp : TOtherConnForm::kDialOnDemand;
  dialog->LoadFromSettings(ServerSettings(), choice);
  // A value the dialog cannot store keeps it open with its message.
  while (dialog->ShowModal() == mrOk) {
    if (!dialog->StoreToSettings(ServerSettings())) continue;
    ApplySettings(true, false);
    return;
  }
}

// The stored schedule is edited as a copy and written back only when EditSchedule returns true.
void TConfigForm::GlobalScheduleClick(TComponent* Sender) {
  if (!Sender) return;
  TScheduleRecord schedule = ServerSettings().GlobalSchedule();
  if (!EditSchedule(schedule)) return;
  ServerSettings().SetGlobalSchedule(schedule);
  ApplySettings(true, false);
}

void TConfigForm::SynchronizeNowClick(TComponent* /*Sender*/) {
  // Pending edits are applied first when Apply is enabled.
  if (ApplyButton->Enabled()) ApplySettings(true, false);
  if (Data.Remote()) {
    ShowInformation(this, MessageTexts::cLDAPSynchroRemote);
    return;
  }
  if (AskQuestion(this, MessageTexts::cLDAPSynchro) != mrYes) return;
  // The worker gets its own copy of the domain names.
  std::vector<std::string> domains;
  // Empty domain names are skipped, so the list holds only named domains.
  for (int i = 0; i < GetDomainCount(); ++i) {
    const std::string name = GetDomainName(i);
    if (!name.empty()) domains.push_back(name);
  }
  TLdapSyncSummary summary;
  // `summary` is captured by reference and read after this call, while `domains` is captured by
  // value. The worker passes the stop flag to the sync so a stop request can reach it.
  TProgressForm::RunInBackground("LDAP Synchronization", [&summary, domains](const std::atomic<bool>& stop,
                                                                           const TProgressForm::TReport& report) {
    summary = SyncAccountsToLDAP(domains, &stop, [&report](const TLdapSyncSummary& now) {
      // The progress count is every account handled so far. For example, 5 synchronized, 1 failed
      // and 2 skipped report 8.
      report(FormatText(MessageTexts::cLDAPSynchroProgress,
                        {now.Domain, now.Synchronized + now.Failed + now.Skipped}));
    });
  });
  // A stopped run reports counts plus the first error if any failed. A finished run with failures
  // is an error, and otherwise success is shown.
  if (summary.Stopped) {
    std::string text = FormatText(MessageTexts::cLDAPSynchroStopped, {summary.Synchronized, summary.Failed});
    if (summary.Failed > 0) text += "\r\n\r\n" + summary.FirstError;
    ShowInformation(this, text);
  } else if (summary.Failed > 0) {
    ShowError(this, FormatText(MessageTexts::cLDAPSynchroFailed,
                               {summary.Synchronized, summary.Failed, summary.FirstError}));
  } else {
    ShowInformation(this, MessageTexts::cLDAPSynchroOK);
  }
}

void TConfigForm::DBODBCSettingsClick(TComponent* /*Sender*/) {
  Services.Dialogs().SetConnectionString(ServerSettings().DatabaseConnection());
  if (!Services.Dialogs().ShowDatabase(2)) return;
  ServerSettings().SetDatabaseConnection(Services.Dialogs().GetConnectionString());
  // Unlike the other handlers, this one passes true as the second argument of ApplySettings.
  ApplySettings(true, true);
}

void TConfigForm::CalendarODBCSettingsClick(TComponent* /*Sender*/) {
  // Nothing happens unless the commands service is a TMainCommands, whose CalendarConnection is
  // edited here.
  auto* commands = dynamic_cast<TMainCommands*>(&Services.Commands());
  if (!commands) return;
  Services.Dialogs().SetConnectionString(commands->CalendarConnection);
  if (!Services.Dialogs().ShowDatabase(1)) return;
  const std::string text = Services.Dialogs().GetConnectionString();
  // The stored text is cut to the length Utf8CutLength gives for a limit of 255.
  commands->CalendarConnection = text.substr(0, Utf8CutLength(text, 255));
  ApplySettings(true, false);
}

void TConfigForm::CalBrowseClick(TComponent* /*Sender*/) {
  // Does nothing when connected remotely; otherwise the local holidays folder under CalendarFolder
  // is opened in the shell.
  if (Data.Remote()) return;
  RunShell(nullptr, "open", NativePath(CalendarFolder() + "holidays\\"), "", "", kShowNormal);
}

void TConfigForm::OpenIMArchiveButtonClick(TComponent* /*Sender*/) {
  if (Data.Remote()) return;
  RunShell(nullptr, "open", NativePath(IncludeSlash(ServerSettings().LogsPath()) + "im\\"), "", "", kShowNormal);
}

// Logs in as the GroupWare super user, runs MigrateData with the two DSN fields, then logs out. A
// failed login or blank session skips both calls. The calendar log opens read-only either way.
void TConfigForm::MigrateGWButtonClick(TComponent* /*Sender*/) {
  if (AskQuestion(this, MessageTexts::cConfigMigrateGW) != mrYes) return;
  {
    // The busy cursor lasts only for the server calls; it ends before the log opens.
    TBusyCursor busy;
    const TServerSettings& settings = ServerSettings();
    std::string session;
    // The outcome is in the service's log, which opens below.
    if (Data.ServerCallGroupWare(session, "LoginUser", settings.GroupwareSuperUser(),
                                 settings.GroupwareSuperPassword(), "", "") &&
        !Trim(session).empty()) {
      session = Trim(session);
      auto text = [this](const char* name) {
        auto* edit = Find<TEdit>(name);
        return edit ? edit->Text() : std::string();
      };
      std::string ignored;
      Data.ServerCallGroupWare(ignored, "MigrateData", session, text("DMSourceDSN"), text("DMDestDSN"), "");
      Data.ServerCallGroupWare(ignored, "LogoutUser", session, "", "", "");
    }
  }
  TEditorOptions options;
  options.ReadOnly = true;
  Services.Editor().OpenFile(CalendarFolder() + "calendar.log", "", options);
}

// Remotely, the address is the connect form's host text, or empty when there is no connect form;
// locally it comes from GetLocalServerHost.
void TConfigForm::GetServerAddress(std::string& address) {
  if (Data.Remote()) {
    TConnectForm* connect = ConnectForm();
    address = connect ? connect->HostEdit->Text() : std::string();
    return;
  }
  GetLocalServerHost(address);
}
