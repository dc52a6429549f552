/*
 * Builds the FTP Services page and moves its sites and sync tasks between the two lists and the
 * shared FTP model. A load goes through ReadPageFile, which fills the model from the file, and
 * then through RowsFromText, which builds the rows from that model. Each change made in a list
 * starts a save through PostSave. SaveChanges then copies the rows back into the model and writes
 * it through WriteModel. The saving_ and savePending_ flags let a save that starts during a
 * running write run again afterwards instead of interleaving with it.
 */
#include "pages/ftp/FTPServicesForm.h"

#include <unistd.h>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/ListLayouts.h"
#include "foundation/FileUnit.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "store/data/DataAccess.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Every site row shows this window image; the sync rows set none.
constexpr int kFTPSiteImage = 43;
// Tall enough for the 25-high buttons placed 6 from the top, leaving 6 below them.
constexpr int kFTPBarHeight = 37;

// An empty name means no copy was made, so there is nothing to delete.
void FTPServicesRemoveCopy(const std::string& copy) {
  if (!copy.empty()) ::unlink(NativePath(copy).c_str());
}

}  // namespace

// Builds both sheets. Each list is given its own buttons, so the list itself runs Add, Edit,
// Delete and the moves and enables them.
TFTPServicesForm::TFTPServicesForm(TComponent* owner)
    : TCustomDataFilePage(owner, {&FTPServicesFormRow(), "ftpserver.dat", "FTP Services", "FTPServicePanel",
                                  "", {}, true}) {
  SetName("FTPServicesForm");
  // The page's buttons sit under each of its two lists instead.
  if (TWinControl* bar = AddButton->Parent()) bar->SetVisible(false);

  PageControl = Make<TPageControl>("PageControl", ContentPanel);
  PageControl->SetAlign(alClient);
  PageControl->OnChange = [this](TComponent* s) { PageControlChange(s); };
  const TControlKit kit(*this);
  // Each sheet holds its list over a bar of the list's buttons.
  TTabSheet* sheet = kit.Sheet("FTPServiceSheet", PageControl, "FTP Service");
  TPanel* bar = kit.Panel("", sheet, alBottom);
  bar->SetHeight(kFTPBarHeight);
  FTPItems = kit.List<THostObject>("FTPItems", sheet, {{"FTP Site", 160}, {"Description", 200}, {"Path", 200}}, 0, 0,
                                   250, 150);
  FTPItems->SetAlign(alClient);
  UseWindowImages(*FTPItems);
  SiteAddButton = kit.Button("SiteAddButton", bar, "Add...", 0, 6, 90, 25);
  SiteEditButton = kit.Button("SiteEditButton", bar, "Edit...", 96, 6, 90, 25);
  SiteDeleteButton = kit.Button("SiteDeleteButton", bar, "Delete", 192, 6, 90, 25);
  FTPItems->SetButtonAdd(SiteAddButton);
  FTPItems->SetButtonEdit(SiteEditButton);
  FTPItems->SetButtonDelete(SiteDeleteButton);
  FTPItems->AutoSort = true;
  FTPItems->AutoSaveLayout(&ConsoleListLayouts());
  FTPItems->OnItemDisplay = [](TComponent*, THostObject* row, int& image, std::string& caption,
                               std::vector<std::string>& sub) {
    image = kFTPSiteImage;
    caption = row->Name;
    sub = {row->Description, row->Path};
  };
  // A cancelled dialog leaves `row` empty, so the list adds nothing and no save starts.
  FTPItems->OnItemAdd = [this](TComponent*, std::unique_ptr<THostObject>& row) {
    if (AddSite(row) && row) PostSave();
  };
  FTPItems->OnItemEdit = [this](TComponent*, THostObject* row) {
    if (EditSite(*row)) PostSave();
  };
  FTPItems->OnItemDelete = [this](TComponent*, THostObject*, bool& del) { del = ConfirmDelete(); };

  sheet = kit.Sheet("SyncSheet", PageControl, "Synchronization");
  bar = kit.Panel("", sheet, alBottom);
  bar->SetHeight(kFTPBarHeight);
  SyncList = kit.List<TSyncObject>("SyncList", sheet, {{"Description", 200}, {"Type", 90}, {"Destination", 240}}, 0,
                                   0, 250, 150);
  SyncList->SetAlign(alClient);
  SyncAddButton = kit.Button("SyncAddButton", bar, "Add...", 0, 6, 90, 25);
  SyncEditButton = kit.Button("SyncEditButton", bar, "Edit...", 96, 6, 90, 25);
  SyncDeleteButton = kit.Button("SyncDeleteButton", bar, "Delete", 192, 6, 90, 25);
  SyncUpButton = kit.Button("SyncUpButton", bar, "Up", 288, 6, 90, 25);
  SyncDownButton = kit.Button("SyncDownButton", bar, "Down", 384, 6, 90, 25);
  SyncNowButton = kit.Button("SyncNowButton", bar, "Sync Now", 480, 6, 90, 25);
  SyncList->SetButtonAdd(SyncAddButton);
  SyncList->SetButtonEdit(SyncEditButton);
  SyncList->SetButtonDelete(SyncDeleteButton);
  SyncList->SetButtonUp(SyncUpButton);
  SyncList->SetButtonDown(SyncDownButton);
  SyncNowButton->OnClick = [this](TComponent* s) { SyncNowClick(s); };
  SyncList->OnItemDisplay = [](TComponent*, TSyncObject* row, int&, std::string& caption,
                               std::vector<std::string>& sub) {
    caption = row->Description;
    sub = {TFTPSyncForm::SourceTypeText(row->SourceType), row->DestDirectory};
  };
  // ClearTask runs first so that the dialog opens blank rather than showing the last task it held.
  SyncList->OnItemAdd = [this](TComponent*, std::unique_ptr<TSyncObject>& row) {
    TFTPSyncForm* dialog = FTPSyncForm();
    if (!dialog) return;
    dialog->ClearTask();
    if (dialog->ShowModal() != mrOk) return;
    row = std::make_unique<TSyncObject>(dialog->Task);
    PostSave();
  };
  // Edit and Delete write the tasks again whatever the answer.
  SyncList->OnItemEdit = [this](TComponent*, TSyncObject* row) {
    if (TFTPSyncForm* dialog = FTPSyncForm()) {
      dialog->Task = *row;
      if (dialog->ShowModal() == mrOk) *row = dialog->Task;
    }
    PostSave();
  };
  SyncList->OnItemDelete = [this](TComponent*, TSyncObject*, bool& del) {
    del = ConfirmItemRemoval(this, MT::cDelete);
    PostSave();
  };
  // A move changes the stored order, and that order is the index "Sync Now" sends, so every move
  // saves.
  SyncList->OnItemUp = [this](TComponent*, TSyncObject*, bool&) { PostSave(); };
  SyncList->OnItemDown = [this](TComponent*, TSyncObject*, bool&) { PostSave(); };
  // Runs whenever the list updates its buttons, so "Sync Now" is off exactly when Delete is.
  SyncList->OnUpdateButtons = [this](TComponent*) {
    SyncNowButton->SetEnabled(SyncList->ButtonDelete()->Enabled());
  };
  PageControl->SetActivePageIndex(0);
}

