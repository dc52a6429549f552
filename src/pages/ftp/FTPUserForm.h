#pragma once
// TFTPUserForm, the user and group dialog of an FTP site: one TFTPAccess
// (user mode, caption "User") or one TFTPGroup (group mode, caption
// "Group"), with the path permissions and the transfer limits both have.
// Made once at start-up and shown modally by the site dialog; Esc closes it
// as Cancel and only OK copies the controls back (ControlsToRecord).
//
// - Only the tab of the mode shows ("User" or "Group"), with the
//   "Permissions" and "Options" tabs.
// - "Group:" offers the NAME of every row of `SiteGroups` (the open site
//   dialog's group rows, unsaved ones too); a name that is not among them
//   stays as typed. GROUP is stored cut to 63 bytes, the other texts to 127
//   (RESTRICTION 255).
// - Enabling: the password for the type "Local" only, the account with its
//   "..." for "System" only, the restriction with its "..." while
//   "Integrate with system accounts" is ticked. Disabled fields keep their
//   text and are stored all the same.
// - The limits take digits only; the ratio also "." and ",", and is stored
//   as its whole part ("2.5" stores 2). Numbers read as StrToNum.
// - "..." of "Account:" picks one account, of "Restrict to:" domains,
//   accounts and groups (appended after ";"). The two "..." of "Path:" take
//   the chosen folder as the folder dialog returns it (Tag 0 the user's
//   path, 1 the group's).
// - The permission list shows the path and "READ ", "WRITE ", "DELETE " for
//   those flags; entries are edited in TFTPPermissionsForm.
// Nothing is validated.
#include <string>

#include "pages/ftp/FTPConstUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

using TFTPPathObject = TFTPPermission;

class TFTPUserForm : public ui::TForm {
 public:
  explicit TFTPUserForm(ui::TComponent* owner);
  ~TFTPUserForm() override;
  UI_CLASS(TFTPUserForm)

  TFTPAccess User;
  TFTPGroup Group;
  bool GroupMode = false;
  // The open site dialog's group rows; read for the "Group:" box only.
  const TObjectCollection<TFTPGroup>* SiteGroups = nullptr;

  // Empties both records.
  void ClearRecords();
  void FormShow(ui::TComponent* Sender);
  void RecordToControls();
  void ControlsToRecord();
  // Enabling rules.
  void TypeEditChange(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void SelectRestrictButtonClick(ui::TComponent* Sender);
  void GroupPathBrowseButtonClick(ui::TComponent* Sender);

  // The "Permissions" column of an entry.
  static std::string PermissionText(const TFTPPermission& entry);

  ui::TPageControl* UserControl = nullptr;
  ui::TTabSheet* UserSheet = nullptr;
  ui::TTabSheet* GroupSheet = nullptr;
  ui::TEdit* UserEdit = nullptr;
  ui::TEdit* NameEdit = nullptr;
  ui::TComboBox* TypeEdit = nullptr;
  ui::TEdit* PassEdit = nullptr;
  ui::TEdit* AccountEdit = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TComboBox* GroupBox = nullptr;
  ui::TEdit* UserPathEdit = nullptr;
  ui::TButton* UserPathBrowse = nullptr;
  ui::TEdit* GroupName = nullptr;
  ui::TEdit* GroupDesc = nullptr;
  ui::TEdit* GroupPathEdit = nullptr;
  ui::TButton* GroupPathBrowseButton = nullptr;
  ui::TCheckBox* Integrate = nullptr;
  ui::TEdit* Restriction = nullptr;
  ui::TButton* SelectRestrictButton = nullptr;
  TExtListViewManagement<TFTPPathObject>* PathList = nullptr;
  TAdvancedEdit* DownloadSpeedLimit = nullptr;
  TAdvancedEdit* UploadSpeedLimit = nullptr;
  TAdvancedEdit* DownloadAmountLimit = nullptr;
  TAdvancedEdit* UploadAmountLimit = nullptr;
  TAdvancedEdit* UploadDownloadRatio = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  bool EditEntry(TFTPPermission& entry);
};

// The dialog while it exists; nullptr otherwise.
TFTPUserForm* FTPUserForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& FTPUserFormRow();
