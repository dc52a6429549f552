/*
 * Builds the certificates page and its "Secure Connection" dialog. The page is a data-file page
 * for "cert.dat" that also keeps two more lists: CA certificate files read from a folder, and
 * destination entries read from "secure.dat". RowsFromText fills all three, with the fixed
 * "[Default]" row first. PageSaveMessage writes "cert.dat" first, then the CA folder and
 * "secure.dat". In remote mode certificate facts are fetched from the server, and the CA folder is
 * a local temporary copy. caLoad_ and secureFile_ keep the load results that decide what may be
 * saved and enabled.
 */
#include "pages/services/CertificatesForm.h"

#include <filesystem>
#include <system_error>

#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "console/forms/InputFieldsForm.h"
#include "console/forms/ListLayouts.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/common/DataFileText.h"
#include "pages/services/DigitalCertForm.h"
#include "store/data/ConfigBackup.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"

using namespace ui;
namespace MT = MessageTexts;

namespace {

// Set by the dialog's constructor and cleared by its destructor. SecuredConnForm() returns it, and
// EditSecure creates a dialog while it is null.
TSecuredConnForm* securedConnFormInstance = nullptr;

constexpr char kCertDefaultFile[] = "cert.pem";
constexpr char kSecureFileName[] = "secure.dat";
constexpr char kCAFolderName[] = "config\\certs\\";
constexpr char kCertFilesFilter[] = "All files (*.*)|*.*";

// The resolved path goes to LoadCertificateInfo, which reads nothing for an empty path.
std::string CertResolvedPath(const std::string& fileName) {
  std::string path;
  ResolveConfigPath(fileName, "", path);
  return path;
}

// Server path of the CA folder package. LoadCAFolder fetches it and SaveCAFolder puts it, each
// time as one whole folder.
std::string CAPackagePath() { return VirtualFilePath(vfPackage, kCAFolderName); }

// A name counts as taken when FileSizeOf gives a non-negative size or a directory has that name,
// so CAFileName never picks either.
bool CertFileExists(const std::string& path) { return FileSizeOf(path) >= 0 || DirExists(path); }

// Removes a file (a link as a link); nothing when there is none.
void CertDeleteFile(const std::string& path) {
  // The error_code overload keeps remove from throwing, and a failure is ignored.
  std::error_code ec;
  std::filesystem::remove(NativePath(path), ec);
}

}  // namespace

// -- TSecuredConnForm ---------------------------------------------------------

TSecuredConnForm* SecuredConnForm() { return securedConnFormInstance; }

// OK and Cancel close the dialog through their ModalResult, which Execute reads back from
// ShowModal.
TSecuredConnForm::TSecuredConnForm(TComponent* owner) : TForm(owner) {
  SetName("SecuredConnForm");
  SetCaption("Secure Connection");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 220);
  const TControlKit kit(*this);
  TControlRows rows(kit, {.LabelGap = 4, .FieldLeft = 104, .FieldWidth = 290, .FieldStep = 29});
  rows.Group("SecureGroup", this, "Secure Connection", 8, 8, 404, 140, 20);
  HostEdit = rows.Field("HostEdit", "Hostname:");
  SubjectEdit = rows.Field("SubjectEdit", "Subject:");
  IssuerEdit = rows.Field("IssuerEdit", "Issuer:");
  FingerprintEdit = rows.Field("FingerprintEdit", "Fingerprint:");
  ImportButton = kit.Button("ImportButton", this, "Import...", 8, 158, 75, 25);
  ImportButton->OnClick = [this](TComponent* s) { ImportButtonClick(s); };
  OpenDialog = Make<TOpenDialog>("OpenDialog", this);
  OpenDialog->Filter = kCertFilesFilter;
  OKButton = kit.Button("OKButton", this, "&OK", 256, 158, 75, 25);
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  CancelButton = kit.Button("CancelButton", this, "&Cancel", 337, 158, 75, 25);
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  OnShow = [this](TComponent* s) { FormShow(s); };
  // Registers this instance as the one SecuredConnForm() returns, so later edits reuse it.
  securedConnFormInstance = this;
}

