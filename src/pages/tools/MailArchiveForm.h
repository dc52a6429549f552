#pragma once
// TMailArchiveForm, the "Mail archive" page: the archive fields of the
// settings record (stored on Apply) above the list of archived domains,
// "archivedomains.dat" in the config folder (one domain a line, CR LF).
//
// Load (first show after a reset, main window's loading flag held): the
// record's fields into the controls, then the file as the data-file page
// reads it (DataFilePage.h), lines trimmed and empty ones skipped; a failed
// fetch leaves the list empty and the file unwritten until the next load.
//
// Any control change marks the page changed and enables Apply. Apply
// (SaveChanges without `forced`) does nothing unless the page changed;
// otherwise it copies every control into the record (the folder cut to 240
// bytes, day counts 0 when not a number) and writes the domain file whole;
// an empty list deletes the file. "Add..." (the account picker, domains
// only; the picker's brackets are stripped, a domain already listed is added
// again) and "Delete" (one row a click, whatever is selected) post
// kPageSaveMessage, which runs SaveChanges forced: the controls reach the
// in-memory record at once (the server sees them at the next Apply) and the
// file is written at once, without enabling Apply. The domain rows stay and
// are written while "Archive all domains" is chosen.
//
// Enabling: everything of the archive follows "Active"; "Backup to file:"
// also needs "Create archive backup", and its "...", the backup days and
// "Schedule..." follow it; the list also needs "Archive specified domains".
// "Schedule..." edits the record's backup schedule at once and enables Apply.
//
// Everything runs on the user-interface thread.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

class TAdvancedEdit;

namespace MailArchiveFormUnit {
// A row: one archived domain, without brackets.
struct TDomainObject {
  std::string Domain;
};
}  // namespace MailArchiveFormUnit

class TMailArchiveForm : public TDataFilePage<MailArchiveFormUnit::TDomainObject> {
 public:
  using TDomainObject = MailArchiveFormUnit::TDomainObject;

  explicit TMailArchiveForm(ui::TComponent* owner);
  UI_CLASS(TMailArchiveForm)

  // A control changed since the last load or save.
  bool Changed = false;

  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void ActiveBoxClick(ui::TComponent* Sender);
  void ArchivePathButtonClick(ui::TComponent* Sender);
  void BackupFileButtonClick(ui::TComponent* Sender);
  void ScheduleButtonClick(ui::TComponent* Sender);

  ui::TPanel* SettingsPanel = nullptr;
  ui::TCheckBox* ActiveBox = nullptr;          // "Active"
  ui::TEdit* ArchivePath = nullptr;            // "Archive to directory:"
  ui::TButton* ArchivePathButton = nullptr;    // "...", Tag 3
  ui::TComboBox* ArchiveKindBox = nullptr;     // "Archive the following:"
  TAdvancedEdit* DeleteDaysEdit = nullptr;     // "Delete emails older than (Days):"
  ui::TRadioButton* AllDomainsRadio = nullptr;        // "Archive all domains"
  ui::TRadioButton* SpecifiedDomainsRadio = nullptr;  // "Archive specified domains"
  ui::TCheckBox* BackupBox = nullptr;          // "Create archive backup"
  ui::TEdit* BackupFileEdit = nullptr;         // "Backup to file:"
  ui::TButton* BackupFileButton = nullptr;     // "..."
  TAdvancedEdit* BackupDaysEdit = nullptr;     // "Delete backup files older than (Days):"
  ui::TButton* ScheduleButton = nullptr;       // "Schedule..."

 protected:
  void PageSaveMessage() override { SaveChanges(true); }
  void BeforeLoad() override;
  void RefreshRows() override;
  void UpdateEnabled() override;
  // Neither the file's write nor Apply's store asks for another Apply.
  void AfterSave() override {}
  std::unique_ptr<TDomainObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TDomainObject& row) const override { return row.Domain; }
  bool AddRow(std::unique_ptr<TDomainObject>& row) override;
  bool EditRow(TDomainObject&) override { return false; }
  void DisplayRow(TDomainObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;

 private:
  void ControlsToSettings();
  bool filling_ = false;
  bool wasLoading_ = false;
};

// The page while it exists; nullptr otherwise.
TMailArchiveForm* MailArchiveForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& MailArchiveFormRow();
