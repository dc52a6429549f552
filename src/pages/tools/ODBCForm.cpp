/*
 * Edits one database connection text in the dialog's controls and runs the table actions on it.
 * SetConnectionString splits a stored text into the primary and backup edits and the syntax combo,
 * and GetConnectionString joins them again. FormShow saves the database library's current
 * connection and FormClose gives it back, so a test or table action in between does not outlast
 * the dialog. CreateTablesButClick serves both table buttons: the button's Tag picks create or
 * drop, and the form's Tag picks the database.
 */
#include "pages/tools/ODBCForm.h"

#include <iterator>

#include "console/ControlKit.h"
#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsFields.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNotify.h"

using namespace ui;

namespace {

// Set by the constructor; the destructor clears it only while it still points at that dialog, so
// ODBCForm() never returns a destroyed one.
TODBCForm* odbcFormInstance = nullptr;

// The SQL syntax of a connection text that names none: the settings' byte
// that says the calendar is kept in a database, read whole as an index.
constexpr std::size_t kDefaultSQLSyntaxOffset = SettingField(TSettingId::CalendarInDatabase).offset;
// The table actions cut the connection text to this many characters before they test it and set it
// as the library's connection.
constexpr std::size_t kConnectionTextMax = 255;
// The GroupWare service (4) creates (3841) and drops (3842) its tables on message 1280.
constexpr int kGroupWareService = 4;

// Field n (0-based) of a ";"-separated text, trimmed; empty past the end.
std::string Field(const std::string& text, std::size_t n) {
  // Skips n separators and takes the text up to the next one. For example, Field("a; b ;c", 1)
  // finds the first ";" at 1, starts at 2, ends at the ";" at 5 and returns "b" from " b ". Asking
  // for a field past the last ";" returns an empty text.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t semi = text.find(';', start);
    if (semi == std::string::npos) return {};
    start = semi + 1;
  }
  const std::size_t end = text.find(';', start);
  return Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

}  // namespace

TODBCForm* ODBCForm() { return odbcFormInstance; }

