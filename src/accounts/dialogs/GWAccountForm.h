#pragma once
// TGWAccountForm, the "Public Folder" dialog of the GroupWare page
// (GlobalGWForm.h): one public folder's owner account, name and share mode
// on the sheet "Public Folder", its members on the sheet "Members", which
// hosts the members panel (ListMembersForm.h, kind 2) over a temporary
// member file of the console's private temporary folder.
//
// The page copies a folder into Folder (or calls Clear for a new one) and
// shows the dialog. Showing it empties the member state, names a new
// temporary member file and clears the members panel's changes; the
// "Members" sheet reads the members of the account text shown (again after
// that text changed) from the service and writes them into that file for
// the panel.
//
// OK takes the controls into Folder and stores it in the service
// (SaveGlobalFolder, GroupWareFolders.h); the members go along only when
// they were read and the panel changed them, as a complete replacement, so
// a folder whose members could not be read keeps them. Every close deletes
// the temporary file. A failed login at OK shows "Command error." (caption
// "Error") once; members that cannot be read or written leave the sheet
// empty without a word (OK then reports a service it cannot reach). The
// page tells a stored new folder by its group id.
//
// Everything runs on the user-interface thread.
#include <string>
#include <vector>

#include "accounts/dialogs/GroupWareFolders.h"
#include "ui/UI.h"

class TGWAccountForm : public ui::TForm {
 public:
  explicit TGWAccountForm(ui::TComponent* owner);
  ~TGWAccountForm() override;
  UI_CLASS(TGWAccountForm)

  // The folder the dialog edits; the page's row copy goes in and comes out.
  TGWAccount Folder;

  void Clear();
  void FolderToControls();
  void ControlsToFolder();
  bool LoadMembers();
  void SaveFolder();
  void ItemButtonClick();
  void MembersButtonClick();

  // The temporary member file of the current show ("" between shows).
  const std::string& MemberFile() const { return memberFile_; }
  bool MembersLoaded() const { return membersLoaded_; }

  ui::TPageControl* PageControl = nullptr;
  ui::TTabSheet* GlobalSheet = nullptr;
  ui::TTabSheet* MembersSheet = nullptr;
  ui::TEdit* AccountEdit = nullptr;
  ui::TButton* ItemButton = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TComboBox* ShareMode = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  void FormShow();
  void FormClose();

  bool membersLoaded_ = false;
  std::string membersAccount_;  // the account text the members were read for
  std::string memberFile_;
};

// The dialog, made on first use when the program did not make it.
TGWAccountForm& GWAccountForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& GWAccountFormRow();
