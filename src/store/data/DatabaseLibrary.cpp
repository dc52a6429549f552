/*
 * Binds the database library that is loaded at run time and wraps each of its entry points in a
 * plain C++ function. Loading happens once: the file is opened and every entry point is resolved
 * into one table, which lives in a single process-wide binding. Each wrapper goes through Call,
 * which does several things in order: it takes lock 5, holds the binding's mutex shared, checks
 * that the library is loaded, hands over the stored-password key if it changed, and runs the entry
 * point. Out-records and out-texts go to temporaries and are copied to the caller only on success.
 * Load and unload hold the mutex exclusively, and exceptions are logged only after every lock is
 * released.
 */
#include "store/data/DatabaseLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "dblib/DbLibraryApi.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/crypto/StoredPassword.h"
#include "platform/DynamicLibrary.h"
#include "store/settings/ServerPaths.h"

namespace {

// Size of every text buffer the library fills, and also the bound FromBuffer reads to, so a
// returned text is never longer than this.
constexpr std::int32_t kOutTextSize = 256;

// One function pointer per entry listed in CORVANE_DB_ENTRY_POINTS, all null until OpenLibrary
// resolves them. The same macro list drives both this table and the resolve step, so they cannot
// fall out of step.
struct TEntryPoints {
#define CORVANE_DB_POINTER(name, result, params) result(*name) params = nullptr;
  CORVANE_DB_ENTRY_POINTS(CORVANE_DB_POINTER)
#undef CORVANE_DB_POINTER
};

// The loaded library. Calls hold the mutex shared for their duration; load
// and unload hold it exclusively, so the entry points never change under a
// running call.
struct TBinding {
  std::shared_mutex mutex;
  TDynamicLibrary library;
  TEntryPoints api;
  // Guards passedKey and keyPassed. It is separate from mutex because many calls hold that one
  // shared at once, and each may try to hand the key over.
  std::mutex keyMutex;
  std::string passedKey;
  // False means the currently loaded library has not yet received any key, so the next call passes
  // it even when it equals passedKey. A fresh load resets it.
  bool keyPassed = false;
};

TBinding& Binding() {
  // A function-local static is initialized once even under concurrent first calls, so every caller
  // shares this one binding.
  static TBinding* binding = new TBinding;  // never freed: calls may come during exit
  return *binding;
}

// Holds lock 5 (unless the settings switch it off) for one call.
class TDatabaseLockScope {
 public:
  // The destructor releases the lock on every exit path, including an exception. That is why
  // Call's catch block runs with lock 5 already released.
  TDatabaseLockScope() { SetDatabaseLock(true); }
  ~TDatabaseLockScope() { SetDatabaseLock(false); }
  TDatabaseLockScope(const TDatabaseLockScope&) = delete;
  TDatabaseLockScope& operator=(const TDatabaseLockScope&) = delete;
};

// A text as the library takes it. The library has no fixed text fields, so
// nothing is cut: a cut connection text, query or condition would change
// its meaning.
const std::string& Arg(const std::string& text) { return text; }

// A native folder with one trailing "/".
std::string WithSlash(std::string folder) {
  // An empty folder stays empty, so callers end up with a bare relative name. For example,
  // "/opt/x" becomes "/opt/x/", while "/opt/x/" is returned unchanged.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Hands the stored-password key to the library when it changed since the
// last call.
void PassPasswordKey(TBinding& b) {
  // The key is fetched before keyMutex is taken, so that lock is held only for the compare and the
  // library call.
  const std::string key = StoredPasswordKey();
  std::lock_guard lock(b.keyMutex);
  // Skips the library call when the key is the same one already handed to this library; this check
  // runs on every Call.
  if (b.keyPassed && b.passedKey == key) return;
  b.api.DBSetPasswordKey(key.c_str());
  b.passedKey = key;
  b.keyPassed = true;
}

// Runs one call into the library under lock 5 and the exception guard; the
// empty result when the library is not loaded or the call raises. What
// raised is logged after the locks are released, since the log takes its own
// lock before lock 5.
template <typename Result, typename Work>
Result Call(const char* doing, Result empty, Work&& work) {
  try {
    TDatabaseLockScope databaseLock;
    TBinding& b = Binding();
    // Taken after lock 5, which is the same order load and unload use. Holding the lock shared
    // keeps the entry points valid and set for the whole call.
    std::shared_lock lock(b.mutex);
    if (!b.library.Loaded()) return empty;
    // Runs before every call, so a save always enciphers the password under the current
    // stored-password key.
    PassPasswordKey(b);
    return work(b.api);
  } catch (...) {
    // Reached only after the try block's locals are destroyed, so lock 5 and the shared lock are
    // both released before the log takes its own lock.
    LogCaughtException(doing);
    return empty;
  }
}

template <typename Work>
void CallVoid(const char* doing, Work&& work) {
  // Adapts a void call to Call with a dummy int result, so void wrappers get the same locking,
  // loaded check and exception guard.
  Call<int>(doing, 0, [&](const TEntryPoints& api) {
    work(api);
    return 0;
  });
}

// strnlen stops at kOutTextSize, so a buffer the library left without a NUL is read only within
// its 256 bytes. For example, "example.com" followed by NULs gives 11 characters.
std::string FromBuffer(const char* buffer) { return std::string(buffer, strnlen(buffer, kOutTextSize)); }

void ConnectLogSink() {
  // Every log line sent to the database sink goes through DBDoLog and therefore through Call,
  // which takes lock 5. This is why the log must not be written while lock 5 is held.
  SetLogDatabaseHook([](const std::string& connection, int kind, int level, const std::string& node,
                        const std::string& source, const std::string& idHex, const std::string& time,
                        const std::string& text) { DBDoLog(connection, kind, level, node, source, idHex, time, text); });
}

// Opens the library file and resolves every entry point; false (nothing
// kept) when the file is missing or lacks one.
bool OpenLibrary(const std::string& path, TBinding& b, std::string& failure) {
  // On failure, Open fills failure and the binding is left untouched.
  TDynamicLibrary library = TDynamicLibrary::Open(path, failure);
  if (!library.Loaded()) return false;
  TEntryPoints api;
  bool complete = true;
// Each missing entry clears complete and overwrites failure, so the message names the last missing
// entry in list order.
#define CORVANE_DB_RESOLVE(name, result, params)                                   \
  api.name = library.Entry<result(*) params>(#name);                               \
  if (!api.name) {                                                                 \
    complete = false;                                                              \
    failure = "entry point " #name " missing";                                     \
  }
  CORVANE_DB_ENTRY_POINTS(CORVANE_DB_RESOLVE)
#undef CORVANE_DB_RESOLVE
  if (!complete) return false;
  // Only a complete table is kept; on any missing entry the binding keeps its previous empty
  // state.
  b.library = std::move(library);
  b.api = api;
  return true;
}

}  // namespace

std::string DefaultDatabaseConnection() {
  std::string folder = ConfigFolder();
  // With no config folder the path is the bare "accounts.db", relative to the working directory.
  folder = folder.empty() ? std::string() : WithSlash(NativePath(folder));
  const std::string path = folder + "accounts.db";
  // The SQLite driver reads the value up to the next ";" and knows no
  // braces. A path it cannot take is braced as ODBC has it: the driver then
  // fails to connect instead of reading part of the path as attributes.
  if (path.find_first_of(";{}") == std::string::npos) return "Driver=SQLite3;Database=" + path;
  // For example, "/a;b/accounts.db" becomes "{/a;b/accounts.db}", and a "}" inside is doubled, so
  // "/x}y" becomes "{/x}}y}".
  std::string braced = "{";
  for (char c : path) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return "Driver=SQLite3;Database=" + braced + "}";
}

bool LoadDatabaseLibraryFrom(const std::string& folder) {
  TBinding& b = Binding();
  std::string tried;
  std::string failure;
  bool loaded = false;
  {
    TDatabaseLockScope databaseLock;
    std::unique_lock lock(b.mutex);
    // A library that is already loaded returns true at once; the connection is not reset and the
    // log sink is not connected again.
    if (b.library.Loaded()) return true;
    const std::string base = folder.empty() ? std::string("./") : WithSlash(folder);
    // Tries the folder itself first and then its "lib/" sub-folder. The first candidate that
    // exists is opened and the loop stops there, even if opening it fails, so the "lib/" copy is
    // tried only when the first file is absent. tried keeps the last path checked.
    for (const std::string& path : {base + kDatabaseLibraryFileName, base + "lib/" + kDatabaseLibraryFileName}) {
      tried = path;
      // Tests only whether the file exists; whether it can be opened is left to OpenLibrary.
      if (::access(path.c_str(), F_OK) != 0) continue;
      loaded = OpenLibrary(path, b, failure);
      break;
    }
    if (loaded) {
      {
        // Forces the next call to hand the stored-password key to the newly loaded library.
        std::lock_guard keyLock(b.keyMutex);
        b.keyPassed = false;
      }
      // Set while the exclusive lock is still held, so no wrapper call can reach the new library
      // before it has a connection text.
      b.api.DBSetConnection(DefaultDatabaseConnection().c_str());
    }
  }
  // Logged after the database lock is left: the log's own lock ranks
  // before it.
  if (!loaded) {
    // Absent means file storage only; each failed try is noted.
    LogApiFailure("LoadLibrary", tried, false, ENOENT);
    // failure is empty when neither candidate file exists. It holds text when the open failed or
    // an entry point was missing.
    if (!failure.empty()) WriteLog(0, LogError, "Database", kLogDetail, "Database library: " + failure);
    return false;
  }
  // Connected only after both locks are left, and only after a new load; an earlier successful
  // load returned before this point.
  ConnectLogSink();
  return true;
}

// The install folder is converted to a native path before the two candidate paths are built from
// it.
bool LoadDatabaseLibrary() { return LoadDatabaseLibraryFrom(NativePath(InstallFolder())); }

void UnloadDatabaseLibrary() {
  // Cleared first, outside lock 5, so log lines stop going to a library that is about to be
  // released.
  SetLogDatabaseHook({});
  TDatabaseLockScope databaseLock;
  TBinding& b = Binding();
  std::unique_lock lock(b.mutex);
  if (!b.library.Loaded()) return;
  // The connection is ended while the entry points are still valid, before Release.
  b.api.DBDoneConnection();
  b.library.Release();
  // Clearing the table leaves no pointers into the released library.
  b.api = {};
}

bool DatabaseLibraryLoaded() {
  TBinding& b = Binding();
  // Takes only the shared lock, without lock 5, so the answer can change as soon as this returns.
  std::shared_lock lock(b.mutex);
  return b.library.Loaded();
}

// ---- Accounts ----

bool DBGetLocalUser(const std::string& address, TDBAccountImage& record) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    // A zero-filled temporary, so the caller's record is left as it was when the lookup fails.
    TDBAccountImage found{};
    if (!api.DBGetLocalUser(Arg(address).c_str(), found.data())) return false;
    record = found;
    return true;
  });
}

