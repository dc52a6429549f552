// The accounts frame's export and import of accounts (".sxp" files): the
// commands around the line format and the objects of AccountTransfer.h;
// and the import of this machine's users as user accounts.
#include <chrono>
#include <filesystem>
#include <thread>
#include <optional>
#include <system_error>

#include "accounts/dialogs/WinNTUsersForm.h"
#include "accounts/frame/AccountTransfer.h"
#include "accounts/frame/FrameAccounts.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "platform/SystemUsers.h"
#include "store/accounts/AccountChecks.h"
#include "store/accounts/DomainList.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

std::optional<std::string> AskAccountExportFile(TComponent* owner, bool save) {
  // Each request carries its own settings, so the dialogs' other users keep theirs.
  TFileDialogRequest request;
  request.Owner = owner;
  request.DefaultExt = kAccountExportExtension;
  request.Filter = kAccountExportFilter;
  // The file is the administrator's own, on this machine: never the
  // program's working folder.
  request.InitialDir = HomeFolder();
  return save ? Application().Dialogs().SaveFile(request) : Application().Dialogs().OpenFile(request);
}

void ShowAccountTransferFileError(TComponent* owner) { ShowError(owner, MessageTexts::cCommandErr); }

}  // namespace

void TFrameAccounts::ExportAccountsItemClick() {
  const std::optional<std::string> file = AskAccountExportFile(this, true);
  if (!file) return;
  TDataAccess& data = host_.Data();
  TAccountObject accounts(data);
  std::string text;
  // The selection as it is now: making a domain current changes nothing in it.
  std::vector<TTreeNode*> nodes;
  for (int i = 0; i < UserPanelBox->SelectionCount(); ++i) nodes.push_back(UserPanelBox->Selections(i));
  for (TTreeNode* node : nodes) {
    const bool domainNode = node->Level() == 0;
    if (domainNode) currentDomain_ = DomainIndexOfNode(node);
    if (currentDomain_ >= 0) {
      const std::string domain = GetDomainName(currentDomain_);
      if (accounts.FindInit(domain)) {
        while (accounts.FindNext()) text += BuildExportLine(accounts, domain) + "\r\n";
        accounts.FindDone();
      }
      // A read that failed was reported; a file missing accounts is not written.
      if (data.OperationFailed) return;
    }
    if (!domainNode) break;
  }
  if (!SavePrivateStringToFile(text, *file)) return ShowAccountTransferFileError(this);
  ShowInformation(this, MessageTexts::cExportDone);
}

void TFrameAccounts::ImportAccountsItemClick() {
  const std::optional<std::string> file = AskAccountExportFile(this, false);
  if (!file) return;
  // Pending settings are stored before accounts are made on their strength.
  host_.ApplySettings();
  bool ioError = false;
  std::error_code error;
  const bool exists = std::filesystem::is_regular_file(NativePath(*file), error);
  const std::string text = exists ? LoadFileToString(*file, false, &ioError) : std::string();
  if (!exists || ioError) {
    host_.ReloadAll();
    return ShowAccountTransferFileError(this);
  }
  TDataAccess& data = host_.Data();
  TAccountObject accounts(data);
  TDomainObject domains(data, [this] { return host_.ApplySettings(); });
  // The line that could not be stored, counted in the file; 0 while none.
  int stoppedAt = 0;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    ++number;
    if (line.empty()) continue;
    // The domain comes from the whole field: an alias list may fill the 255
    // characters the rest of the field is read to.
    const std::string address = SplitAccountImportLine(line)[0];
    const std::string domain = AccountImportDomain(address).substr(0, 255);
    if (!IsLocalDomain(domain)) {
      domains.New(domain);
      if (!domains.Save()) {
        // A name no domain may have (none, too long, or a path's) is refused
        // as the domain page refuses it; a failed store was reported already.
        if (!data.OperationFailed) ShowWarning(this, MessageTexts::cInvalidChar);
        stoppedAt = number;
        break;
      }
      host_.ReloadAll();
    }
    accounts.New(address);
    FillImportedAccount(accounts, data, line);
    if (!accounts.Save()) {
      stoppedAt = number;
      break;
    }
  }
  host_.ReloadAll();
  // What was stored stays; the box says where the import ended.
  if (stoppedAt) ShowWarning(this, FormatText(kAccountImportStoppedText, {stoppedAt}));
  else ShowInformation(this, MessageTexts::cImportDone);
}

void TFrameAccounts::ImportWindowsNTUsersItemClick() {
  host_.ShowAccountsPanel();
  if (!currentNode_) return;
  const int domainIndex = DomainIndexOfNode(currentNode_);
  if (domainIndex < 0) return;
  const std::string domainName = GetDomainName(domainIndex);
  // Read while the dialog is open, so its aliases can be compared.
  LoadDomainAccounts(domainName);
  TWinNTUsersForm& dialog = WinNTUsersForm();
  if (dialog.ShowModal() != mrOk) return dialog.ReleaseUsers();
  // A read still under way ends first; its messages arrive meanwhile.
  while (Loading()) {
    Application().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TDataAccess& data = host_.Data();
  const bool useDefaults = ServerSettings().UseAccountDefaults();
  TAccountRecord defaults;
  if (useDefaults) data.ServerConvertAccountOptions(1, domainName, "", defaults.Bytes());
  // The domain's folder from the record the frame holds for it.
  TDomainRecord domainRecord;
  data.ServerGetDomainRecord(domainRecord, domainIndex, false);
  const int mode = dialog.AuthMode->ItemIndex();
  const std::vector<std::string> rows = dialog.ImportList->Items();
  for (const std::string& row : rows) {
    const TSystemUser* user = nullptr;
    for (const TSystemUser& listed : dialog.Users)
      if (TWinNTUsersForm::FormatUserRow(listed) == row) {
        user = &listed;
        break;
      }
    if (!user) continue;
    const std::string name = LowerCase(user->Name);
    TAccountRecord record = useDefaults ? defaults : TAccountRecord();
    if (mode >= 1 && mode <= 4) record.SetAuthMode(static_cast<std::uint8_t>(mode - 1));
    record.SetAliases(name);
    record.SetMailbox(name);
    std::string folder;
    MakeMailboxFolderName(domainName, name, domainRecord.DomainFolder(), folder);
    record.SetMailboxFolder(folder);
    record.SetFullName(user->FullName.empty() ? name : user->FullName);
    record.SetPassword(GeneratePassword());
    copiedKind_ = kPageUser;
    copiedAccount_ = record;
    bool taken = false;
    if (TDomain* domain = DomainObject(domainIndex))
      for (std::size_t i = 0; i + 1 < domain->Accounts.size() && !taken; ++i)
        taken = AliasListsMatch(domain->Accounts[i]->Account.Aliases(), name, true);
    if (taken) continue;
    paste_ = true;
    NewUserItemClick(0);
    SaveUserButtonClick();
  }
  dialog.ReleaseUsers();
}
