#pragma once
// Changing the account store: saving (creating, updating and renaming) an
// account, deleting one, and removing an account's files and data.
//
// SaveAccount(domain, record, number, author): number -1 (or the file's
// record count) makes a new account, appended at the end; any other number
// below the count replaces that record. A record with empty Aliases is not
// saved, nor a number above the count (it would leave a gap of records that
// were never written). In the file modes the record is written at its place
// in "users.cfg" under global lock 0, with a user's password enciphered as
// the settings ask (AccountStore.h) and the record scrambled; the caller's
// record is not changed. "users.cfg" is created mode 0600 in a new domain
// folder when missing, and kept 0600 (it holds passwords). In database mode
// the library stores it (DBSaveUsers). On return `number` is the record's
// place. Then, in this order, the follow-up actions:
//   1. the maintenance line "'author' created|updated 'alias@domain'"
//      (LogConfigChange);
//   2. a changed primary alias (first item of Aliases, compared with case):
//      RenameGroupMemberEverywhere(old@domain, new@domain);
//   3. users: a new account, WelcomeMessages on and UseRemoteAddress off:
//      CreateWelcomeMessage(config folder + "messages.dat", domain, record);
//      RespondMode bit 1 clear (no responder, or respond always): the
//      mailbox folder's "respond.dat" is deleted; inactivity days (high 16
//      bits of ExpiryDays) set and no "active.dat" in the mailbox folder: an
//      empty one is created; the mailbox kind changed (exactly one of old
//      and new MailboxType is 0, POP3): ConvertMailboxFormat(mailbox folder,
//      toPOP3 = old kind is IMAP, checkOnly true, allFolders true) and,
//      when that found files of the old layout, again with checkOnly false;
//   4. groups: a changed primary alias removes the old group
//      (UpdateGroupAccount(domain, old record, true)); then
//      UpdateGroupAccount(domain, record, false);
//   5. LDAP synchronisation on (LDAPSharedAddressBook and LDAPActive):
//      a user's primary alias changed other than in letter case first
//      removes the old entry
//      (SyncAccountToLDAP(old record, domain, 2 delete)), then
//      SyncAccountToLDAP(record, domain, 0 add / 1 modify).
// The follow-up actions run after the lock is left; their failures are not
// reported.
//
// DeleteAccount(domain, number, author): in the file modes "users.cfg" is
// rewritten without the record (a temporary file in the same folder, mode
// 0600, flushed and renamed over the old one, so a failure leaves the old
// file whole and no temporary file behind); the later records move down one
// place. Then DeleteAccountFiles for the deleted record and its maintenance
// line "'author' deleted 'alias@domain'" (file modes only). Database mode:
// DBGetUsers reads the record of the domain (false when the domain has no
// account with that number), DBDeleteUsers removes it from that domain, then
// DeleteAccountFiles. Then:
// SyncAccountToLDAP(record, domain, 2) when LDAP synchronisation is on;
// RemoveMemberEverywhere(alias@domain); for a group UpdateGroupAccount(domain,
// record, true) and its members file (first item of MembersSource, under
// the config folder) is deleted. False for number -1, a number past the
// last record, or a failed rewrite.
//
// Deleting files named by records or addresses: DeleteAccountFiles and the
// group members file delete only below the mail root or the config folder,
// DeleteAccountData's mailbox tree only below the mail root (the web-mail
// folder: below the install folder's "webmail\users\"), judged on the path
// with every symbolic link resolved; anything else is left alone and an
// error log line says so. Tree deletes never follow symbolic links.
//
// Writes drop the domain's cached accounts (AccountLookup.h).
//
// Threads and processes: writers of "users.cfg" hold global lock 0 and an
// exclusive lock (flock) on "users.cfg.lock" in the domain folder for the
// whole read-modify-write, and open "users.cfg" only once they hold it, so a
// running service and the console writing one domain lose nothing. A torn
// record at the end of the file is copied to a private file
// "users.cfg.torn-XXXXXX" beside it, with an error log line, before a write
// covers or drops it. Database calls hold lock 5 inside the library's
// wrappers. Nothing here throws.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "store/accounts/TAccountRecord.h"

