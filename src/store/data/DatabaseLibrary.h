#pragma once
// The binding of the database library: accounts, domains, log lines, the
// challenge-response store and database mailing lists kept in a database.
//
// The library is a shared object of our own (libcorvanedb.so) loaded at run
// time; without it the server keeps everything in files. LoadDatabaseLibrary
// looks for it in the install folder and then in its "lib/" sub-folder and
// resolves every entry point by name; a failed load writes a "LoadLibrary"
// failure line to the error log (LogApiFailure) and the library counts as
// absent. The library talks to its database through ODBC; its connection
// text is an ODBC connection string and holds a password, so it is never
// written to a log line.
//
// Every wrapper below:
//   - runs under global lock 5 (SetDatabaseLock, unless the settings switch
//     that lock off) inside an exception guard;
//   - gives its empty result (false, 0, -1 where said, an empty text, a
//     zero-filled out-record) when the library is not loaded or the call
//     fails; nothing is thrown, and an exception caught on the way is
//     logged with the wrapper's name once the locks are released.
// Texts are UTF-8 and go to the library whole; texts coming back (domain
// names, folder keys, the connection and error texts) hold at most 255
// bytes.
//
// Records are the byte images of the file store: an account record of 2,848
// bytes, a domain record of 1,169 bytes and domain-list entries of 96 bytes.
// Passwords cross this interface plain; the library keeps them enciphered.
// Out-records are owned by the caller and written only on success.
//
// Record numbers: in the database an account's number is its row number,
// unique over all domains and stable while the account exists (-1 is "no
// account" / "a new account"). The numbers DBGetUsersIndex, DBNextUser,
// DBAuthenticateNext and DBSaveUsers give are these row numbers, and
// DBGetUsers and DBDeleteUsers take them; DBGetUsersReal takes the 0-based
// position of an account in its domain instead (accounts in row order).
//
// Threads: every function may be called from any thread. The cursor and the
// authentication handle belong to the caller that opened them and must be
// closed by it (DBDoneUsers, DBAuthenticateDone).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/AccountRecordFields.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/accounts/TDomainRecord.h"

inline constexpr std::size_t kDBAccountRecordSize = kAccountRecordSize;
inline constexpr std::size_t kDBDomainRecordSize = kDomainRecordSize;
inline constexpr std::size_t kDBDomainListEntrySize = TDomainListEntry::kSize;

using TDBAccountImage = std::array<std::uint8_t, kDBAccountRecordSize>;
using TDBDomainImage = std::array<std::uint8_t, kDBDomainRecordSize>;
using TDBDomainListEntryImage = std::array<std::uint8_t, kDBDomainListEntrySize>;

// A search or enumeration opened in the library; 0 is none.
using TDBHandle = std::uint64_t;

// The database part of an account cursor. The caller sets Filter and Mode
// before DBInitUsers; the library keeps the rest.
struct TDBCursor {
  TDBHandle Handle = 0;        // the library's enumeration; 0 when not open
  std::string Filter;          // "" all accounts, or "U_Type = " and a type number
  std::uint8_t Mode = 0;       // the caller's mode byte, passed through
  std::int32_t Position = -1;  // row number of the account last produced
  std::int32_t Count = 0;      // accounts the enumeration covers (after the filter)
};

// ---- Loading ----

// Loads the library once from the install folder (InstallFolder() of the
// server folders), else from its "lib/" sub-folder; true when loaded (also
// when it was loaded before). A newly loaded library gets the default
// connection text (DefaultDatabaseConnection) until DBSetConnection sets
// another, and the server log's database sink is connected to DBDoLog (the
// log calls it only while database logging is on).
bool LoadDatabaseLibrary();
// The same from a given native folder (tests, tools).
bool LoadDatabaseLibraryFrom(const std::string& folder);
// Ends the library's connection (DBDoneConnection), disconnects the log's
// database sink and unloads the library; nothing when it is not loaded.
// Meant for the end of the program: calls still running on other threads
// while the lock is switched off are not waited for.
void UnloadDatabaseLibrary();
bool DatabaseLibraryLoaded();

// The connection text of the embedded default database, used when an empty
// connection text is set: the SQLite ODBC driver on "accounts.db" in the
// config folder.
std::string DefaultDatabaseConnection();

// ---- Accounts ----

// The account with the address "mailbox@domain" (alias or mailbox login);
// found.
bool DBGetLocalUser(const std::string& address, TDBAccountImage& record);

// Authentication search over every account whose mailbox (or, with
// fullAddress, whose "alias@domain") equals the login; the handle (0 none).
TDBHandle DBAuthenticateUser(const std::string& login, bool fullAddress);
// The next candidate (again false for the first call, true after): its
// record, row number and domain; false when there is none.
bool DBAuthenticateNext(TDBHandle handle, bool again, TDBAccountImage& record, std::int32_t& index,
                        std::string& domain);
// Closes the search; accepted tells whether a candidate was accepted.
void DBAuthenticateDone(TDBHandle handle, bool accepted, std::int32_t index, const std::string& domain,
                        const TDBAccountImage& record);

// The first account (row order) whose full name, lower-cased, contains the
// text; found, with its domain.
bool DBFindUserString(const std::string& text, TDBAccountImage& record, std::string& domain);

// Reads the account with row number `number` of the domain; the number of
// accounts of the domain (0 when it has none, and then nothing is read), -1
// on failure or when the domain has no account with that number.
std::int32_t DBGetUsers(const std::string& domain, TDBAccountImage& record, std::int32_t number);
// The same with `number` as the 0-based position in the domain.
std::int32_t DBGetUsersReal(const std::string& domain, TDBAccountImage& record, std::int32_t number);
// Row number of the first account of the domain sharing an alias with the
// ";"-list; -1 when none.
std::int32_t DBGetUsersIndex(const std::string& domain, const std::string& aliases);