TWinControl* TFTPServicesForm::HostControl(IPageHost& main) {
  FTPSheet = HostSheet(main, "FTPServicesSheet", "FTP Services");
  // Entering the FTP service node shows the sites first, the switch of the
  // service on the sheet beside them.
  if (FTPSheet && FTPSheet->PageControl()) FTPSheet->PageControl()->SetActivePage(FTPSheet);
  return FTPSheet;
}

void TFTPServicesForm::ResetLoaded() {
  TCustomDataFilePage::ResetLoaded();
  Changed = false;
}

// The `text` argument is left untouched because the rows come from the model, not from the text. A
// remote read leaves LocalFileName naming the copy after it is deleted, so a later WriteModel
// creates the file at that name again. LoadFTPServices runs unless the read failed, and its result
// is ignored.
TFetchResult TFTPServicesForm::ReadPageFile(const std::string& path, std::string&) {
  TFetchResult read = TFetchResult::Ok;
  if (Remote) {
    // The model reads a file: the server's comes as a temporary copy, which
    // goes as soon as it was read.
    std::string copy;
    read = GetRemoteFile(path, kFetchToTempFile, {}, copy);
    LocalFileName = copy;
    if (read != TFetchResult::Failed) (void)LoadFTPServices(copy);
    FTPServicesRemoveCopy(copy);
  } else {
    LocalFileName = path;
    std::string bytes;
    read = LoadLocalFile(path, bytes);
    if (read != TFetchResult::Failed) (void)LoadFTPServices(path);
  }
  if (read == TFetchResult::Failed) {
    // Nothing known of the file: no rows, and the next load reads again.
    ClearFTPServices();
    FTPFileStamp().reset();
  }
  return read;
}

void TFTPServicesForm::ClearRows() {
  (void)FTPItems->Clear();
  (void)SyncList->Clear();
}

// The text is ignored and the lists are rebuilt from the model that ReadPageFile just filled. The
// rows now match the model, so nothing is pending.
void TFTPServicesForm::RowsFromText(const std::string&) {
  FillLists();
  Changed = false;
}

// Serialises the collections, not the sorted views, so the stored order is the order in which rows
// were added or moved.
std::string TFTPServicesForm::RowsToText() const {
  std::vector<TFTPService> sites;
  std::vector<TFTPSyncTask> tasks;
  for (int i = 0; i < FTPItems->Objects().Count(); ++i) sites.push_back(*FTPItems->Objects()[i]);
  for (int i = 0; i < SyncList->Objects().Count(); ++i) tasks.push_back(*SyncList->Objects()[i]);
  return FTPServicesToXML(sites, tasks);
}

// Clears first so that a reload replaces the rows instead of appending to them.
void TFTPServicesForm::FillLists() {
  (void)FTPItems->Clear();
  (void)SyncList->Clear();
  for (const TFTPService& site : FTPServices()) FTPItems->Objects().Add(std::make_unique<THostObject>(site));
  for (const TFTPSyncTask& task : FTPSyncTasks()) SyncList->Objects().Add(std::make_unique<TSyncObject>(task));
  RefreshRows();
}