// The follow-up actions that other parts of the server carry out, filled by
// the program in one place (WireEngineServices in app/main.cpp). Each unset
// hook does nothing (and ConvertMailboxFormat then reports failure), so a
// default-constructed set is the null object.
// SyncAccountToLDAP starts set to the store's own mirror (LdapSync.h).
struct TAccountSaveHooks {
  // Group store: every member entry oldMember becomes newMember; every
  // member entry `member` is removed; a group's GroupWare group and shared
  // folder are brought in step with its record, or removed.
  std::function<void(const std::string& oldMember, const std::string& newMember)> RenameGroupMemberEverywhere;
  std::function<void(const std::string& member)> RemoveMemberEverywhere;
  std::function<void(const std::string& domain, const TAccountRecord& group, bool remove)> UpdateGroupAccount;
  // Delivery: the welcome message of a new user; converting a mailbox
  // between the POP3 and IMAP layouts (true when files of the source layout
  // were found; checkOnly changes nothing).
  std::function<void(const std::string& messagesFile, const std::string& domain, const TAccountRecord& record)>
      CreateWelcomeMessage;
  std::function<bool(const std::string& mailboxFolder, bool toPOP3, bool checkOnly, bool allFolders)>
      ConvertMailboxFormat;
  // LDAP: mode 0 add, 1 modify, 2 delete.
  std::function<void(const TAccountRecord& record, const std::string& domain, int mode)> SyncAccountToLDAP;
};
void SetAccountSaveHooks(TAccountSaveHooks hooks);
TAccountSaveHooks AccountSaveHooks();

bool SaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t& number,
                 const std::string& author);
// Splits the address, finds the number of its local part in the domain
// (FindAccountIndex; -1, a new account, when absent) and saves.
bool SaveAccountByAddress(const std::string& address, const TAccountRecord& record, const std::string& author);
bool DeleteAccount(const std::string& domain, std::int32_t number, const std::string& author);
// Deletes the account's own data file: a notification's NotifyFilterFile, a
// static route's RouteFilterFile, a catalog's CatalogFile, each resolved
// against the config folder; other types have none.
void DeleteAccountFiles(const TAccountRecord& record);
// Deletes the account's mailbox folder with its tree: with an address the
// folder is taken below the mail root unless absolute (MailboxPath) and
// deleted only when it is more than a single name or a drive root; without
// an address the folder as given. With an address also the account's
// GroupWare data (unless GroupWare is off: LoginUser as the super user,
// DeleteOwner, LogoutUser) and its web-mail folder (install folder +
// "webmail\users\<domain>\<alias>\"). True.
// A folder that an account stored now names as its mailbox (in any listed
// domain; with an address, any account but that address's) is never
// deleted: the tree is deleted around it, and an error log line names the
// folder kept; a folder inside such a mailbox is kept whole.
bool DeleteAccountData(const std::string& mailboxFolder, const std::string& address);

// The mailbox folders the stored accounts name, for a command that deletes
// the data of many accounts or domains: every domain's account list is read
// and each folder resolved once, at the first use, and the folders are then
// looked up, not read again for every account. The caller keeps it true as
// the command goes on: an account or domain deleted since the read no
// longer keeps its folders. Before the first use a forget changes nothing
// (the read then finds the store as it is). One thread.
class TStoredMailboxFolders {
 public:
  struct TFolder {
    std::string Shown;    // the server path, for the log
    std::string Domain;   // lower case
    std::string Aliases;  // the account's alias list
    bool Gone = false;    // its account was deleted since the read
  };
  using TFolders = std::multimap<std::filesystem::path, TFolder>;

  // The folders with every symbolic link resolved, read at the first call.
  const TFolders& Folders();
  void ForgetAccount(const std::string& address);
  void ForgetDomain(const std::string& domain);

 private:
  bool read_ = false;
  TFolders folders_;
  // Each folder under "domain\n" and each item of its alias list, lower case.
  std::unordered_multimap<std::string, TFolders::iterator> byAlias_;
};

// As above, with the folders read once for the whole command.
bool DeleteAccountData(const std::string& mailboxFolder, const std::string& address, TStoredMailboxFolders& stored);