TDBHandle DBAuthenticateUser(const std::string& login, bool fullAddress) {
  return Call<TDBHandle>(__func__, 0, [&](const TEntryPoints& api) {
    // Returns 0, meaning no handle, when the library is absent or the call raises.
    return api.DBAuthenticateUser(Arg(login).c_str(), fullAddress ? 1 : 0);
  });
}

bool DBAuthenticateNext(TDBHandle handle, bool again, TDBAccountImage& record, std::int32_t& index,
                        std::string& domain) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    TDBAccountImage found{};
    // The index, record and domain go to temporaries and reach the caller only when a candidate is
    // produced.
    std::int32_t foundIndex = -1;
    char name[kOutTextSize] = {};
    if (!api.DBAuthenticateNext(handle, again ? 1 : 0, found.data(), &foundIndex, name, kOutTextSize)) return false;
    record = found;
    index = foundIndex;
    domain = FromBuffer(name);
    return true;
  });
}

void DBAuthenticateDone(TDBHandle handle, bool accepted, std::int32_t index, const std::string& domain,
                        const TDBAccountImage& record) {
  CallVoid(__func__, [&](const TEntryPoints& api) {
    api.DBAuthenticateDone(handle, accepted ? 1 : 0, index, Arg(domain).c_str(), record.data());
  });
}

