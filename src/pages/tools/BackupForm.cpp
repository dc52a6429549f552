/*
 * Implements the backup settings page and the local and remote backup and restore commands. The
 * constructor builds the controls and routes every field's change through BackupActiveBoxClick.
 * AfterConstruction moves the content into the main window's panel and registers the page, and
 * FormShow loads the record once until ResetLoaded clears the flag. Local jobs go through RunJob:
 * the worker updates the shared counters under their lock and posts one progress message at a
 * time, ShowProgress reads them on the window's side, and the task's final step records the
 * outcome and closes the modal progress window. Remote jobs run inline under a busy cursor.
 */
#include "pages/tools/BackupForm.h"

#include <unistd.h>

#include <cstring>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/ConsoleStartup.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ScheduleForm.h"
#include "pages/common/DataFileText.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"
#include "platform/SystemUsers.h"
#include "store/services/CalendarSettings.h"
#include "store/remote/CommandClient.h"
#include "store/data/ConfigBackup.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

// The page's own posted messages: the worker's result, and its progress.
constexpr std::uint32_t kBackupJobDone = 0x0630;
constexpr std::uint32_t kBackupJobProgress = 0x0631;
constexpr int kBackupFormTextLimit = 255;

TBackupForm* gBackupForm = nullptr;

// Cuts to the same 255-byte limit that the file and directory edits use as their maximum length.
std::string BackupFormCut(const std::string& text) { return CutField(text, kBackupFormTextLimit); }

// Every message box and question of the page is owned by the main window's form, not by this page.
TComponent* BackupFormBoxOwner() {
  return PageHost().HostForm();
}

}  // namespace

TBackupForm* BackupForm() { return gBackupForm; }

TBackupProgressForm::TBackupProgressForm(TComponent* owner) : TForm(owner) {
  SetName("BackupProgressForm");
  SetCaption("System Backup");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 120);
  StatusLabel = Make<TLabel>("StatusLabel", this);
  StatusLabel->SetBounds(12, 12, 396, 18);
  FileLabel = Make<TLabel>("FileLabel", this);
  FileLabel->SetBounds(12, 36, 396, 18);
  StopButton = Make<TButton>("StopButton", this);
  StopButton->SetCaption("Stop");
  StopButton->SetBounds(320, 78, 88, 26);
}

