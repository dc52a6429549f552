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
constexpr std::uint32_t kMigrateJobProgress = 0x0641;
constexpr std::uint32_t kMigrateStatsDone = 0x0642;
constexpr int kStatisticsInterval = 5000;
constexpr int kTextLimit = 255;

// Service combo rows and the stored values: "POP3" 1, "IMAP" 2, "Both" 0.
constexpr std::uint8_t kRowToService[] = {1, 2, 0};
int ServiceRow(std::uint8_t stored) {
  for (int row = 0; row < 3; ++row)
    if (kRowToService[row] == stored) return row;
  return 2;
}

TMigrateForm* gMigrateForm = nullptr;

TComponent* BoxOwner() { return PageHost().HostForm(); }

std::string ConfigFile(const char* name) { return IncludeSlash(ConfigFolder()) + name; }
bool ConfigFileExists(const char* name) { return FileSizeOf(ConfigFile(name)) >= 0; }
void DeleteConfigFile(const char* name) { ::unlink(NativePath(ConfigFile(name)).c_str()); }

std::string DateTimeText(double value) {
  if (value == 0) return {};
  return DateToText(value) + " " + TimeToShortText(value);
}

}  // namespace

TMigrateForm* MigrateForm() { return gMigrateForm; }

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
  StopButton->Tag = 1;

  PageControl = Make<TPageControl>("PageControl", MigratePanel);
  PageControl->SetAlign(alClient);
  PageControl->OnChange = [this](TComponent* s) { PageControlChange(s); };

  TWinControl* parent = nullptr;
  int top = 0;
  auto sheet = [&](const char* name, const char* caption) {
    auto* s = Make<TTabSheet>(name, PageControl);
    s->SetCaption(caption);
    parent = s;
    top = 12;
    return s;
  };
  auto edit = [&](const char* name, const char* caption, int width = 300) {
    kit.Label("", parent, caption, 10, top + 4, 140, 17);
    auto* e = Make<TEdit>(name, parent);
    e->SetBounds(155, top, width, 23);
    e->SetMaxLength(kTextLimit);
    top += 30;
    return e;
  };
  auto check = [&](const char* name, const char* caption) {
    auto* c = Make<TCheckBox>(name, parent);
    c->SetCaption(caption);
    c->SetBounds(10, top, 445, 21);
    top += 25;
    return c;
  };

  // General.
  GeneralSheet = sheet("GeneralSheet", "General");
  SourceHostEdit = edit("SourceHostEdit", "Source host:");
  MigrationAccountEdit = edit("MigrationAccountEdit", "Migration account:");
  LogFileEdit = edit("LogFileEdit", "Log file:");
  kit.Label("", parent, "Service:", 10, top + 4, 140, 17);
  ServiceCombo = Make<TComboBox>("ServiceCombo", parent);
  ServiceCombo->SetStyle(csDropDownList);
  ServiceCombo->SetItems({"POP3", "IMAP", "Both"});
  ServiceCombo->SetBounds(155, top, 120, 23);
  top += 32;
  auto* modeGroup = Make<TGroupBox>("AccessModeGroup", parent);
  modeGroup->SetCaption("Access Mode:");
  modeGroup->SetBounds(10, top, 445, 128);
  StandardRadio = kit.Radio("StandardRadio", modeGroup, "Standard", 10, 20, 420, 21);
  ExtendedRadio = kit.Radio("ExtendedRadio", modeGroup, "Extended recipient resolving", 10, 44, 420, 21);
  NoXEnvelopeToBox = Make<TCheckBox>("NoXEnvelopeToBox", modeGroup);
  NoXEnvelopeToBox->SetCaption("Do not use X-Envelope-To header");
  NoXEnvelopeToBox->SetBounds(30, 68, 400, 21);
  NoReceivedBox = Make<TCheckBox>("NoReceivedBox", modeGroup);
  NoReceivedBox->SetCaption("Do not process Received header");
  NoReceivedBox->SetBounds(30, 90, 400, 21);
  // The third mode sits under the two options of the second.
  modeGroup->SetHeight(140);
  UsernameRadio = kit.Radio("UsernameRadio", modeGroup, "Username", 10, 113, 420, 21);
  top += 148;
  MultiDomainBox = check("MultiDomainBox", "Multi domain migration (Requires unique domain IP binding)");

  // Manual.
  ManualSheet = sheet("ManualSheet", "Manual");
  auto* userPanel = Make<TPanel>("UserModePanel", parent);
  userPanel->SetBevelOuter(bvNone);
  userPanel->SetBounds(10, top, 445, 24);
  SingleUserRadio = kit.Radio("SingleUserRadio", userPanel, "Single user", 0, 0, 150, 21);
  BulkUserRadio = kit.Radio("BulkUserRadio", userPanel, "Bulk user", 160, 0, 150, 21);
  top += 32;
  UsernameEdit = edit("UsernameEdit", "Username:", 200);
  PasswordEdit = edit("PasswordEdit", "Password:", 200);
  PasswordEdit->SetPasswordChar(U'*');
  DomainEdit = edit("DomainEdit", "Domain:", 200);
  kit.Label("", parent, "Bulk file:", 10, top + 4, 140, 17);
  BulkFileEdit = Make<TEdit>("BulkFileEdit", parent);
  BulkFileEdit->SetBounds(155, top, 270, 23);
  BulkFileEdit->SetMaxLength(kTextLimit);
  BulkFileButton = Make<TButton>("BulkFileButton", parent);
  BulkFileButton->SetCaption("...");
  BulkFileButton->SetBounds(429, top, 26, 23);
  top += 38;
  MigrateAccountsButton = Make<TButton>("MigrateAccountsButton", parent);
  MigrateAccountsButton->SetCaption("Migrate Accounts && Messages");
  MigrateAccountsButton->SetBounds(10, top, 220, 25);
  MigrateMessagesButton = Make<TButton>("MigrateMessagesButton", parent);
  MigrateMessagesButton->SetCaption("Migrate Messages");
  MigrateMessagesButton->SetBounds(240, top, 150, 25);
  top += 34;
  ProgressLabel = kit.Label("", parent, "", 10, top + 4, 445, 17);
  ProgressLabel->SetName("ProgressLabel");

  // Statistics.
  StatisticsSheet = sheet("StatisticsSheet", "Statistics");
  auto value = [&](const char* name, const char* caption) {
    kit.Label("", parent, caption, 10, top + 4, 250, 17);
    auto* l = Make<TLabel>(name, parent);
    l->SetBounds(270, top + 4, 185, 17);
    top += 26;
    return l;
  };
  MailboxesValue = value("MailboxesValue", "Total number of migrated mailboxes:");
  AliasesValue = value("AliasesValue", "Number of aliases created");
  MessagesValue = value("MessagesValue", "Number of messages migrated");
  ErrorsValue = value("ErrorsValue", "Number of migration errors:");
  StartValue = value("StartValue", "Start of migration:");
  LastValue = value("LastValue", "Last migrated mailbox:");
  PageControl->SetActivePageIndex(0);

  OpenDialog = Make<TOpenDialog>("OpenDialog");
  OpenDialog->Filter = "All files (*.*)|*.*";

  StatsTimer = Make<TTimer>("StatsTimer", this);
  StatsTimer->SetInterval(kStatisticsInterval);
  StatsTimer->OnTimer = [this](TComponent* s) { StatsTimerTimer(s); };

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

  task_ = std::make_unique<TBackgroundTask>(*this, kMigrateJobDone);
  statsTask_ = std::make_unique<TBackgroundTask>(*this, kMigrateStatsDone);
  OnMessage(kMigrateJobProgress, [this](TMessage&) { ShowProgress(); });
}