bool DBFindUserString(const std::string& text, TDBAccountImage& record, std::string& domain) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    TDBAccountImage found{};
    char name[kOutTextSize] = {};
    if (!api.DBFindUserString(Arg(text).c_str(), found.data(), name, kOutTextSize)) return false;
    record = found;
    domain = FromBuffer(name);
    return true;
  });
}

namespace {

// Chooses the position-based or the row-number entry point; both share one signature. The record
// is copied only when count is positive, so a domain with no accounts leaves it alone, and -1
// comes back when the library is absent.
std::int32_t GetUsers(bool real, const std::string& domain, TDBAccountImage& record, std::int32_t number) {
  return Call<std::int32_t>(__func__, -1, [&](const TEntryPoints& api) {
    TDBAccountImage found{};
    const std::int32_t count = (real ? api.DBGetUsersReal : api.DBGetUsers)(Arg(domain).c_str(), found.data(), number);
    if (count > 0) record = found;
    return count;
  });
}

TDbCursorData CursorData(const TDBCursor& cursor) {
  // Zero-filled, so the Filter copied below is always followed by a NUL.
  TDbCursorData data{};
  data.Handle = cursor.Handle;
  data.Position = cursor.Position;
  data.Count = cursor.Count;
  data.Mode = cursor.Mode;
  // The library's field holds 255 bytes and its NUL; DBInitUsers refuses a
  // longer filter, so a cut here never changes one that was accepted.
  const std::string filter = Arg(cursor.Filter);
  std::memcpy(data.Filter, filter.data(), std::min(filter.size(), sizeof data.Filter - 1));
  return data;
}

}  // namespace

