#pragma once
// TFTPServiceItemForm, the "FTP Service" dialog: one FTP site (`Service`, a
// whole TFTPService with its lists) on six tab sheets: "FTP Site", "Users",
// "Groups", "Options", "Access" and "Aliases". Made once at start-up, shown
// modally; Esc closes it as Cancel. Every show fills the controls and the
// four lists from `Service`; only OK copies them back (ControlsToService), so
// a cancelled dialog leaves the site as it was, lists included.
//
// - A passive range of 0 shows, and on OK stores, 4048 to 5191.
// - The IP box shows the bound addresses each followed by ";" ("<All
//   Available>" for none) and offers the machine's addresses; on OK the text
//   is split at ";" into addresses of at most 63 bytes.
// - The number edits take digits only and read as 0 when empty.
// - The log path with its "..." and the log age follow "Enable W3C
//   logging". The "..." of the home directory (Tag 6) and of the log path
//   (Tag 7) browse for a folder through the main window, which adds "\".
// - Users and groups are edited in the user dialog (FTPUserForm.h), which
//   offers the group rows of this dialog as they stand, unsaved ones too. IP
//   access rules and aliases are edited in the item and value input dialog;
//   without one their Add and Edit stay off. Delete asks "Are you sure to
//   remove this item?". Groups and IP rules move with Up and Down; users and
//   aliases sort by a click on a column header. The lists' collection order
//   is what is stored, whatever order the view shows.
// Nothing is validated: empty or duplicate names, reversed port ranges and
// any text in the IP box are accepted.
#include <string>

#include "pages/ftp/FTPConstUnit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

namespace FTPServiceItemFormUnit {
using TUserObject = TFTPAccess;
using TGroupObject = TFTPGroup;
using TIPObject = TFTPIPAccess;
using TAliasObject = TFTPAlias;
}  // namespace FTPServiceItemFormUnit

class TFTPServiceItemForm : public ui::TForm {
 public:
  explicit TFTPServiceItemForm(ui::TComponent* owner);
  ~TFTPServiceItemForm() override;
  UI_CLASS(TFTPServiceItemForm)

  TFTPService Service;

  // Empties `Service`: no lists, every field zero or empty.
  void ClearService();
  void ServiceToControls();
  void ControlsToService();
  void FormShow(ui::TComponent* Sender);
  // The log controls follow "Enable W3C logging".
  void DefaultSettingsClick(ui::TComponent* Sender);
  void HomeButtonClick(ui::TComponent* Sender);

  // What the rows of the four lists show: caption, then the columns.
  static std::vector<std::string> UserTexts(const TFTPAccess& user);
  static std::vector<std::string> IPTexts(const TFTPIPAccess& rule);
  static int GroupImage(const TFTPGroup& group);

  ui::TPageControl* FTPControl = nullptr;
  ui::TEdit* HostEdit = nullptr;
  ui::TEdit* DescEdit = nullptr;
  ui::TEdit* PathEdit = nullptr;
  ui::TButton* HomeButton = nullptr;
  ui::TComboBox* IPEdit = nullptr;
  ui::TCheckBox* Logging = nullptr;
  ui::TEdit* LogEdit = nullptr;
  ui::TButton* LogButton = nullptr;
  TAdvancedEdit* DeleteLogs = nullptr;
  TExtListViewManagement<TFTPAccess>* UsersList = nullptr;
  TExtListViewManagement<TFTPGroup>* GroupsList = nullptr;
  ui::TMemo* WelcomeMemo = nullptr;
  TAdvancedEdit* MaxUsers = nullptr;
  TAdvancedEdit* PassiveFrom = nullptr;
  TAdvancedEdit* PassiveTo = nullptr;
  TAdvancedEdit* MaxConnsFromIP = nullptr;
  ui::TCheckBox* RequireOTP = nullptr;
  ui::TEdit* PASVIP = nullptr;
  TExtListViewManagement<TFTPIPAccess>* IPList = nullptr;
  TExtListViewManagement<TFTPAlias>* AliasList = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  bool EditUser(TFTPAccess& user);
  bool EditGroup(TFTPGroup& group);
  bool EditIP(TFTPIPAccess& rule);
  bool EditAlias(TFTPAlias& alias);
};

// The dialog while it exists; nullptr otherwise.
TFTPServiceItemForm* FTPServiceItemForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& FTPServiceItemFormRow();
