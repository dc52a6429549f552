#pragma once
// TAccessControlListForm, the "Access Control List" dialog: who may do what
// in one IMAP folder of one account, kept in "acl.dat" at the root of the
// owner's mailbox folder (FolderRights.h). The "Public Folder" dialog opens
// it for the owner of a public folder and the public name.
//
// The file: the owner's mailbox folder when the owner is a user account;
// any other owner (no account, or another kind) resolves, as the mail
// services do, to the folder of its domain and alias under the mail root
// (AddressToMailboxFolder). An alias or domain that is not a plain name
// ("..", a separator, empty) is refused with a warning instead of building
// that path, and the dialog does not open.
//
// Show reads the file into a working copy in the console's private
// temporary folder (fetched remotely, copied locally; a missing file gives
// an empty copy). Each line is read with "," and ";" as separators and "/"
// as "\"; a line whose pairs name the folder (without regard to case) gives
// a row of its identity and the rights of that pair. The rows are edited in
// place: "&Add" and "&Replace" take the "Account:" text and the rights of the
// ticked boxes in the order "lrswipcda"; "&Delete" removes the selected rows
// without asking; "Up" and "Down" move a row (where a new identity's line
// lands in the file).
//
// OK: every loaded identity's rights on the folder are removed, then every
// row is set in list order (SetFolderRights, so a repeated identity ends with
// the last row's rights), and the working copy goes back (put remotely,
// copied over "acl.dat" locally). A read or fetch that failed leaves the
// list empty and read-only, and OK then writes nothing, so the file's other
// folders and identities are never lost. A write that fails shows the file
// error and keeps the dialog open. Every close deletes the working copy.
//
// Made once; the user-interface thread only.
#include <string>
#include <vector>

#include "ui/UI.h"

class TDataAccess;

class TAccessControlListForm : public ui::TForm {
 public:
  explicit TAccessControlListForm(ui::TComponent* owner);
  ~TAccessControlListForm() override;
  UI_CLASS(TAccessControlListForm)

  struct TAccessRow {
    std::string Identity;
    std::string Rights;
  };

  // Shows the dialog for the folder of the account; true on OK once the
  // file was written. False at once for an owner that names no plain folder.
  bool Execute(const std::string& account, const std::string& folder);

  // "acl.dat" of the owner (a server path); empty when refused.
  std::string AclFile(const std::string& account);

  void FormShow();
  void SelectRow(int index);
  void AddButtonClick();
  void ReplaceButtonClick();
  void DeleteButtonClick();
  void MoveRow(int step);
  void AccountButtonClick();
  void FormCloseQuery(bool& canClose);
  // The rights of the ticked boxes, in the order "lrswipcda".
  std::string ComposeRights() const;

  std::vector<TAccessRow> Rows;
  bool Remote = false;
  bool ReadOnly() const { return readOnly_; }
  const std::string& WorkingCopy() const { return workingCopy_; }
  // The data access accounts are looked up through; null: the main
  // window's.
  TDataAccess* Data = nullptr;

  ui::TComboBox* AccountCombo = nullptr;
  ui::TButton* AccountButton = nullptr;
  ui::TCheckBox* RightBoxes[9] = {};
  ui::TListView* AccountsList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* ReplaceButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TButton* UpButton = nullptr;
  ui::TButton* DownButton = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void Load();
  void ListRows();
  bool WriteBack();

  std::string folder_;
  std::string aclFile_;
  std::string workingCopy_;
  std::vector<TAccessRow> loaded_;
  bool readOnly_ = false;
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TAccessControlListForm& AccessControlListForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& AccessControlListFormRow();
