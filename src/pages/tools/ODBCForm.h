#pragma once
// TODBCForm, the "Database" dialog: one database connection text edited as
// a primary connection (data source name, user, password, server), an
// optional backup connection and the SQL syntax; it tests the connection
// and creates or drops the tables of the database its Tag names (0 log
// tables, 1 calendar tables through the GroupWare service, 2 account and
// domain tables through the main window, 3 anti-spam tables; 4 and 5 have
// the table buttons off).
//
// Connection text: "DSN;user;password;server;syntax", and when the backup
// DSN is not empty "|DSN|user|password|server|syntax" after it (the same
// syntax index). SetConnectionString reads the primary part before the
// first "|" and the backup part after it (each field trimmed; the backup's
// syntax field is not used); an empty syntax field selects the settings'
// DefaultSQLSyntax. A field holding ";" or "|" cannot be told apart from
// the separators: the texts are made from the controls as they stand.
//
// Showing: the DSN edit gets the focus; when the database library loads,
// its connection is saved (SavedConnection) and given back when the dialog
// closes, whatever was tested meanwhile. In remote mode the test and table
// buttons are off. Closing enables the table buttons again.
//
// The dialog is reached through the main window's tool dialogs
// (TPageDialogs, PageDialogs.h). Everything runs on the user-interface
// thread; the main window runs the database work itself off it.
#include <string>

#include "ui/UI.h"

// The SQL syntax list of the dialog, in index order.
inline constexpr const char* kSQLSyntaxNames[] = {"Default", "MS Access", "MS SQL", "My SQL",
                                                   "InterBase", "Oracle", "FireBird"};

class TODBCForm : public ui::TForm {
 public:
  explicit TODBCForm(ui::TComponent* owner);
  ~TODBCForm() override;
  UI_CLASS(TODBCForm)

  std::string GetConnectionString() const;
  void SetConnectionString(const std::string& text);

  void FormShow(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender);
  void TestButtonClick(ui::TComponent* Sender);
  // Both table buttons; the button's Tag: 1 create, 2 drop.
  void CreateTablesButClick(ui::TComponent* Sender);

  std::string SavedConnection;

  ui::TEdit* PNameEdit = nullptr;
  ui::TEdit* PUserEdit = nullptr;
  ui::TEdit* PPassEdit = nullptr;
  ui::TEdit* PHostEdit = nullptr;
  ui::TEdit* BNameEdit = nullptr;
  ui::TEdit* BUserEdit = nullptr;
  ui::TEdit* BPassEdit = nullptr;
  ui::TEdit* BHostEdit = nullptr;
  ui::TComboBox* DBType = nullptr;
  ui::TButton* TestButton = nullptr;
  ui::TButton* CreateTablesBut = nullptr;  // Tag 1
  ui::TButton* DropTablesBut = nullptr;    // Tag 2
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

// The dialog while it exists; nullptr otherwise.
TODBCForm* ODBCForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& ODBCFormRow();
