// The tree's commands: new accounts, copy and paste, delete, make primary,
// the mailbox view and the keys of the tree.
//
// Delete, step by step, for each selected node from the last to the first:
// the question (unless "All" was answered), then by kind:
// - a domain: only when "settings.cfg" may be written (else the command
//   stops); its remote accounts are deleted one by one, then the domain
//   itself. Only a domain the store deleted leaves the list (stored with
//   the settings) and, with "Delete all associated data", loses its mail
//   folder: the mail root's folder of that name, and only when the name is
//   one plain path component, so neither the root itself nor anything
//   beside it can go.
// - a remote account: its record (the store deletes its data file and the
//   companions, inside the config folder only).
// - another account: in file storage the record at its stored index is
//   read first and must still carry the node's first alias; a list older
//   than the store so never deletes another account (such nodes are left,
//   and the tree is read again at the end). Stored indexes above it shift
//   down only once the store deleted it; its data goes only then.
// The mailbox folders that stored accounts name, which no data delete takes,
// are read once for the whole command and kept up to date as accounts and
// domains go.
// The node of a failed account delete still leaves the tree, as the store
// is read again at the next rebuild; a failed domain delete keeps its node.
// Afterwards the selection is applied again, so no page stays open on a
// deleted account.
#include <algorithm>
#include <optional>

#include "accounts/dialogs/AccountDeleteForm.h"
#include "accounts/frame/FrameAccounts.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountSave.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsState.h"

using namespace ui;

namespace {

TModalResult Ask(TComponent* owner, const std::string& text, const char* caption, TMsgKind kind,
                 TMsgButtons buttons) {
  TMessageBoxRequest request;
  request.Owner = owner;
  request.Text = text;
  request.Caption = caption;
  request.Kind = kind;
  request.Buttons = buttons;
  return Application().Dialogs().MessageBox(request);
}

// The first alias of the record at `index` of the domain's store, read
// through the account enumeration; false when there is none at that index.
bool StoredFirstAlias(TDataAccess& data, const std::string& domain, std::int32_t index, std::string& alias) {
  TAccountCursor cursor;
  if (index < 0 || !data.ServerOpenAccountList(cursor, domain, "", 1, index)) return false;
  const bool end = data.ServerNextAccount(cursor);
  const bool found = !end && cursor.Position == index;
  if (found) alias = FirstListItem(cursor.Record.Aliases());
  data.ServerCloseAccountList(cursor);
  return found;
}

bool FileStorage() { return ServerSettings().StorageMode() != kStorageDatabase; }

}  // namespace

int TFrameAccounts::DomainIndexOfNode(TTreeNode* node) const {
  TTreeNode* top = node;
  while (top && top->Parent()) top = top->Parent();
  return top && top->Data ? static_cast<TDomain*>(top->Data)->Index : -1;
}

// -- New account, copy and paste --

void TFrameAccounts::NewUserItemClick(int kind) {
  const bool paste = paste_;
  paste_ = false;
  SetSearchFilter(true);
  if (!AskSaveChanges()) return;
  host_.ShowAccountsPanel();
  if (!currentNode_) {
    TTreeNode* first = UserPanelBox->GetFirstNode();
    if (!first) return;
    UserPanelBox->Select(first);
    currentNode_ = first;
  }
  const int domainIndex = DomainIndexOfNode(currentNode_);
  TDomain* domain = DomainObject(domainIndex);
  if (!domain) return;
  const int pageKind = kind >= 0 && kind < kCategoryCount ? kAccountCategories[std::size_t(kind)].PageKind : kPageUser;
  if (domain->Accounts.empty()) {
    // Not read yet: the account opens on the domain's spare object once the
    // read came back.
    pendingNew_ = {domainIndex, pageKind, paste};
    LoadDomainAccounts(GetDomainName(domainIndex));
    return;
  }
  OpenNewAccount(domainIndex, pageKind, paste);
}

void TFrameAccounts::OpenNewAccount(int domainIndex, int pageKind, bool paste) {
  TDomain* domain = DomainObject(domainIndex);
  if (!domain || domain->Accounts.empty()) return;
  paste_ = paste;
  host_.Data().Frame.NewAccount = true;
  openedNode_ = nullptr;
  changedControls_.clear();
  if (pageKind == kPageRemoteAccount) UserLabel->SetCaption("");
  OpenAccountNode(domainIndex, static_cast<std::int32_t>(domain->Accounts.size()) - 1, pageKind);
  paste_ = false;
}

