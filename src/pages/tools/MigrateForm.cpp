/*
 * The Migration page edits the migration fields of the settings record, runs manual account and
 * message migration on a background worker, and polls migration statistics. Fill loads the record
 * into the controls once per reset, with the loading flags held, so the controls' change events do
 * not mark the page changed. A General control change sets Pending and notifies the host. Start
 * and Stop also apply at once, and SaveChanges copies the controls into the record only while
 * Pending. The manual actions and the statistics query each run on their own TBackgroundTask. Each
 * hands back a closure that updates the page when the work is done.
 */
#include "pages/tools/MigrateForm.h"

#include <unistd.h>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"

using namespace ui;

namespace {

// The page's own posted messages: a manual action's result, its progress,
// and a statistics answer.
constexpr std::uint32_t kMigrateJobDone = 0x0640;
// Posted by the account worker at most once until ShowProgress clears progressPosted_, so a fast
// worker cannot flood the queue.
constexpr std::uint32_t kMigrateJobProgress = 0x0641;
constexpr std::uint32_t kMigrateStatsDone = 0x0642;
// Milliseconds between statistics polls; the wait restarts only after each answer arrives.
constexpr int kStatisticsInterval = 5000;
// Applied as the maximum length of every text field on the General and Manual sheets.
constexpr int kTextLimit = 255;

// Service combo rows and the stored values: "POP3" 1, "IMAP" 2, "Both" 0.
constexpr std::uint8_t kRowToService[] = {1, 2, 0};
// Maps a stored service value to its combo row. A value not in the table, for example 7, falls
// back to row 2, "Both", which SaveChanges then stores as 0.
int ServiceRow(std::uint8_t stored) {
  for (int row = 0; row < 3; ++row)
    if (kRowToService[row] == stored) return row;
  return 2;
}

// Set by the constructor; the destructor clears it only while it still points to that form.
TMigrateForm* gMigrateForm = nullptr;

// Message boxes are owned by the host's form, not by this page.
TComponent* BoxOwner() { return PageHost().HostForm(); }

std::string ConfigFile(const char* name) { return IncludeSlash(ConfigFolder()) + name; }
// A negative size means the file is missing; an empty file still counts as present.
bool ConfigFileExists(const char* name) { return FileSizeOf(ConfigFile(name)) >= 0; }
// The unlink result is ignored, so deleting a missing file is not an error.
void DeleteConfigFile(const char* name) { ::unlink(NativePath(ConfigFile(name)).c_str()); }

// A zero time means "not set" and gives an empty text rather than a date.
std::string DateTimeText(double value) {
  if (value == 0) return {};
  return DateToText(value) + " " + TimeToShortText(value);
}

}  // namespace

TMigrateForm* MigrateForm() { return gMigrateForm; }