TBackupForm::TBackupForm(TComponent* owner) : TForm(owner) {
  SetName("BackupForm");
  SetCaption("System Backup");
  gBackupForm = this;
  ContentPanel = Make<TPanel>("BackupContentPanel", this);
  ContentPanel->SetBevelOuter(bvNone);
  ContentPanel->SetAlign(alClient);

  const TControlKit kit(*this);
  TControlRows rows(kit, {.FieldLeft = 320, .FieldWidth = 80, .CheckWidth = 440});

  GeneralGroup = rows.Group("GeneralGroup", ContentPanel, "General", 8, 6, 470, 150, 22);
  BackupActiveBox = rows.Check("BackupActiveBox", "Active");
  kit.Label("", GeneralGroup, "Backup to file:", 10, rows.Top() + 4, 120, 17);
  BackupFileEdit = kit.Edit("BackupFileEdit", GeneralGroup, 130, rows.Top(), 290, 23);
  BackupFileEdit->SetMaxLength(kBackupFormTextLimit);
  BackupFileBrowse = kit.Button("BackupFileBrowse", GeneralGroup, "...", 424, rows.Top(), 26, 23);
  rows.Skip(30);
  BackupDeleteDaysEdit = rows.Number("BackupDeleteDaysEdit", "Delete backup files older than (Days):", 80);
  // The default texts set here show only until LoadSettings replaces them with the record's values
  // on the first show.
  BackupDeleteDaysEdit->SetText("365");
  ScheduleButton = kit.Button("ScheduleButton", GeneralGroup, "Schedule...", 10, rows.Top(), 110, 25);

  OptionsGroup = rows.Group("OptionsGroup", ContentPanel, "Options", 8, 162, 470, 230, 22);
  BackupMailDataBox = rows.Check("BackupMailDataBox", "Backup user data located in mail directories");
  BackupAllMailBox = rows.Check("BackupAllMailBox", "Backup all emails (Use with caution)");
  BackupMailMaxSizeEdit = rows.Number("BackupMailMaxSizeEdit", "Skip backup of emails if larger than (MB):", 80);
  BackupMailMaxSizeEdit->SetText("0");
  BackupMailMaxAgeEdit = rows.Number("BackupMailMaxAgeEdit", "Skip backup of emails if older than (Days):", 80);
  BackupMailMaxAgeEdit->SetText("0");
  BackupLogsBox = rows.Check("BackupLogsBox", "Backup logs");
  kit.Label("", OptionsGroup, "Additional directories to backup:", 10, rows.Top() + 4, 300, 17);
  rows.Skip(22);
  BackupDirsEdit = kit.Edit("BackupDirsEdit", OptionsGroup, 10, rows.Top(), 440, 23);
  BackupDirsEdit->SetMaxLength(kBackupFormTextLimit);

  // The File menu's two commands, also at hand on the page they belong to.
  BackupNowButton = Make<TButton>("BackupNowButton", ContentPanel);
  BackupNowButton->SetCaption("Backup Configuration...");
  BackupNowButton->SetBounds(8, 400, 200, 26);
  BackupNowButton->OnClick = [this](TComponent*) { BackupNow(); };
  RestoreBackupButton = Make<TButton>("RestoreBackupButton", ContentPanel);
  RestoreBackupButton->SetCaption("Restore Configuration...");
  RestoreBackupButton->SetBounds(216, 400, 200, 26);
  RestoreBackupButton->OnClick = [this](TComponent*) { RestoreBackup(); };

  SaveDialog = Make<TSaveDialog>("SaveDialog");
  SaveDialog->Title = "Backup";
  SaveDialog->DefaultExt = "qbk";
  SaveDialog->Filter = "Backup (*.qbk)|*.QBK";
  OpenDialog = Make<TOpenDialog>("OpenDialog");
  OpenDialog->Title = "Restore";
  OpenDialog->Filter = "Backup (*.qbk)|*.QBK";
  // A backup is the administrator's file on this machine: the dialogs start
  // in the home folder, never in the program's working folder.
  SaveDialog->InitialDir = HomeFolder();
  OpenDialog->InitialDir = HomeFolder();

  const TNotifyEvent change = [this](TComponent* s) { BackupActiveBoxClick(s); };
  // The check boxes and the edits share one handler, so any change marks the page changed and
  // refreshes the enabling.
  for (TCheckBox* c : {BackupActiveBox, BackupMailDataBox, BackupAllMailBox, BackupLogsBox}) c->OnChange = change;
  for (TCustomEdit* e : std::initializer_list<TCustomEdit*>{BackupFileEdit, BackupDeleteDaysEdit, BackupMailMaxSizeEdit,
                                                            BackupMailMaxAgeEdit, BackupDirsEdit})
    e->OnChange = change;
  BackupFileBrowse->OnClick = [this](TComponent* s) { BackupFileBrowseClick(s); };
  ScheduleButton->OnClick = [this](TComponent* s) { ScheduleButtonClick(s); };

  // The progress window is created once and reused for every job; its Stop button is wired here to
  // the page's StopClick.
  Progress = Make<TBackupProgressForm>("");
  Progress->StopButton->OnClick = [this](TComponent* s) { StopClick(s); };
  // The task is made with the job-done message number, while progress arrives as a separate posted
  // message that ShowProgress handles.
  task_ = std::make_unique<TBackgroundTask>(*this, kBackupJobDone);
  OnMessage(kBackupJobProgress, [this](TMessage&) { ShowProgress(); });
}

TBackupForm::~TBackupForm() {
  // The worker goes first: it may still post to this form.
  task_.reset();
  // The page is unregistered only if AfterConstruction registered it, that is, only when a page
  // host existed.
  if (registered_) {
    PageHost().HostServices().SetPage(TSettingsPageKind::Backup, nullptr);
  }
  if (gBackupForm == this) gBackupForm = nullptr;
}