bool TFrameAccounts::CopyAccount() {
  TTreeNode* node = UserPanelBox->Selected();
  if (!node || node->Level() != 2) return false;
  const int category = node->Parent()->Index();
  if (category == kCategoryRemoteAccounts) {
    copiedKind_ = kPageRemoteAccount;
    copiedRemote_ = static_cast<TRemoteAccount*>(node->Data)->RemoteAccount;
    // The pasted account gets a data file of its own.
    copiedRemote_.SetRemoteDataFile("");
    return true;
  }
  TUser* user = static_cast<TUser*>(node->Data);
  // A record listed only partly would paste as an account without most of
  // its values.
  if (!LoadAccountByAddress(*user, DomainIndexOfNode(node))) return false;
  copiedKind_ = kAccountCategories[std::size_t(category)].PageKind;
  copiedAccount_ = user->Account;
  // Files that belong to the copied account: the paste makes its own.
  switch (copiedAccount_.AccountType()) {
    case TAccountType::Notification: copiedAccount_.SetNotifyFilterFile(""); break;
    case TAccountType::StaticRoute: copiedAccount_.SetRouteFilterFile(""); break;
    case TAccountType::Catalog: copiedAccount_.SetCatalogFile(""); break;
    default: break;
  }
  return true;
}

void TFrameAccounts::PasteAccount() {
  paste_ = true;
  NewUserItemClick(CategoryOfPageKind(copiedKind_));
  paste_ = false;
}

// -- Mailbox view, message variables, keys --

void TFrameAccounts::UserPanelBoxDblClick(int folder) {
  TTreeNode* node = currentNode_;
  if (!node || node->Level() != 2 || node->Parent()->Index() != 0) return;
  const int domainIndex = DomainIndexOfNode(node);
  TUser* user = static_cast<TUser*>(node->Data);
  openedNode_ = node;
  UserLabel->SetCaption(node->Text());
  OpenAccountNode(domainIndex, user->Position, kPageUser);
  host_.ShowUserQueue(FirstListItem(user->Account.Aliases()) + "@" + GetDomainName(domainIndex),
                      folder == 1 ? 1 : 0);
}

void TFrameAccounts::ParamFromItemClick(int variable) {
  static const char* const kVariables[] = {"%%From%%", "%%To%%",         "%%Subject%%",
                                           "%%Date%%", "%%Message-Id%%", "%%MessageFile%%"};
  auto* edit = Find<TEdit>("ParameterEdit");
  if (!edit) return;
  const std::string v = variable >= 0 && variable < 6 ? kVariables[variable] : "";
  std::string t = "\"" + v + "\"";
  if (!edit->Text().empty()) t = " " + t;
  edit->SetText(edit->Text() + t);
}

void TFrameAccounts::UserPanelBoxKeyPress(TComponent* /*Sender*/, char32_t& Key) {
  if (Key != U'\r') return;
  Key = 0;
  UserPanelBoxDblClick(0);
}

void TFrameAccounts::PickFileInto(const char* editName) {
  auto* edit = Find<TEdit>(editName);
  if (!edit) return;
  TFileDialogRequest request;
  request.Owner = this;
  request.Filter = "All files (*.*)|*.*";
  request.FileName = edit->Text();
  if (std::optional<std::string> chosen = Application().Dialogs().OpenFile(request)) edit->SetText(*chosen);
}

void TFrameAccounts::RespondEditButtonClick(TComponent* Sender) {
  static const char* const kEdits[] = {nullptr, "RespondWithEdit", "ValidityFileEdit", "TextFileNEdit"};
  const int tag = Sender ? Sender->Tag : 0;
  if (tag >= 1 && tag <= 3) PickFileInto(kEdits[tag]);
}

void TFrameAccounts::ExternalFilterButtonClick(TComponent*) { PickFileInto("ExternalFilterEdit"); }

void TFrameAccounts::ApplicationButtonClick(TComponent*) { PickFileInto("ApplicationEdit"); }

void TFrameAccounts::UsersTabExecute(int tabIndex) {
  static constexpr int kTabOrder[] = {kPageDomain,       kPageUser,         kPageMailingList, kPageGroup,
                                      kPageListServer,   kPageNotification, kPageRemoteAccount,
                                      kPageExecutable,   kPageCatalog,      kPageStaticRoute};
  for (int kind : kTabOrder) {
    TPageControl* pages = PageControlOf(kind);
    const bool shown = kind == kPageDomain ? DomainPanel->Visible() : UserPanel->Visible() && pages && pages->Visible();
    if (!pages || !shown) continue;
    // A sheet whose tab is hidden (the DomainKey sheet while the setting is
    // off) is not one of the page's tabs.
    if (tabIndex < 0 || tabIndex >= pages->PageCount() || !pages->Pages(tabIndex)->TabVisible()) return;
    pages->SetActivePageIndex(tabIndex);
    if (pages->OnChange) pages->OnChange(pages);
    return;
  }
}

void TFrameAccounts::ParamButtonClick(TComponent*) { ParamPopupMenu->Popup(-1, -1); }