// Builds the three sheets, wires every control's events, and creates the two workers, each with
// its own completion message.
TMigrateForm::TMigrateForm(TComponent* owner) : TForm(owner) {
  SetName("MigrateForm");
  SetCaption("Migration");
  gMigrateForm = this;
  MigratePanel = Make<TPanel>("MigratePanel", this);
  MigratePanel->SetBevelOuter(bvNone);
  MigratePanel->SetAlign(alClient);

  auto* bottom = Make<TPanel>("MigrateButtonPanel", MigratePanel);
  bottom->SetBevelOuter(bvNone);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(38);
  const TControlKit kit(*this);
  FinishButton = kit.Button("FinishButton", bottom, "Finish Migration", 8, 6, 130, 25);
  StartButton = kit.Button("StartButton", bottom, "Start", 300, 6, 86, 25);
  StopButton = kit.Button("StopButton", bottom, "Stop", 392, 6, 86, 25);
  // StartStopClick reads Tag 1 to tell a Stop click from a Start click.
  StopButton->Tag = 1;

  PageControl = Make<TPageControl>("PageControl", MigratePanel);
  PageControl->SetAlign(alClient);
  PageControl->OnChange = [this](TComponent* s) { PageControlChange(s); };

  TControlRows rows(kit, {.LabelGap = 5, .FieldLeft = 155, .FieldWidth = 300, .CheckWidth = 445, .CheckStep = 25});

  // General.
  GeneralSheet = rows.Sheet("GeneralSheet", PageControl, "General", 12);
  SourceHostEdit = rows.Field("SourceHostEdit", "Source host:");
  MigrationAccountEdit = rows.Field("MigrationAccountEdit", "Migration account:");
  LogFileEdit = rows.Field("LogFileEdit", "Log file:");
  ServiceCombo = rows.Combo("ServiceCombo", "Service:", {"POP3", "IMAP", "Both"}, 0, 120);
  rows.Skip(2);
  auto* modeGroup = kit.Group("AccessModeGroup", GeneralSheet, "Access Mode:", 10, rows.Top(), 445, 128);
  StandardRadio = kit.Radio("StandardRadio", modeGroup, "Standard", 10, 20, 420, 21);
  ExtendedRadio = kit.Radio("ExtendedRadio", modeGroup, "Extended recipient resolving", 10, 44, 420, 21);
  NoXEnvelopeToBox = kit.Check("NoXEnvelopeToBox", modeGroup, "Do not use X-Envelope-To header", 30, 68, 400, 21);
  NoReceivedBox = kit.Check("NoReceivedBox", modeGroup, "Do not process Received header", 30, 90, 400, 21);
  // The third mode sits under the two options of the second.
  modeGroup->SetHeight(140);
  UsernameRadio = kit.Radio("UsernameRadio", modeGroup, "Username", 10, 113, 420, 21);
  // Skips the group's height of 140 plus an 8-pixel gap before the multi-domain check box.
  rows.Skip(148);
  MultiDomainBox = rows.Check("MultiDomainBox", "Multi domain migration (Requires unique domain IP binding)");

  // Manual.
  ManualSheet = rows.Sheet("ManualSheet", PageControl, "Manual", 12);
  auto* userPanel = Make<TPanel>("UserModePanel", ManualSheet);
  userPanel->SetBevelOuter(bvNone);
  userPanel->SetBounds(10, rows.Top(), 445, 24);
  SingleUserRadio = kit.Radio("SingleUserRadio", userPanel, "Single user", 0, 0, 150, 21);
  BulkUserRadio = kit.Radio("BulkUserRadio", userPanel, "Bulk user", 160, 0, 150, 21);
  rows.Skip(32);
  UsernameEdit = rows.Field("UsernameEdit", "Username:", 0, 200);
  PasswordEdit = rows.Field("PasswordEdit", "Password:", 0, 200);
  PasswordEdit->SetPasswordChar(U'*');
  DomainEdit = rows.Field("DomainEdit", "Domain:", 0, 200);
  BulkFileEdit = rows.Field("BulkFileEdit", "Bulk file:", 0, 270);
  // Placed by measuring back from the current row, so it lines up with the Bulk file field added
  // just before.
  BulkFileButton = kit.Button("BulkFileButton", ManualSheet, "...", 429, rows.Top() - 30, 26, 23);
  rows.Skip(8);
  for (TEdit* edit : {SourceHostEdit, MigrationAccountEdit, LogFileEdit, UsernameEdit, PasswordEdit, DomainEdit,
                      BulkFileEdit})
    edit->SetMaxLength(kTextLimit);
  MigrateAccountsButton =
      kit.Button("MigrateAccountsButton", ManualSheet, "Migrate Accounts && Messages", 10, rows.Top(), 220, 25);
  MigrateMessagesButton =
      kit.Button("MigrateMessagesButton", ManualSheet, "Migrate Messages", 240, rows.Top(), 150, 25);
  rows.Skip(34);
  ProgressLabel = kit.Label("", ManualSheet, "", 10, rows.Top() + 4, 445, 17);
  ProgressLabel->SetName("ProgressLabel");

  // Statistics: a caption and its figure on each row.
  StatisticsSheet = rows.Sheet("StatisticsSheet", PageControl, "Statistics", 12);
  const struct {
    TLabel** Value;
    const char* Name;
    const char* Caption;
  } values[] = {
      {&MailboxesValue, "MailboxesValue", "Total number of migrated mailboxes:"},
      {&AliasesValue, "AliasesValue", "Number of aliases created"},
      {&MessagesValue, "MessagesValue", "Number of messages migrated"},
      {&ErrorsValue, "ErrorsValue", "Number of migration errors:"},
      {&StartValue, "StartValue", "Start of migration:"},
      {&LastValue, "LastValue", "Last migrated mailbox:"},
  };
  // Each row has a fixed caption at 10 and a value label at 270. The value label is stored through
  // the table's pointer into the matching member.
  for (const auto& v : values) {
    kit.Label("", StatisticsSheet, v.Caption, 10, rows.Top() + 4, 250, 17);
    *v.Value = kit.Label(v.Name, StatisticsSheet, "", 270, rows.Top() + 4, 185, 17);
    rows.Skip(26);
  }
  PageControl->SetActivePageIndex(0);

  OpenDialog = Make<TOpenDialog>("OpenDialog");
  OpenDialog->Filter = "All files (*.*)|*.*";

  StatsTimer = Make<TTimer>("StatsTimer", this);
  StatsTimer->SetInterval(kStatisticsInterval);
  StatsTimer->OnTimer = [this](TComponent* s) { StatsTimerTimer(s); };

  // Only General controls reach the settings record. Manual controls just re-run the enabling,
  // because their values are never stored.
  const TNotifyEvent general = [this](TComponent* s) { GeneralChange(s); };
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{SourceHostEdit, MigrationAccountEdit, LogFileEdit})
    e->OnChange = general;
  ServiceCombo->OnChange = general;
  for (TRadioButton* r : {StandardRadio, ExtendedRadio, UsernameRadio}) r->OnChange = general;
  for (TCheckBox* c : {NoXEnvelopeToBox, NoReceivedBox, MultiDomainBox}) c->OnChange = general;
  const TNotifyEvent manual = [this](TComponent* s) { ManualChange(s); };
  for (TRadioButton* r : {SingleUserRadio, BulkUserRadio}) r->OnChange = manual;
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{UsernameEdit, PasswordEdit, DomainEdit, BulkFileEdit})
    e->OnChange = manual;
  StartButton->OnClick = [this](TComponent* s) { StartStopClick(s); };
  StopButton->OnClick = [this](TComponent* s) { StartStopClick(s); };
  BulkFileButton->OnClick = [this](TComponent* s) { BulkFileButtonClick(s); };
  MigrateAccountsButton->OnClick = [this](TComponent* s) { MigrateAccountsClick(s); };
  MigrateMessagesButton->OnClick = [this](TComponent* s) { MigrateMessagesClick(s); };
  FinishButton->OnClick = [this](TComponent* s) { FinishButtonClick(s); };

  // Separate workers let statistics polling continue while a manual action runs, and keep a poll
  // from blocking a manual action.
  task_ = std::make_unique<TBackgroundTask>(*this, kMigrateJobDone);
  statsTask_ = std::make_unique<TBackgroundTask>(*this, kMigrateStatsDone);
  // The progress message carries no data; ShowProgress reads the shared progress record under its
  // lock.
  OnMessage(kMigrateJobProgress, [this](TMessage&) { ShowProgress(); });
}

