#pragma once
// TGlobalGWForm, the "Public Folders" page of the GroupWare node: the
// groupware service's global groups (GroupWareFolders.h), one row a folder,
// on the sheet GWGlobalSheet of the main window's GroupWare panel, beside
// the service's settings on their "General" sheet. Columns "Account" (the
// owner), "Name" (the title) and "Access mode" (the share mode letter as
// stored); one row at a time.
//
// Life cycle: made once at start-up; it moves its panel into the sheet,
// restores the list's column layout and registers as the window's GlobalGW
// page. Entering the GroupWare panel runs FormShow, which reads the list
// from the service the first time after each reload (ResetLoaded).
//
// "Add..." and "Edit..." open the "Public Folder" dialog (GWAccountForm.h),
// which stores the folder in the service itself when closed with OK; the
// row then takes the dialog's folder without reading the service again. A
// new folder that got no group id is not added. "Delete" asks first, then
// drops the row and ends the group's publication: the group and its
// members stay with the owner.
//
// Failures: when the super user's login fails, or the list cannot be read,
// the rows stay as they are and nothing is said (a failed remote exchange
// shows its own error); the page still counts as loaded until the next
// reload. A folder the user adds, edits or deletes while the service does
// not let the super user in shows "Command error." (caption "Error").
//
// Everything runs on the user-interface thread; the service is asked as
// GroupWareFolders.h says.
#include <cstdint>
#include <memory>
#include <string>

#include "accounts/dialogs/GroupWareFolders.h"
#include "console/ShellServices.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TGlobalGWForm : public ui::TForm, public ISettingsPage {
 public:
  explicit TGlobalGWForm(ui::TComponent* owner);
  ~TGlobalGWForm() override;
  UI_CLASS(TGlobalGWForm)

  ui::TComponent* Form() const override { return const_cast<TGlobalGWForm*>(this); }
  void FormShow() override;
  void ResetLoaded() override { Loaded = false; }

  void LoadFolders();
  void UnpublishFolder(const std::string& groupId);

  void GWAccountListItemAdd(ui::TComponent* Sender, std::unique_ptr<TGWAccount>& FObject);
  void GWAccountListItemEdit(ui::TComponent* Sender, TGWAccount* FObject);
  void GWAccountListItemDelete(ui::TComponent* Sender, TGWAccount* FObject, bool& Delete);

  bool Loaded = false;
  ui::TPanel* GlobalAccountsPanel = nullptr;
  TExtListViewManagement<TGWAccount>* GWAccountList = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* EditButton = nullptr;
  ui::TButton* DeleteButton = nullptr;
  ui::TTabSheet* GWGlobalSheet = nullptr;

  void AfterConstruction() override;

 private:
  bool registered_ = false;
};

// Shows "Command error." (caption "Error") for a groupware sequence that
// failed, unless a remote exchange of it showed that already (`reported`
// is CommandErrorsReported() from before the sequence).
void ReportGroupWareFailure(ui::TComponent* owner, std::uint64_t reported);

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& GlobalGWFormRow();