TSecuredConnForm::~TSecuredConnForm() {
  // Clears the pointer only if no newer dialog has replaced this one.
  if (securedConnFormInstance == this) securedConnFormInstance = nullptr;
}

void TSecuredConnForm::FormShow(TComponent*) {
  HostEdit->SetFocus();
  HostEdit->SelectAll();
}

void TSecuredConnForm::ImportButtonClick(TComponent*) {
  // Opens the dialog in CertificateDialogFolder(). A cancelled pick leaves the fields unchanged.
  OpenDialog->InitialDir = CertificateDialogFolder();
  if (!OpenDialog->Execute()) return;
  TCertificateInfo info;
  ReadCertificateInfo(OpenDialog->FileName, info, false, false);
  // All four fields are overwritten, including any host already typed. The host takes the
  // certificate's common name.
  HostEdit->SetText(info.CommonName);
  SubjectEdit->SetText(info.SubjectLine);
  IssuerEdit->SetText(info.IssuerLine);
  FingerprintEdit->SetText(info.Fingerprint);
}

bool TSecuredConnForm::Execute(TSecureDestination& row) {
  // The dialog is reused, so every field is reset from the row before it shows.
  HostEdit->SetText(row.Host);
  SubjectEdit->SetText(row.Subject);
  IssuerEdit->SetText(row.Issuer);
  FingerprintEdit->SetText(row.Fingerprint);
  // On Cancel the row is left untouched.
  if (ShowModal() != mrOk) return false;
  // The texts are cut but not trimmed here, unlike fields parsed from "secure.dat".
  row = {CutField(HostEdit->Text()), CutField(SubjectEdit->Text()), CutField(IssuerEdit->Text()),
         CutField(FingerprintEdit->Text())};
  return true;
}

// -- TCertificatesForm --------------------------------------------------------

