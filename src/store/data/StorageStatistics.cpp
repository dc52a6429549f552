#include "store/data/StorageStatistics.h"

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// A domain name from a request becomes a folder name below the mail folder.
bool PlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

struct TFolderFigures {
  std::int64_t Size = 0;
  std::int64_t Files = 0;
};

TFolderFigures FolderFigures(const std::string& folder) {
  TFolderFigures f;
  if (!folder.empty()) GetFolderSize(folder, f.Size, f.Files, true, true);
  return f;
}

std::int32_t Count32(std::int64_t count) {
  return count > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(count);
}

}  // namespace

int GetStorageStatistics(TStorageStatistics& record, const std::string& domain, const std::string& address) {
  record = TStorageStatistics{};
  record.Bytes().fill(0);
  const std::string mail = IncludeSlash(ServerSettings().MailPath());
  record.SetDomainCount(GetDomainCount());
  record.SetUserCount(CountUserAccounts(""));
  const std::int64_t free = GetFreeDiskSpace(mail);
  record.SetFreeSpace(static_cast<std::uint64_t>(free > 0 ? free : 0));
  const TFolderFigures root = FolderFigures(mail);
  record.SetMailFiles(Count32(root.Files));
  record.SetMailSize(static_cast<std::uint64_t>(root.Size));
  const TFolderFigures queue = FolderFigures(IncludeSlash(ForwardFolder()));
  record.SetQueueFiles(Count32(queue.Files));
  record.SetQueueSize(static_cast<std::uint64_t>(queue.Size));
  TFolderFigures domainFolder;
  if (!domain.empty()) {
    record.SetDomainUsers(CountUserAccounts(domain));
    if (PlainFolderName(domain)) domainFolder = FolderFigures(mail + domain + "\\");
    record.SetDomainFiles(Count32(domainFolder.Files));
    record.SetDomainSize(static_cast<std::uint64_t>(domainFolder.Size));
    record.SetDomainMailSize(static_cast<std::uint64_t>(root.Size));
  }
  if (address.empty()) return 1;

  // The account's pie sets its mailbox against its domain's folder, so an
  // address asked for alone brings the folder of its own domain.
  if (domain.empty()) {
    std::string alias, addressDomain;
    SplitAddress(address, alias, addressDomain);
    if (PlainFolderName(addressDomain)) domainFolder = FolderFigures(mail + addressDomain + "\\");
  }
  record.SetAccountDomainSize(static_cast<std::uint64_t>(domainFolder.Size));
  TAccountRecord account;
  // The mailbox folder field, not the login name at offset 516: an account
  // without a folder has no mailbox figures.
  if (FindAccount(address, account, true) && !account.MailboxFolder().empty()) {
    std::string folder;
    MailboxPath(account.MailboxFolder(), false, "", folder);
    const TFolderFigures mailbox = FolderFigures(folder);
    record.SetAccountFiles(Count32(mailbox.Files));
    record.SetAccountSize(static_cast<std::uint64_t>(mailbox.Size));
  }
  return 1;
}
