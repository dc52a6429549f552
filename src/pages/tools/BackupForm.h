#pragma once
// TBackupForm, the "System Backup" page: the fields of the server's
// scheduled configuration backup (settings record, stored on Apply) and the
// two commands of the main window's File menu, "Backup Configuration..."
// (BackupNow) and "Restore Configuration..." (RestoreBackup), which the page
// also offers as buttons below its settings.
//
// The page: LoadSettings fills the controls from the record while the main
// window's loading flag is set; any change of a control marks the page
// changed and enables Apply; SaveChanges (Apply) copies the controls into
// the record, texts cut to 255 bytes. "Schedule..." edits the schedule in
// the record at once. Enabling: the general and option controls follow
// "Active"; the two e-mail limits also need "Backup all emails".
//
// BackupNow and RestoreBackup. Locally the work is long (the whole
// configuration, optionally the mail folders), so it runs on a worker
// thread while a small modal window (TBackupProgressForm) shows how many
// files are done and offers "Stop":
// - A backup packs a copy of the settings as last applied into a file
//   beside the chosen one and renames it into place only when the package
//   is whole: a failure or a stop leaves the file that was there before.
//   A stop between two files shows no message.
// - A restore checks the whole package first (a stop is possible there, and
//   a damaged package writes nothing), then writes the files one by one;
//   that part cannot be stopped, so the configuration is never half
//   restored by a stop. The settings are read again and the services told
//   on the user-interface thread; then the main window reloads.
// Remotely the server makes the package (command 4133) and the console
// fetches it (asking first when it is 256 KB or more), or sends the chosen
// package for the server to restore; the exchanges keep the window's
// messages running. A fetched package replaces the target atomically.
//
// Everything here runs on the user-interface thread except the worker's
// packing and unpacking, which get copies of what they need.
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "console/ShellServices.h"
#include "foundation/DataPackage.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

// The virtual file of the configuration package.
inline constexpr char kBackupPackagePath[] = "\x10-";
// From this size on a remote package is downloaded only after a question.
inline constexpr std::uint32_t kRemoteBackupAskSize = 262144;

// The small window shown while a local backup or restore runs.
class TBackupProgressForm : public ui::TForm {
 public:
  explicit TBackupProgressForm(ui::TComponent* owner);
  UI_CLASS(TBackupProgressForm)
  ui::TLabel* StatusLabel = nullptr;  // what is being done and how many files are done
  ui::TLabel* FileLabel = nullptr;    // the last file done
  ui::TButton* StopButton = nullptr;  // "Stop"
};

class TBackupForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TBackupForm(ui::TComponent* owner);
  ~TBackupForm() override;
  UI_CLASS(TBackupForm)

  bool Loaded = false;
  bool Remote = false;
  bool Changed = false;

  ui::TComponent* Form() const override { return const_cast<TBackupForm*>(this); }
  void FormShow() override;
  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void BackupNow() override;
  void RestoreBackup() override;

  void LoadSettings();
  void BackupActiveBoxClick(ui::TComponent* Sender);
  void BackupFileBrowseClick(ui::TComponent* Sender);
  void ScheduleButtonClick(ui::TComponent* Sender);
  // The progress window's "Stop".
  void StopClick(ui::TComponent* Sender);
  // A local backup or restore is running.
  bool Busy() const { return task_->Busy(); }

  void AfterConstruction() override;

  ui::TPanel* ContentPanel = nullptr;
  ui::TGroupBox* GeneralGroup = nullptr;
  ui::TCheckBox* BackupActiveBox = nullptr;  // "Active"
  ui::TEdit* BackupFileEdit = nullptr;
  ui::TButton* BackupFileBrowse = nullptr;   // "..."
  TAdvancedEdit* BackupDeleteDaysEdit = nullptr;
  ui::TButton* ScheduleButton = nullptr;     // "Schedule..."
  ui::TGroupBox* OptionsGroup = nullptr;
  ui::TCheckBox* BackupMailDataBox = nullptr;
  ui::TCheckBox* BackupAllMailBox = nullptr;
  ui::TCheckBox* BackupLogsBox = nullptr;
  TAdvancedEdit* BackupMailMaxSizeEdit = nullptr;
  TAdvancedEdit* BackupMailMaxAgeEdit = nullptr;
  ui::TEdit* BackupDirsEdit = nullptr;
  ui::TButton* BackupNowButton = nullptr;      // "Backup Configuration...": BackupNow
  ui::TButton* RestoreBackupButton = nullptr;  // "Restore Configuration...": RestoreBackup
  ui::TSaveDialog* SaveDialog = nullptr;  // "Backup"
  ui::TOpenDialog* OpenDialog = nullptr;  // "Restore"
  TBackupProgressForm* Progress = nullptr;

 private:
  enum class TJob { Backup, Restore };
  // The outcome of a worker's job.
  enum class TOutcome { Done, Failed, Stopped };
  void UpdateEnabled();
  void LocalBackup(const std::string& target);
  void RemoteBackup(const std::string& target);
  // Starts the job on the worker and shows the progress window until its
  // result was applied; the outcome.
  TOutcome RunJob(TJob job, std::function<bool(const TPackageProgress&)> work);
  void ShowProgress();
  void BackupResult(bool ok);

  // Shared with the worker: the files done and the last name, and whether a
  // progress message is on its way.
  struct TShared {
    std::mutex Lock;
    int Files = 0;
    std::string Last;
    bool Writing = false;
  };
  std::shared_ptr<TShared> shared_ = std::make_shared<TShared>();
  std::shared_ptr<std::atomic<bool>> progressPosted_ = std::make_shared<std::atomic<bool>>(false);
  TJob job_ = TJob::Backup;
  bool jobDone_ = false;
  bool stopping_ = false;  // "Stop" was clicked: the window says so until the end
  TOutcome outcome_ = TOutcome::Done;
  bool filling_ = false;
  bool registered_ = false;
  std::unique_ptr<ui::TBackgroundTask> task_;
};

// The page while it exists; nullptr otherwise.
TBackupForm* BackupForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& BackupFormRow();
