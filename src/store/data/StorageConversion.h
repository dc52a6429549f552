#pragma once
// Moving the account store between the files and the database, and
// preparing the database's account tables: the work behind the storage
// page's convert buttons and the database dialog's table buttons.
//
// Every function works on the database library's current connection (the
// caller sets it with DBSetConnection first) and needs the library loaded;
// the domain list is the one in memory. Nothing here asks or shows anything.
//
// FilesToDatabase: refused (Refused set, nothing written) when the database
// already holds a domain. Then, for each domain of the list in order: its
// record is read from "domain.cfg", the domain is added to the database
// (NotifyDomainCreated in database mode), its record stored
// (SaveDomainRecord, which writes "domain.cfg" again too) and its bound
// addresses handed over (SetDomainBinding) when it has any; its accounts are
// read from its "users.cfg" and each stored as a new database account
// (DBSaveUsers, number -1). The first failure ends the work; what was copied
// stays in the database. On success the settings and the domain list are
// saved (SaveServerSettings).
//
// DatabaseToFiles: for each domain in order, its accounts are read from the
// database and saved as new accounts (SaveAccount, number -1, in the file
// modes) into a new file beside its "users.cfg" ("users.cfg.convert-XXXXXX",
// mode 0600); only when the domain's enumeration finished is that file
// renamed over "users.cfg". A failure (a domain the database cannot list,
// a refused write)
// deletes the new file, keeps the old "users.cfg" of that domain and of every
// domain after it, and ends the work; domains done before stay converted.
// Domain records stay where they are; no settings are saved. SaveAccount's
// follow-up actions run for each account as for any new account.
//
// Storage mode: the work switches the settings' StorageMode in memory
// between the two stores and always sets it back; while it runs, nothing
// else of this process may read or write accounts (the console shows a
// modal progress window meanwhile).
//
// Progress: after each account, `progress` (when set) is called with the
// domain's position, the domain count and the domain's name; it runs on the
// calling thread. `cancel` (when set) is read between accounts and between
// domains: when it is true the work ends as a failure with the text
// "Conversion cancelled." (files to database: what was copied stays; back to
// files: the domain under way keeps its old file).
//
// Threads: call from one thread at a time; any thread. Nothing throws.
#include <atomic>
#include <functional>
#include <string>

struct TConversionOutcome {
  bool Ok = false;
  // Files to database only: the database was not empty; nothing was done.
  bool Refused = false;
  // What went wrong, when known (the library's error text, a file's name);
  // the caller may show DBGetErrorString() when it is empty.
  std::string Error;
  int Domains = 0;   // domains finished
  int Accounts = 0;  // accounts copied
};

using TConversionProgress = std::function<void(int domainIndex, int domainCount, const std::string& domain)>;

TConversionOutcome ConvertFilesToDatabase(const TConversionProgress& progress = {},
                                          const std::atomic<bool>* cancel = nullptr);
TConversionOutcome ConvertDatabaseToFiles(const TConversionProgress& progress = {},
                                          const std::atomic<bool>* cancel = nullptr);

// The account tables of the current connection; true when done (the
// library's error text tells why not).
bool CreateAccountTables();
bool DropAccountTables();
