/*
 * Copies the account store from the files to the database and back, one domain of the in-memory
 * list at a time. Both directions reuse the store's ordinary domain and account functions and
 * steer them with TStorageModeScope, which switches the settings' storage mode in memory and
 * restores the saved mode when it goes out of scope. The two per-domain helpers add to the shared
 * TConversionOutcome, and a false return from either ends the caller's loop.
 */
#include "store/data/StorageConversion.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

constexpr const char* kCancelled = "Conversion cancelled.";

// Sets the settings' storage mode for its life and puts the old one back.
class TStorageModeScope {
 public:
  // Saved at construction and put back by the destructor, also when the work leaves by an
  // exception.
  TStorageModeScope() : saved_(ServerSettings().StorageMode()) {}
  ~TStorageModeScope() { ServerSettings().SetStorageMode(saved_); }
  TStorageModeScope(const TStorageModeScope&) = delete;
  TStorageModeScope& operator=(const TStorageModeScope&) = delete;
  void Use(std::uint8_t mode) { ServerSettings().SetStorageMode(mode); }
  std::uint8_t Saved() const { return saved_; }

 private:
  std::uint8_t saved_;
};

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The text the caller shows: the library's when it has one.
std::string LibraryError(const std::string& fallback) {
  const std::string text = DBGetErrorString();
  return text.empty() ? fallback : text;
}

// Copies one domain's accounts from its "users.cfg" into the database.
bool CopyAccountsToDatabase(const std::string& domain, const TConversionProgress& progress, int index, int count,
                            const std::atomic<bool>* cancel, TConversionOutcome& outcome) {
  TAccountCursor cursor;
  // A domain whose account list cannot be opened counts as copied with no accounts.
  if (!OpenAccountList(domain, cursor, "", 0, 0)) return true;  // no "users.cfg": no accounts
  bool ok = true;
  // NextAccount gives false while it produced a record in cursor.Record; true ends the list.
  while (!NextAccount(cursor)) {
    if (Cancelled(cancel)) {
      outcome.Error = kCancelled;
      ok = false;
      break;
    }
    std::int32_t number = -1;
    if (!DBSaveUsers(domain, cursor.Record.Bytes(), number)) {
      outcome.Error = LibraryError("The account " + cursor.Record.PrimaryAlias() + "@" + domain +
                                   " could not be stored in the database.");
      ok = false;
      break;
    }
    ++outcome.Accounts;
    if (progress) progress(index, count, domain);
  }
  // Reached on every path after a successful open, cancellation and failure included.
  CloseAccountList(cursor);
  return ok;
}

// Writes one domain's database accounts into a new file beside its
// "users.cfg" and puts it in place when all were written.
bool CopyAccountsToFile(const std::string& domain, const TConversionProgress& progress, int index, int count,
                        const std::atomic<bool>* cancel, TConversionOutcome& outcome) {
  TDBCursor cursor;
  // From here on, the cursor must be closed with DBDoneUsers before each return.
  if (!DBInitUsers(domain, cursor, -1, 0)) {
    // Even a domain without accounts opens; this is a database failure.
    outcome.Error = LibraryError("The accounts of " + domain + " could not be read from the database.");
    return false;
  }
  const std::string usersFile = UsersFileOf(domain);
  if (usersFile.empty()) {
    DBDoneUsers(cursor);
    outcome.Error = "The domain name " + domain + " cannot be a folder name.";
    return false;
  }
  const std::string native = NativePath(usersFile);
  std::string temporary = native + ".convert-XXXXXX";
  // mkstemp replaces the X's in place and creates the file exclusively, so temporary now names a
  // fresh file that no other run shares.
  const int fd = ::mkstemp(temporary.data());  // mode 0600: the file holds passwords
  if (fd < 0) {
    DBDoneUsers(cursor);
    outcome.Error = "The file " + temporary + " could not be created.";
    return false;
  }
  ::close(fd);

  bool ok = true;
  {
    // The redirect lives only in this block, so it has ended before the cursor is closed and the
    // file renamed.
    TUsersFileRedirect redirect(domain, temporary);
    TDBAccountImage image{};
    while (!DBNextUser(cursor, image)) {
      if (Cancelled(cancel)) {
        outcome.Error = kCancelled;
        ok = false;
        break;
      }
      TAccountRecord record;
      // The database image becomes the record's bytes whole; SaveAccount then writes it like any
      // new account.
      record.Bytes() = image;
      std::int32_t number = -1;
      if (!SaveAccount(domain, record, number, "")) {
        outcome.Error = "The account " + record.PrimaryAlias() + "@" + domain + " could not be written to " +
                        temporary + ".";
        ok = false;
        break;
      }
      ++outcome.Accounts;
      if (progress) progress(index, count, domain);
    }
  }
  DBDoneUsers(cursor);
  // The rename happens only after every account was written; on POSIX it replaces users.cfg in one
  // step, so no reader sees a half-written file.
  if (ok && std::rename(temporary.c_str(), native.c_str()) != 0) {
    outcome.Error = "The file " + native + " could not be replaced.";
    ok = false;
  }
  // Covers both a failed copy and a failed rename; the old users.cfg is untouched either way.
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Syncing the containing folder makes the rename itself durable; for /mail/example.org/users.cfg
  // that folder is /mail/example.org. A path without a slash skips the sync.
  const std::size_t slash = native.find_last_of('/');
  if (slash != std::string::npos) SyncNativeFolder(native.substr(0, slash));
  return true;
}

}  // namespace