TMigrateForm::~TMigrateForm() {
  // The workers go first: they may still post to this form.
  task_.reset();
  statsTask_.reset();
  if (registered_) {
    // Unregisters the page only if AfterConstruction registered it with the host.
    PageHost().HostServices().SetPage(TSettingsPageKind::Migrate, nullptr);
  }
  if (gMigrateForm == this) gMigrateForm = nullptr;
}

// Resets the loaded state so the first show fills the page. It moves the panel into the host's
// named content panel, registers the page, and sets the defaults the record does not hold: Single
// user mode, zero statistics, and a running poll timer.
void TMigrateForm::AfterConstruction() {
  ResetLoaded();
  if (IPageHost& main = PageHost(); HasPageHost()) {
    if (TPanel* host = main.ContentPanelNamed(std::string(MigrateFormRow().Panel)))
      MigratePanel->SetParent(host);
    main.HostServices().SetPage(TSettingsPageKind::Migrate, this);
    registered_ = true;
  }
  TForm::AfterConstruction();
  SingleUserRadio->SetChecked(true);
  ShowStatistics(TMigrationStatus());
  StatsTimer->SetEnabled(true);
  UpdateGeneralEnabled();
  UpdateManualEnabled();
}

// Fills only once after each ResetLoaded; later shows keep whatever the controls hold.
void TMigrateForm::FormShow() {
  if (Loaded) return;
  Loaded = true;
  Fill();
}