TMigrateForm::~TMigrateForm() {
  // The workers go first: they may still post to this form.
  task_.reset();
  statsTask_.reset();
  if (registered_) {
    PageHost().HostServices().SetPage(TSettingsPageKind::Migrate, nullptr);
  }
  if (gMigrateForm == this) gMigrateForm = nullptr;
}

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

void TMigrateForm::FormShow() {
  if (Loaded) return;
  Loaded = true;
  Fill();
}

void TMigrateForm::ResetLoaded() {
  Loaded = false;
  Pending = false;
}

void TMigrateForm::Fill() {
  IPageHost& main = PageHost();
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  Loading = true;
  const TServerSettings& s = ServerSettings();
  const bool active = s.MigrationActive();
  StartButton->SetEnabled(!active);
  StopButton->SetEnabled(active);
  SourceHostEdit->SetText(s.MigrationServer());
  MigrationAccountEdit->SetText(s.MigrationAccount());
  LogFileEdit->SetText(s.MigrationLogFile());
  ServiceCombo->SetItemIndex(ServiceRow(s.MigrationProtocol()));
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

void TMigrateForm::UpdateGeneralEnabled() {
  const bool extended = ExtendedRadio->Checked();
  NoXEnvelopeToBox->SetEnabled(extended);
  NoReceivedBox->SetEnabled(extended);
}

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

void TMigrateForm::UpdateFinishEnabled() {
  FinishButton->SetEnabled(!task_->Busy() && !ServerSettings().MigrationActive() &&
                           ConfigFileExists(kMigrationJobsFile));
}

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

void TMigrateForm::SaveChanges(bool /*forced*/) {
  if (!Pending) return;
  TServerSettings& s = ServerSettings();
  const bool started = !StartButton->Enabled();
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
  s.SetMigrationProtocol(row >= 0 && row < 3 ? kRowToService[row] : 0);
  s.SetMigrationRecipientMode(ExtendedRadio->Checked() ? 1 : UsernameRadio->Checked() ? 2 : 0);
  s.SetMigrationNoXEnvelopeTo(NoXEnvelopeToBox->Checked());
  s.SetMigrationNoReceived(NoReceivedBox->Checked());
  s.SetMigrationMultiDomain(MultiDomainBox->Checked());
  Pending = false;
}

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

void TMigrateForm::ManualDone() {
  Application().EndBusy();
  ProgressLabel->SetCaption("");
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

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
        if (!posted->exchange(true)) self->PostMessage(kMigrateJobProgress);
        return !cancel.load();
      });
    } catch (...) {
      LogCaughtException("Migrating accounts");
      failed = true;
    }
    return [self, failed] {
      auto* page = static_cast<TMigrateForm*>(self);
      page->ManualDone();
      if (failed)
        ShowError(BoxOwner(), MessageTexts::cMigrationError);
      else
        ShowInformation(BoxOwner(), MessageTexts::cMigrationFinished);
    };
  });
  if (!started) return;
  Application().BeginBusy();
  UpdateManualEnabled();
  UpdateFinishEnabled();
}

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
    std::uint8_t result = 1;
    try {
      result = FinishMigration();
    } catch (...) {
      LogCaughtException("Finishing the migration");
    }
    return [self, result] {
      auto* page = static_cast<TMigrateForm*>(self);
      page->ManualDone();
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
  FinishButton->SetEnabled(false);
  UpdateManualEnabled();
}

// ---------------------------------------------------------------------------
// Statistics.

void TMigrateForm::ShowStatistics(const TMigrationStatus& status) {
  MailboxesValue->SetCaption(std::to_string(status.MailboxesMigrated()));
  AliasesValue->SetCaption(std::to_string(status.AliasesCreated()));
  MessagesValue->SetCaption(std::to_string(status.MessagesMigrated()));
  ErrorsValue->SetCaption(std::to_string(status.MigrationErrors()));
  if (status.MigrationStart() != 0) StartValue->SetCaption(DateTimeText(status.MigrationStart()));
  if (status.LastMigrated() != 0) LastValue->SetCaption(DateTimeText(status.LastMigrated()));
}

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

void TMigrateForm::StatsTimerTimer(TComponent* /*Sender*/) {
  StatsTimer->SetEnabled(false);
  if (ServerSettings().MigrationActive() && !statsTask_->Busy()) {
    RefreshStatistics();
    if (statsTask_->Busy()) return;  // the answer restarts the timer
  }
  StatsTimer->SetEnabled(true);
}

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
