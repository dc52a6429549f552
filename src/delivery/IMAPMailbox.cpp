/*
 * Chooses the target folder in three steps: the account's folder rules, then the folder named by
 * the IMAPRules setting (or a public folder), then the mailbox default. It writes the message
 * there through StoreMessageFile with CopyAsIMAPFile. Only after a successful write are the
 * folder's flags reset and, when archiving is on, a copy archived.
 */
#include "delivery/IMAPMailbox.h"

#include "delivery/MailArchive.h"
#include "delivery/MailboxFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MessageStore.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/accounts/SharedFolders.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The folder the account's own IMAP folder setting names, or the public
// folder of that name when the mailbox has no such folder.
std::string IMAPSettingFolder(const TAccountRecord& account, const std::string& sender) {
  std::string folder;
  MailboxPath(account.MailboxFolder(), true, account.IMAPRules(), folder);
  const std::string item = Trim(GetToken(account.IMAPRules(), 0, ';'));
  // The local folder wins whenever it exists, the setting is empty, or the item is not a shared
  // folder; the public folder's path is tried only when the local one is missing.
  if (item.empty() || folder.empty() || DirExists(folder) || !IsSharedFolder(item)) return folder;
  std::string shared;
  GetSharedFolderPath(item, shared);
  std::string rights;
  // Recorded rights without "p" give an empty answer, so the caller falls back to the mailbox
  // default folder.
  if (!shared.empty() && GetSharedFolderRights(item, sender, rights) && rights.find('p') == std::string::npos)
    shared.clear();
  return shared;
}

}  // namespace

bool DeliverToIMAPMailbox(const TSMTPConnection& record, const std::string& sender, const TAccountRecord& account,
                          bool spam) {
  if (account.MailboxFolder().empty()) return false;
  std::string folder;
  bool ruled = false;
  // A "!" anywhere in the second ";"-item of IMAPRules turns the folder rules off.
  if (GetToken(account.IMAPRules(), 1, ';').find('!') == std::string::npos) {
    if (const auto rules = MessageEngineServices().ApplyFolderRules) {
      std::string chosen;
      ruled = rules(account, record, sender, chosen);
      if (ruled) folder = chosen;
    }
  }
  // Spam discards any folder a rule picked, so the fallback below puts it into "~spam".
  if (spam) folder.clear();
  else if (!ruled) folder = IMAPSettingFolder(account, sender);
  if (folder.empty()) MailboxPath(account.MailboxFolder(), true, spam ? "~spam" : "", folder);
  if (folder.empty()) return false;
  const std::string messageFile = record.MessageFile;
  const std::string stored = StoreMessageFile(folder, ".imap", [&messageFile](const std::string& temporary) {
    return CopyAsIMAPFile(temporary, messageFile);
  });
  // An empty name means nothing was written, so the flags file and the archive are left alone.
  if (stored.empty()) return false;
  // The IMAP service reads the folder's flags again when a message comes.
  ResetFlagsFile(folder);
  if (ServerSettings().ArchiveActive()) ArchiveCopy(stored, folder);
  return true;
}