// Starts unloaded. With a page host, it reparents the content panel into the host's panel named by
// the registration row and registers itself as the Backup page. The closing UpdateEnabled disables
// the dependent controls while "Active" is still unticked.
void TBackupForm::AfterConstruction() {
  Remote = false;
  ResetLoaded();
  if (IPageHost& main = PageHost(); HasPageHost()) {
    if (TPanel* host = main.ContentPanelNamed(std::string(BackupFormRow().Panel)))
      ContentPanel->SetParent(host);
    main.HostServices().SetPage(TSettingsPageKind::Backup, this);
    registered_ = true;
  }
  TForm::AfterConstruction();
  UpdateEnabled();
}

// Loads only on the first show after construction or ResetLoaded, and records whether remote mode
// was on at that time.
void TBackupForm::FormShow() {
  if (Loaded) return;
  Loaded = true;
  Remote = RemoteMode;
  LoadSettings();
}

void TBackupForm::ResetLoaded() {
  Loaded = false;
  Changed = false;
}

// The previous loading flag is put back rather than cleared, so a load inside an outer load keeps
// the outer one; filling_ makes the page's own change handler ignore the filling.
void TBackupForm::LoadSettings() {
  IPageHost& main = PageHost();
  // Filling the controls is no change: the main window ignores it, and so
  // does the page.
  const bool wasLoading = main.SettingsLoading();
  if (HasPageHost()) main.SetSettingsLoading(true);
  filling_ = true;
  const TServerSettings& s = ServerSettings();
  BackupActiveBox->SetChecked(s.BackupActive());
  BackupMailDataBox->SetChecked(s.BackupMailData());
  BackupFileEdit->SetText(s.BackupFile());
  BackupDeleteDaysEdit->SetText(std::to_string(s.BackupDeleteDays()));
  BackupAllMailBox->SetChecked(s.BackupAllMail());
  BackupMailMaxSizeEdit->SetValue(s.BackupMailMaxSize());
  BackupMailMaxAgeEdit->SetValue(s.BackupMailMaxAge());
  BackupDirsEdit->SetText(s.BackupDirs());
  BackupLogsBox->SetChecked(s.BackupLogs());
  filling_ = false;
  UpdateEnabled();
  Changed = false;
  if (HasPageHost()) main.SetSettingsLoading(wasLoading);
}

// Example: with "Active" ticked and "Backup all emails" unticked, the general and option controls
// are enabled but both e-mail limits stay disabled. With "Active" unticked, all of them are
// disabled.
void TBackupForm::UpdateEnabled() {
  const bool active = BackupActiveBox->Checked();
  for (TControl* c : std::initializer_list<TControl*>{BackupFileEdit, BackupFileBrowse, BackupDeleteDaysEdit,
                                                      ScheduleButton, BackupMailDataBox, BackupAllMailBox,
                                                      BackupLogsBox, BackupDirsEdit})
    c->SetEnabled(active);
  const bool limits = active && BackupAllMailBox->Checked();
  BackupMailMaxSizeEdit->SetEnabled(limits);
  BackupMailMaxAgeEdit->SetEnabled(limits);
}

// Ignored while LoadSettings fills the controls. Otherwise it marks the page changed, refreshes
// the enabling and reports the change to the main window.
void TBackupForm::BackupActiveBoxClick(TComponent* Sender) {
  if (filling_) return;
  Changed = true;
  UpdateEnabled();
  PageHost().ConfigChange(Sender);
}

void TBackupForm::BackupFileBrowseClick(TComponent* /*Sender*/) {
  // The dialog starts at the current text. It is the same dialog BackupNow uses, so its last name
  // carries over between the two.
  SaveDialog->FileName = BackupFileEdit->Text();
  if (SaveDialog->Execute()) BackupFileEdit->SetText(SaveDialog->FileName);
}

