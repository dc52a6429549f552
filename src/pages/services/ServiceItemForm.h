#pragma once
// TServiceItemForm, the "Service" dialog of the services list's
// "Properties..." (double click, Enter): the network and operating settings
// of one service on four tabs. "Properties": the bind address of all
// services, the ports, and the service's own addresses of "servicebind.dat"
// (ServiceBindFile.h), each optionally TLS with a certificate, edited in the
// "IP Address" dialog (TIPAddressForm). "Logging": traffic, debug and
// summary logging. "Access": the restriction of all services and this
// service's address list with "Deny" or "Grant". "Other": thread cache,
// outgoing and incoming connections, bandwidth (typed in kB per second,
// stored in bytes) and the monitor's alert multipliers.
//
// The fields of each service come from its row of the settings index
// (ServiceSettingsIndex.h); a control the service has no field for keeps its
// start value and is not stored. POP3 and IMAP share the thread cache and the
// outgoing connections. Numbers are not validated: a text that is not a
// number is 0 and a port keeps its low 16 bits.
//
// Every show reads everything again: the settings record and the bindings
// (locally the file itself, remotely a temporary copy fetched from the
// server, deleted when the dialog closes). OK writes the bindings when they
// changed (locally) or puts the copy back (remotely, on every OK), stores the
// record at once (the main window's Apply) and shows the services' log flags
// in the main window's logging lists. A fetch that failed leaves the address
// list off and puts nothing back, so the server's file is never replaced by
// an empty one; a write or put that fails is reported and keeps the dialog
// open with nothing stored. Cancel and Esc store nothing. LDAP has no
// bindings: its list stays empty and the file is not touched.
//
// User-interface thread only; the remote exchanges keep the messages running.
#include <string>

#include "pages/services/ServiceBindFile.h"
#include "store/remote/RemoteFiles.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"
#include "ui/components/ExtListViewManagement.h"

namespace ServiceItemFormUnit {
using TIPObject = TServiceBinding;
}  // namespace ServiceItemFormUnit

// The "IP Address" dialog: one binding's address, port, TLS flag and
// certificate file ("..." picks it from the console machine's files).
class TIPAddressForm : public ui::TForm {
 public:
  explicit TIPAddressForm(ui::TComponent* owner);
  ~TIPAddressForm() override;
  UI_CLASS(TIPAddressForm)

  // Shows the dialog on `row` (the address shown through BindIPToText); on OK
  // the row takes the typed values (address through TextToBindIP, texts cut
  // to 255 bytes) and true is returned.
  bool Execute(TServiceBinding& row);
  void FormShow(ui::TComponent* Sender);
  void ItemButtonClick(ui::TComponent* Sender);

  ui::TComboBox* IPEdit = nullptr;
  ui::TEdit* PortEdit = nullptr;
  ui::TCheckBox* SSLCheck = nullptr;
  ui::TEdit* CertificateEdit = nullptr;
  ui::TButton* ItemButton = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

TIPAddressForm* IPAddressForm();

class TServiceItemForm : public ui::TForm {
 public:
  explicit TServiceItemForm(ui::TComponent* owner);
  ~TServiceItemForm() override;
  UI_CLASS(TServiceItemForm)

  // Shows the dialog for the services-list row `label` of service `kind`;
  // true when OK stored the settings. A kind that is no row of the list
  // shows nothing.
  bool Execute(const std::string& label, int kind);

  void FormShow(ui::TComponent* Sender);
  void LoadService();
  // Stores the controls; false (reported, nothing stored) when the bindings
  // could not be written or put back.
  bool SaveService();
  void OKButtonClick(ui::TComponent* Sender);
  void FormClose(ui::TComponent* Sender);
  void RadioNoBindClick(ui::TComponent* Sender);

  int ServiceKind = 0;
  bool Remote = false;
  TServiceBindingTags Tags;
  bool BindingsChanged = false;
  std::string OtherLines;
  // The file the bindings are read from and written to: the real file
  // locally, the temporary copy remotely.
  std::string BindFileName;
  // How the last read of the bindings went.
  TFetchResult BindLoad = TFetchResult::Ok;

  ui::TPageControl* ServiceControl = nullptr;
  ui::TLabel* ServiceNameLabel = nullptr;
  ui::TComboBox* BindIPEdit = nullptr;
  TAdvancedEdit* BasicPortEdit = nullptr;
  ui::TLabel* SecondPortLabel = nullptr;
  TAdvancedEdit* SecondPortEdit = nullptr;
  ui::TLabel* SSLPortLabel = nullptr;
  TAdvancedEdit* SSLPortEdit = nullptr;
  TExtListViewManagement<TServiceBinding>* IPList = nullptr;
  ui::TButton* IPAddButton = nullptr;
  ui::TButton* IPEditButton = nullptr;
  ui::TButton* IPDeleteButton = nullptr;
  ui::TCheckBox* TrafficActive = nullptr;
  ui::TCheckBox* DebugCheck = nullptr;
  ui::TCheckBox* SummaryCheck = nullptr;
  ui::TCheckBox* RadioNoBind = nullptr;
  ui::TEdit* AccessEdit = nullptr;
  ui::TComboBox* AccessType = nullptr;
  TAdvancedEdit* ThreadCacheEdit = nullptr;
  TAdvancedEdit* MaxOutgoingEdit = nullptr;
  TAdvancedEdit* MaxIncomingEdit = nullptr;
  TAdvancedEdit* BandwidthEdit = nullptr;
  TAdvancedEdit* DataMultiplierEdit = nullptr;
  TAdvancedEdit* ConnMultiplierEdit = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;

 private:
  bool EditBinding(TServiceBinding& row);
  bool WriteBindings();
  void DeleteRemoteCopy();
};

TServiceItemForm* ServiceItemForm();

// Their registration rows (console/PageRow.h).
struct TPageRow;
const TPageRow& ServiceItemFormRow();
const TPageRow& IPAddressFormRow();
