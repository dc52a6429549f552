#pragma once
// TTarpitForm, the "Tarpitted IPs" dialog of the main window's "Blocked
// IPs..." button: the SMTP service's tarpitted addresses of "tarpit.dat"
// (TarpitFile.h) with their expiry. Made once at start-up, shown modally (a
// sizeable tool window; Esc and "Close" close it).
//
// Every show and "Refresh" tell the SMTP service to write its current list
// (message 1280, 5, 1), then read the file from the config folder, locally
// or through the file transfer, and parse its bytes in memory. A read that
// fails shows the error, empties the list and keeps the dialog from writing,
// so a failed read cannot become the server's whole list. Every change
// writes the whole file at once (an empty list deletes it), reports a
// failed write, and then tells the service to take the file (1280, 5, 0).
//
// "Remove" removes every selected row after the delete question; "Remove All
// Expired" (Tag 0) and "Remove All" (Tag 1) ask, remove, write and read the
// list again; "Add..." asks for an address (cut to 55 bytes, not checked)
// that stays tarpitted for the settings' tarpitting period from now.
#include <memory>
#include <string>

#include "pages/misc/TarpitFile.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"
#include "ui/components/ExtListViewManagement.h"

class TTarpitForm : public ui::TForm {
 public:
  explicit TTarpitForm(ui::TComponent* owner);
  ~TTarpitForm() override;
  UI_CLASS(TTarpitForm)

  void FormShow(ui::TComponent* Sender);
  void LoadList();
  // Writes the rows; true when the file was written (or deleted).
  bool SaveList();
  void RemoveClick(ui::TComponent* Sender);
  void RemoveAllClick(ui::TComponent* Sender);
  void RefreshClick(ui::TComponent* Sender);

  bool Remote = false;
  TFetchResult LastLoad() const { return file_.LastFetch(); }

  TExtListViewManagement<TTarpitObject>* List = nullptr;
  ui::TButton* RemoveButton = nullptr;
  ui::TButton* RemoveExpiredButton = nullptr;
  ui::TButton* RemoveAllButton = nullptr;
  ui::TButton* AddButton = nullptr;
  ui::TButton* CloseButton = nullptr;
  ui::TButton* RefreshButton = nullptr;

 private:
  bool AddAddress(std::unique_ptr<TTarpitObject>& row);
  void NotifySMTP(int phase);
  void UpdateRemoveButton();

  TServerFileEdit file_;
};

TTarpitForm* TarpitForm();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& TarpitFormRow();