TCertificatesForm::TCertificatesForm(TComponent* owner)
    : TDataFilePage<TCertBinding>(owner, {&CertificatesFormRow(),
                                          "cert.dat",
                                          "Certificates",
                                          "CertificatesContent",
                                          "CertList",
                                          {{"IP Address", 110},
                                           {"Certificate", 140},
                                           {"CN", 110},
                                           {"Subject", 160},
                                           {"Issuer", 160},
                                           {"Bits", 50},
                                           {"Fingerprint", 200}}}) {
  // The seven columns given to the base match DisplayRow's caption plus six sub-items.
  SetName("CertificatesForm");
  // No moves and no file editor here: the view sorts by a column instead.
  for (TButton* b : {UpButton, DownButton, FileButton}) b->SetVisible(false);
  List->SetButtonUp(nullptr);
  List->SetButtonDown(nullptr);
  List->AutoSort = true;
  List->AutoSaveLayout(&ConsoleListLayouts());
  // CertListUpdateButtons turns Edit and Delete off again whenever "[Default]" is the selection.
  List->OnUpdateButtons = [this](TComponent*) { CertListUpdateButtons(); };
  // Edit and Delete of "[Default]" are refused even when called directly.
  List->OnItemDelete = [this](TComponent*, TCertBinding* row, bool& del) {
    // Objects()[0] is the "[Default]" row that RowsFromText adds first. Comparing pointers holds
    // whatever order the sorted view shows. For that row ConfirmDelete is not asked.
    del = row != List->Objects()[0] && ConfirmDelete();
  };
  CreateCertButton = AddBarButton("CreateCertButton", "Create SSL Certificate...");
  CreateCertButton->SetWidth(170);
  // Takes the place of the hidden Up button.
  CreateCertButton->SetLeft(UpButton->Left());
  CreateCertButton->OnClick = [this](TComponent* s) { CreateCertButtonClick(s); };

  const TControlKit kit(*this);
  OpenDialog = Make<TOpenDialog>("CertOpenDialog", this);
  OpenDialog->Filter = kCertFilesFilter;

  CAPanel = Make<TPanel>("CAPanel", this);
  CAPanel->SetBevelOuter(bvNone);
  CAPanel->SetAlign(alClient);
  auto* caBar = Make<TPanel>("", CAPanel);
  caBar->SetBevelOuter(bvNone);
  caBar->SetAlign(alBottom);
  caBar->SetHeight(37);
  CAAddButton = kit.Button("CAAddButton", caBar, "Add...", 0, 6, 90, 25);
  CADeleteButton = kit.Button("CADeleteButton", caBar, "Delete", 96, 6, 90, 25);
  CAList = Make<TExtListViewManagement<TCAObject>>("CAList", CAPanel);
  CAList->SetAlign(alClient);
  for (const auto& [caption, width] : std::vector<std::pair<const char*, int>>{
           {"Organization Unit", 140}, {"Organization", 140}, {"Country", 60}, {"Bits", 50}, {"Subject", 260}})
    CAList->AddColumn(caption, width);
  CAList->AutoSort = true;
  CAList->AutoSaveLayout(&ConsoleListLayouts());
  // The list enables these buttons and calls OnItemAdd and OnItemDelete for them.
  CAList->SetButtonAdd(CAAddButton);
  CAList->SetButtonDelete(CADeleteButton);
  CAList->OnItemDisplay = [](TComponent*, TCAObject* row, int&, std::string& caption,
                             std::vector<std::string>& sub) {
    caption = row->Info.OrganizationalUnit;
    sub = {row->Info.Organization, row->Info.Country, std::to_string(row->Info.KeyBits), row->Info.SubjectLine};
  };
  CAList->OnItemAdd = [this](TComponent*, std::unique_ptr<TCAObject>& row) {
    // AddCA has already copied the file into CAFolder, and PostSave then saves. When AddCA returns
    // false, row is left as the list passed it.
    if (AddCA(row)) PostSave();
  };
  // A null row is never deleted. DeleteCA removes the file itself, so the list only drops the
  // entry.
  CAList->OnItemDelete = [this](TComponent*, TCAObject* row, bool& del) { del = row && DeleteCA(*row); };

  SecurePanel = Make<TPanel>("SecurePanel", this);
  SecurePanel->SetBevelOuter(bvNone);
  SecurePanel->SetAlign(alClient);
  auto* secureBar = Make<TPanel>("", SecurePanel);
  secureBar->SetBevelOuter(bvNone);
  secureBar->SetAlign(alBottom);
  secureBar->SetHeight(37);
  SecureAddButton = kit.Button("SecureAddButton", secureBar, "Add...", 0, 6, 90, 25);
  SecureEditButton = kit.Button("SecureEditButton", secureBar, "Edit...", 96, 6, 90, 25);
  SecureDeleteButton = kit.Button("SecureDeleteButton", secureBar, "Delete", 192, 6, 90, 25);
  SecureList = Make<TExtListViewManagement<TSecureDestination>>("SecureList", SecurePanel);
  SecureList->SetAlign(alClient);
  for (const auto& [caption, width] : std::vector<std::pair<const char*, int>>{
           {"Hostname", 140}, {"Subject", 200}, {"Issuer", 200}, {"Fingerprint", 200}})
    SecureList->AddColumn(caption, width);
  SecureList->AutoSort = true;
  // Unlike the other two lists, this one has no AutoSaveLayout call.
  SecureList->SetButtonAdd(SecureAddButton);
  SecureList->SetButtonEdit(SecureEditButton);
  SecureList->SetButtonDelete(SecureDeleteButton);
  SecureList->OnItemDisplay = [](TComponent*, TSecureDestination* row, int&, std::string& caption,
                                 std::vector<std::string>& sub) {
    caption = row->Host;
    sub = {row->Subject, row->Issuer, row->Fingerprint};
  };
  SecureList->OnItemAdd = [this](TComponent*, std::unique_ptr<TSecureDestination>& row) {
    // A fresh row is edited, and row is set only after OK, so a cancelled Add leaves it unset.
    auto fresh = std::make_unique<TSecureDestination>();
    if (!EditSecure(*fresh)) return;
    row = std::move(fresh);
    PostSave();
  };
  SecureList->OnItemEdit = [this](TComponent*, TSecureDestination* row) {
    // Edited in place. On Cancel, Execute leaves the row as it was and nothing is saved.
    if (EditSecure(*row)) PostSave();
  };
  // Only asks for confirmation. The file changes when SaveSecureFile next writes the list as it
  // then stands.
  SecureList->OnItemDelete = [this](TComponent*, TSecureDestination*, bool& del) { del = ConfirmDelete(); };
}