void TBackupForm::ScheduleButtonClick(TComponent* Sender) {
  // The schedule goes into the record at once, and only when the editor returns true; the page is
  // then marked changed as if a field had been edited.
  TScheduleRecord schedule = ServerSettings().BackupSchedule();
  if (!EditSchedule(schedule)) return;
  ServerSettings().SetBackupSchedule(schedule);
  BackupActiveBoxClick(Sender);
}

void TBackupForm::SaveChanges(bool /*forced*/) {
  // Nothing is written unless a control changed since the last load or save; the forced flag does
  // not alter that.
  if (!Changed) return;
  TServerSettings& s = ServerSettings();
  s.SetBackupActive(BackupActiveBox->Checked());
  s.SetBackupMailData(BackupMailDataBox->Checked());
  s.SetBackupFile(BackupFormCut(Trim(BackupFileEdit->Text())));
  s.SetBackupDeleteDays(static_cast<std::int32_t>(StrToNum(BackupDeleteDaysEdit->Text())));
  s.SetBackupAllMail(BackupAllMailBox->Checked());
  s.SetBackupMailMaxSize(BackupMailMaxSizeEdit->GetValue());
  s.SetBackupMailMaxAge(BackupMailMaxAgeEdit->GetValue());
  s.SetBackupDirs(BackupFormCut(Trim(BackupDirsEdit->Text())));
  s.SetBackupLogs(BackupLogsBox->Checked());
  Changed = false;
}

// ---------------------------------------------------------------------------
// The long work.

void TBackupForm::StopClick(TComponent* /*Sender*/) {
  // stopping_ keeps ShowProgress from replacing "Stopping...". The worker's progress callback sees
  // the cancellation when the next file is reported.
  stopping_ = true;
  task_->Cancel();
  Progress->StopButton->SetEnabled(false);
  Progress->StatusLabel->SetCaption("Stopping...");
}

void TBackupForm::ShowProgress() {
  // The flag is cleared before the values are read, so a file finished meanwhile posts a new
  // message instead of being missed.
  progressPosted_->store(false);
  int files = 0;
  std::string last;
  bool writing = false;
  {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    files = shared_->Files;
    last = shared_->Last;
    writing = shared_->Writing;
  }
  // Messages that arrive after the job ended, or after Stop, change nothing on the window.
  if (!task_->Busy() || stopping_) return;
  std::string status;
  // Example: a restore that has checked 40 files shows "Checking the backup, files checked: 40";
  // after the first written file it shows "Restoring, files written: 1".
  if (job_ == TJob::Backup) status = "Files packed: " + std::to_string(files);
  else if (!writing) status = "Checking the backup, files checked: " + std::to_string(files);
  else status = "Restoring, files written: " + std::to_string(files);
  Progress->StatusLabel->SetCaption(status);
  Progress->FileLabel->SetCaption(last);
  // Once files are written the restore runs to its end.
  if (writing) Progress->StopButton->SetEnabled(false);
}