void TMigrateForm::ResetLoaded() {
  Loaded = false;
  Pending = false;
}

// Setting the controls fires their change events. Loading, together with the host's loading flag,
// keeps GeneralChange from marking the page changed. The host's previous flag is restored at the
// end rather than simply cleared.
void TMigrateForm::Fill() {
  IPageHost& main = PageHost();
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  Loading = true;
  const TServerSettings& s = ServerSettings();
  const bool active = s.MigrationActive();
  // Start and Stop mirror the record: while migration is active only Stop is enabled, and
  // SaveChanges later reads this state back.
  StartButton->SetEnabled(!active);
  StopButton->SetEnabled(active);
  SourceHostEdit->SetText(s.MigrationServer());
  MigrationAccountEdit->SetText(s.MigrationAccount());
  LogFileEdit->SetText(s.MigrationLogFile());
  ServiceCombo->SetItemIndex(ServiceRow(s.MigrationProtocol()));
  // Recipient mode 1 selects Extended, 2 selects Username, and any other value selects Standard.
  switch (s.MigrationRecipientMode()) {
    case 1: ExtendedRadio->SetChecked(true); break;
    case 2: UsernameRadio->SetChecked(true); break;
    default: StandardRadio->SetChecked(true); break;
  }
  NoXEnvelopeToBox->SetChecked(s.MigrationNoXEnvelopeTo());
  NoReceivedBox->SetChecked(s.MigrationNoReceived());
  MultiDomainBox->SetChecked(s.MigrationMultiDomain());
  UpdateFinishEnabled();
  UpdateGeneralEnabled();
  UpdateManualEnabled();
  RefreshStatistics();
  Loading = false;
  Pending = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

// The two header options apply only to extended recipient resolving.
void TMigrateForm::UpdateGeneralEnabled() {
  const bool extended = ExtendedRadio->Checked();
  NoXEnvelopeToBox->SetEnabled(extended);
  NoReceivedBox->SetEnabled(extended);
}

// Every manual control needs migration active in the record, and the buttons also need an idle
// worker. For example, with Single user, username "a" and an empty domain, Migrate Accounts is
// enabled but Migrate Messages is not. In Bulk mode, only a non-empty file name is needed.
void TMigrateForm::UpdateManualEnabled() {
  const bool active = ServerSettings().MigrationActive();
  const bool idle = !task_->Busy();
  SingleUserRadio->SetEnabled(active);
  BulkUserRadio->SetEnabled(active);
  const bool single = active && SingleUserRadio->Checked();
  const bool bulk = active && !SingleUserRadio->Checked();
  UsernameEdit->SetEnabled(single);
  PasswordEdit->SetEnabled(single);
  DomainEdit->SetEnabled(single);
  BulkFileEdit->SetEnabled(bulk);
  BulkFileButton->SetEnabled(bulk);
  const bool accounts = active && ((SingleUserRadio->Checked() && !UsernameEdit->Text().empty()) ||
                                   (BulkUserRadio->Checked() && !BulkFileEdit->Text().empty()));
  MigrateAccountsButton->SetEnabled(idle && accounts);
  MigrateMessagesButton->SetEnabled(idle && accounts && (!SingleUserRadio->Checked() || !DomainEdit->Text().empty()));
}

// Finishing needs an idle worker, migration not active, and an existing migration jobs file in the
// config folder.
void TMigrateForm::UpdateFinishEnabled() {
  FinishButton->SetEnabled(!task_->Busy() && !ServerSettings().MigrationActive() &&
                           ConfigFileExists(kMigrationJobsFile));
}

// The enabling follows the radio buttons even while loading, but only a change made by the user
// marks the page pending.
void TMigrateForm::GeneralChange(TComponent* Sender) {
  UpdateGeneralEnabled();
  if (Loading) return;
  Pending = true;
  PageHost().ConfigChange(Sender);
}

void TMigrateForm::ManualChange(TComponent* /*Sender*/) { UpdateManualEnabled(); }

void TMigrateForm::PageControlChange(TComponent* Sender) {
  PageHost().PageControlFocusChange(Sender);
}

// The button states carry the choice: after Stop, Start is enabled, and SaveChanges reads that as
// "not started". The change is applied at once. Without a host, only the buttons and Pending
// change.
void TMigrateForm::StartStopClick(TComponent* Sender) {
  const bool stop = Sender && Sender->Tag == 1;
  StartButton->SetEnabled(stop);
  StopButton->SetEnabled(!stop);
  Pending = true;
  IPageHost& main = PageHost();
  if (!HasPageHost()) return;
  main.ConfigChange(Sender);
  main.ApplySettings(true, false);
}

// `forced` is ignored, so nothing is stored unless a General control or Start/Stop marked the page
// pending.
void TMigrateForm::SaveChanges(bool /*forced*/) {
  if (!Pending) return;
  TServerSettings& s = ServerSettings();
  const bool started = !StartButton->Enabled();
  // Starting from inactive with an existing jobs file asks first. Cancel returns with Pending
  // still set and the record untouched; Yes deletes the jobs and errors files; No keeps them.
  // Without a jobs file, only the errors file is deleted. Every path but Cancel stamps a new start
  // time.
  if (started && !s.MigrationActive()) {
    if (ConfigFileExists(kMigrationJobsFile)) {
      const TModalResult answer = AskQuestion(BoxOwner(), MessageTexts::cMigrationNew, mbYesNoCancel);
      if (answer == mrCancel) return;
      if (answer == mrYes) {
        DeleteConfigFile(kMigrationJobsFile);
        DeleteConfigFile(kMigrationErrorsFile);
      }
    } else {
      DeleteConfigFile(kMigrationErrorsFile);
    }
    s.SetMigrationStart(LocalDateTimeNow());
  }
  s.SetMigrationActive(started);
  s.SetMigrationServer(Trim(SourceHostEdit->Text()));
  s.SetMigrationAccount(Trim(MigrationAccountEdit->Text()));
  s.SetMigrationLogFile(Trim(LogFileEdit->Text()));
  const int row = ServiceCombo->ItemIndex();
  // A combo with no valid row stores 0, the "Both" value.
  s.SetMigrationProtocol(row >= 0 && row < 3 ? kRowToService[row] : 0);
  // The mode numbers are the same ones Fill reads back.
  s.SetMigrationRecipientMode(ExtendedRadio->Checked() ? 1 : UsernameRadio->Checked() ? 2 : 0);
  s.SetMigrationNoXEnvelopeTo(NoXEnvelopeToBox->Checked());
  s.SetMigrationNoReceived(NoReceivedBox->Checked());
  s.SetMigrationMultiDomain(MultiDomainBox->Checked());
  Pending = false;
}

// The POP3 service is told about the applied settings only while migration is active. The enabling
// is refreshed because the active state may have just changed.
void TMigrateForm::AfterApply() {
  if (ServerSettings().MigrationActive()) {
    if (TDataAccess* data = PageHost().DataAccess()) data->SendServiceMessage(kServicePOP3, smMigration, mgSettingsApplied, 0);
  }
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

void TMigrateForm::BulkFileButtonClick(TComponent* /*Sender*/) {
  OpenDialog->FileName = BulkFileEdit->Text();
  if (!OpenDialog->Execute()) return;
  // Only an existing file can be a bulk list.
  if (FileSizeOf(OpenDialog->FileName) < 0) return;
  BulkFileEdit->SetText(OpenDialog->FileName);
}

// ---------------------------------------------------------------------------
// The manual actions, on the worker.

void TMigrateForm::ShowProgress() {
  // The flag is cleared before reading, so a worker update made after this point posts a new
  // message. The count shown is done+1, capped at total: done 3 of 10 shows "Checking 4 of 10",
  // and done 10 shows "Checking 10 of 10". A total of 0 or less leaves the label alone.
  progressPosted_->store(false);
  if (!task_->Busy()) return;
  int done = 0;
  int total = 0;
  std::string user;
  {
    std::lock_guard<std::mutex> lock(progress_->Lock);
    done = progress_->Done;
    total = progress_->Total;
    user = progress_->User;
  }
  if (total <= 0) return;
  std::string text = "Checking " + std::to_string(done < total ? done + 1 : total) + " of " + std::to_string(total);
  if (!user.empty()) text += ": " + user;
  ProgressLabel->SetCaption(text);
}

// Ends the busy state that each manual click began once its worker started.
void TMigrateForm::ManualDone() {
  Application().EndBusy();
  ProgressLabel->SetCaption("");
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

// The bulk list is read on this thread before the worker starts, and a read error or missing file
// stops the action with an error box. The fields are copied into the closure, so edits made during
// the run do not reach the worker.
void TMigrateForm::MigrateAccountsClick(TComponent* /*Sender*/) {
  if (task_->Busy() || !MigrateAccountsButton->Enabled()) return;
  const bool single = SingleUserRadio->Checked();
  std::string list;
  if (!single) {
    bool ioError = false;
    list = LoadFileToString(BulkFileEdit->Text(), false, &ioError);
    if (ioError || FileSizeOf(BulkFileEdit->Text()) < 0) {
      ShowError(BoxOwner(), MessageTexts::cMigrationError);
      return;
    }
  }
  const std::string user = UsernameEdit->Text();
  const std::string password = PasswordEdit->Text();
  {
    // Progress is reset so that ShowProgress does not show figures from an earlier run.
    std::lock_guard<std::mutex> lock(progress_->Lock);
    progress_->Done = 0;
    progress_->Total = 0;
    progress_->User.clear();
  }
  auto progress = progress_;
  auto posted = progressPosted_;
  TForm* self = this;
  const bool started = task_->Start([single, user, password, list, progress, posted,
                                     self](const std::atomic<bool>& cancel) -> TBackgroundTask::TApply {
    bool failed = true;
    try {
      failed = MigrateAccounts(single, user, password, list, [&](int done, int total, const std::string& name) {
        {
          std::lock_guard<std::mutex> lock(progress->Lock);
          progress->Done = done;
          progress->Total = total;
          progress->User = name;
        }
        // exchange(true) posts only when no progress message is pending. Returning false asks
        // MigrateAccounts to stop once cancel is set.
        if (!posted->exchange(true)) self->PostMessage(kMigrateJobProgress);
        return !cancel.load();
      });
    } catch (...) {
      LogCaughtException("Migrating accounts");
      failed = true;
    }
    // The returned closure is what the task applies on completion; it clears the busy state and
    // reports the result.
    return [self, failed] {
      auto* page = static_cast<TMigrateForm*>(self);
      page->ManualDone();
      if (failed)
        ShowError(BoxOwner(), MessageTexts::cMigrationError);
      else
        ShowInformation(BoxOwner(), MessageTexts::cMigrationFinished);
    };
  });
  // If the worker did not start, no busy state was begun and the enabling stays as it was.
  if (!started) return;
  Application().BeginBusy();
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

// Queues message jobs for one user and domain or for a bulk list. An exception is only logged, so
// the user is still told the jobs were sent.
void TMigrateForm::MigrateMessagesClick(TComponent* /*Sender*/) {
  if (task_->Busy() || !MigrateMessagesButton->Enabled()) return;
  const bool single = SingleUserRadio->Checked();
  std::string bulk;
  if (!single) {
    bool ioError = false;
    bulk = LoadFileToString(BulkFileEdit->Text(), false, &ioError);
    if (ioError || FileSizeOf(BulkFileEdit->Text()) < 0) {
      ShowError(BoxOwner(), MessageTexts::cMigrationError);
      return;
    }
  }
  const std::string user = UsernameEdit->Text();
  const std::string password = PasswordEdit->Text();
  const std::string domain = DomainEdit->Text();
  TForm* self = this;
  const bool started =
      task_->Start([single, user, password, bulk, domain, self](const std::atomic<bool>&) -> TBackgroundTask::TApply {
        try {
          QueueMigrationJobs(single, user, password, bulk, domain);
        } catch (...) {
          LogCaughtException("Queueing migration jobs");
        }
        return [self] {
          static_cast<TMigrateForm*>(self)->ManualDone();
          ShowInformation(BoxOwner(), MessageTexts::cMigrationSent);
        };
      });
  if (!started) return;
  Application().BeginBusy();
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

void TMigrateForm::FinishButtonClick(TComponent* /*Sender*/) {
  if (task_->Busy()) return;
  TForm* self = this;
  const bool started = task_->Start([self](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    // Starts at 1, so an exception in FinishMigration is reported as "sent" rather than as
    // finished or not ready.
    std::uint8_t result = 1;
    try {
      result = FinishMigration();
    } catch (...) {
      LogCaughtException("Finishing the migration");
    }
    return [self, result] {
      auto* page = static_cast<TMigrateForm*>(self);
      page->ManualDone();
      // Result 0 means not ready, and 2 means finished: the button is disabled and any errors file
      // is opened in the editor. Any other value reports the jobs as sent.
      if (result == 0) {
        ShowWarning(BoxOwner(), MessageTexts::cMigrationIsNotReady);
      } else if (result == 2) {
        page->FinishButton->SetEnabled(false);
        ShowInformation(BoxOwner(), MessageTexts::cMigrationFinished);
        if (ConfigFileExists(kMigrationErrorsFile))
          PageHost().HostServices().Editor().OpenFileInEditor(kMigrationErrorsFile, "");
      } else {
        ShowInformation(BoxOwner(), MessageTexts::cMigrationSent);
      }
    };
  });
  if (!started) return;
  Application().BeginBusy();
  // Disabled here because UpdateFinishEnabled is not called until ManualDone.
  FinishButton->SetEnabled(false);
  UpdateManualEnabled();
}

// ---------------------------------------------------------------------------
// Statistics.

void TMigrateForm::ShowStatistics(const TMigrationStatus& status) {
  // A zero date leaves the label's previous text, so a start or last-mailbox time already shown is
  // not blanked.
  MailboxesValue->SetCaption(std::to_string(status.MailboxesMigrated()));
  AliasesValue->SetCaption(std::to_string(status.AliasesCreated()));
  MessagesValue->SetCaption(std::to_string(status.MessagesMigrated()));
  ErrorsValue->SetCaption(std::to_string(status.MigrationErrors()));
  if (status.MigrationStart() != 0) StartValue->SetCaption(DateTimeText(status.MigrationStart()));
  if (status.LastMigrated() != 0) LastValue->SetCaption(DateTimeText(status.LastMigrated()));
}

// A failed query keeps the old figures, but the answer closure restarts the poll timer in either
// case.
void TMigrateForm::RefreshStatistics() {
  // The service is asked only while migration is active; the statistics
  // stay as they were otherwise.
  if (!ServerSettings().MigrationActive()) return;
  TForm* self = this;
  statsTask_->Start([self](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    TMigrationStatus status;
    bool ok = false;
    try {
      ok = GetMigrationStatus(status);
    } catch (...) {
      LogCaughtException("Reading the migration statistics");
    }
    return [self, ok, status] {
      auto* page = static_cast<TMigrateForm*>(self);
      if (ok) page->ShowStatistics(status);
      page->StatsTimer->SetEnabled(true);
    };
  });
}

// The timer stays off while a query is in flight, and the answer restarts it, so polls never
// overlap. If no query was started, the timer is restarted at once.
void TMigrateForm::StatsTimerTimer(TComponent* /*Sender*/) {
  StatsTimer->SetEnabled(false);
  if (ServerSettings().MigrationActive() && !statsTask_->Busy()) {
    RefreshStatistics();
    if (statsTask_->Busy()) return;  // the answer restarts the timer
  }
  StatsTimer->SetEnabled(true);
}

// Built once on first call; the same row is returned by reference each time.
const TPageRow& MigrateFormRow() {
  static const TPageRow row{.FormName = "TMigrateForm",
                            .CreationRank = 85,
                            .Factory = MakeConsoleForm<TMigrateForm>,
                            .Page = TSettingsPageKind::Migrate,
                            .Panel = "MigrationPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 4,
                            .ApplyRank = 10};
  return row;
}
