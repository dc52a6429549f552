/*
 * Runs the Path Permissions dialog, which edits the one TFTPPermission held in Entry. FormShow
 * copies Entry into the check boxes and edits each time the dialog opens. Closing with OK runs
 * ControlsToEntry, so a cancelled dialog leaves Entry as the caller set it. The "..." button takes
 * the home directory from the open site dialog and turns the chosen folder into a relative virtual
 * path through RelativePath. The constructor makes itself the instance FTPPermissionsForm returns,
 * and the destructor gives that up.
 */
#include "pages/ftp/FTPPermissionsForm.h"

#include "console/ControlKit.h"
#include "console/PageRow.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "pages/common/DataFileText.h"
#include "pages/ftp/FTPServiceItemForm.h"

using namespace ui;

namespace {

// Set by the constructor; the destructor clears it only while it still points at that dialog.
TFTPPermissionsForm* ftpPermissionsFormInstance = nullptr;

// Ends a non-empty path with a backslash unless it already ends with either separator, so "C:\Ftp"
// becomes "C:\Ftp\". An empty path stays empty, so an empty home matches every folder.
std::string FTPPermissionsSlash(const std::string& path) {
  if (path.empty() || path.back() == '\\' || path.back() == '/') return path;
  return path + "\\";
}

// Each search resumes just past the inserted text, so text a replacement produced is not matched
// again; a doubled backslash turns into a single one.
void FTPPermissionsReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

TFTPPermissionsForm* FTPPermissionsForm() { return ftpPermissionsFormInstance; }

// Both sides get a trailing separator first, so home "C:\Ftp" does not match "C:\Ftpx\". The home
// must be a prefix of the folder, ignoring case, and a folder shorter than the home fails the
// compare. For home "C:\Ftp" and folder "C:\ftp\Pub\Docs", the rest is "Pub\Docs\", normalized to
// "/Pub/Docs/". The home itself leaves an empty rest, which becomes "/".
bool TFTPPermissionsForm::RelativePath(const std::string& home, const std::string& folder, std::string& relative) {
  const std::string base = FTPPermissionsSlash(home);
  const std::string chosen = FTPPermissionsSlash(folder);
  if (LowerCase(chosen).compare(0, base.size(), LowerCase(base)) != 0) return false;
  std::string rest = chosen.substr(base.size());
  if (rest.empty()) rest = "/";
  relative = NormalizeVirtualPath(rest);
  return true;
}

// The number is taken to 32 bits before the multiply, so the product wraps past 2^32. "5" stores
// 5120 kB, and text without leading digits stores 0.
std::uint32_t TFTPPermissionsForm::MegabytesToSize(const std::string& text) {
  return static_cast<std::uint32_t>(StrToNum(text)) * 1024u;
}

TFTPPermissionsForm::TFTPPermissionsForm(TComponent* owner) : TForm(owner) {
  SetName("FTPPermissionsForm");
  SetCaption("Path Permissions");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 420, 400);

  const TControlKit kit(*this);

  TGroupBox* path = kit.Group("", this, "Path", 8, 8, 404, 80);
  auto* pathLabel = Make<TLabel>("", path);
  pathLabel->SetCaption("Relative path:");
  pathLabel->SetBounds(10, 24, 100, 17);
  PathEdit = Make<TEdit>("PathEdit", path);
  PathEdit->SetBounds(110, 20, 250, 23);
  BrowseButton = Make<TButton>("BrowseButton", path);
  BrowseButton->SetCaption("...");
  BrowseButton->SetBounds(366, 20, 26, 23);
  BrowseButton->OnClick = [this](TComponent* s) { BrowseButtonClick(s); };
  Inherit = kit.Check("Inherit", path, "Inherit", 10, 50, 170, 21);