std::int32_t DBGetUsers(const std::string& domain, TDBAccountImage& record, std::int32_t number) {
  return GetUsers(false, domain, record, number);
}

std::int32_t DBGetUsersReal(const std::string& domain, TDBAccountImage& record, std::int32_t number) {
  return GetUsers(true, domain, record, number);
}

std::int32_t DBGetUsersIndex(const std::string& domain, const std::string& aliases) {
  return Call<std::int32_t>(__func__, -1, [&](const TEntryPoints& api) {
    return api.DBGetUsersIndex(Arg(domain).c_str(), Arg(aliases).c_str());
  });
}

bool DBInitUsers(const std::string& domain, TDBCursor& cursor, std::int32_t position, std::int32_t skip) {
  // A cut filter would be another filter.
  if (Arg(cursor.Filter).size() >= sizeof(TDbCursorData::Filter)) return false;
  return Call(__func__, false, [&](const TEntryPoints& api) {
    TDbCursorData data = CursorData(cursor);
    // The library always receives 0 here, whatever handle the caller's cursor still holds.
    data.Handle = 0;
    if (!api.DBInitUsers(Arg(domain).c_str(), &data, position, skip)) return false;
    // Only the fields the library fills are copied back; Filter and Mode stay as the caller set
    // them.
    cursor.Handle = data.Handle;
    cursor.Position = data.Position;
    cursor.Count = data.Count;
    return true;
  });
}

bool DBNextUser(TDBCursor& cursor, TDBAccountImage& record) {
  // A closed cursor reports the end at once. Call's empty result is also true, so an absent
  // library or a raised call ends the enumeration instead of producing records.
  if (cursor.Handle == 0) return true;
  return Call(__func__, true, [&](const TEntryPoints& api) {
    TDbCursorData data = CursorData(cursor);
    TDBAccountImage found{};
    // True means the end, and the record and Position are then left unchanged.
    if (api.DBNextUser(&data, found.data())) return true;
    record = found;
    cursor.Position = data.Position;
    return false;
  });
}

void DBDoneUsers(TDBCursor& cursor) {
  if (cursor.Handle == 0) return;
  CallVoid(__func__, [&](const TEntryPoints& api) {
    TDbCursorData data = CursorData(cursor);
    api.DBDoneUsers(&data);
  });
  // Cleared whether or not the library call succeeded, so a second DBDoneUsers does nothing.
  cursor.Handle = 0;
}

bool DBCheckNewAlias(const std::string& domain, const std::string& aliases) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBCheckNewAlias(Arg(domain).c_str(), Arg(aliases).c_str()) != 0;
  });
}

bool DBGetGroupAliasUsers(const std::string& domain, std::vector<std::int32_t>& ids) {
  // Cleared before Call, so ids is empty after any failure.
  ids.clear();
  return Call(__func__, false, [&](const TEntryPoints& api) {
    // Asked again with room for all when accounts were added in between.
    std::vector<std::int32_t> found(64);
    // The library returns the total count even when the buffer is too small. The buffer is then
    // grown to exactly that count and the call repeated, up to four tries. For example, with 100
    // matching accounts the first call on 64 slots returns 100, and the second call on 100 slots
    // fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::int32_t count = api.DBGetGroupAliasUsers(Arg(domain).c_str(), found.data(),
                                                          static_cast<std::int32_t>(found.size()));
      // A negative count is the library's failure result.
      if (count < 0) return false;
      if (static_cast<std::size_t>(count) <= found.size()) {
        found.resize(static_cast<std::size_t>(count));
        ids = std::move(found);
        return true;
      }
      found.assign(static_cast<std::size_t>(count), 0);
    }
    return false;
  });
}

