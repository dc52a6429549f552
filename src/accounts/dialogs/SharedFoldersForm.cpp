#include "accounts/dialogs/SharedFoldersForm.h"

#include "accounts/dialogs/SharedFolderItemForm.h"
#include "console/PageHost.h"
#include "console/forms/ListLayouts.h"
#include "store/accounts/SharedFolders.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

// The display fields of a line the dialog made: its texts as typed.
void SharedFolderRowFromDialog(const TSharedFolderItemForm& dialog, TFolderObject& row) {
  row.FolderName = CutField(dialog.FolderNameEdit->Text());
  row.Account = CutField(dialog.AccountEdit->Text());
  row.Line = dialog.Line;
}

}  // namespace

TSharedFoldersForm::TSharedFoldersForm(TComponent* owner)
    : TDataFilePage<TFolderObject>(owner, {&SharedFoldersFormRow(),
                                           "sharedimap.dat",
                                           "Public Folders",
                                           "SharedFoldersPanel",
                                           "SharedFoldersList",
                                           {{"Folder", 220}, {"Account", 220}},
                                         false,
                                         TRowImages::Main}) {
  SetName("SharedFoldersForm");
  List->SetColumnAutoSize(1, true);
  // The rows are sorted by a header click, not put in order by hand: a
  // move on a sorted view would write another order than the one shown.
  HideMoveButtons();
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
}

TWinControl* TSharedFoldersForm::HostControl(IPageHost& main) {
  if (TTabSheet* sheet = HostSheet(main, "SharedFoldersSheet", "Public Folders")) {
    // Entering the node shows the public folders first, the global account
    // settings on the sheet beside them, as the FTP node shows its sites.
    if (sheet->PageControl()) sheet->PageControl()->SetActivePage(sheet);
    return sheet;
  }
  return TDataFilePage::HostControl(main);
}

std::unique_ptr<TFolderObject> TSharedFoldersForm::ParseLine(const std::string& line) const {
  auto row = std::make_unique<TFolderObject>();
  std::string restriction, ownerFolder;
  SplitSharedFolderLine(line, row->Account, row->FolderName, restriction, ownerFolder);
  row->Account = CutField(row->Account);
  row->FolderName = CutField(row->FolderName);
  row->Line = line;
  return row;
}

bool TSharedFoldersForm::AddRow(std::unique_ptr<TFolderObject>& row) {
  TSharedFolderItemForm& dialog = SharedFolderItemForm();
  dialog.Line.clear();
  if (dialog.ShowModal() != mrOk) return false;
  row = std::make_unique<TFolderObject>();
  SharedFolderRowFromDialog(dialog, *row);
  return true;
}

bool TSharedFoldersForm::EditRow(TFolderObject& row) {
  TSharedFolderItemForm& dialog = SharedFolderItemForm();
  dialog.Line = row.Line;
  if (dialog.ShowModal() != mrOk) return false;
  SharedFolderRowFromDialog(dialog, row);
  return true;
}

void TSharedFoldersForm::DisplayRow(TFolderObject& row, int& image, std::string& caption,
                                    std::vector<std::string>& sub) {
  image = 14;
  caption = row.FolderName;
  sub = {row.Account};
}

const TPageRow& SharedFoldersFormRow() {
  static const TPageRow row{.FormName = "TSharedFoldersForm", .CreationRank = 33, .Factory = MakeConsoleForm<TSharedFoldersForm>, .Page = TSettingsPageKind::SharedFolders, .Panel = "AccountGlobalPanel", .PanelRank = 2, .Reload = TReloadStep::ResetShow, .ReloadRank = 9};
  return row;
}
