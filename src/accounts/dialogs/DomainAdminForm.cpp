#include "accounts/dialogs/DomainAdminForm.h"

#include <cstring>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/PageRow.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/remote/RemoteFiles.h"

using namespace ui;

namespace {

TDomainAdminForm* domainAdminFormInstance = nullptr;

std::string DomainRightsEnded(const std::string& text) { return Trim(text) + "\r\n"; }

}  // namespace

TDomainRightsText ReadDomainRights(const std::string& fileText) {
  TDomainRightsText r;
  r.Text = DomainRightsEnded(fileText);
  const std::string first = Trim(r.Text.substr(0, r.Text.find('\n')));
  const std::size_t prefix = std::strlen(kDomainRightsPrefix);
  r.HasRightsLine = first.compare(0, prefix, kDomainRightsPrefix) == 0;
  r.Letters = r.HasRightsLine ? first.substr(prefix) : kDefaultDomainRights;
  return r;
}

std::string WriteDomainRights(const TDomainRightsText& loaded, const std::string& letters) {
  std::string line = kDomainRightsPrefix;
  for (const char* c = kDomainRightsLetters; *c; ++c)
    if (letters.find(*c) != std::string::npos) line += *c;
  std::string text = loaded.Text;
  if (loaded.HasRightsLine) {
    const std::size_t end = text.find('\n');
    text = line + "\r\n" + (end == std::string::npos ? std::string() : text.substr(end + 1));
  } else {
    text = line + "\r\n" + text;
  }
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
  RightsBox = Make<TGroupBox>("RightsBox", this);
  RightsBox->SetCaption("Account Management && Rights");
  RightsBox->SetBounds(8, 8, 284, 290);
  int y = 22;
  auto box = [&](const char* name, const char* caption) {
    auto* check = Make<TCheckBox>(name, RightsBox);
    check->SetCaption(caption);
    check->SetBounds(12, y, 260, 24);
    y += 26;
    return check;
  };
  User = box("User", "User");
  Group = box("Group", "Group");
  List = box("List", "Mailing list");
  ListServ = box("ListServ", "List server");
  Remote = box("Remote", "Remote account");
  Static = box("Static", "Static route");
  Catalog = box("Catalog", "Catalog");
  Notify = box("Notify", "Notification");
  Exec = box("Exec", "Executable");
  View = box("View", "Disable mailbox view");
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
  failed = result == TFetchResult::Failed;
  return !failed;
}

bool TDomainAdminForm::LoadRights() {
  std::string text;
  bool failed = false;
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
  if (path_.empty() || !LoadRights()) return false;
  if (ShowModal() != mrOk) return false;
  return SaveRights();
}

void TDomainAdminForm::EditFileClick(TComponent*) {
  if (!SaveRights() || !LoadRights()) return;
  if (PageHost().HostServices().Editor().OpenFileInEditor(path_, "domain.dat")) LoadRights();
}

const TPageRow& DomainAdminFormRow() {
  static const TPageRow row{
      .FormName = "TDomainAdminForm", .CreationRank = 83, .Factory = CreateConsoleForm<TDomainAdminForm>};
  return row;
}