TConversionOutcome ConvertFilesToDatabase(const TConversionProgress& progress, const std::atomic<bool>* cancel) {
  TConversionOutcome outcome;
  if (!DatabaseLibraryLoaded()) {
    outcome.Error = "ODBC library error.";
    return outcome;
  }
  // Any nonzero count refuses, including a negative one.
  if (DBGetDomainCount() != 0) {
    outcome.Refused = true;
    return outcome;
  }
  TStorageModeScope mode;
  try {
    const int count = GetDomainCount();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      if (Cancelled(cancel)) {
        outcome.Error = kCancelled;
        ok = false;
        break;
      }
      const std::string domain = GetDomainName(i);
      std::string addresses;
      GetDomainBinding(i, addresses);
      TDomainRecord record;
      // The record is read from domain.cfg in files mode; database mode then sends
      // NotifyDomainCreated and SaveDomainRecord to the database.
      mode.Use(kStorageFiles);
      LoadDomainRecord(domain, record);
      mode.Use(kStorageDatabase);
      // If the domain cannot be added, SaveDomainRecord is not called.
      if (!NotifyDomainCreated(domain) || !SaveDomainRecord(record, i, false)) {
        outcome.Error = LibraryError("The domain " + domain + " could not be stored in the database.");
        ok = false;
        break;
      }
      if (!addresses.empty() && !SetDomainBinding(i, addresses)) {
        outcome.Error = "The bound addresses of " + domain + " could not be stored.";
        ok = false;
        break;
      }
      // Files mode again, so the account list is opened from users.cfg.
      mode.Use(kStorageFiles);
      ok = CopyAccountsToDatabase(domain, progress, i, count, cancel, outcome);
      if (ok) ++outcome.Domains;
      // Progress counts the finished domain: after domain 0 of 3 it reports 1 of 3.
      if (ok && progress) progress(i + 1, count, domain);
    }
    // The original mode is restored before saving, so the settings file keeps it rather than
    // whichever mode the loop left set.
    mode.Use(mode.Saved());
    if (ok && !SaveServerSettings()) {
      outcome.Error = "The settings could not be saved.";
      ok = false;
    }
    outcome.Ok = ok;
  } catch (...) {
    LogCaughtException("Converting the accounts to the database");
    outcome.Ok = false;
  }
  return outcome;
}

TConversionOutcome ConvertDatabaseToFiles(const TConversionProgress& progress, const std::atomic<bool>* cancel) {
  TConversionOutcome outcome;
  if (!DatabaseLibraryLoaded()) {
    outcome.Error = "ODBC library error.";
    return outcome;
  }
  TStorageModeScope mode;
  try {
    // Files mode for the whole run, so every SaveAccount writes to files while the accounts come
    // from the database through DBInitUsers and DBNextUser.
    mode.Use(kStorageFiles);
    const int count = GetDomainCount();
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      if (Cancelled(cancel)) {
        outcome.Error = kCancelled;
        ok = false;
        break;
      }
      const std::string domain = GetDomainName(i);
      // A false return sets ok and ends the loop; domains converted before keep their new files.
      ok = CopyAccountsToFile(domain, progress, i, count, cancel, outcome);
      if (ok) ++outcome.Domains;
      if (ok && progress) progress(i + 1, count, domain);
    }
    outcome.Ok = ok;
  } catch (...) {
    LogCaughtException("Converting the accounts to files");
    outcome.Ok = false;
  }
  return outcome;
}

bool CreateAccountTables() { return DBCreateTables(); }

bool DropAccountTables() { return DBDropTables(); }