// -- Delete --

void TFrameAccounts::DeleteItemClick() {
  if (!AskSaveChanges()) return;
  if (!currentNode_ || currentNode_->Level() == 1) return;
  std::vector<TTreeNode*> nodes;
  for (int i = 0; i < UserPanelBox->SelectionCount(); ++i)
    if (TTreeNode* n = UserPanelBox->Selections(i)) nodes.push_back(n);
  if (nodes.empty()) nodes.push_back(currentNode_);

  TAccountDeleteForm& dialog = AccountDeleteForm();
  bool all = false;
  bool deleted = false;
  bool stale = false;
  TTreeNode* fallback = nullptr;
  // The folders other accounts name, which no data delete may take: read
  // once for the whole command, at the first delete that needs them.
  TStoredMailboxFolders keptFolders;
  // The tree's own selection events would open pages of nodes about to go.
  clearing_ = true;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    TTreeNode* node = *it;
    if (node->Level() == 1) continue;
    currentNode_ = node;
    const bool remote = node->Level() == 2 && node->Parent()->Index() == kCategoryRemoteAccounts;
    std::string path;
    if (node->Level() == 0) {
      path = GetDomainName(static_cast<TDomain*>(node->Data)->Index);
    } else if (!remote) {
      TUser* user = static_cast<TUser*>(node->Data);
      // The folder of a partly listed record is read first: the question
      // shows it, and "Delete all associated data" removes it.
      if (user->Account.AccountType() == TAccountType::User &&
          LoadAccountByAddress(*user, DomainIndexOfNode(node)))
        path = user->Account.MailboxFolder();
    }
    if (!all) {
      clearing_ = false;
      const TModalResult answer = dialog.Ask(path);
      clearing_ = true;
      if (answer == mrNo) continue;
      if (answer == mrAll) {
        all = true;
      } else if (answer != mrYes) {
        clearing_ = false;
        break;
      }
    }
    const bool withData = dialog.DeleteData;
    if (node->Level() == 0) {
      if (!host_.CheckConfigFileChanged()) break;
      if (!DeleteDomainNode(node, withData, keptFolders)) continue;
      fallback = nullptr;
    } else if (remote) {
      fallback = node->Parent();
      DeleteRemoteAccountNode(node);
    } else {
      fallback = node->Parent();
      if (!DeleteAccountNode(node, withData, stale, keptFolders)) continue;
    }
    deleted = true;
  }
  clearing_ = false;
  if (stale) {
    Ask(this, kAccountListChangedText, "Warning", TMsgKind::Warning, mbOK);
    ReloadTreeKeepDomain();
    return;
  }
  if (!deleted) return;
  // The page of what is selected now, or of the category that held the
  // deleted account, or of the first domain.
  TTreeNode* selected = UserPanelBox->Selected();
  if (!selected) selected = fallback ? fallback : UserPanelBox->GetFirstNode();
  openedNode_ = nullptr;
  if (selected && selected != UserPanelBox->Selected()) {
    UserPanelBox->Select(selected);
  } else {
    UserPanelBoxMouseUp(UserPanelBox);
  }
}

