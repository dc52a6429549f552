/*
 * Reads and writes the "RIGHTS=" line of a domain.dat-style text, and drives the modal rights
 * dialog over it. EditRights records the path, fallback and remote flag, then LoadRights fetches
 * the text and ticks the boxes. After OK, SaveRights rebuilds the rights line from the boxes and
 * stores the whole text. loaded_ keeps the last text read, so a save changes only the first line.
 * The "&Advanced..." handler runs a save, a load, the editor and another load, in that order.
 */
#include "accounts/dialogs/DomainAdminForm.h"

#include <cstring>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;

namespace {

TDomainAdminForm* domainAdminFormInstance = nullptr;

// Trimming and then appending CR LF leaves exactly one line break at the end. For example, "
// RIGHTS=U\r\n\r\n" becomes "RIGHTS=U\r\n", and an empty text becomes "\r\n".
std::string DomainRightsEnded(const std::string& text) { return Trim(text) + "\r\n"; }

}  // namespace

TDomainRightsText ReadDomainRights(const std::string& fileText) {
  TDomainRightsText r;
  r.Text = DomainRightsEnded(fileText);
  // Text always contains '\n', so this takes the first line; the Trim removes its '\r'.
  const std::string first = Trim(r.Text.substr(0, r.Text.find('\n')));
  const std::size_t prefix = std::strlen(kDomainRightsPrefix);
  // A first line shorter than the prefix, such as "RIG", compares unequal, so it is not treated as
  // a rights line.
  r.HasRightsLine = first.compare(0, prefix, kDomainRightsPrefix) == 0;
  // An empty file gives the first line "", so it is read with the default letters "UML".
  r.Letters = r.HasRightsLine ? first.substr(prefix) : kDefaultDomainRights;
  return r;
}

std::string WriteDomainRights(const TDomainRightsText& loaded, const std::string& letters) {
  std::string line = kDomainRightsPrefix;
  // Walking kDomainRightsLetters drops unknown and repeated letters and fixes their order: "MUxU"
  // becomes "RIGHTS=UM".
  for (const char* c = kDomainRightsLetters; *c; ++c)
    if (letters.find(*c) != std::string::npos) line += *c;
  std::string text = loaded.Text;
  if (loaded.HasRightsLine) {
    const std::size_t end = text.find('\n');
    text = line + "\r\n" + (end == std::string::npos ? std::string() : text.substr(end + 1));
  } else {
    text = line + "\r\n" + text;
  }
  // The text of an empty file, "\r\n", becomes "RIGHTS=...\r\n\r\n" here, and the trim reduces
  // that to a single line.
  return DomainRightsEnded(text);
}

TDomainAdminForm& DomainAdminForm() {
  if (!domainAdminFormInstance) Application().CreateForm<TDomainAdminForm>();
  return *domainAdminFormInstance;
}

TDomainAdminForm::TDomainAdminForm(TComponent* owner) : TForm(owner) {
  SetName("DomainAdminForm");
  SetCaption("Domain Admin Rights");
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 300, 380);
  const TControlKit kit(*this);
  RightsBox = kit.Group("RightsBox", this, "Account Management && Rights", 8, 8, 284, 290);
  User = kit.Check("User", RightsBox, "User", 12, 22, 260, 24);
  Group = kit.Check("Group", RightsBox, "Group", 12, 48, 260, 24);
  List = kit.Check("List", RightsBox, "Mailing list", 12, 74, 260, 24);
  ListServ = kit.Check("ListServ", RightsBox, "List server", 12, 100, 260, 24);
  Remote = kit.Check("Remote", RightsBox, "Remote account", 12, 126, 260, 24);
  Static = kit.Check("Static", RightsBox, "Static route", 12, 152, 260, 24);
  Catalog = kit.Check("Catalog", RightsBox, "Catalog", 12, 178, 260, 24);
  Notify = kit.Check("Notify", RightsBox, "Notification", 12, 204, 260, 24);
  Exec = kit.Check("Exec", RightsBox, "Executable", 12, 230, 260, 24);
  View = kit.Check("View", RightsBox, "Disable mailbox view", 12, 256, 260, 24);
  EditFile = Make<TButton>("EditFile", this);
  EditFile->SetCaption("&Advanced...");
  EditFile->SetBounds(8, 310, 95, 25);
  EditFile->OnClick = [this](TComponent* s) { EditFileClick(s); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(136, 310, 75, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(217, 310, 75, 25);
  domainAdminFormInstance = this;
}

TDomainAdminForm::~TDomainAdminForm() {
  if (domainAdminFormInstance == this) domainAdminFormInstance = nullptr;
}

std::array<TCheckBox*, 10> TDomainAdminForm::Boxes() const {
  return {User, Group, List, ListServ, Remote, Static, Catalog, Notify, Exec, View};
}

bool TDomainAdminForm::ReadText(const std::string& path, std::string& text, bool& failed) {
  text.clear();
  TFetchResult result = TFetchResult::Failed;
  if (remote_) {
    TServerFileEdit fetch;
    result = fetch.Fetch(path, text);
  } else {
    result = LoadLocalFile(path, text);
  }
  // Only Failed counts as failure; any other result is taken as read, with `text` empty unless the
  // fetch filled it.
  failed = result == TFetchResult::Failed;
  return !failed;
}

bool TDomainAdminForm::LoadRights() {
  std::string text;
  bool failed = false;
  // The fallback is tried only after a successful read that came back blank. If the fallback read
  // fails, `failed` is set, so nothing is loaded.
  if (ReadText(path_, text, failed) && Trim(text).empty() && !fallback_.empty()) ReadText(fallback_, text, failed);
  if (failed) {
    // Saving what could not be read would replace the server's other lines.
    ShowError(this, remote_ ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    return false;
  }
  loaded_ = ReadDomainRights(text);
  const auto boxes = Boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i)
    boxes[i]->SetChecked(loaded_.Letters.find(kDomainRightsLetters[i]) != std::string::npos);
  return true;
}

bool TDomainAdminForm::SaveRights() {
  std::string letters;
  const auto boxes = Boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i]->Checked()) letters += kDomainRightsLetters[i];
  const std::string text = WriteDomainRights(loaded_, letters);
  const bool stored = remote_ ? PutRemoteFile(path_, text, false, true) : SaveStringToFile(text, path_);
  if (!stored) ShowError(this, remote_ ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
  return stored;
}

bool TDomainAdminForm::EditRights(const std::string& path, const std::string& fallbackPath) {
  path_ = path;
  fallback_ = fallbackPath;
  remote_ = RemoteMode;
  // An empty path returns false without showing any message.
  if (path_.empty() || !LoadRights()) return false;
  if (ShowModal() != mrOk) return false;
  return SaveRights();
}

void TDomainAdminForm::EditFileClick(TComponent*) {
  // Saving first lets the editor open the file with the boxes' current state. Loading again
  // refreshes loaded_, and the last load picks up whatever the editor saved.
  if (!SaveRights() || !LoadRights()) return;
  if (PageHost().HostServices().Editor().OpenFileInEditor(path_, "domain.dat")) LoadRights();
}

const TPageRow& DomainAdminFormRow() {
  static const TPageRow row{
      .FormName = "TDomainAdminForm", .CreationRank = 83, .Factory = CreateConsoleForm<TDomainAdminForm>};
  return row;
}
