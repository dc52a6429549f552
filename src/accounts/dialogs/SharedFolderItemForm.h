#pragma once
// TSharedFolderItemForm, the "Public Folder" dialog: one line of
// "sharedimap.dat" (SharedFolders.h) as the Public Folders page stores it.
// The page sets Line before showing the dialog and reads it back after OK.
//
// Show splits the line (SplitSharedFolderLine): "IMAP account:" the owner,
// "IMAP folder (INBOX):" the whole folder path after the owner's first "\"
// (so nested folders show whole), "Folder name:" the public name, "Restrict
// to:" everything after the second ";". OK composes the line anew: the
// account as typed (cut to 255 bytes), then, when the folder text is not
// blank, "\" and the folder as typed (the whole field cut to 255 again),
// ";", the public name, ";" and the restriction; both ";" are always there.
// Nothing is validated: empty fields are stored as they are.
//
// "..." beside the account picks one account; beside "Restrict to:" it picks
// domains, appended after ";". "Edit Access Control List..." opens the
// access list of the public name in the owner's "acl.dat"
// (AccessControlListForm.h).
//
// Made once; the user-interface thread only.
#include <string>

#include "ui/UI.h"

class TSharedFolderItemForm : public ui::TForm {
 public:
  explicit TSharedFolderItemForm(ui::TComponent* owner);
  ~TSharedFolderItemForm() override;
  UI_CLASS(TSharedFolderItemForm)

  std::string Line;

  void FormShow();
  // The line the fields make.
  std::string ComposeLine() const;
  void AccountButtonClick();
  void RestrictButtonClick();
  void ACLButtonClick();

  ui::TEdit* FolderNameEdit = nullptr;
  ui::TEdit* AccountEdit = nullptr;
  ui::TButton* AccountButton = nullptr;
  ui::TEdit* FolderEdit = nullptr;
  ui::TEdit* RestrictEdit = nullptr;
  ui::TButton* RestrictButton = nullptr;
  ui::TButton* ACLButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TSharedFolderItemForm& SharedFolderItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& SharedFolderItemFormRow();