void TFTPServicesForm::RefreshRows() {
  FTPItems->RefreshItems();
  SyncList->RefreshItems();
  // Only SyncList needs this, because its OnUpdateButtons keeps "Sync Now" in step after the rows
  // change.
  SyncList->UpdateButtons();
}

void TFTPServicesForm::UpdateEnabled() {
  TCustomDataFilePage::UpdateEnabled();
  if (!FTPItems || !SyncList) return;
  // Both lists follow the same rule: they can be edited only while the page's list is enabled and
  // the page is not read-only.
  const bool writable = ListEnabled() && !ReadOnly();
  for (TCustomExtListViewManagement* list : std::initializer_list<TCustomExtListViewManagement*>{FTPItems, SyncList}) {
    list->SetEnabled(writable);
    list->UpdateButtons();
  }
}

void TFTPServicesForm::MarkChanged() {
  PageHost().ConfigChange(this);
  Changed = true;
}

// Without a page host the page writes at once, but only if something changed, since the save is
// not forced.
void TFTPServicesForm::PageSaveMessage() {
  MarkChanged();
  if (HasPageHost())
    PageHost().ApplySettings(true, false);
  else
    SaveChanges(false);
}

// Does nothing before a load, when nothing changed unless forced, or when read-only. For example,
// a second save that arrives while a remote put is waiting sets savePending_, and the loop then
// writes once more with the current rows. A failed write leaves the loop with Changed still true.
void TFTPServicesForm::SaveChanges(bool forced) {
  if (!Loaded || (!Changed && !forced) || ReadOnly()) return;
  if (saving_) {
    // A remote write waits for the server with the window's messages
    // running: this one follows it, with the rows as they are then.
    savePending_ = true;
    return;
  }
  saving_ = true;
  do {
    savePending_ = false;
    if (!WriteModel()) break;
    ++writesDone_;
    Changed = false;
  } while (savePending_ && Loaded);
  saving_ = false;
}

// Replaces the whole model with the rows of both lists before writing, so rows that were deleted
// also disappear from the file.
bool TFTPServicesForm::WriteModel() {
  ClearFTPServices();
  for (int i = 0; i < FTPItems->Objects().Count(); ++i) FTPServices().push_back(*FTPItems->Objects()[i]);
  for (int i = 0; i < SyncList->Objects().Count(); ++i) FTPSyncTasks().push_back(*SyncList->Objects()[i]);
  if (!Remote) {
    if (SaveFTPServices(LocalFileName)) return true;
    ShowError(this, MT::cCommandErr);
    return false;
  }
  // Written to the temporary copy the load named, put, and the copy goes
  // again. (A load without a copy failed, and the page does not save then.)
  const bool written = !LocalFileName.empty() && SaveFTPServices(LocalFileName) &&
                       PutRemoteFile(FilePath(), LocalFileName, false, false);
  FTPServicesRemoveCopy(LocalFileName);
  if (!written) ShowError(this, MT::cCommandTCPErr);
  return written;
}

// Returns false, leaving `row` unset, when no dialog exists or the user cancels.
bool TFTPServicesForm::AddSite(std::unique_ptr<THostObject>& row) {
  TFTPServiceItemForm* dialog = FTPServiceItemForm();
  if (!dialog) return false;
  dialog->ClearService();
  if (dialog->ShowModal() != mrOk) return false;
  row = std::make_unique<THostObject>(dialog->Service);
  return true;
}

bool TFTPServicesForm::EditSite(THostObject& row) {
  TFTPServiceItemForm* dialog = FTPServiceItemForm();
  if (!dialog) return false;
  // The dialog works on its own copy of the site; `row` changes only on OK.
  dialog->Service = row;
  if (dialog->ShowModal() != mrOk) return false;
  row = dialog->Service;
  return true;
}

// Does nothing without a selected task or a data access. The task's collection index goes as the
// last argument of the reload message.
void TFTPServicesForm::SyncNowClick(TComponent*) {
  TSyncObject* task = SyncList->SelectedObject();
  TDataAccess* data = PageHost().DataAccess();
  if (!task || !data) return;
  // The position in the list is the task's position in the file.
  data->SendServiceMessage(kServiceControl, static_cast<std::int32_t>(smReload), rlControlFTPSync,
                                SyncList->Objects().IndexOf(task));
}

void TFTPServicesForm::PageControlChange(TComponent* Sender) {
  PageHost().PageControlFocusChange(Sender);
}

// Registers the page with the console by its form name, panel, and settings-page kind. The static
// is built once and returned by reference.
const TPageRow& FTPServicesFormRow() {
  static const TPageRow row{.FormName = "TFTPServicesForm",
                            .CreationRank = 79,
                            .Factory = MakeConsoleForm<TFTPServicesForm>,
                            .Page = TSettingsPageKind::FTPServices,
                            .Panel = "FTPServicePanel",
                            .Reload = TReloadStep::ResetShow,
                            .ReloadRank = 3,
                            .ApplyRank = 8};
  return row;
}