// CATempFolder is set only by a remote LoadCAFolder, so a local page deletes nothing here.
TCertificatesForm::~TCertificatesForm() {
  // The remote copy of the CA folder is not needed after the run.
  if (!CATempFolder.empty()) DeleteDirTree(CATempFolder, "*.*", true);
}

// The server sheet holds the page itself and is returned. The CA and secure panels move onto their
// sheets only when those sheets exist.
TWinControl* TCertificatesForm::HostControl(IPageHost& main) {
  TTabSheet* server = HostSheet(main, "ServerCertSheet", "Server Certificates");
  TTabSheet* ca = HostSheet(main, "CACertSheet", "CA Certificates", {{"ServerCertSheet", "Server Certificates"}});
  TTabSheet* secure = HostSheet(main, "SecureDestSheet", "Secure Destinations",
                                {{"ServerCertSheet", "Server Certificates"}, {"CACertSheet", "CA Certificates"}});
  if (ca) CAPanel->SetParent(ca);
  if (secure) SecurePanel->SetParent(secure);
  // main is captured by reference, so the host must outlive the page control's OnChange handler.
  if (auto* pages = main.HostForm()->Find<TPageControl>("SSLTLSPanelPages"))
    pages->OnChange = [&main](TComponent* s) { main.PageControlFocusChange(s); };
  return server;
}

TCertificateInfo TCertificatesForm::LoadCertificateInfo(const std::string& fileName) const {
  TCertificateInfo info;
  // An empty path reads nothing and returns default info.
  if (fileName.empty()) return info;
  // Remotely the fetched text itself, not a path, is passed with the last flag set. A fetch that
  // is not Ok leaves info empty.
  if (Remote) {
    std::string text;
    if (GetRemoteFile(fileName, kFetchAsText, "", text) == TFetchResult::Ok)
      ReadCertificateInfo(text, info, false, true);
  } else {
    ReadCertificateInfo(fileName, info, false, false);
  }
  return info;
}

std::unique_ptr<TCertBinding> TCertificatesForm::ParseLine(const std::string& line) const {
  // Info is filled for each line, so a remote load fetches every named certificate in turn.
  auto row = std::make_unique<TCertBinding>(ParseCertLine(line));
  row->Info = LoadCertificateInfo(CertResolvedPath(row->FileName));
  return row;
}

void TCertificatesForm::RowsFromText(const std::string& text) {
  // Added before the base parses the file, so "[Default]" is always index 0. RowsToText, EditRow,
  // CertListUpdateButtons and the delete handler rely on that.
  auto fixed = std::make_unique<TCertBinding>();
  fixed->Name = MT::DefaultHost;
  fixed->FileName = kCertDefaultFile;
  fixed->Info = LoadCertificateInfo(CertResolvedPath(kCertDefaultFile));
  List->Objects().Add(std::move(fixed));
  TDataFilePage<TCertBinding>::RowsFromText(text);
  // The CA folder and "secure.dat" are reloaded on every load of "cert.dat".
  LoadCAFolder();
  LoadSecureFile();
}