bool DBCheckForMailbox(const std::string& mailbox, const std::string& password, const std::string& aliases,
                       bool boundDomains, const std::string& domain) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBCheckForMailbox(Arg(mailbox).c_str(), Arg(password).c_str(), Arg(aliases).c_str(),
                                 boundDomains ? 1 : 0, Arg(domain).c_str()) != 0;
  });
}

bool DBSaveUsers(const std::string& domain, const TDBAccountImage& record, std::int32_t& number) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    // Works on a copy, so number changes only when the save succeeds.
    std::int32_t n = number;
    if (!api.DBSaveUsers(Arg(domain).c_str(), record.data(), &n)) return false;
    number = n;
    return true;
  });
}

bool DBDeleteUsers(const std::string& domain, std::int32_t number) {
  return Call(__func__, false,
              [&](const TEntryPoints& api) { return api.DBDeleteUsers(Arg(domain).c_str(), number) != 0; });
}

// ---- Domains ----

std::int32_t DBGetDomainCount() {
  return Call<std::int32_t>(__func__, 0, [](const TEntryPoints& api) { return api.DBGetDomainCount(); });
}

std::int32_t DBGetDomains(std::span<std::uint8_t> block, std::int32_t count) {
  // Counts whole entries only. For example, a 1,000-byte block holds 10 entries of 96 bytes, so a
  // request for 20 asks for 10.
  const std::size_t room = block.size() / kDBDomainListEntrySize;
  if (count <= 0 || room == 0) return 0;
  const std::int32_t wanted = std::int32_t(std::min<std::size_t>(std::size_t(count), room));
  return Call<std::int32_t>(__func__, 0, [&](const TEntryPoints& api) {
    const std::int32_t filled = api.DBGetDomains(block.data(), wanted);
    // Clamps the library's answer to between 0 and wanted, so the count returned never exceeds the
    // entries that fit in the block.
    return filled < 0 ? 0 : std::min(filled, wanted);
  });
}

bool DBGetDomain(const std::string& name, TDBDomainImage& record) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    TDBDomainImage found{};
    if (!api.DBGetDomain(Arg(name).c_str(), found.data())) return false;
    record = found;
    return true;
  });
}

bool DBSetDomain(const std::string& name, const TDBDomainImage& record) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBSetDomain(Arg(name).c_str(), record.data()) != 0; });
}

bool DBAddDomain(const std::string& name) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBAddDomain(Arg(name).c_str()) != 0; });
}

bool DBDeleteDomain(const std::string& name) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBDeleteDomain(Arg(name).c_str()) != 0; });
}

bool DBMakeDomainPrimary(const std::string& name) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBMakeDomainPrimary(Arg(name).c_str()) != 0; });
}

bool DBRenameDomain(const std::string& oldName, const std::string& newName) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBRenameDomain(Arg(oldName).c_str(), Arg(newName).c_str()) != 0;
  });
}

void DBSetDomainIP(const std::string& name, const std::string& ipList) {
  CallVoid(__func__, [&](const TEntryPoints& api) { api.DBSetDomainIP(Arg(name).c_str(), Arg(ipList).c_str()); });
}

// ---- Connection and tables ----

void DBSetConnection(const std::string& connection) {
  // Replaced before Call, so the library is never given an empty connection text.
  const std::string text = connection.empty() ? DefaultDatabaseConnection() : connection;
  CallVoid(__func__, [&](const TEntryPoints& api) { api.DBSetConnection(Arg(text).c_str()); });
}

void DBReloadConfig() {
  CallVoid(__func__, [](const TEntryPoints& api) { api.DBReloadConfig(); });
}

std::string DBGetConnection() {
  return Call(__func__, std::string(), [](const TEntryPoints& api) {
    char buffer[kOutTextSize] = {};
    if (!api.DBGetConnection(buffer, kOutTextSize)) return std::string();
    return FromBuffer(buffer);
  });
}

bool DBCheckConnection(const std::string& connection) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBCheckConnection(Arg(connection).c_str()) != 0; });
}

std::string DBGetErrorString() {
  return Call(__func__, std::string(), [](const TEntryPoints& api) {
    char buffer[kOutTextSize] = {};
    // The return value is not used; the buffer starts zeroed, so a buffer the library left
    // untouched reads as "".
    api.DBGetErrorString(buffer, kOutTextSize);
    return FromBuffer(buffer);
  });
}

