/*
 * The tarpit dialog loads the tarpit file into a list, lets the user add and remove rows, and
 * writes the whole file back after every change. file_ records the result of the last read, and
 * its SaveAllowed gates the buttons and every write path. LoadList sends the SMTP service phase 1
 * before reading, and SaveList sends phase 0 only after a write succeeds. An added row is saved
 * through a posted kPageSaveMessage, so SaveList runs later from the message handler and not
 * inside the list's add callback.
 */
#include "pages/misc/TarpitForm.h"

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ListLayouts.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/SystemUnit.h"
#include "pages/common/DataFilePage.h"
#include "store/data/DataAccess.h"
#include "store/services/ServicePipe.h"
#include "store/settings/ServerPaths.h"
#include "store/services/ServiceNames.h"
#include "store/settings/ServerSettingsState.h"
#include "console/PageRow.h"

using namespace ui;

namespace {
// The one live dialog, returned by TarpitForm(). The destructor clears it only while it still
// points at that instance.
TTarpitForm* tarpitFormInstance = nullptr;
constexpr char kFileName[] = "tarpit.dat";
// These tags tell apart the two buttons that share RemoveAllClick.
constexpr int kRemoveExpiredTag = 0;
constexpr int kRemoveAllTag = 1;
// The tarpit period is in minutes and date-time values are in days: 60 minutes gives 60 / 1440 ≈
// 0.0417 days.
constexpr double kMinutesPerDay = 1440.0;

std::string TarpitPath() { return ConfigFolder() + kFileName; }
}  // namespace

TTarpitForm* TarpitForm() { return tarpitFormInstance; }

TTarpitForm::TTarpitForm(TComponent* owner) : TForm(owner) {
  SetName("TarpitForm");
  SetCaption("Tarpitted IPs");
  SetBorderStyle(bsSizeToolWin);
  Position = poMainFormCenter;
  SetBounds(0, 0, 560, 380);
  KeyPreview = true;

  const TControlKit kit(*this);
  auto* buttons = kit.Panel("ButtonPanel", this, alRight);
  buttons->SetWidth(140);
  RemoveButton = kit.Button("RemoveButton", buttons, "Remove", 8, 8, 124, 25);
  RemoveExpiredButton = kit.Button("RemoveExpiredButton", buttons, "Remove All Expired", 8, 40, 124, 25);
  RemoveExpiredButton->Tag = kRemoveExpiredTag;
  RemoveAllButton = kit.Button("RemoveAllButton", buttons, "Remove All", 8, 72, 124, 25);
  RemoveAllButton->Tag = kRemoveAllTag;
  AddButton = kit.Button("AddButton", buttons, "Add...", 8, 104, 124, 25);
  RefreshButton = kit.Button("RefreshButton", buttons, "Refresh", 8, 136, 124, 25);
  CloseButton = kit.Button("CloseButton", buttons, "Close", 8, 168, 124, 25);
  // Together with Cancel = true, this lets Esc and "Close" end the modal dialog.
  CloseButton->ModalResult = mrCancel;
  CloseButton->Cancel = true;

  List = Make<TExtListViewManagement<TTarpitObject>>("TarpitList", this);
  List->SetAlign(alClient);
  List->SetMultiSelect(true);
  List->AddColumn("IP", 200);
  List->AddColumn("Expires", 220);
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
  List->OnItemDisplay = [](TComponent*, TTarpitObject* row, int&, std::string& caption,
                           std::vector<std::string>& sub) {
    caption = row->Address();
    sub = {TarpitExpiryText(row->Expires())};
  };
  List->OnItemAdd = [this](TComponent*, std::unique_ptr<TTarpitObject>& row) {
    // Only an address confirmed in the dialog triggers a save.
    if (AddAddress(row)) PostMessage(kPageSaveMessage);
  };
  List->OnUpdateButtons = [this](TComponent*) { UpdateRemoveButton(); };

  AddButton->OnClick = [this](TComponent*) { List->AddItem(); };
  RemoveButton->OnClick = [this](TComponent* s) { RemoveClick(s); };
  RemoveExpiredButton->OnClick = [this](TComponent* s) { RemoveAllClick(s); };
  RemoveAllButton->OnClick = [this](TComponent* s) { RemoveAllClick(s); };
  RefreshButton->OnClick = [this](TComponent* s) { RefreshClick(s); };
  OnShow = [this](TComponent* s) { FormShow(s); };
  OnMessage(kPageSaveMessage, [this](TMessage&) { SaveList(); });
  tarpitFormInstance = this;
}

TTarpitForm::~TTarpitForm() {
  if (tarpitFormInstance == this) tarpitFormInstance = nullptr;
}

void TTarpitForm::UpdateRemoveButton() {
  // After a failed read every writing button is disabled. Remove also needs at least one selected
  // row.
  const bool writable = file_.SaveAllowed();
  RemoveButton->SetEnabled(writable && List->SelCount() > 0);
  RemoveExpiredButton->SetEnabled(writable);
  RemoveAllButton->SetEnabled(writable);
  AddButton->SetEnabled(writable);
}

void TTarpitForm::NotifySMTP(int phase) {
  // A stopped service misses the message; the file is written all the same.
  if (TDataAccess* data = PageHost().DataAccess())
    data->SendServiceMessage(kServiceSMTP, static_cast<std::int32_t>(smReload), rlSMTPTarpit, phase);
}

