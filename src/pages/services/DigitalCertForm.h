#pragma once
// TDigitalCertForm, the "Digital Certificate" dialog of the certificates
// page's "Create SSL Certificate...": makes a self-signed certificate with a
// new RSA key (CreateSelfSignedCertificate: SHA-256, at least 2,048 bits,
// mode 0600) and writes key and certificate in PEM form into a file chosen
// on the console's machine. Nothing goes to the server and no list changes.
//
// "Bits:" starts at 2048, the smallest size made, and checks its range
// (2048 to 16384) when the focus leaves it and again at "&Create", which
// makes nothing while the size is out of range. A validity that is not a number is 0 days; the texts go
// as typed. "&Create" asks for the file with the dialog's save dialog, whose
// extension, filter and name are set for it and put back afterwards in
// every case. Success: "Certificate created successfully." and the dialog
// closes; failure: "Certificate could not be created." and it stays open
// with its values. The form is made once, so it keeps the values typed.
#include <string>

#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

class TDigitalCertForm : public ui::TForm {
 public:
  explicit TDigitalCertForm(ui::TComponent* owner);
  ~TDigitalCertForm() override;
  UI_CLASS(TDigitalCertForm)

  void FormShow(ui::TComponent* Sender);
  void OKButtonClick(ui::TComponent* Sender);

  TAdvancedEdit* Days = nullptr;
  ui::TEdit* Country = nullptr;
  ui::TEdit* State = nullptr;
  ui::TEdit* Locality = nullptr;
  ui::TEdit* Org = nullptr;
  ui::TEdit* OrgUnit = nullptr;
  ui::TEdit* CN = nullptr;
  ui::TEdit* Email = nullptr;
  TAdvancedEdit* BitsEdit = nullptr;
  ui::TSaveDialog* SaveDialog = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

TDigitalCertForm* DigitalCertForm();

// The folder the certificate pages' file dialogs start in: the
// configuration folder (native form) in local mode, where "[Default]" reads
// "cert.pem"; the home folder when connected to a remote server, whose
// folders are not this machine's. Never the program's working folder.
std::string CertificateDialogFolder();

// Its registration row (console/PageRow.h).
struct TPageRow;
const TPageRow& DigitalCertFormRow();