bool TFrameAccounts::DeleteDomainNode(TTreeNode* node, bool withData, TStoredMailboxFolders& keptFolders) {
  TDataAccess& data = host_.Data();
  const int index = static_cast<TDomain*>(node->Data)->Index;
  const std::string name = GetDomainName(index);
  // Its remote accounts first, the last one first, so that the indexes of
  // those still to go stay as they are.
  for (std::size_t i = remoteAccounts_.size(); i-- > 0;) {
    TRemoteAccount& account = *remoteAccounts_[i];
    if (LowerCase(account.RemoteAccount.RemoteDomain()) != name) continue;
    data.OperationFailed = false;
    data.ServerDeleteRemoteAccount(account.StoreIndex);
    if (data.OperationFailed) continue;
    remoteAccounts_.erase(remoteAccounts_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (std::size_t i = 0; i < remoteAccounts_.size(); ++i) remoteAccounts_[i]->StoreIndex = static_cast<std::int32_t>(i);

  data.OperationFailed = false;
  data.ServerDeleteDomain(index);
  if (data.OperationFailed) return false;
  RemoveDomainFromList(index);
  data.Frame.ForgetDomainRecord();
  UserPanelBox->Delete(node);
  domains_.erase(domains_.begin() + index);
  RenumberAfterDelete(-1, -1);
  host_.ApplySettings();
  keptFolders.ForgetDomain(name);
  // Its mail goes only now that the domain is gone, and only its own folder
  // below the mail root: a name that is not one plain path component (".",
  // "..", anything with a separator) would name the root or a place beside
  // it.
  const std::string mail = ServerSettings().MailPath();
  if (withData && !name.empty() && !mail.empty() && !DomainConfigFolder(name).empty()) {
    const std::string folder = IncludeSlash(mail) + name;
    if (data.Remote()) DeleteRemoteAccountData(folder, "");
    else DeleteAccountData(folder, "", keptFolders);
  }
  return true;
}

void TFrameAccounts::DeleteRemoteAccountNode(TTreeNode* node) {
  TDataAccess& data = host_.Data();
  auto* account = static_cast<TRemoteAccount*>(node->Data);
  const std::int32_t index = account->StoreIndex;
  data.OperationFailed = false;
  data.ServerDeleteRemoteAccount(index);
  UserPanelBox->Delete(node);
  if (data.OperationFailed) return;  // still listed: the indexes stay
  remoteAccounts_.erase(std::remove_if(remoteAccounts_.begin(), remoteAccounts_.end(),
                                       [account](const auto& a) { return a.get() == account; }),
                        remoteAccounts_.end());
  for (std::size_t i = 0; i < remoteAccounts_.size(); ++i) remoteAccounts_[i]->StoreIndex = static_cast<std::int32_t>(i);
}

bool TFrameAccounts::DeleteAccountNode(TTreeNode* node, bool withData, bool& stale,
                                       TStoredMailboxFolders& keptFolders) {
  TDataAccess& data = host_.Data();
  const int domainIndex = DomainIndexOfNode(node);
  TDomain* domain = DomainObject(domainIndex);
  if (!domain) return false;
  TUser* user = static_cast<TUser*>(node->Data);
  const std::string name = GetDomainName(domainIndex);
  const std::string alias = FirstListItem(user->Account.Aliases());
  const std::string address = alias + "@" + name;
  const std::string mailbox = user->Account.MailboxFolder();
  const std::int32_t storeIndex = user->StoreIndex;
  if (FileStorage()) {
    // The list may be older than the store: another console or a service
    // may have added or removed accounts since it was read.
    std::string stored;
    if (!StoredFirstAlias(data, name, storeIndex, stored) || !SameText(stored, alias)) {
      stale = true;
      return false;
    }
  }
  data.OperationFailed = false;
  data.ServerDeleteAccount(name, storeIndex);
  const bool ok = !data.OperationFailed;
  UserPanelBox->Delete(node);
  domain->Accounts.erase(std::remove_if(domain->Accounts.begin(), domain->Accounts.end(),
                                        [user](const auto& u) { return u.get() == user; }),
                         domain->Accounts.end());
  RenumberAfterDelete(domainIndex, ok ? storeIndex : -1);
  if (!ok) return true;
  --domain->AccountTotal;
  keptFolders.ForgetAccount(address);
  if (withData) {
    if (data.Remote()) {
      // The server's own mail root, so the path travels as one below it.
      std::string folder;
      if (!mailbox.empty()) MailboxPath(mailbox, false, "", folder);
      DeleteRemoteAccountData(folder, address);
    } else {
      DeleteAccountData(mailbox, address, keptFolders);
    }
  }
  return true;
}

void TFrameAccounts::RenumberAfterDelete(int domainIndex, std::int32_t deletedStoreIndex) {
  for (std::size_t i = 0; i + 1 < domains_.size(); ++i) domains_[i]->Index = static_cast<std::int32_t>(i);
  TDomain* domain = DomainObject(domainIndex);
  if (!domain) return;
  const bool shift = deletedStoreIndex >= 0 && FileStorage();
  for (std::size_t i = 0; i < domain->Accounts.size(); ++i) {
    TUser& user = *domain->Accounts[i];
    user.Position = static_cast<std::int32_t>(i);
    if (shift && user.StoreIndex > deletedStoreIndex) --user.StoreIndex;
  }
}

// -- Make primary --

void TFrameAccounts::MakePrimaryItemClick() {
  if (Ask(this, MessageTexts::cConfirmPrimary, "Question", TMsgKind::Question, mbYesNo) != mrYes) return;
  if (!currentNode_ || !host_.CheckConfigFileChanged()) return;
  const int index = DomainIndexOfNode(currentNode_);
  if (index <= 0) return;
  TDataAccess& data = host_.Data();
  TDomainRecord record;
  data.ServerGetDomainRecord(record, index, false);
  if (record.AdministratorEmail().empty()) {
    Ask(this, MessageTexts::cPostMasterError, "Warning", TMsgKind::Warning, mbOK);
    return;
  }
  if (data.Remote()) {
    data.ReportRemoteError(RemoteMakeDomainPrimary(index).Status);
  } else if (MakeDomainPrimary(index)) {
    data.Frame.ForgetDomainRecord();
    host_.ApplySettings();
  }
  host_.ReloadAll();
  ReloadAccountsTree();
}