  TGroupBox* read = kit.Group("", this, "Read", 8, 96, 196, 100);
  Read = kit.Check("Read", read, "Get", 10, 20, 170, 21);
  Access = kit.Check("Access", read, "Access directory", 10, 44, 170, 21);
  List = kit.Check("List", read, "List", 10, 68, 170, 21);
  TGroupBox* write = kit.Group("", this, "Write", 212, 96, 200, 124);
  Write = kit.Check("Write", write, "Put", 10, 20, 170, 21);
  Rename = kit.Check("Rename", write, "Rename", 10, 44, 170, 21);
  Append = kit.Check("Append", write, "Append", 10, 68, 170, 21);
  MakeDir = kit.Check("MakeDir", write, "Make directory", 10, 92, 170, 21);
  TGroupBox* remove = kit.Group("", this, "Delete", 8, 204, 196, 76);
  RemoveDir = kit.Check("RemoveDir", remove, "Remove directory", 10, 20, 170, 21);
  Delete = kit.Check("Delete", remove, "Delete", 10, 44, 170, 21);
  TGroupBox* size = kit.Group("", this, "Size", 8, 288, 404, 52);
  auto* sizeLabel = Make<TLabel>("", size);
  sizeLabel->SetCaption("Maximum directory size (MB):");
  sizeLabel->SetBounds(10, 22, 220, 17);
  MaxSize = Make<TAdvancedEdit>("MaxSize", size);
  MaxSize->EditMode = ctFilter;
  MaxSize->EditFilter = "0123456789";
  MaxSize->SetBounds(240, 18, 80, 23);

  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(252, 352, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(336, 352, 75, 25);
  OnShow = [this](TComponent* s) { FormShow(s); };
  // Only an OK close stores the controls; Cancel or Esc leaves Entry unchanged.
  OnClose = [this](TComponent*, TCloseAction&) {
    if (ModalResult() == mrOk) ControlsToEntry();
  };
  ftpPermissionsFormInstance = this;
}

TFTPPermissionsForm::~TFTPPermissionsForm() {
  if (ftpPermissionsFormInstance == this) ftpPermissionsFormInstance = nullptr;
}

void TFTPPermissionsForm::ClearEntry() {
  Entry = TFTPPermission{};
  Entry.Rename = Entry.Read = Entry.Write = Entry.Delete = Entry.Append = Entry.List = Entry.Access =
      Entry.MakeDir = Entry.RemoveDir = Entry.Inherit = true;
}

void TFTPPermissionsForm::FormShow(TComponent*) {
  EntryToControls();
  PathEdit->SetFocus();
  PathEdit->SelectAll();
}

void TFTPPermissionsForm::EntryToControls() {
  PathEdit->SetText(Entry.Path);
  // The size is shown in whole megabytes: a size of 1500 kB shows 1, and OK then stores 1024,
  // dropping the remainder.
  MaxSize->SetText(std::to_string(SizeToMegabytes(Entry.Size)));
  Inherit->SetChecked(Entry.Inherit);
  Read->SetChecked(Entry.Read);
  Access->SetChecked(Entry.Access);
  List->SetChecked(Entry.List);
  Write->SetChecked(Entry.Write);
  Rename->SetChecked(Entry.Rename);
  Append->SetChecked(Entry.Append);
  MakeDir->SetChecked(Entry.MakeDir);
  RemoveDir->SetChecked(Entry.RemoveDir);
  Delete->SetChecked(Entry.Delete);
}

void TFTPPermissionsForm::ControlsToEntry() {
  // The path is kept as typed apart from the cut to kFTPText; no normalizing happens here.
  Entry.Path = CutField(PathEdit->Text(), kFTPText);
  Entry.Size = MegabytesToSize(MaxSize->Text());
  Entry.Inherit = Inherit->Checked();
  Entry.Read = Read->Checked();
  Entry.Access = Access->Checked();
  Entry.List = List->Checked();
  Entry.Write = Write->Checked();
  Entry.Rename = Rename->Checked();
  Entry.Append = Append->Checked();
  Entry.MakeDir = MakeDir->Checked();
  Entry.RemoveDir = RemoveDir->Checked();
  Entry.Delete = Delete->Checked();
}

void TFTPPermissionsForm::BrowseButtonClick(TComponent*) {
  TFTPServiceItemForm* site = FTPServiceItemForm();
  // The home is the site dialog's home directory as currently typed, not the saved one. It is
  // empty when no site dialog exists.
  const std::string home = FTPPermissionsSlash(site ? site->PathEdit->Text() : std::string());
  std::string start = home + PathEdit->Text();
  // The start folder joins home and typed path in backslash form. "C:\Ftp\" plus "/pub/" gives
  // "C:\Ftp\\pub\" after this pass and "C:\Ftp\pub\" after the next.
  FTPPermissionsReplaceAll(start, "/", "\\");
  FTPPermissionsReplaceAll(start, "\\\\", "\\");
  std::string folder = start;
  // A cancelled browse, or at the next step a folder outside the home, leaves the typed path as it
  // was.
  if (!BrowseForFolder(this, "Browse for Folder", folder)) return;
  std::string relative;
  if (RelativePath(home, folder, relative)) PathEdit->SetText(relative);
}

const TPageRow& FTPPermissionsFormRow() {
  // The row is built once on the first call and returned by reference each time.
  static const TPageRow row{
      .FormName = "TFTPPermissionsForm", .CreationRank = 82, .Factory = MakeConsoleForm<TFTPPermissionsForm>};
  return row;
}