bool DBCreateTables() {
  return Call(__func__, false, [](const TEntryPoints& api) { return api.DBCreateTables() != 0; });
}

bool DBDropTables() {
  return Call(__func__, false, [](const TEntryPoints& api) { return api.DBDropTables() != 0; });
}

bool DBCreateLogTables() {
  return Call(__func__, false, [](const TEntryPoints& api) { return api.DBCreateLogTables() != 0; });
}

bool DBDropLogTables() {
  return Call(__func__, false, [](const TEntryPoints& api) { return api.DBDropLogTables() != 0; });
}

bool DBChallengeCreateTables(const std::string& connection) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBChallengeCreateTables(Arg(connection).c_str()) != 0; });
}

bool DBChallengeDropTables(const std::string& connection) {
  return Call(__func__, false, [&](const TEntryPoints& api) { return api.DBChallengeDropTables(Arg(connection).c_str()) != 0; });
}

// ---- Log lines ----

void DBDoLog(const std::string& connection, int kind, int level, const std::string& node, const std::string& source,
             const std::string& idHex, const std::string& time, const std::string& text) {
  CallVoid(__func__, [&](const TEntryPoints& api) {
    api.DBDoLog(Arg(connection).c_str(), kind, level, Arg(node).c_str(), Arg(source).c_str(), Arg(idHex).c_str(),
                Arg(time).c_str(), Arg(text).c_str());
  });
}

// ---- Database mailing lists ----

bool DBEmailFile(const std::string& connection, const std::string& sql, const std::string& fileName,
                 const std::string& fields) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBEmailFile(Arg(connection).c_str(), Arg(sql).c_str(), fileName.c_str(), Arg(fields).c_str()) != 0;
  });
}

bool DBRemoveEmailList(const std::string& connection, const std::string& sql, const std::string& address) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBRemoveEmailList(Arg(connection).c_str(), Arg(sql).c_str(), Arg(address).c_str()) != 0;
  });
}

// ---- Challenge-response store ----

bool DBSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                       std::string& folderKey, std::string& status) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    // Both outputs use 256-byte buffers and reach the caller only on success.
    char key[kOutTextSize] = {};
    char state[kOutTextSize] = {};
    if (!api.DBSenderChallenge(Arg(connection).c_str(), Arg(sender).c_str(), Arg(owner).c_str(), key, kOutTextSize,
                               state, kOutTextSize)) {
      return false;
    }
    folderKey = FromBuffer(key);
    status = FromBuffer(state);
    return true;
  });
}

bool DBAddSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                          const std::string& folderKey, const std::string& status) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBAddSenderChallenge(Arg(connection).c_str(), Arg(sender).c_str(), Arg(owner).c_str(),
                                    Arg(folderKey).c_str(), Arg(status).c_str()) != 0;
  });
}

bool DBSetSenderChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                          const std::string& status) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBSetSenderChallenge(Arg(connection).c_str(), Arg(sender).c_str(), Arg(owner).c_str(),
                                    Arg(status).c_str()) != 0;
  });
}

bool DBChallengeGetList(const std::string& connection, const std::string& first, const std::string& condition,
                        std::int32_t maxRows, std::string& list) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    std::int32_t length = 0;
    char* buffer = nullptr;
    // The library allocates the list and returns its pointer and length.
    const bool ok = api.DBChallengeGetList(Arg(connection).c_str(), Arg(first).c_str(), Arg(condition).c_str(),
                                           maxRows, &length, &buffer) != 0;
    std::string text = ok && buffer && length > 0 ? std::string(buffer, std::size_t(length)) : std::string();
    // Whenever a pointer came back, it is freed through the library, even on failure, after the
    // text has been copied out.
    if (buffer) api.DBChallengeFreeList(buffer);
    if (!ok) return false;
    // On success with no buffer or a zero length, list becomes ""; on failure it is left as it
    // was.
    list = std::move(text);
    return true;
  });
}

bool DBChallengeDeleteEmail(const std::string& connection, const std::string& owner, const std::string& sender) {
  return Call(__func__, false, [&](const TEntryPoints& api) {
    return api.DBChallengeDeleteEmail(Arg(connection).c_str(), Arg(owner).c_str(), Arg(sender).c_str()) != 0;
  });
}
