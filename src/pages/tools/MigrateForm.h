#pragma once
// TMigrateForm, the "Migration" page: moving mailboxes from another mail
// server onto this one (the routines in download/Migration.h).
//
// - "General": the migration settings of the settings record, stored on
//   Apply (SaveChanges). Any change marks the page pending and enables
//   Apply; filling the controls is no change.
// - "Start" and "Stop" switch migration mode at once through an Apply. The
//   switch from off to on asks, when "migrate.dat" exists, whether to reset
//   the earlier migration data (Yes deletes "migrate.dat" and "migrate.err",
//   No keeps them, Cancel stores nothing and leaves the page pending); a
//   start without "migrate.dat" deletes a stale "migrate.err". Every switch
//   from off to on sets a new start of migration. After a successful Apply
//   with migration active the POP3 service is told (AfterApply).
// - "Manual" (enabled only while migration is active): login checks of one
//   user or of a bulk file of "user:password" lines ("Migrate Accounts &&
//   Messages"), or jobs queued for the POP3 service ("Migrate Messages").
// - "Statistics": the POP3 service's migration counters, asked every five
//   seconds while migration is active.
// - "Finish Migration": asks the service to finish and judges the job file.
//
// Threads: nothing here makes the user-interface thread wait on the network
// or a service. The login checks, the queueing, the finishing request and the
// statistics run on worker threads (TBackgroundTask) with copies of what they
// need; their results come back as posted messages. While a bulk list is
// checked the page shows which user of how many is being checked. One manual
// action runs at a time; the Manual buttons and "Finish Migration" are off
// meanwhile.
//
// The page never shows or logs a password: the password edit shows "*", the
// progress names the user only, and the routines log user names only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "console/ShellServices.h"
#include "download/Migration.h"
#include "ui/BackgroundTask.h"
#include "ui/UI.h"

class TMigrateForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TMigrateForm(ui::TComponent* owner);
  ~TMigrateForm() override;
  UI_CLASS(TMigrateForm)

  bool Loaded = false;
  bool Loading = false;
  bool Pending = false;

  ui::TComponent* Form() const override { return const_cast<TMigrateForm*>(this); }
  void FormShow() override;
  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void AfterApply() override;

  void AfterConstruction() override;

  // Handlers.
  void GeneralChange(ui::TComponent* Sender);
  void ManualChange(ui::TComponent* Sender);
  void StartStopClick(ui::TComponent* Sender);
  void BulkFileButtonClick(ui::TComponent* Sender);
  void MigrateAccountsClick(ui::TComponent* Sender);
  void MigrateMessagesClick(ui::TComponent* Sender);
  void FinishButtonClick(ui::TComponent* Sender);
  void StatsTimerTimer(ui::TComponent* Sender);
  void PageControlChange(ui::TComponent* Sender);

  // A manual action or the finishing request is running.
  bool Busy() const { return task_->Busy(); }
  // A statistics request is running.
  bool StatisticsBusy() const { return statsTask_->Busy(); }
  // Shows a status record on the "Statistics" tab.
  void ShowStatistics(const TMigrationStatus& status);

  ui::TPanel* MigratePanel = nullptr;
  ui::TPageControl* PageControl = nullptr;
  ui::TTabSheet* GeneralSheet = nullptr;
  ui::TTabSheet* ManualSheet = nullptr;
  ui::TTabSheet* StatisticsSheet = nullptr;
  // General.
  ui::TEdit* SourceHostEdit = nullptr;        // "Source host:"
  ui::TEdit* MigrationAccountEdit = nullptr;  // "Migration account:"
  ui::TEdit* LogFileEdit = nullptr;           // "Log file:"
  ui::TComboBox* ServiceCombo = nullptr;      // "POP3", "IMAP", "Both"
  ui::TRadioButton* StandardRadio = nullptr;
  ui::TRadioButton* ExtendedRadio = nullptr;
  ui::TRadioButton* UsernameRadio = nullptr;
  ui::TCheckBox* NoXEnvelopeToBox = nullptr;
  ui::TCheckBox* NoReceivedBox = nullptr;
  ui::TCheckBox* MultiDomainBox = nullptr;
  // Manual.
  ui::TRadioButton* SingleUserRadio = nullptr;
  ui::TRadioButton* BulkUserRadio = nullptr;
  ui::TEdit* UsernameEdit = nullptr;
  ui::TEdit* PasswordEdit = nullptr;
  ui::TEdit* DomainEdit = nullptr;
  ui::TEdit* BulkFileEdit = nullptr;
  ui::TButton* BulkFileButton = nullptr;  // "..."
  ui::TButton* MigrateAccountsButton = nullptr;
  ui::TButton* MigrateMessagesButton = nullptr;
  ui::TLabel* ProgressLabel = nullptr;  // which user of a bulk list is being checked
  // Statistics.
  ui::TLabel* MailboxesValue = nullptr;
  ui::TLabel* AliasesValue = nullptr;
  ui::TLabel* MessagesValue = nullptr;
  ui::TLabel* ErrorsValue = nullptr;
  ui::TLabel* StartValue = nullptr;
  ui::TLabel* LastValue = nullptr;
  // Bottom row.
  ui::TButton* FinishButton = nullptr;  // "Finish Migration"
  ui::TButton* StartButton = nullptr;   // "Start"
  ui::TButton* StopButton = nullptr;    // "Stop", Tag 1
  ui::TOpenDialog* OpenDialog = nullptr;
  ui::TTimer* StatsTimer = nullptr;

 private:
  void Fill();
  void UpdateGeneralEnabled();
  void UpdateManualEnabled();
  void UpdateFinishEnabled();
  void RefreshStatistics();
  void ShowProgress();
  void ManualDone();

  // Shared with the login-check worker: the user being checked and the count.
  struct TProgress {
    std::mutex Lock;
    int Done = 0;
    int Total = 0;
    std::string User;
  };
  std::shared_ptr<TProgress> progress_ = std::make_shared<TProgress>();
  std::shared_ptr<std::atomic<bool>> progressPosted_ = std::make_shared<std::atomic<bool>>(false);
  bool registered_ = false;
  std::unique_ptr<ui::TBackgroundTask> task_;
  std::unique_ptr<ui::TBackgroundTask> statsTask_;
};

// The page while it exists; nullptr otherwise.
TMigrateForm* MigrateForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& MigrateFormRow();