// Resets the job state and the shared counters before starting, because the progress window and
// the counters are reused for every job. outcome_ starts at Failed, so a window that closes
// without the result reports failure.
TBackupForm::TOutcome TBackupForm::RunJob(TJob job, std::function<bool(const TPackageProgress&)> work) {
  job_ = job;
  jobDone_ = false;
  stopping_ = false;
  outcome_ = TOutcome::Failed;
  {
    std::lock_guard<std::mutex> lock(shared_->Lock);
    shared_->Files = 0;
    shared_->Last.clear();
    shared_->Writing = false;
  }
  Progress->StatusLabel->SetCaption(job == TJob::Backup ? "Packing the configuration..." : "Checking the backup...");
  Progress->FileLabel->SetCaption("");
  Progress->StopButton->SetEnabled(true);
  Progress->SetModalResult(mrNone);
  // The worker gets its own references to the shared state and to the posted flag, and gets the
  // form only as a raw pointer.
  auto shared = shared_;
  auto posted = progressPosted_;
  TForm* self = this;
  const bool started = task_->Start([work = std::move(work), shared, posted, self](const std::atomic<bool>& cancel) {
    bool stopped = false;
    const TPackageProgress progress = [&](TPackageStep step, const std::string& name) {
      {
        std::lock_guard<std::mutex> lock(shared->Lock);
        // The first Unpacked step switches to the writing phase and restarts the count, so the
        // number shown is the files written, not the files checked.
        if (step == TPackageStep::Unpacked && !shared->Writing) {
          shared->Writing = true;
          shared->Files = 0;
        }
        ++shared->Files;
        shared->Last = name;
      }
      // One progress message at a time, however fast the files go.
      if (!posted->exchange(true)) self->PostMessage(kBackupJobProgress);
      // A stop is honoured only before files are written. Returning false asks the work to end,
      // and stopped records that the end came from the user.
      if (cancel.load() && step != TPackageStep::Unpacked) {
        stopped = true;
        return false;
      }
      return true;
    };
    bool ok = false;
    try {
      ok = work(progress);
    } catch (...) {
      LogCaughtException("The configuration backup or restore");
      ok = false;
    }
    // A true result counts as Done even if Stop was clicked; a false one counts as Stopped only
    // when a progress call refused to continue.
    const TOutcome outcome = ok ? TOutcome::Done : (stopped ? TOutcome::Stopped : TOutcome::Failed);
    // The task applies this returned step when the work ends. It stores the outcome, marks the job
    // done and closes the progress window with mrOk, which ends the ShowModal below.
    return TBackgroundTask::TApply([self, outcome] {
      auto* page = static_cast<TBackupForm*>(self);
      page->outcome_ = outcome;
      page->jobDone_ = true;
      page->Progress->SetModalResult(mrOk);
    });
  });
  // If the task does not start, no window is shown and the job counts as failed.
  if (!started) return TOutcome::Failed;
  Progress->ShowModal();
  // The window closes only with the result; should its loop end early (the
  // program is ending), the worker is stopped and waited for here.
  if (!jobDone_) {
    task_->Cancel();
    // Messages keep flowing while waiting, so the task can deliver its completion; the
    // one-millisecond sleep keeps the loop from spinning.
    while (task_->Busy()) {
      Application().ProcessMessages();
      if (task_->Busy()) ::usleep(1000);
    }
  }
  return outcome_;
}

void TBackupForm::BackupResult(bool ok) {
  if (ok)
    MessageBox(BackupFormBoxOwner(), MessageTexts::cBackupOk, "Information", TMsgKind::Information, mbOK);
  else
    MessageBox(BackupFormBoxOwner(), MessageTexts::cBackupError, "Error", TMsgKind::Error, mbOK);
}

void TBackupForm::BackupNow() {
  if (task_->Busy()) return;
  if (!SaveDialog->Execute()) return;
  // Date macros in the chosen name are expanded before use, both locally and remotely.
  const std::string target = ExpandDateMacros(SaveDialog->FileName);
  if (RemoteMode) {
    RemoteBackup(target);
    return;
  }
  LocalBackup(target);
}

void TBackupForm::LocalBackup(const std::string& target) {
  const std::string native = NativePath(target);
  const std::size_t slash = native.rfind('/');
  // The parent folder is created when the path has one below the root. For "/backup/conf.qbk" it
  // makes "/backup", while "/conf.qbk" skips the step.
  if (slash != std::string::npos && slash > 0 && !ForceDirs(native.substr(0, slash))) {
    BackupResult(false);
    return;
  }
  // The package is made under a name of its own beside the target and
  // replaces it only when whole, so a failure or a stop keeps the old file.
  const std::string partial = native + ".part";
  // The settings record and the calendar folder are copied here, on the window's side, so the
  // worker never reads the live record.
  const TServerSettings settings = ServerSettings();
  const std::string calendar = ResolveCalendarFolder();
  const TOutcome outcome = RunJob(TJob::Backup, [partial, native, settings, calendar](const TPackageProgress& progress) {
    const bool ok = PackConfigBackup(ServerPath(partial), settings, calendar, progress);
    // If the rename fails, the partial file is removed as well and failure is reported.
    if (ok && ::rename(partial.c_str(), native.c_str()) == 0) return true;
    ::unlink(partial.c_str());
    return false;
  });
  // A stopped backup ends silently; Done and Failed each show their message.
  if (outcome == TOutcome::Stopped) return;
  BackupResult(outcome == TOutcome::Done);
}