void TTarpitForm::FormShow(TComponent*) {
  // RemoteMode is copied at each show, so the load and the saves that follow use the same route.
  Remote = RemoteMode;
  LoadList();
}

void TTarpitForm::LoadList() {
  const TCursor cursor = Cursor();
  SetCursor(crHourGlass);
  try {
    NotifySMTP(1);
    std::string bytes;
    const std::string path = TarpitPath();
    // The result is recorded whichever route was taken, so SaveAllowed reflects the read that
    // filled the list.
    const TFetchResult result = Remote ? file_.Fetch(path, bytes) : LoadLocalFile(path, bytes);
    file_.Record(result);
    (void)List->Clear();
    if (result == TFetchResult::Failed) {
      ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    } else {
      for (const TTarpitObject& row : ParseTarpitRecords(bytes))
        List->Objects().Add(std::make_unique<TTarpitObject>(row));
    }
    List->RefreshItems();
  } catch (...) {
    LogCaughtException("Loading tarpit.dat");
  }
  UpdateRemoveButton();
  SetCursor(cursor);
}

bool TTarpitForm::SaveList() {
  // After a failed read the rows are not the server's list.
  if (!file_.SaveAllowed()) return false;
  const TCursor cursor = Cursor();
  SetCursor(crHourGlass);
  bool written = false;
  try {
    std::vector<const TTarpitObject*> rows;
    // Rows are written in the list's object order.
    for (int i = 0; i < List->Objects().Count(); ++i) rows.push_back(List->Objects()[i]);
    const std::string bytes = TarpitRecordsBytes(rows);
    const std::string path = TarpitPath();
    if (Remote) {
      written = file_.Put(path, bytes);
    } else if (bytes.empty() && FileSizeOf(path) < 0 && !DirExists(path)) {
      written = true;
    } else {
      // An empty list passes true, the case in which the header says the file is deleted instead
      // of written.
      written = SaveStringToFile(bytes, path, bytes.empty());
    }
    // The service is told to take the file only after a successful write.
    if (written)
      NotifySMTP(0);
    else
      ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  } catch (...) {
    LogCaughtException("Saving tarpit.dat");
  }
  SetCursor(cursor);
  return written;
}

bool TTarpitForm::AddAddress(std::unique_ptr<TTarpitObject>& row) {
  // The program's input dialog, or one of the dialog's own.
  TInputFieldsForm* dialog = InputFieldsForm();
  // When the program has no shared input dialog, one owned by this form is made.
  if (!dialog) dialog = Make<TInputFieldsForm>("");
  dialog->ClearFields();
  std::string address;
  std::string unused;
  // Only the "IP" field is used (kInputNoValue), and the second value is ignored.
  if (!dialog->EditItemValue(address, unused, Caption(), "IP", "", kInputNoValue)) return false;
  const double period = static_cast<double>(ServerSettings().TarpitPeriod()) / kMinutesPerDay;
  // For example, a period of 60 minutes makes the record expire at now + 0.0417 days.
  row = std::make_unique<TTarpitObject>(TTarpitObject::Make(address, LocalDateTimeNow() + period));
  return true;
}

void TTarpitForm::RemoveClick(TComponent*) {
  if (List->SelCount() == 0 || !file_.SaveAllowed()) return;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  std::vector<TTarpitObject*> selected;
  // Pointers are collected first, because extracting rows while walking the list items would
  // change what the loop visits.
  for (int i = 0; i < List->Count(); ++i)
    if (List->Item(i)->Selected()) selected.push_back(List->ObjectOf(List->Item(i)));
  // The removed rows live until the list no longer points at them.
  std::vector<std::unique_ptr<TTarpitObject>> removed;
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) removed.push_back(List->Objects().Extract(*it));
  // The view is refreshed while `removed` still owns the rows, before they are freed at the end of
  // the method.
  List->RefreshItems();
  SaveList();
  UpdateRemoveButton();
}

void TTarpitForm::RemoveAllClick(TComponent* Sender) {
  if (!file_.SaveAllowed()) return;
  if (!ConfirmItemRemoval(this, MessageTexts::cDelete)) return;
  // A null Sender or any tag other than 1 removes only the expired rows.
  const bool all = Sender && Sender->Tag == kRemoveAllTag;
  const double now = LocalDateTimeNow();
  std::vector<std::unique_ptr<TTarpitObject>> removed;
  // Walking backwards means each Extract only shifts rows that were already visited.
  for (int i = List->Objects().Count() - 1; i >= 0; --i) {
    TTarpitObject* row = List->Objects()[i];
    // A row is expired when its expiry lies before now: one that expired yesterday goes, one that
    // expires in an hour stays.
    if (all || row->Expires() < now) removed.push_back(List->Objects().Extract(row));
  }
  List->RefreshItems();
  // After a successful write, the list is read again from the file.
  if (SaveList()) LoadList();
}

void TTarpitForm::RefreshClick(TComponent*) { LoadList(); }

const TPageRow& TarpitFormRow() {
  static const TPageRow row{.FormName = "TTarpitForm", .CreationRank = 78, .Factory = MakeConsoleForm<TTarpitForm>};
  return row;
}
