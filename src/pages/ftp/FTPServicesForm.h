#pragma once
// TFTPServicesForm, the "FTP Services" page: the FTP sites and the
// synchronization tasks of "ftpserver.dat" (FTPConstUnit.h). Its content
// panel sits on the "FTP Services" tab sheet of the main window's FTP
// service panel, beside the service's own settings; it holds the page
// control `PageControl` with the sheets "FTP Service" (site list `FTPItems`:
// "Add...", "Edit...", "Delete") and "Synchronization" (task list
// `SyncList`: "Add...", "Edit...", "Delete", "Up", "Down", "Sync Now").
//
// It shares the data-file page's life cycle (DataFilePage.h: first-show
// load, read-only after a failed load) and saves on Apply, at once: every
// change marks the page changed and runs the main window's Apply, whose
// SaveChanges copies the rows in collection order (not the order a sorted
// view shows) into the model and writes it. In remote mode the file is
// read from a temporary copy, deleted as soon as it is read, and written
// through a temporary copy that is put to the server and deleted; no copy
// outlives a load or a save. A write or put that fails is shown and leaves
// the page changed, so that the next Apply tries again.
//
// The model skips a file whose stamp it read last, so a reload of an
// unchanged file shows what the model holds: what this page last wrote.
//
// Tasks: editing one runs Apply also when the dialog is cancelled, and
// deleting one after either answer (the unchanged model is written again).
// "Sync Now" asks the control service to run the selected task (its index
// is its position in the file); it is enabled with "Delete".
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/ftp/FTPConstUnit.h"

class TFTPServicesForm : public TCustomDataFilePage {
 public:
  using THostObject = TFTPService;
  using TSyncObject = TFTPSyncTask;

  explicit TFTPServicesForm(ui::TComponent* owner);
  UI_CLASS(TFTPServicesForm)

  // A change waits for SaveChanges.
  bool Changed = false;
  // The file the model is read from and written to: the config folder's
  // locally, a temporary copy's name remotely.
  std::string LocalFileName;

  void ResetLoaded() override;
  void SaveChanges(bool forced) override;
  void MarkChanged();
  // Rows of both lists from the model.
  void FillLists();
  void SyncNowClick(ui::TComponent* Sender);
  void PageControlChange(ui::TComponent* Sender);
  // How many writes went through since the page was made.
  int WritesDone() const { return writesDone_; }

  ui::TTabSheet* FTPSheet = nullptr;
  ui::TPageControl* PageControl = nullptr;
  TExtListViewManagement<THostObject>* FTPItems = nullptr;
  TExtListViewManagement<TSyncObject>* SyncList = nullptr;
  ui::TButton* SiteAddButton = nullptr;
  ui::TButton* SiteEditButton = nullptr;
  ui::TButton* SiteDeleteButton = nullptr;
  ui::TButton* SyncAddButton = nullptr;
  ui::TButton* SyncEditButton = nullptr;
  ui::TButton* SyncDeleteButton = nullptr;
  ui::TButton* SyncUpButton = nullptr;
  ui::TButton* SyncDownButton = nullptr;
  ui::TButton* SyncNowButton = nullptr;

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  void PageSaveMessage() override;
  TFetchResult ReadPageFile(const std::string& path, std::string& text) override;
  void UpdateEnabled() override;
  void ClearRows() override;
  void RowsFromText(const std::string& text) override;
  // The file of the rows, should the pattern's own write run.
  std::string RowsToText() const override;
  void RefreshRows() override;

 private:
  bool AddSite(std::unique_ptr<THostObject>& row);
  bool EditSite(THostObject& row);
  bool WriteModel();
  bool saving_ = false;
  bool savePending_ = false;
  int writesDone_ = 0;
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& FTPServicesFormRow();
