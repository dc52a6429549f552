/*
 * Shows the IM services file as a data-file page whose rows are TServiceObject copies of the
 * reader's TServiceNode records. ReadPageFile loads the file through LoadIMServices, locally from
 * the path or remotely from a temporary copy, and keeps the result in loaded_. RowsFromText
 * ignores its text and builds rows from loaded_, so it relies on ReadPageFile having run just
 * before it. RowsToText maps the rows back to nodes and hands them to IMServicesFileText. Rows are
 * added and edited in the shared service dialog, or in one the page makes when none exists.
 */
#include "pages/tools/IMServiceForm.h"

#include <unistd.h>

#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/IMHostForm.h"
#include "pages/tools/IMServiceItemForm.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;

// Copies every field, including history, access and form data that the dialog never edits, so
// RowsToText writes them back as they were read.
TServiceObject ServiceObjectOf(const TServiceNode& node) {
  TServiceObject row;
  row.Name = node.Name;
  row.Service = node.JID();
  row.Category = node.Category;
  row.Type = node.Type;
  row.Browse = node.Browse;
  row.Namespace = node.NamespaceText;
  row.History = node.History;
  row.Access = node.Access;
  row.Module = node.Module;
  row.FormData = node.FormData;
  row.EarlierHistory = node.EarlierHistory;
  return row;
}

// The reverse of ServiceObjectOf, used by RowsToText. The header goes in through SetServiceJID, to
// match the way ServiceObjectOf reads it through JID().
TServiceNode ServiceNodeOf(const TServiceObject& row) {
  TServiceNode node;
  SetServiceJID(node, row.Service);
  node.Name = row.Name;
  node.Category = row.Category;
  node.Type = row.Type;
  node.Browse = row.Browse;
  node.NamespaceText = row.Namespace;
  node.History = row.History;
  node.Access = row.Access;
  node.Module = row.Module;
  node.FormData = row.FormData;
  node.EarlierHistory = row.EarlierHistory;
  return node;
}

TIMServiceForm::TIMServiceForm(TComponent* owner)
    : TDataFilePage<TServiceObject>(owner, {&IMServiceFormRow(),
                                            "imservices.dat",
                                            "Services",
                                            "IMServicePanel",
                                            "IMServiceList",
                                            {{"Service", 180}, {"Name", 160}, {"Category", 90}, {"Type", 80}}}) {
  SetName("IMServiceForm");
  // Up and Down are hidden because AutoSort keeps the list ordered by its sort column.
  HideMoveButtons();
  List->AutoSort = true;
}

TWinControl* TIMServiceForm::HostControl(IPageHost& main) {
  // The extra pair names the Trusted Hosts sheet, which the Services sheet is placed after.
  ServicesSheet = HostSheet(main, "IMServicesSheet", "Services", {{kIMHostsSheetName, kIMHostsSheetCaption}});
  return ServicesSheet;
}

TFetchResult TIMServiceForm::ReadPageFile(const std::string& path, std::string&) {
  // Cleared first, so a failed load leaves no services from an earlier load for RowsFromText to
  // show.
  loaded_.clear();
  if (!Remote) {
    const TFetchResult read = LoadIMServices(path, true);
    // Any result short of Failed counts as read, and the reader's list is copied out at once.
    if (read != TFetchResult::Failed) loaded_ = IMServiceList();
    return read;
  }
  // The reader takes a file: the server's file comes as a temporary copy,
  // which goes as soon as it was read.
  std::string copy;
  // The copy's local name comes back in copy. The text parameter is not used on either path.
  TFetchResult fetched = GetRemoteFile(path, kFetchToTempFile, {}, copy);
  if (fetched != TFetchResult::Failed) {
    // A fetch that worked followed by a read that failed still reports Failed.
    if (LoadIMServices(copy, true) == TFetchResult::Failed)
      fetched = TFetchResult::Failed;
    else
      loaded_ = IMServiceList();
  }
  // Runs whether or not the read succeeded. An empty name means no temporary file was made.
  if (!copy.empty()) ::unlink(NativePath(copy).c_str());
  return fetched;
}

void TIMServiceForm::RowsFromText(const std::string&) {
  // Rows come from loaded_, one per service node, in the reader's order.
  for (const TServiceNode& node : loaded_) List->Objects().Add(std::make_unique<TServiceObject>(ServiceObjectOf(node)));
}

std::string TIMServiceForm::RowsToText() const {
  std::vector<TServiceNode> services;
  for (int i = 0; i < List->Objects().Count(); ++i) services.push_back(ServiceNodeOf(*List->Objects()[i]));
  return IMServicesFileText(services);
}

TIMServiceItemForm& TIMServiceForm::ItemDialog() {
  // Uses the program-wide dialog while it exists; otherwise the page makes and owns its own.
  if (TIMServiceItemForm* form = IMServiceItemForm()) return *form;
  return *Make<TIMServiceItemForm>("");
}

namespace {

// The seven fields the dialog edits, from its controls.
void TakeDialog(const TIMServiceItemForm& dialog, TServiceObject& row) {
  // Only these seven fields are set. History, access, form data and the earlier history keep their
  // values, which are empty for a new row.
  row.Name = CutField(dialog.DescEdit->Text());
  row.Service = CutField(dialog.ServiceEdit->Text());
  row.Category = CutField(dialog.CategoryEdit->Text());
  row.Type = CutField(dialog.TypeEdit->Text());
  row.Namespace = CutField(dialog.NSEdit->Text());
  row.Module = CutField(dialog.ModuleEdit->Text());
  row.Browse = CutField(dialog.BrowseEdit->Text());
}

}  // namespace

bool TIMServiceForm::AddRow(std::unique_ptr<TServiceObject>& row) {
  TIMServiceItemForm& dialog = ItemDialog();
  // The dialog is shared and still holds the last service it showed.
  dialog.Clear();
  // Also refuses when OK is disabled, meaning Service is blank, even if the modal result is mrOk.
  if (dialog.ShowModal() != mrOk || !dialog.OKButton->Enabled()) return false;
  row = std::make_unique<TServiceObject>();
  TakeDialog(dialog, *row);
  return true;
}

bool TIMServiceForm::EditRow(TServiceObject& row) {
  TIMServiceItemForm& dialog = ItemDialog();
  dialog.DescEdit->SetText(row.Name);
  dialog.ServiceEdit->SetText(row.Service);
  dialog.CategoryEdit->SetText(row.Category);
  dialog.TypeEdit->SetText(row.Type);
  dialog.NSEdit->SetText(row.Namespace);
  dialog.ModuleEdit->SetText(row.Module);
  dialog.BrowseEdit->SetText(row.Browse);
  // On Cancel the row keeps every field, because TakeDialog runs only after OK.
  if (dialog.ShowModal() != mrOk || !dialog.OKButton->Enabled()) return false;
  TakeDialog(dialog, row);
  return true;
}

void TIMServiceForm::DisplayRow(TServiceObject& row, int&, std::string& caption, std::vector<std::string>& sub) {
  // The image is left unchanged. The sub-items follow the constructor's column order: Name,
  // Category, Type.
  caption = row.Service;
  sub = {row.Name, row.Category, row.Type};
}

const TPageRow& IMServiceFormRow() {
  static const TPageRow row{.FormName = "TIMServiceForm",
                            .CreationRank = 75,
                            .Factory = MakeConsoleForm<TIMServiceForm>,
                            .Page = TSettingsPageKind::IMService,
                            .Panel = "InstantMessagingPanel",
                            .PanelRank = 2,
                            .Reload = TReloadStep::ResetEnter,
                            .ReloadRank = 28};
  return row;
}