void TBackupForm::RemoteBackup(const std::string& target) {
  bool ok = false;
  try {
    TBusyCursor busy;
    std::int32_t reported = 0;
    // Nothing more happens unless the create request was exchanged; ok then stays false and the
    // error message shows.
    if (RemoteCreateBackup(reported).Exchanged) {
      // The reported size is read as unsigned before it is compared with kRemoteBackupAskSize. For
      // example, 524288 bytes is asked about as 512 KB, written with two decimals.
      const std::uint32_t size = static_cast<std::uint32_t>(reported);
      if (size >= kRemoteBackupAskSize) {
        const std::string kb = FloatToText(2, static_cast<double>(size) / 1024.0);
        // Any answer but Yes returns at once, with no message and before any download.
        if (AskQuestion(BackupFormBoxOwner(), FormatText(MessageTexts::cRemoteBackupQuestion, {kb})) != mrYes) return;
      }
      std::string copy;
      if (GetRemoteFile(kBackupPackagePath, kFetchToTempFile, "", copy) == TFetchResult::Ok) {
        const std::string native = NativePath(target);
        const std::size_t slash = native.rfind('/');
        // The target's parent folder is created as in LocalBackup before the fetched copy is
        // copied onto the target.
        if (slash == std::string::npos || slash == 0 || ForceDirs(native.substr(0, slash)))
          ok = FileCopy(copy, target, false);
      }
      // The fetched temporary file is removed whether the copy worked or not.
      if (!copy.empty()) ::unlink(NativePath(copy).c_str());
    }
  } catch (...) {
    LogCaughtException("The remote configuration backup");
    ok = false;
  }
  BackupResult(ok);
}

void TBackupForm::RestoreBackup() {
  if (task_->Busy()) return;
  if (!OpenDialog->Execute()) return;
  const std::string package = OpenDialog->FileName;
  TOutcome outcome = TOutcome::Failed;
  // Remotely the package is only uploaded, with no progress window; Stop is not offered there, so
  // the outcome is Done or Failed.
  if (RemoteMode) {
    try {
      TBusyCursor busy;
      outcome = PutRemoteFile(kBackupPackagePath, package, false, false) ? TOutcome::Done : TOutcome::Failed;
    } catch (...) {
      LogCaughtException("The remote configuration restore");
    }
  } else {
    outcome = RunJob(TJob::Restore,
                     [package](const TPackageProgress& progress) { return UnpackConfigBackup(package, progress); });
    // A stopped restore wrote nothing; anything else may have written files.
    if (outcome != TOutcome::Stopped) {
      try {
        FinishConfigRestore();
      } catch (...) {
        LogCaughtException("Reading the restored configuration");
      }
    }
  }
  // A stopped restore shows no message. After every restore attempt, failed or stopped included,
  // the main window reloads; an error during that reload is logged, not shown.
  if (outcome == TOutcome::Done)
    MessageBox(BackupFormBoxOwner(), MessageTexts::cRestoreOk, "Information", TMsgKind::Information, mbOK);
  else if (outcome == TOutcome::Failed)
    MessageBox(BackupFormBoxOwner(), MessageTexts::cRestoreError, "Error", TMsgKind::Error, mbOK);
  if (IPageHost& main = PageHost(); HasPageHost()) {
    try {
      main.RefreshItemClick(nullptr);
    } catch (...) {
      LogCaughtException("Reloading after a restore");
    }
  }
}

const TPageRow& BackupFormRow() {
  static const TPageRow row{.FormName = "TBackupForm",
                            .CreationRank = 9,
                            .Factory = MakeConsoleForm<TBackupForm>,
                            .Page = TSettingsPageKind::Backup,
                            .Panel = "BackupPanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 6,
                            .ApplyRank = 2};
  return row;
}