std::string TCertificatesForm::RowsToText() const {
  // The first row of the collection is "[Default]", whatever the view shows.
  std::string text;
  // Index 0 is skipped. Two added rows give "x=a.pem\r\ny=b.pem\r\n".
  for (int i = 1; i < List->Objects().Count(); ++i) text += CertLine(*List->Objects()[i]) + "\r\n";
  return text;
}

void TCertificatesForm::LoadCAFolder() {
  (void)CAList->Clear();
  // Reset first, so a local load never keeps an earlier remote failure.
  caLoad_ = TFetchResult::Ok;
  if (Remote) {
    // The temporary folder name is fixed at the first remote load. The folder is emptied before
    // every fetch, so no certificate from an earlier load remains.
    if (CATempFolder.empty()) CATempFolder = GetConsoleTempDir() + "config\\certs.tmp\\";
    DeleteDirTree(CATempFolder, "*.*", true);
    std::string package;
    caLoad_ = GetRemoteFile(CAPackagePath(), kFetchToTempFile, "", package);
    // A package that cannot be unpacked counts as Failed, and SaveCAFolder then never sends the
    // folder back.
    if (caLoad_ == TFetchResult::Ok && !RestoreConfigBackup(package, CATempFolder)) caLoad_ = TFetchResult::Failed;
    // The package file is removed whether or not it unpacked.
    if (!package.empty()) CertDeleteFile(package);
    if (caLoad_ == TFetchResult::Failed) ShowError(this, MT::cCommandTCPErr);
    // CAFolder points to the temporary copy even after a failure, so the list then shows only what
    // the restore left there.
    CAFolder = CATempFolder;
  } else {
    CAFolder = InstallFolder() + kCAFolderName;
  }
  std::error_code ec;
  // With the error_code constructor, a missing folder gives an empty range instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(NativePath(CAFolder), ec)) {
    const std::string name = entry.path().filename().string();
    // Names starting with "." are skipped. Every other entry, subfolders included, becomes a row.
    if (name.empty() || name[0] == '.') continue;
    auto row = std::make_unique<TCAObject>();
    row->FileName = name;
    // A file that cannot be read still gets a row, with empty info.
    ReadCertificateInfo(CAFolder + name, row->Info, false, false);
    CAList->Objects().Add(std::move(row));
  }
  CAList->RefreshItems();
}

void TCertificatesForm::LoadSecureFile() {
  (void)SecureList->Clear();
  std::string text;
  const std::string path = ConfigFolder() + kSecureFileName;
  // The result is recorded in secureFile_ in both modes. SaveSecureFile and UpdateEnabled later
  // ask it whether saving is allowed.
  const TFetchResult result = Remote ? secureFile_.Fetch(path, text) : LoadLocalFile(path, text);
  secureFile_.Record(result);
  secureText_.clear();
  // secureText_ is the file rebuilt in written form. " a | b " becomes "a|b", so a file that
  // differs only in spacing or extra fields is not rewritten until the list changes.
  for (const std::string& line : DataFileLines(text)) secureText_ += SecureLine(ParseSecureLine(line)) + "\r\n";
  if (result == TFetchResult::Failed) ShowError(this, Remote ? MT::cCommandTCPErr : MT::cCommandErr);
  for (const std::string& line : DataFileLines(text))
    SecureList->Objects().Add(std::make_unique<TSecureDestination>(ParseSecureLine(line)));
  SecureList->RefreshItems();
}

void TCertificatesForm::PageSaveMessage() {
  // The base saves "cert.dat" first. The CA folder and "secure.dat" follow only when the page is
  // loaded and writable.
  SaveFile();
  if (!Loaded || ReadOnly()) return;
  // Short-circuit: a failed CA send skips the "secure.dat" write in this pass, and one message
  // covers both.
  if (!SaveCAFolder() || !SaveSecureFile()) ShowError(this, Remote ? MT::cCommandTCPErr : MT::cCommandErr);
}

