#pragma once
// TCertificatesForm, the "Certificates" page of the SSL/TLS node: three tabs
// on the main window's SSL/TLS panel.
//
// - "Server Certificates": "cert.dat" (CertificatesFile.h), which file the
//   server presents for a local address. The first row, "[Default]" for
//   "cert.pem", is always there, never written, and can be neither edited
//   nor deleted. Rows are edited in the item and value dialog with a "..."
//   that picks the file. "Create SSL Certificate..." opens the "Digital
//   Certificate" dialog (DigitalCertForm.h).
// - "CA Certificates": the trusted authorities, one file each in the CA
//   folder (locally "config\certs\" under the install folder, remotely a
//   temporary copy that travels as one package, refilled at every load).
//   Add picks a certificate file, names it after its subject hash and copies
//   it in; a file that is no certificate is left out without a message.
//   Delete removes the file (remotely only that server file).
// - "Secure Destinations": "secure.dat", edited in the "Secure Connection"
//   dialog, which can take its values from a certificate file.
//
// The certificate facts (name parts, subject and issuer lines, key size, MD5
// fingerprint) are read when a row is loaded, added or edited; a file that
// cannot be read shows empty columns and "0" bits.
//
// Every change saves at once (kPageSaveMessage): both files and, remotely,
// the whole CA folder, whichever list changed; a CA delete writes nothing
// else. As on every data-file page a failed load leaves the page read-only;
// a CA package whose fetch failed is never put back, so the server's CA
// folder cannot be replaced by an empty one.
#include <memory>
#include <string>
#include <vector>

#include "pages/common/DataFilePage.h"
#include "pages/services/CertificatesFile.h"

// The "Secure Connection" dialog: host name, subject, issuer, fingerprint;
// "Import..." fills them from a certificate file (empty for a file that is
// no certificate).
class TSecuredConnForm : public ui::TForm {
 public:
  explicit TSecuredConnForm(ui::TComponent* owner);
  ~TSecuredConnForm() override;
  UI_CLASS(TSecuredConnForm)

  // Shows the dialog on `row`; on OK the row takes the four texts, each cut
  // to 255 bytes, and true is returned.
  bool Execute(TSecureDestination& row);
  void FormShow(ui::TComponent* Sender);
  void ImportButtonClick(ui::TComponent* Sender);

  ui::TEdit* HostEdit = nullptr;
  ui::TEdit* SubjectEdit = nullptr;
  ui::TEdit* IssuerEdit = nullptr;
  ui::TEdit* FingerprintEdit = nullptr;
  ui::TButton* ImportButton = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;
  ui::TButton* OKButton = nullptr;
  ui::TButton* CancelButton = nullptr;
};

TSecuredConnForm* SecuredConnForm();

struct TCAObject {
  std::string FileName;  // inside the CA folder
  TCertificateInfo Info;
};

class TCertificatesForm : public TDataFilePage<TCertBinding> {
 public:
  explicit TCertificatesForm(ui::TComponent* owner);
  ~TCertificatesForm() override;
  UI_CLASS(TCertificatesForm)

  // The facts of a certificate file (server path), read from the server in
  // remote mode.
  TCertificateInfo LoadCertificateInfo(const std::string& fileName) const;
  void CreateCertButtonClick(ui::TComponent* Sender);

  // The folder the CA list shows, and the remote copy's folder.
  std::string CAFolder;
  std::string CATempFolder;

  ui::TButton* CreateCertButton = nullptr;
  ui::TPanel* CAPanel = nullptr;
  TExtListViewManagement<TCAObject>* CAList = nullptr;
  ui::TButton* CAAddButton = nullptr;
  ui::TButton* CADeleteButton = nullptr;
  ui::TPanel* SecurePanel = nullptr;
  TExtListViewManagement<TSecureDestination>* SecureList = nullptr;
  ui::TButton* SecureAddButton = nullptr;
  ui::TButton* SecureEditButton = nullptr;
  ui::TButton* SecureDeleteButton = nullptr;
  ui::TOpenDialog* OpenDialog = nullptr;

 protected:
  void RowsFromText(const std::string& text) override;
  std::string RowsToText() const override;
  std::unique_ptr<TCertBinding> ParseLine(const std::string& line) const override;
  std::string FormatLine(const TCertBinding& row) const override { return CertLine(row); }
  bool AddRow(std::unique_ptr<TCertBinding>& row) override;
  bool EditRow(TCertBinding& row) override;
  void DisplayRow(TCertBinding& row, int& image, std::string& caption, std::vector<std::string>& sub) override;
  void PageSaveMessage() override;
  void UpdateEnabled() override;
  ui::TWinControl* HostControl(IPageHost& main) override;

 private:
  void LoadCAFolder();
  void LoadSecureFile();
  bool SaveCAFolder();
  bool SaveSecureFile();
  bool AddCA(std::unique_ptr<TCAObject>& row);
  bool DeleteCA(TCAObject& row);
  bool EditSecure(TSecureDestination& row);
  void CertListUpdateButtons();

  TServerFileEdit secureFile_;
  std::string secureText_;  // "secure.dat" as last read or written, in the written form
  TFetchResult caLoad_ = TFetchResult::Ok;
};

// Their registration rows (console/PageRow.h).
struct TPageRow;
const TPageRow& CertificatesFormRow();
const TPageRow& SecuredConnFormRow();
