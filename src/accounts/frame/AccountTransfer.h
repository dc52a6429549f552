#pragma once
// Account export and import: the ".sxp" line format and the two objects the
// export and import commands talk to (TAccountObject, TDomainObject).
//
// The line format. One account a line, lines ending with CR LF, no header;
// five ","-separated fields:
//   1 the whole alias list, "@", the domain's name
//   2 the account's full name up to its first ";"
//   3 the record type in decimal
//   4 the password of a user account (type 0), empty for every other type
//   5 the account's backup: the Base64 of its whole 2,848-byte record
// Reading trims the line and each field; a field past the last comma is
// empty and a field ends at the next comma (text after a fifth comma is
// ignored). A value that holds a "," is written in double quotes with its
// own quotes doubled, so it does not shift the fields after it; every other
// value is written as it is, so a line without commas in its values is the
// plain form above. On reading, a field that starts with a quote is taken
// as quoted only when its closing quote ends the field and the unquoted
// text holds a comma; otherwise it is the plain text up to the next comma.
// (Plain values that open and close with quotes around a comma of the line,
// such as the two fields '"a' and 'b"', would read as one quoted value: the
// format has no form for them that leaves comma-free lines as they are.)
//
// Field 1's domain is the text after its last "@" (an alias list may be
// longer than the 255 characters the import reads of the rest of a line);
// the aliases are the text before its first "@", cut as the record cuts them.
//
// An imported user keeps the mailbox folder its backup names unless that
// folder lies under the folder of another domain of the server, or an
// account with another address uses it already: then it gets the folder a
// new account of its domain gets (MakeMailboxFolderName), so that it never
// shares, and a later delete never takes, another account's mail.
//
// The objects act on the server the console is connected to, locally or
// remotely, through the data-access wrappers: export and import never mix
// the local installation with a connected server. Failures of the wrappers
// are shown by the wrappers (their ShowError hook) and set their
// OperationFailed flag, which the callers test after each call.
//
// User-interface thread only; nothing throws.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/accounts/AccountStore.h"
#include "store/accounts/TAccountRecord.h"

class TDataAccess;

// The file dialogs' extension and filter.
inline constexpr const char* kAccountExportExtension = "sxp";
inline constexpr const char* kAccountExportFilter = "SXP files (*.sxp)|*.SXP";
// The property that carries an account's whole record.
inline constexpr const char* kAccountBackupProperty = "U_Backup";

using TAccountExportFields = std::array<std::string, 5>;

// One export line (without its line end) from its five values.
std::string JoinAccountExportLine(const TAccountExportFields& fields);
// The five fields of one import line, as the rule above reads them.
TAccountExportFields SplitAccountImportLine(std::string_view line);
// The record's backup text and its way back: false (record unchanged) when
// the text does not decode to a whole record.
std::string AccountBackupText(const TAccountRecord& record);
bool RestoreAccountBackup(std::string_view text, TAccountRecord& record);
// The record type field: a decimal number from 0 to 255; anything else 0.
std::uint8_t AccountExportType(std::string_view text);
// The domain field 1 names: the trimmed, lower-cased text after its last
// "@"; empty without one.
std::string AccountImportDomain(std::string_view field);
// Shown when a line cannot be stored; "%d" is its line number in the file.
inline constexpr const char* kAccountImportStoppedText = "Account import stopped at line %d.";

// The account object: enumerates a domain's accounts and stores new ones.
class TAccountObject {
 public:
  explicit TAccountObject(TDataAccess& data);
  ~TAccountObject();
  TAccountObject(const TAccountObject&) = delete;
  TAccountObject& operator=(const TAccountObject&) = delete;

  // Starts enumerating the domain's accounts; true when they can be.
  bool FindInit(const std::string& domain);
  // Moves to the next account (the first call to the first); false at the
  // end and when the next account could not be read whole.
  bool FindNext();
  void FindDone();
  // The current account's record: the enumerated one, or the new one.
  TAccountRecord& Data() { return record_; }
  // "U_Backup" (AccountBackupText of the current record); "" for others.
  std::string GetProperty(const std::string& name) const;
  // "U_Backup" restores the current record from its text; others are ignored.
  void SetProperty(const std::string& name, const std::string& value);
  // Starts a new account for the address ("alias list@domain"), all zeros.
  void New(const std::string& address);
  // Stores the new account in the address's domain (AccountImportDomain);
  // true when stored. A user whose mailbox folder is another domain's or
  // another address's gets a folder of its own first.
  bool Save();

 private:
  // A mailbox folder an account of the server names, as ComparableMailbox
  // gives it, with the account's domain and aliases.
  struct TUsedMailbox {
    std::string Folder;
    std::string Domain;
    std::string Aliases;
  };
  void ClaimMailboxFolder(const std::string& domain);
  const std::vector<TUsedMailbox>& UsedMailboxes();
  // The folder the record of the domain at `index` gives its mailboxes,
  // asked of the server once for the object (one import), not once for
  // each account; a read that failed is not kept.
  std::string DomainFolderOf(int index);

  TDataAccess& data_;
  std::vector<TUsedMailbox> usedMailboxes_;
  bool usedMailboxesRead_ = false;
  std::map<std::string, std::string> domainFolders_;  // domain name -> DomainFolder
  TAccountCursor cursor_;
  bool enumerating_ = false;
  std::string domain_;
  std::string address_;
  TAccountRecord record_;
};

// True when a user account the server stores names `folder` as its
// mailbox, compared as the server resolves it and without regard to case;
// reads every domain's account list, up to the first such account.
bool MailboxFolderStored(TDataAccess& data, const std::string& folder);

// The export line of the object's current account in `domain`.
std::string BuildExportLine(TAccountObject& accounts, const std::string& domain);
// Fills the object's new account from one import line: nothing when field
// 1 is empty; else the global account defaults when the settings ask for
// them (otherwise all zeros), then the backup, then each non-empty field
// (the aliases before field 1's first "@", the full name, the password,
// the type).
void FillImportedAccount(TAccountObject& accounts, TDataAccess& data, std::string_view line);

// The domain object: creates a domain with the default domain record.
class TDomainObject {
 public:
  // `storeSettings` stores the console's settings with the domain list (the
  // local server reads its domains from there); it is not called remotely.
  TDomainObject(TDataAccess& data, std::function<bool()> storeSettings);
  void New(const std::string& name);
  // Adds the domain to the list and creates it on the server; true when
  // created. False without a report (OperationFailed clear) for a name no
  // domain may have (empty, not a valid name, "." or "..") or one the
  // server has; a failed store was reported and takes the name off the list.
  bool Save();

 private:
  TDataAccess& data_;
  std::function<bool()> storeSettings_;
  std::string name_;
};
