#pragma once
// TSharedFoldersForm, the "Public Folders" page: the server's public IMAP
// folders of "sharedimap.dat" (SharedFolders.h) as a data-file page
// (DataFilePage.h) on its "Public Folders" tab of the main window's
// AccountGlobalPanel, shown first, beside the global account settings on
// their "General" tab. Columns "Folder"
// (the public name) and "Account" (the owner up to its first "\").
//
// Each row keeps the line it was read from (or the dialog made) and writes
// it back as it is; the columns are only shown, never recombined into a
// line. Rows are added and edited in the "Public Folder" dialog
// (SharedFolderItemForm.h). Every add, edit, delete and move writes the
// whole file at once; an empty list deletes it. Unlike the other data-file
// pages a write does not mark the settings changed: the file is the whole
// change, and Apply has nothing to add.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"

struct TFolderObject {
  std::string FolderName;
  std::string Account;
  std::string Line;  // written back as it is
};

class TSharedFoldersForm : public TDataFilePage<TFolderObject> {
 public:
  explicit TSharedFoldersForm(ui::TComponent* owner);
  UI_CLASS(TSharedFoldersForm)

 protected:
  ui::TWinControl* HostControl(IPageHost& main) override;
  std::unique_ptr<TFolderObject> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TFolderObject& row) const override { return row.Line; }
  bool AddRow(std::unique_ptr<TFolderObject>& row) override;
  bool EditRow(TFolderObject& row) override;
  void DisplayRow(TFolderObject& row, int& image, std::string& caption, std::vector<std::string>& sub) override;
  void AfterSave() override {}
};

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SharedFoldersFormRow();