// Both table buttons share one handler, which tells them apart by Tag (1 create, 2 drop). OK and
// Cancel end the modal dialog through their ModalResult.
TODBCForm::TODBCForm(TComponent* owner) : TForm(owner) {
  odbcFormInstance = this;
  SetName("ODBCForm");
  SetCaption("Database");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 380, 420);
  const TControlKit kit(*this);
  TGroupBox* primary = kit.Group("", this, "Primary Connection", 8, 8, 364, 128);
  kit.Label("", primary, "DSN:", 10, 22, 90, 17);
  PNameEdit = kit.Edit("PNameEdit", primary, 104, 20, 250, 21);
  kit.Label("", primary, "Username:", 10, 48, 90, 17);
  PUserEdit = kit.Edit("PUserEdit", primary, 104, 46, 250, 21);
  kit.Label("", primary, "Password:", 10, 74, 90, 17);
  PPassEdit = kit.Edit("PPassEdit", primary, 104, 72, 250, 21);
  PPassEdit->SetPasswordChar(U'*');
  kit.Label("", primary, "Server:", 10, 100, 90, 17);
  PHostEdit = kit.Edit("PHostEdit", primary, 104, 98, 250, 21);
  TGroupBox* backup = kit.Group("", this, "Backup Connection", 8, 142, 364, 128);
  kit.Label("", backup, "DSN:", 10, 22, 90, 17);
  BNameEdit = kit.Edit("BNameEdit", backup, 104, 20, 250, 21);
  kit.Label("", backup, "Username:", 10, 48, 90, 17);
  BUserEdit = kit.Edit("BUserEdit", backup, 104, 46, 250, 21);
  kit.Label("", backup, "Password:", 10, 74, 90, 17);
  BPassEdit = kit.Edit("BPassEdit", backup, 104, 72, 250, 21);
  BPassEdit->SetPasswordChar(U'*');
  kit.Label("", backup, "Server:", 10, 100, 90, 17);
  BHostEdit = kit.Edit("BHostEdit", backup, 104, 98, 250, 21);
  TGroupBox* database = kit.Group("", this, "Database", 8, 276, 364, 100);
  kit.Label("", database, "SQL Syntax:", 10, 22, 90, 17);
  DBType = kit.Combo("DBType", database, {std::begin(kSQLSyntaxNames), std::end(kSQLSyntaxNames)}, 104, 20, 250, 21);
  TestButton = kit.Button("TestButton", database, "Test Connection", 10, 60, 112, 25);
  CreateTablesBut = kit.Button("CreateTablesBut", database, "Create Tables", 126, 60, 112, 25);
  CreateTablesBut->Tag = 1;
  DropTablesBut = kit.Button("DropTablesBut", database, "Drop Tables", 242, 60, 112, 25);
  DropTablesBut->Tag = 2;
  TestButton->OnClick = [this](TComponent* s) { TestButtonClick(s); };
  CreateTablesBut->OnClick = [this](TComponent* s) { CreateTablesButClick(s); };
  DropTablesBut->OnClick = [this](TComponent* s) { CreateTablesButClick(s); };

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(212, 386, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(296, 386, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnClose = [this](TComponent* s, TCloseAction&) { FormClose(s); };
}

TODBCForm::~TODBCForm() {
  if (odbcFormInstance == this) odbcFormInstance = nullptr;
}

std::string TODBCForm::GetConnectionString() const {
  // A combo with no selection (ItemIndex -1) writes syntax "0".
  const std::string syntax = std::to_string(DBType->ItemIndex() < 0 ? 0 : DBType->ItemIndex());
  std::string text = PNameEdit->Text() + ";" + PUserEdit->Text() + ";" + PPassEdit->Text() + ";" + PHostEdit->Text() +
                     ";" + syntax;
  // For example, primary "dsn", "u", "p", "h" with syntax index 2 gives "dsn;u;p;h;2". A backup
  // DSN "b" then appends "|b|bu|bp|bh|2", with the same syntax index.
  if (!BNameEdit->Text().empty())
    text += "|" + BNameEdit->Text() + "|" + BUserEdit->Text() + "|" + BPassEdit->Text() + "|" + BHostEdit->Text() +
            "|" + syntax;
  return text;
}

void TODBCForm::SetConnectionString(const std::string& text) {
  // When there is no "|", substr takes the whole text as the primary part and the backup stays
  // empty, so all four backup edits are cleared.
  const std::size_t bar = text.find('|');
  const std::string primary = Trim(text.substr(0, bar));
  std::string backup = bar == std::string::npos ? std::string() : Trim(text.substr(bar + 1));
  // The backup fields are written with "|" between them, so they are turned into ";" here and the
  // same Field reader can split both parts.
  for (char& c : backup)
    if (c == '|') c = ';';
  PNameEdit->SetText(Field(primary, 0));
  PUserEdit->SetText(Field(primary, 1));
  PPassEdit->SetText(Field(primary, 2));
  PHostEdit->SetText(Field(primary, 3));
  BNameEdit->SetText(Field(backup, 0));
  BUserEdit->SetText(Field(backup, 1));
  BPassEdit->SetText(Field(backup, 2));
  BHostEdit->SetText(Field(backup, 3));
  const std::string syntax = Field(primary, 4);
  // The syntax comes only from the primary part. For example, "dsn;u;p;h;9" gives 9, which is not
  // below the seven names of kSQLSyntaxNames, so the combo falls back to index 0.
  int index = syntax.empty() ? ServerSettings().Bytes()[kDefaultSQLSyntaxOffset] : static_cast<int>(StrToNum(syntax));
  if (index < 0 || index >= static_cast<int>(std::size(kSQLSyntaxNames))) index = 0;
  DBType->SetItemIndex(index);
}

void TODBCForm::FormShow(TComponent* /*Sender*/) {
  SetActiveControl(PNameEdit);
  PNameEdit->SelectAll();
  // SavedConnection is only refreshed when the library loads. FormClose gives back whatever it
  // last held.
  if (LoadDatabaseLibrary()) SavedConnection = DBGetConnection();
  if (RemoteMode)
    for (TButton* b : {TestButton, CreateTablesBut, DropTablesBut}) b->SetEnabled(false);
}

void TODBCForm::FormClose(TComponent* /*Sender*/) {
  if (LoadDatabaseLibrary()) DBSetConnection(SavedConnection);
  for (TButton* b : {TestButton, CreateTablesBut, DropTablesBut}) b->SetEnabled(true);
}

void TODBCForm::TestButtonClick(TComponent* /*Sender*/) {
  PageHost().TestODBCConnection(GetConnectionString(), this, true);
}

// The form's Tag picks the database; ShowDatabase sets it before the dialog is shown. The Sender's
// Tag picks create (1) or drop (anything else).
void TODBCForm::CreateTablesButClick(TComponent* Sender) {
  IPageHost& main = PageHost();
  if (!Sender || !HasPageHost()) return;
  const bool create = Sender->Tag == 1;
  const std::string connection = GetConnectionString().substr(0, kConnectionTextMax);
  // A failed test ends the click before anything is set.
  if (!main.TestODBCConnection(connection, this, false)) return;
  // The tested connection is set and the services are told to reload before the user confirms.
  // Answering No leaves it set until FormClose puts SavedConnection back.
  DBSetConnection(connection);
  NotifyAllServicesReload();
  if (AskQuestion(this, MessageTexts::cDBAction) != mrYes) return;

  bool done = false;
  std::string error;
  try {
    switch (Tag) {
      case 0:
        main.RunBackgroundWork("Database", false, [&](TWorkProgress&) {
          done = create ? DBCreateLogTables() : DBDropLogTables();
          if (!done) error = DBGetErrorString();
        });
        break;
      case 1: {
        // The database library is unloaded before the GroupWare service is asked to create or drop
        // its tables.
        UnloadDatabaseLibrary();
        std::int32_t answer = 0;
        main.RunBackgroundWork("Database", false, [&](TWorkProgress&) {
          answer = NotifyServiceResult(kGroupWareService, 1280, create ? 3841 : 3842, 0);
        });
        // Only an answer of 1 counts as success; any other answer shows the message text for the
        // failed action.
        done = answer == 1;
        if (!done) error = create ? MessageTexts::cODBCTablesErr : MessageTexts::cODBCTablesRErr;
        break;
      }
      case 2:
        // The main window's storage routine shows its own messages.
        main.TestButtonClick(Sender);
        // Returns without the dialog's own success or error message.
        return;
      case 3:
        main.RunBackgroundWork("Database", false, [&](TWorkProgress&) {
          done = create ? DBChallengeCreateTables(connection) : DBChallengeDropTables(connection);
          if (!done) error = DBGetErrorString();
        });
        break;
      default:
        // Any other Tag does nothing and shows no message.
        return;
    }
  } catch (...) {
    // An exception is logged and shown as a failure. The library's error text is used when no
    // error was kept.
    LogCaughtException("The database tables");
    done = false;
    if (error.empty()) error = DBGetErrorString();
  }
  if (done) ShowInformation(this, create ? MessageTexts::cODBCTablesOk : MessageTexts::cODBCTablesROk);
  else ShowError(this, error.empty() ? std::string(create ? MessageTexts::cODBCTablesErr : MessageTexts::cODBCTablesRErr)
                                     : error);
}

const TPageRow& ODBCFormRow() {
  // Built once on first call and returned by reference for the page registration.
  static const TPageRow row{.FormName = "TODBCForm", .CreationRank = 11, .Factory = MakeConsoleForm<TODBCForm>};
  return row;
}