bool TCertificatesForm::SaveCAFolder() {
  // Only the remote copy travels; an unread one would empty the server's folder.
  if (!Remote || caLoad_ == TFetchResult::Failed) return true;
  // The package gets a unique temporary name and is deleted whether or not it was sent.
  const std::string package = UniqueFileName(GetConsoleTempDir(), ".tmp");
  // PutRemoteFile runs only when packing succeeded.
  bool sent = CreateConfigBackup(package, CAFolder) && PutRemoteFile(CAPackagePath(), package, false, false);
  CertDeleteFile(package);
  return sent;
}

bool TCertificatesForm::SaveSecureFile() {
  // When secureFile_ does not allow saving, nothing is written and true is returned.
  if (!secureFile_.SaveAllowed()) return true;
  std::string text;
  for (int i = 0; i < SecureList->Objects().Count(); ++i) text += SecureLine(*SecureList->Objects()[i]) + "\r\n";
  // The file as it stands already needs no write (nor a delete of a file
  // that is not there).
  if (text == secureText_) return true;
  const std::string path = ConfigFolder() + kSecureFileName;
  const bool written = Remote ? secureFile_.Put(path, text) : SaveStringToFile(text, path, text.empty());
  // secureText_ changes only after a successful write, so a failed write is tried again at the
  // next save.
  if (written) secureText_ = text;
  return written;
}

void TCertificatesForm::UpdateEnabled() {
  TDataFilePage<TCertBinding>::UpdateEnabled();
  // Both side lists follow the main list's state. Each is also turned off when its own load failed
  // or saving is not allowed.
  const bool on = ListEnabled() && !ReadOnly();
  CAList->SetEnabled(on && caLoad_ != TFetchResult::Failed);
  CAList->UpdateButtons();
  SecureList->SetEnabled(on && secureFile_.SaveAllowed());
  SecureList->UpdateButtons();
  // Runs last, so Edit and Delete stay off for "[Default]" after the base's update.
  CertListUpdateButtons();
}

void TCertificatesForm::CertListUpdateButtons() {
  const TCertBinding* selected = List->ObjectOf(List->Selected());
  // Only disables. Enabling for other rows is left to the list's own update.
  if (selected && List->Objects().Count() > 0 && selected == List->Objects()[0]) {
    EditButton->SetEnabled(false);
    DeleteButton->SetEnabled(false);
  }
}

bool TCertificatesForm::AddRow(std::unique_ptr<TCertBinding>& row) {
  TInputFieldsForm* dialog = InputFieldsForm();
  // The shared item and value dialog is created on first use.
  if (!dialog) dialog = Make<TInputFieldsForm>("");
  // Cleared so an Add starts empty, unlike EditRow, which fills the dialog from the row.
  dialog->ClearFields();
  std::string name;
  std::string file;
  if (!dialog->EditItemValue(name, file, Caption(), "IP Address", "Certificate", kInputValueFile)) return false;
  row = std::make_unique<TCertBinding>();
  row->Name = CutField(name);
  row->FileName = CutField(file);
  // The certificate is read at once, so the new row shows its columns.
  row->Info = LoadCertificateInfo(CertResolvedPath(row->FileName));
  return true;
}

bool TCertificatesForm::EditRow(TCertBinding& row) {
  if (List->Objects().Count() > 0 && &row == List->Objects()[0]) return false;
  TInputFieldsForm* dialog = InputFieldsForm();
  if (!dialog) dialog = Make<TInputFieldsForm>("");
  std::string name = row.Name;
  std::string file = row.FileName;
  if (!dialog->EditItemValue(name, file, Caption(), "IP Address", "Certificate", kInputValueFile)) return false;
  row.Name = CutField(name);
  row.FileName = CutField(file);
  // Info is read again because the file name may have changed.
  row.Info = LoadCertificateInfo(CertResolvedPath(row.FileName));
  return true;
}

