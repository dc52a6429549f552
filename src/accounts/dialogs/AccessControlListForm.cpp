/*
 * Implements the access-control dialog. Execute resolves the owner's acl.dat path. FormShow then
 * calls Load, which copies that file into a working copy and pulls this folder's rows into both
 * Rows and loaded_. The buttons edit Rows and redraw the list view from it through ListRows, so
 * list indices always equal row indices. On OK, FormCloseQuery calls WriteBack to rewrite the
 * folder's entries in the working copy and send the copy back. The working copy is deleted after
 * each modal run and in the destructor.
 */
#include "accounts/dialogs/AccessControlListForm.h"

#include <algorithm>
#include <unistd.h>

#include "console/ConsoleStartup.h"
#include "console/ControlKit.h"
#include "console/ListFileTags.h"
#include "console/MessageTexts.h"
#include "console/PageHost.h"
#include "console/forms/AccountSelectForm.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/FolderRights.h"
#include "store/accounts/SharedFolders.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/PathResolution.h"
#include "console/PageRow.h"

using namespace ui;

namespace {

// The one live dialog; the constructor sets it, and the destructor clears it only while it still
// points at that object.
TAccessControlListForm* accessControlListFormInstance = nullptr;

constexpr const char* kAccessControlCaption = "Access Control List";

struct TRightBox {
  char Letter;
  const char* Name;
  const char* Caption;
};
// The order of these entries sets both the three-per-row grid layout and the letter order
// ComposeRights emits. SelectRow finds each letter anywhere in a row's text, so rights read from
// the file in any order still tick the right boxes.
constexpr TRightBox kRightBoxes[9] = {
    {'l', "LookupBox", "Lookup"}, {'r', "ReadBox", "Read"},     {'s', "SeenBox", "Keep Seen flag"},
    {'w', "WriteBox", "Write"},   {'i', "InsertBox", "Insert"}, {'p', "PostBox", "Post"},
    {'c', "CreateBox", "Create"}, {'d', "DeleteBox", "Delete"}, {'a', "AdminBox", "Administer"},
};

// An empty name means no working copy exists yet. NativePath converts the server-style path first,
// and a failed unlink is ignored.
void RemoveWorkingCopy(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

}  // namespace

TAccessControlListForm& AccessControlListForm() {
  // CreateForm runs the constructor, which stores the new form in the instance pointer; the
  // dereference below relies on that.
  if (!accessControlListFormInstance) Application().CreateForm<TAccessControlListForm>();
  return *accessControlListFormInstance;
}

TAccessControlListForm::TAccessControlListForm(TComponent* owner) : TForm(owner) {
  SetName("AccessControlListForm");
  SetCaption(kAccessControlCaption);
  SetBorderStyle(bsDialog);
  Position = poMainFormCenter;
  SetBounds(0, 0, 520, 420);
  auto* accountLabel = Make<TLabel>("", this);
  accountLabel->SetCaption("Account:");
  accountLabel->SetBounds(10, 12, 80, 18);
  AccountCombo = Make<TComboBox>("AccountCombo", this);
  AccountCombo->SetItems({"anyone"});
  AccountCombo->SetBounds(90, 10, 250, 21);
  AccountButton = Make<TButton>("AccountButton", this);
  AccountButton->SetCaption("...");
  AccountButton->SetBounds(346, 8, 28, 25);
  AccountButton->OnClick = [this](TComponent*) { AccountButtonClick(); };
  auto* access = Make<TGroupBox>("AccessGroup", this);
  access->SetCaption("Access");
  access->SetBounds(10, 40, 500, 110);
  for (int i = 0; i < 9; ++i) {
    RightBoxes[i] = Make<TCheckBox>(kRightBoxes[i].Name, access);
    RightBoxes[i]->SetCaption(kRightBoxes[i].Caption);
    // Example: i = 4 gives column 1 and row 1, so the box sits at left 170, top 48.
    RightBoxes[i]->SetBounds(10 + (i % 3) * 160, 20 + (i / 3) * 28, 150, 20);
  }
  AccountsList = Make<TListView>("Accounts", this);
  AccountsList->SetViewStyle(vsReport);
  AccountsList->SetMultiSelect(true);
  AccountsList->AddColumn("Account", 190);
  AccountsList->AddColumn("Access", 170);
  UseWindowImages(*AccountsList);
  AccountsList->SetBounds(10, 160, 400, 210);
  AccountsList->OnSelectItem = [this](TComponent*, TListItem* item, bool selected) {
    // Only selections copy a row into the account text and boxes; deselect events are ignored, so
    // the fields keep the last selected row.
    if (selected && item) SelectRow(item->Index());
  };
  const TControlKit kit(*this);
  AddButton = kit.Button("AddButton", this, "&Add", 420, 160, 90, 25);
  AddButton->OnClick = [this](TComponent*) { AddButtonClick(); };
  ReplaceButton = kit.Button("ReplaceButton", this, "&Replace", 420, 190, 90, 25);
  ReplaceButton->OnClick = [this](TComponent*) { ReplaceButtonClick(); };
  DeleteButton = kit.Button("DeleteButton", this, "&Delete", 420, 220, 90, 25);
  DeleteButton->OnClick = [this](TComponent*) { DeleteButtonClick(); };
  UpButton = kit.Button("UpButton", this, "Up", 420, 256, 90, 25);
  UpButton->OnClick = [this](TComponent*) { MoveRow(-1); };
  DownButton = kit.Button("DownButton", this, "Down", 420, 286, 90, 25);
  DownButton->OnClick = [this](TComponent*) { MoveRow(1); };
  OKButton = Make<TButton>("OKButton", this);
  OKButton->SetCaption("&OK");
  OKButton->ModalResult = mrOk;
  OKButton->SetDefault(true);
  OKButton->SetBounds(340, 384, 80, 25);
  CancelButton = Make<TButton>("CancelButton", this);
  CancelButton->SetCaption("&Cancel");
  CancelButton->ModalResult = mrCancel;
  CancelButton->Cancel = true;
  CancelButton->SetBounds(430, 384, 80, 25);
  OnShow = [this](TComponent*) { FormShow(); };
  OnCloseQuery = [this](TComponent*, bool& canClose) { FormCloseQuery(canClose); };
  // DeleteButtonClick posts this message, so the list is rebuilt later from the message queue
  // rather than inside the click handler.
  OnMessage(0x40A, [this](TMessage&) { ListRows(); });
  accessControlListFormInstance = this;
}

TAccessControlListForm::~TAccessControlListForm() {
  RemoveWorkingCopy(workingCopy_);
  if (accessControlListFormInstance == this) accessControlListFormInstance = nullptr;
}

std::string TAccessControlListForm::AclFile(const std::string& account) {
  // Data overrides the main window's data access. With neither available, data is null and every
  // owner takes the address branch below.
  TDataAccess* data = Data ? Data : PageHost().DataAccess();
  TAccountRecord record;
  std::string folder;
  // Only a user account has its own mailbox folder. A failed lookup, or a record of another kind,
  // falls back to the folder derived from the address.
  if (data && data->ServerGetAccountByAddress(account, record) && record.IsUser()) {
    MailboxPath(record.MailboxFolder(), false, "", folder);
  } else {
    // The owner names a folder under the mail root: only plain names may
    // become parts of that path.
    std::string alias, domain;
    SplitAddress(account, alias, domain);
    // An empty result makes Execute warn and return false without ever showing the dialog.
    if (!IsPlainPathName(alias) || !IsPlainPathName(domain)) return {};
    MailboxPath(AddressToMailboxFolder(alias + "@" + domain), false, "", folder);
  }
  // An empty folder from MailboxPath also counts as refused.
  return folder.empty() ? std::string() : folder + "acl.dat";
}

bool TAccessControlListForm::Execute(const std::string& account, const std::string& folder) {
  // Both inputs are trimmed: folder_ drives the line matching in Load and the caption, while
  // aclFile_ drives every read and write.
  folder_ = Trim(folder);
  aclFile_ = AclFile(Trim(account));
  if (aclFile_.empty()) {
    ShowWarning(this, MessageTexts::cInvalidChar);
    return false;
  }
  // ShowModal returns mrOk only after FormCloseQuery allowed the close, which on a writable list
  // means WriteBack succeeded.
  const bool ok = ShowModal() == mrOk;
  RemoveWorkingCopy(workingCopy_);
  workingCopy_.clear();
  return ok;
}

void TAccessControlListForm::FormShow() {
  // The mode is captured at each showing, so Load and WriteBack use the same mode even if
  // RemoteMode changes while the dialog is open.
  Remote = RemoteMode;
  Load();
  // GetToken keeps only the text before the first '-', so the caption becomes "Access Control List
  // - [folder]" and does not pile up folder names across showings.
  SetCaption(Trim(GetToken(kAccessControlCaption, 0, '-', false, true)) + " - [" + folder_ + "]");
  AccountCombo->SetText("");
  AccountCombo->SetFocus();
  for (TCheckBox* box : RightBoxes) box->SetChecked(true);
}

void TAccessControlListForm::Load() {
  // A second showing starts from nothing: the earlier copy is deleted and both row lists are
  // reset.
  RemoveWorkingCopy(workingCopy_);
  workingCopy_.clear();
  Rows.clear();
  loaded_.clear();
  TFetchResult result = TFetchResult::Ok;
  std::string text;
  if (Remote) {
    // The server file is fetched into a temporary file, whose name comes back in workingCopy_. Any
    // result short of Failed is then read from that copy.
    result = GetRemoteFile(aclFile_, kFetchToTempFile, "", workingCopy_);
    if (result != TFetchResult::Failed) result = LoadLocalFile(workingCopy_, text);
  } else {
    // The text is written into the fresh copy only when the read returned Ok. A save that fails
    // turns the whole load read-only.
    workingCopy_ = UniqueFileName(GetConsoleTempDir(), ".tmp");
    result = LoadLocalFile(aclFile_, text);
    if (result == TFetchResult::Ok && !SaveStringToFile(text, workingCopy_)) result = TFetchResult::Failed;
  }
  // With the file unknown, writing rows into an empty copy would drop every
  // other folder's rights: the list stays read-only.
  readOnly_ = result == TFetchResult::Failed;
  if (readOnly_) {
    ShowError(this, Remote ? MessageTexts::cCommandTCPErr : MessageTexts::cCommandErr);
    text.clear();
  }
  // Example: folder "Inbox" gives the key ";inbox=", which is matched against the lowercased line.
  const std::string key = ";" + LowerCase(folder_) + "=";
  for (const std::string& raw : SplitLines(text)) {
    std::string line = Trim(raw);
    if (line.empty()) continue;
    StrReplace(line, ",", ";", true, true);
    StrReplace(line, "/", "\\", true, true);
    // The leading ';' keeps the first field, the identity, from ever matching as a folder. The
    // trailing '=' stops a folder name from matching a longer name it prefixes.
    const std::size_t at = LowerCase(line).find(key);
    if (at == std::string::npos) continue;
    const std::size_t start = at + key.size();
    const std::size_t end = line.find(';', start);
    // The rights run from the key to the next ';' or to the end of the line, and the first field
    // is the identity.
    TAccessRow row{Trim(GetToken(line, 0, ';')), line.substr(start, end == std::string::npos ? end : end - start)};
    // loaded_ records what the file held, so WriteBack can clear these identities before writing
    // Rows.
    loaded_.push_back(row);
    Rows.push_back(row);
  }
  ListRows();
  // The editing buttons are disabled on a read-only list; each handler also checks readOnly_
  // itself.
  for (TControl* control : {static_cast<TControl*>(AddButton), static_cast<TControl*>(ReplaceButton),
                            static_cast<TControl*>(DeleteButton), static_cast<TControl*>(UpButton),
                            static_cast<TControl*>(DownButton)})
    control->SetEnabled(!readOnly_);
}

void TAccessControlListForm::ListRows() {
  AccountsList->BeginUpdate();
  AccountsList->Clear();
  for (const TAccessRow& row : Rows) {
    TListItem* item = AccountsList->AddItem();
    item->SetCaption(row.Identity);
    item->SetSubItems({row.Rights});
    item->SetImageIndex(15);
  }
  AccountsList->EndUpdate();
}

void TAccessControlListForm::SelectRow(int index) {
  // An index outside Rows is ignored.
  if (index < 0 || index >= static_cast<int>(Rows.size())) return;
  const TAccessRow& row = Rows[static_cast<std::size_t>(index)];
  AccountCombo->SetText(row.Identity);
  for (int i = 0; i < 9; ++i) RightBoxes[i]->SetChecked(row.Rights.find(kRightBoxes[i].Letter) != std::string::npos);
}

std::string TAccessControlListForm::ComposeRights() const {
  std::string rights;
  for (int i = 0; i < 9; ++i)
    if (RightBoxes[i]->Checked()) rights += kRightBoxes[i].Letter;
  return rights;
}

void TAccessControlListForm::AddButtonClick() {
  // An empty account text adds nothing. The new row goes at the end and is then selected.
  if (readOnly_ || AccountCombo->Text().empty()) return;
  Rows.push_back({AccountCombo->Text(), ComposeRights()});
  ListRows();
  AccountsList->SetItemIndex(static_cast<int>(Rows.size()) - 1);
}

void TAccessControlListForm::ReplaceButtonClick() {
  const int selected = AccountsList->ItemIndex();
  // Works on the list's current index, which matches Rows because ListRows rebuilds the list from
  // Rows in order.
  if (readOnly_ || AccountCombo->Text().empty() || selected < 0 || selected >= static_cast<int>(Rows.size())) return;
  Rows[static_cast<std::size_t>(selected)] = {AccountCombo->Text(), ComposeRights()};
  ListRows();
  AccountsList->SetItemIndex(selected);
}

void TAccessControlListForm::DeleteButtonClick() {
  if (readOnly_) return;
  std::vector<TAccessRow> kept;
  // Rows and list items share indices, so keeping each unselected item's index keeps its row. The
  // loop bound stops at the shorter of the two counts.
  for (int i = 0; i < AccountsList->Count() && i < static_cast<int>(Rows.size()); ++i)
    if (!AccountsList->Item(i)->Selected()) kept.push_back(Rows[static_cast<std::size_t>(i)]);
  Rows = std::move(kept);
  PostMessage(0x40A);
}

void TAccessControlListForm::MoveRow(int step) {
  const int selected = AccountsList->ItemIndex();
  const int target = selected + step;
  // Example: with 3 rows, Up on row 0 gives target -1 and Down on row 2 gives 3; both leave the
  // list unchanged.
  if (readOnly_ || selected < 0 || target < 0 || target >= static_cast<int>(Rows.size())) return;
  // Order matters, because WriteBack applies SetFolderRights in Rows order.
  std::swap(Rows[static_cast<std::size_t>(selected)], Rows[static_cast<std::size_t>(target)]);
  ListRows();
  AccountsList->SetItemIndex(target);
}

void TAccessControlListForm::AccountButtonClick() {
  std::string value = AccountCombo->Text();
  // The picker offers both accounts and groups; the text changes only when a choice is confirmed.
  if (PageAccountPicker().SelectItem("", value, false,
                                     TAccountSelectForm::kPickAccount | TAccountSelectForm::kPickGroup))
    AccountCombo->SetText(value);
}

bool TAccessControlListForm::WriteBack() {
  // Every loaded identity is cleared first (true), then each row is set (false). An identity
  // deleted from the list therefore loses its rights on this folder, while the other folders'
  // entries in the copy are left as they were.
  for (const TAccessRow& entry : loaded_) SetFolderRights(folder_, entry.Identity, workingCopy_, true, entry.Rights);
  for (const TAccessRow& row : Rows) SetFolderRights(folder_, row.Identity, workingCopy_, false, row.Rights);
  if (Remote) {
    // In remote mode, the edited copy is uploaded in place of the server file.
    if (PutRemoteFile(aclFile_, workingCopy_, false, false)) return true;
    ShowError(this, MessageTexts::cCommandTCPErr);
    return false;
  }
  std::string text;
  // Locally, the copy is read back and saved over acl.dat. Any failure shows the error and returns
  // false, which keeps the dialog open.
  if (LoadLocalFile(workingCopy_, text) != TFetchResult::Failed && SaveStringToFile(text, aclFile_)) return true;
  ShowError(this, MessageTexts::cCommandErr);
  return false;
}

void TAccessControlListForm::FormCloseQuery(bool& canClose) {
  canClose = true;
  // Cancel, or OK on a read-only list, closes without writing anything.
  if (ModalResult() != mrOk || readOnly_) return;
  canClose = WriteBack();
}

const TPageRow& AccessControlListFormRow() {
  static const TPageRow row{.FormName = "TAccessControlListForm", .CreationRank = 34, .Factory = CreateConsoleForm<TAccessControlListForm>};
  return row;
}
