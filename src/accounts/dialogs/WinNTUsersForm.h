#pragma once
// TWinNTUsersForm, "Import Windows NT Users": lists this machine's normal
// user accounts (SystemUsers.h) and lets the administrator pick those to
// import as mail accounts of the current domain, with the authentication
// mode the new accounts get. The accounts frame shows it modally and, after
// "&Import" (OK), reads the picked rows (ImportList), the chosen mode
// (AuthMode: row 0 "Default", then the user page's modes in their order)
// and the users the last load listed (Users), matching each row with the
// user whose FormatUserRow text is equal.
//
// Rows of both lists: "2|" (image 2 of the main window's images), the
// logon name, ";", the full name. "&Load" lists the users of the machine
// named in "Server name:" (empty: this one; another machine lists nothing,
// without a message) and enables "&Import" only when it listed some.
// "&Add ->" (or a double click on the left list) moves the selected rows,
// from the last to the first, to the end of the import list, selected
// there; "<- &Remove" (or a double click on the import list) moves them
// back; "Select &All" selects every row of the left list. Enter in the
// server name loads; Esc cancels. Made once; the user-interface thread
// only.
#include <string>
#include <vector>

#include "platform/SystemUsers.h"
#include "ui/UI.h"
#include "ui/components/AdvancedHeaderList.h"

struct TPageRow;

class TWinNTUsersForm : public ui::TForm {
 public:
  explicit TWinNTUsersForm(ui::TComponent* owner);
  ~TWinNTUsersForm() override;
  UI_CLASS(TWinNTUsersForm)

  static std::string FormatUserRow(const TSystemUser& user);

  void FormShow(ui::TComponent* Sender);
  void LoadButtonClick(ui::TComponent* Sender);
  void SelectButtonClick(ui::TComponent* Sender);
  void RemoveButtonClick(ui::TComponent* Sender);
  void SelectAllButtonClick(ui::TComponent* Sender);
  // Frees what the last load listed (the importer calls it when done).
  void ReleaseUsers();

  // What the last load listed, and its count (-1 after a failed one).
  std::vector<TSystemUser> Users;
  int UserCount = 0;

  ui::TLabel* ServerNameLabel = nullptr;
  ui::TEdit* ServerNameEdit = nullptr;
  ui::TButton* LoadButton = nullptr;
  ui::TLabel* NTListLabel = nullptr;
  TAdvancedHeaderList* NTList = nullptr;
  ui::TLabel* ImportListLabel = nullptr;
  TAdvancedHeaderList* ImportList = nullptr;
  ui::TButton* SelectButton = nullptr;
  ui::TButton* RemoveButton = nullptr;
  ui::TButton* SelectAllButton = nullptr;
  ui::TLabel* AuthModeLabel = nullptr;
  ui::TComboBox* AuthMode = nullptr;
  ui::TButton* ImportButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  static void MoveSelectedRows(TAdvancedHeaderList* from, TAdvancedHeaderList* to);
};

// The dialog of the program, made (owned by the application) when there is
// none yet.
TWinNTUsersForm& WinNTUsersForm();
const TPageRow& WinNTUsersFormRow();
