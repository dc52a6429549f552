#pragma once
// The account store: reading a domain's accounts by number, finding the
// number of an alias, enumerating a domain through a cursor, counting users,
// and the tests that an alias or a login is free.
//
// Storage (the settings' StorageMode, byte 3633): 0 and 1 keep each domain's
// accounts in "users.cfg" in the domain's folder under the config folder
// (AccountFile.h describes the file); 2 keeps them in the database behind
// the database library (DatabaseLibrary.h), and only while that library is
// loaded: in mode 2 without it every operation here does nothing and gives
// its empty result.
//
// Passwords. A user record's Password is kept in the stored form
// ("~#1"...) in the file when the settings' PasswordEncryption is on;
// every reader here deciphers it right after descrambling, so callers always
// see the plain password. A plain password that begins with "~#" (and is
// longer than two characters) is always stored enciphered, so that it is
// never mistaken for the enciphered form.
//
// Domain names are looked up in lower case; a name that cannot be a folder
// name finds nothing. Record numbers are 0-based positions in "users.cfg"
// (row numbers in the database).
//
// Failures: a missing or unreadable "users.cfg" is an empty account list;
// a read error inside a scan ends the scan with what was found. Nothing is
// shown and nothing throws.
//
// Threads: readers take no lock in the file modes (writers hold global lock
// 0 while they change "users.cfg"); the password cipher runs under lock 0;
// database calls hold lock 5 (inside the library's wrappers). A cursor
// belongs to the thread that opened it.
#include <cstdint>
#include <memory>
#include <string>

#include "store/accounts/AccountFile.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/TAccountRecord.h"

// Storage modes of the settings record.
inline constexpr std::uint8_t kStorageMemoryFiles = 0;
inline constexpr std::uint8_t kStorageFiles = 1;
inline constexpr std::uint8_t kStorageDatabase = 2;

// The settings ask for database storage.
bool AccountDatabaseMode();
// ... and the library is loaded.
bool AccountDatabaseActive();

// Reads record `number` of the domain into record and gives the number of
// records: 0 when the file is empty or missing (nothing read); a number
// outside 0..count-1 leaves the record zeroed. Database: DBGetUsers.
std::int32_t ReadAccountRecord(const std::string& domain, TAccountRecord& record, std::int32_t number);
// The same in the file modes; in database mode by position within the
// domain (DBGetUsersReal), -1 when the library is not loaded.
std::int32_t ReadRealAccountRecord(const std::string& domain, TAccountRecord& record, std::int32_t number);
// Number of the first record whose Aliases share an item with the ";"-list
// of aliases; -1 when none. Database: DBGetUsersIndex, then
// FindGroupAliasAccount.
std::int32_t FindAccountIndex(const std::string& domain, const std::string& aliases);

// Database mode: the first account of the domain, in row order, whose
// aliases hold a group reference that a name of the ";"-list belongs to,
// matched exactly as the file scan matches (AliasListsMatch with group
// expansion), so both storage modes route an address alike; -1 when none
// (or the library is not loaded). The record is read into `record` when given.
std::int32_t FindGroupAliasAccount(const std::string& domain, const std::string& aliases, TAccountRecord* record);

// An enumeration of a domain's accounts, owned by the caller.
struct TAccountCursor {
  TAccountCursor();
  ~TAccountCursor();
  TAccountCursor(const TAccountCursor&) = delete;
  TAccountCursor& operator=(const TAccountCursor&) = delete;

  // The record produced last; from the file decoded as it is read
  // (TLazyAccountRecord), and read as a TAccountRecord where one is wanted.
  TLazyAccountRecord Record;
  bool Open = false;
  std::int32_t Position = -1;    // number of Record; -1 before the first
  std::int32_t Count = 0;        // records in the list when it was opened
  std::string Domain;
  std::uint8_t Mode = 0;         // the caller's mode, passed to the database
  std::string Filter;            // "U_Type = " and a type, or empty
  std::unique_ptr<TAccountFileReader> File;  // the open "users.cfg" (file modes)
  TDBCursor Database;                        // the library's enumeration (database mode)
};

// Opens the domain's list: clears the cursor and stores mode and filter.
// Files: the filter is not applied (every record is produced; callers test
// U_Type themselves); with skip n > 0 and at least n + 1 records the first n
// are stepped over. Database: DBInitUsers, which applies the filter. Opened.
bool OpenAccountList(const std::string& domain, TAccountCursor& cursor, const std::string& filter,
                     std::uint8_t mode, std::int32_t skip);
// Produces the next record into cursor.Record and advances Position (the
// record stays readable after the end and after CloseAccountList); true
// at the end (no record produced), at once for a cursor that is not open,
// and on a read error.
bool NextAccount(TAccountCursor& cursor);
// Closes the file or the database enumeration; a closed cursor is left alone.
void CloseAccountList(TAccountCursor& cursor);

// The filter text that asks for one account type.
std::string AccountTypeFilter(TAccountType type);

// User accounts (type 0) of the domain, or of every listed domain when the
// name is empty.
std::int32_t CountUserAccounts(const std::string& domain);
// True when no account of the domain shares an alias with the ";"-list,
// and when the accounts cannot be read. Database: DBCheckNewAlias and
// FindGroupAliasAccount.
bool IsAliasFree(const std::string& domain, const std::string& aliases);
// True when another account could answer the same login (only while users
// log in with their login names, EmailLogin off): a user whose Mailbox
// equals mailbox without regard to case and whose password equals password
// exactly, in any domain (only the domains sharing a bound IP address with
// `domain` when it has one), other than the account itself (in `domain`,
// sharing an alias with aliases). Database: DBCheckForMailbox.
bool IsDuplicateLogin(const std::string& mailbox, const std::string& password, const std::string& aliases,
                      const std::string& domain);
// The first account, over the domains in list order, whose FullName in
// lower case contains the lower-cased text; found, with its domain.
// Database: DBFindUserString.
bool FindAccountByName(const std::string& text, TAccountRecord& record, std::string& domain);