// Opens an enumeration of the domain's accounts (cursor.Filter applied;
// cursor.Mode is passed on and not used by the library; a filter other
// than "U_Type = n" opens nothing),
// starting after `position` (a row number, -1 from the start) and skipping
// `skip` accounts; opened. Fills Handle and Count.
bool DBInitUsers(const std::string& domain, TDBCursor& cursor, std::int32_t position, std::int32_t skip);
// Produces the next account into record and its row number into
// cursor.Position; true at the end (nothing produced).
bool DBNextUser(TDBCursor& cursor, TDBAccountImage& record);
// Closes the enumeration; a cursor that is not open is left alone.
void DBDoneUsers(TDBCursor& cursor);

// True when no account of the domain holds an alias of the ";"-list (false
// also when the library is absent or the call fails; DBGetErrorString then
// tells why).
bool DBCheckNewAlias(const std::string& domain, const std::string& aliases);
// Row numbers of the domain's accounts that hold a group reference ("["
// ...) among their aliases, in order; false on failure.
bool DBGetGroupAliasUsers(const std::string& domain, std::vector<std::int32_t>& ids);
// True when another account could answer the same login: an account whose
// mailbox equals `mailbox` (any case) and whose password equals `password`,
// other than the account of `domain` holding one of `aliases`. With
// `boundDomains` only domains sharing an IP binding with `domain` count.
bool DBCheckForMailbox(const std::string& mailbox, const std::string& password, const std::string& aliases,
                       bool boundDomains, const std::string& domain);

// Stores the account: number -1 adds it and sets number to its row number;
// else replaces the account with that row number in the domain (false when
// the domain has none). The password of a user record is stored in the
// stored form under the stored-password key (StoredPassword.h), which the
// binding hands to the library before the call. Saved.
bool DBSaveUsers(const std::string& domain, const TDBAccountImage& record, std::int32_t& number);
// Deletes the account with that row number when it belongs to the domain;
// deleted.
bool DBDeleteUsers(const std::string& domain, std::int32_t number);

// ---- Domains ----

// Number of domains (0 also on failure).
std::int32_t DBGetDomainCount();
// Fills up to `count` 96-byte entries of the block (never past its end) in
// domain-list order, zero-filling each entry first; the number of entries
// filled (0 on failure).
std::int32_t DBGetDomains(std::span<std::uint8_t> block, std::int32_t count);
// Found: the domain exists and a record was stored for it.
bool DBGetDomain(const std::string& name, TDBDomainImage& record);
// Stores the record; adds the domain when it is not there yet.
bool DBSetDomain(const std::string& name, const TDBDomainImage& record);
// Adds the domain at the end of the list (true also when it is there).
bool DBAddDomain(const std::string& name);
// Deletes the domain with all its accounts.
bool DBDeleteDomain(const std::string& name);
// Moves the domain to the first place of the domain list.
bool DBMakeDomainPrimary(const std::string& name);
bool DBRenameDomain(const std::string& oldName, const std::string& newName);
// Stores the domain's bound IP list (";"-separated; empty clears it).
void DBSetDomainIP(const std::string& name, const std::string& ipList);

// ---- Connection and tables ----

// Sets the connection text of account storage (empty: the default) and
// drops the open connection.
void DBSetConnection(const std::string& connection);
// Reconnects with the current connection text at the next call.
void DBReloadConfig();
// The current connection text (it holds a password: never log it).
std::string DBGetConnection();
// True when a connection with that text can be opened (the current
// connection is left alone).
bool DBCheckConnection(const std::string& connection);
// The text of the last error, "" when none.
std::string DBGetErrorString();
// Account and domain tables.
bool DBCreateTables();
bool DBDropTables();
// Log tables, in the database of the current connection.
bool DBCreateLogTables();
bool DBDropLogTables();
// Challenge-response tables in the database of `connection`.
bool DBChallengeCreateTables(const std::string& connection);
bool DBChallengeDropTables(const std::string& connection);

// ---- Log lines ----

// One log line into the log table of `connection` (the log's database
// sink); failures are swallowed.
void DBDoLog(const std::string& connection, int kind, int level, const std::string& node, const std::string& source,
             const std::string& idHex, const std::string& time, const std::string& text);

// ---- Database mailing lists ----

// Runs the list's query on the database of `connection` and writes one
// member line per row into `fileName` (native path): the address, then with
// `fields` (a ";"-list of column names) a tab and the named columns as
// name=value pairs joined by "&". Success.
bool DBEmailFile(const std::string& connection, const std::string& sql, const std::string& fileName,
                 const std::string& fields);
// Removes one address from a database list; success.
bool DBRemoveEmailList(const std::string& connection, const std::string& sql, const std::string& address);

// ---- Challenge-response store ----

// Looks the pair up; found, with the folder key and the status text.
bool DBSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                       std::string& folderKey, std::string& status);
bool DBAddSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                          const std::string& folderKey, const std::string& status);
bool DBSetSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                          const std::string& status);
// The store's rows matching the condition, at most maxRows, one per line:
// sender;date (Julian day number);folder key;status;owner. The library's
// list memory is handed back (DBChallengeFreeList) before this returns.
// The condition is a WHERE clause over SndAuthorized, SndEmail and SndOwner
// with single-quoted values; it is parsed, not pasted into the SQL, and a
// condition outside that form fails. `first` is passed on; the library does
// not use it.
bool DBChallengeGetList(const std::string& connection, const std::string& first, const std::string& condition,
                        std::int32_t maxRows, std::string& list);
bool DBChallengeDeleteEmail(const std::string& connection, const std::string& owner, const std::string& sender);