void TCertificatesForm::DisplayRow(TCertBinding& row, int&, std::string& caption, std::vector<std::string>& sub) {
  caption = row.Name;
  sub = {row.FileName, row.Info.CommonName, row.Info.SubjectLine, row.Info.IssuerLine,
         std::to_string(row.Info.KeyBits), row.Info.Fingerprint};
}

bool TCertificatesForm::AddCA(std::unique_ptr<TCAObject>& row) {
  OpenDialog->FileName.clear();
  OpenDialog->InitialDir = CertificateDialogFolder();
  // Cancel returns false with row untouched, so the list adds nothing.
  if (!OpenDialog->Execute()) return false;
  auto made = std::make_unique<TCAObject>();
  ReadCertificateInfo(OpenDialog->FileName, made->Info, true, false);
  // A zero SubjectHash ends the add before any name is chosen or file copied.
  if (made->Info.SubjectHash == 0) return false;
  // Free names are checked in CAFolder, which is the temporary copy in remote mode.
  made->FileName = CAFileName(made->Info.SubjectHash,
                              [this](const std::string& name) { return CertFileExists(CAFolder + name); });
  // The folder is created when missing. A failed create or copy shows an error and adds nothing.
  if (!ForceDirs(CAFolder) || !FileCopy(OpenDialog->FileName, CAFolder + made->FileName, false)) {
    ShowError(this, MT::cCommandErr);
    return false;
  }
  row = std::move(made);
  return true;
}

bool TCertificatesForm::DeleteCA(TCAObject& row) {
  if (!ConfirmItemRemoval(this, MT::cDelete)) return false;
  // Removes the file from CAFolder, which is the temporary copy remotely, so the next package no
  // longer holds it.
  CertDeleteFile(CAFolder + row.FileName);
  // Remotely the single server file, kCAFolderName plus the file name, is removed as well. Even
  // when that fails, true is returned and the row leaves the list.
  if (Remote && !PutRemoteFile(kCAFolderName + row.FileName, "", true, true))
    ShowError(this, MT::cCommandTCPErr);
  return true;
}

bool TCertificatesForm::EditSecure(TSecureDestination& row) {
  TSecuredConnForm* dialog = SecuredConnForm();
  // Created on first use. The new instance registers itself for later calls.
  if (!dialog) dialog = Make<TSecuredConnForm>("");
  return dialog->Execute(row);
}

void TCertificatesForm::CreateCertButtonClick(TComponent*) {
  TDigitalCertForm* dialog = DigitalCertForm();
  // Stops when no certificate dialog exists or it is cancelled.
  if (!dialog || dialog->ShowModal() != mrOk) return;
  // The new file may be one a row names ("[Default]" reads the configuration
  // folder's "cert.pem"): the rows show what their files hold now. Remotely
  // the rows name the server's files, which a file made here does not touch.
  if (Remote || !Loaded) return;
  for (int i = 0; i < List->Objects().Count(); ++i) {
    TCertBinding& row = *List->Objects()[i];
    row.Info = LoadCertificateInfo(CertResolvedPath(row.FileName));
  }
  // Redraws the list with the facts read again for every row, "[Default]" included.
  List->RefreshItems();
}

const TPageRow& CertificatesFormRow() {
  static const TPageRow row{.FormName = "TCertificatesForm", .CreationRank = 72,
                            .Factory = MakeConsoleForm<TCertificatesForm>, .Page = TSettingsPageKind::Certificates,
                            .Panel = "SSLTLSPanel", .Reload = TReloadStep::ResetShow, .ReloadRank = 24};
  return row;
}

const TPageRow& SecuredConnFormRow() {
  static const TPageRow row{.FormName = "TSecuredConnForm", .CreationRank = 93,
                            .Factory = MakeConsoleForm<TSecuredConnForm>};
  return row;
}
