// The exported C entry points of the database library. Each one holds the
// library's mutex, clears the last error, runs its work and turns anything
// the work raises into its empty result, keeping the message for
// DBGetErrorString. A lost connection is dropped so that the next call
// connects again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <limits>
#include <string>
#include <vector>

#include "dblib/DbAccountTables.h"
#include "dblib/DbLibraryApi.h"
#include "dblib/DbLibraryState.h"
#include "dblib/DbServiceTables.h"

// extern "C" keeps the names unmangled and default visibility keeps them in the shared library's
// symbol table, so the binding can find each entry point by its plain name.
#define DB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs work under the library mutex and returns its value, or `empty` when it raises. Because
// LastError is cleared first, a message left by one call is overwritten by the next guarded call,
// even one that succeeds.
template <typename Result, typename Work>
Result Guarded(Result empty, Work&& work) {
  TDbLibraryState& s = DbState();
  std::lock_guard lock(s.Mutex);
  s.LastError.clear();
  try {
    return work();
  } catch (const TOdbcError& e) {
    s.LastError = e.what();
    // Dropping the sessions here means the following entry point opens a fresh connection instead
    // of failing again on the dead one.
    if (e.ConnectionLost()) DropSessions();
  } catch (const std::exception& e) {
    s.LastError = e.what();
  } catch (...) {
    s.LastError = "Unexpected failure in the database library";
  }
  return empty;
}

template <typename Work>
void GuardedVoid(Work&& work) {
  // Wraps the void work as one returning int so it shares the same lock, clearing and catching;
  // the 0 is discarded.
  Guarded<int>(0, [&] {
    work();
    return 0;
  });
}

void CopyOut(const std::string& text, char* buffer, std::int32_t size) {
  if (!buffer || size <= 0) return;
  // Copies at most size - 1 bytes so the terminator always fits. For example, with the binding's
  // 256-byte buffer, up to 255 bytes of text are written followed by the NUL.
  const std::string cut = DbCut(text, std::size_t(size - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
}

// A null text pointer becomes an empty string rather than a crash inside the work.
std::string In(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

DB_EXPORT std::int32_t DBGetLocalUser(const char* address, std::uint8_t* record) {
  return Guarded<std::int32_t>(0, [&] { return DbGetLocalUser(In(address), record) ? 1 : 0; });
}

DB_EXPORT std::uint64_t DBAuthenticateUser(const char* login, std::int32_t fullAddress) {
  return Guarded<std::uint64_t>(0, [&]() -> std::uint64_t {
    TDbSearch search;
    search.Ids = DbAuthenticationCandidates(In(login), fullAddress != 0);
    // When there are no candidates, no search is stored and 0 is returned, so 0 is never a live
    // handle.
    if (search.Ids.empty()) return 0;
    const std::uint64_t handle = NewDbHandle();
    // The search stays in Searches until DBAuthenticateDone or DBDoneConnection removes it.
    DbState().Searches[handle] = std::move(search);
    return handle;
  });
}

DB_EXPORT std::int32_t DBAuthenticateNext(std::uint64_t handle, std::int32_t again, std::uint8_t* record,
                                          std::int32_t* index, char* domain, std::int32_t domainSize) {
  return Guarded<std::int32_t>(0, [&] {
    auto it = DbState().Searches.find(handle);
    if (it == DbState().Searches.end()) return 0;
    TDbSearch& search = it->second;
    // again = 0 restarts from the first candidate; any other value continues after the last one
    // produced.
    if (!again) search.Next = 0;
    while (search.Next < search.Ids.size()) {
      // Next advances before the read, so a candidate that fails to read is skipped for good. For
      // Ids {4, 9, 12} with account 9 gone, calls produce 4, then 12, then 0.
      const std::int32_t id = search.Ids[search.Next++];
      std::string domainName;
      if (DbReadAccount(id, record, &domainName)) {
        if (index) *index = id;
        CopyOut(domainName, domain, domainSize);
        return 1;
      }
    }
    return 0;
  });
}

DB_EXPORT void DBAuthenticateDone(std::uint64_t handle, std::int32_t, std::int32_t, const char*, const std::uint8_t*) {
  // The accepted flag, index, domain and record are ignored; only the search is released.
  GuardedVoid([&] { DbState().Searches.erase(handle); });
}

DB_EXPORT std::int32_t DBFindUserString(const char* text, std::uint8_t* record, char* domain, std::int32_t size) {
  return Guarded<std::int32_t>(0, [&] {
    std::string found;
    if (!DbFindUserString(In(text), record, found)) return 0;
    CopyOut(found, domain, size);
    return 1;
  });
}

DB_EXPORT std::int32_t DBGetUsers(const char* domain, std::uint8_t* record, std::int32_t number) {
  // -1 marks failure here, because a count or index may itself be 0.
  return Guarded<std::int32_t>(-1, [&] { return DbGetUsers(In(domain), record, number, false); });
}

DB_EXPORT std::int32_t DBGetUsersReal(const char* domain, std::uint8_t* record, std::int32_t number) {
  return Guarded<std::int32_t>(-1, [&] { return DbGetUsers(In(domain), record, number, true); });
}

DB_EXPORT std::int32_t DBGetUsersIndex(const char* domain, const char* aliases) {
  return Guarded<std::int32_t>(-1, [&] { return DbGetUsersIndex(In(domain), In(aliases)); });
}

DB_EXPORT std::int32_t DBInitUsers(const char* domain, TDbCursorData* cursor, std::int32_t position,
                                   std::int32_t skip) {
  return Guarded<std::int32_t>(0, [&] {
    if (!cursor) return 0;
    // Forcing the last byte to NUL keeps the filter read within the caller's fixed array even if
    // it arrives unterminated.
    cursor->Filter[sizeof cursor->Filter - 1] = '\0';
    TDbEnumeration enumeration;
    if (!DbAccountIds(In(domain), cursor->Filter, enumeration.Ids)) return 0;
    // Count is the size of the whole filtered list, not of what is left after position and skip.
    cursor->Count = std::int32_t(enumeration.Ids.size());
    // Start after the given row, then step over `skip` accounts when at
    // least one more follows them.
    while (position >= 0 && enumeration.Next < enumeration.Ids.size() &&
           enumeration.Ids[enumeration.Next] <= position) {
      ++enumeration.Next;
    }
    const std::size_t left = enumeration.Ids.size() - enumeration.Next;
    // For example, with Ids {3, 7, 10, 15}, position 7 and skip 1, Next passes 3 and 7 to reach 2,
    // two remain, so Next becomes 3 and Position becomes 10. With skip 2, only two remain, which
    // is fewer than three, so no skip is applied and Position stays 7.
    if (skip > 0 && left >= std::size_t(skip) + 1) enumeration.Next += std::size_t(skip);
    // With no id at or below position, Next stays 0 and Position keeps the caller's row, or -1 for
    // any negative one.
    cursor->Position = position < 0 ? -1 : position;
    if (enumeration.Next > 0) cursor->Position = enumeration.Ids[enumeration.Next - 1];
    const std::uint64_t handle = NewDbHandle();
    DbState().Enumerations[handle] = std::move(enumeration);
    // The cursor carries only the handle; the list itself lives in Enumerations until DBDoneUsers
    // or DBDoneConnection.
    cursor->Handle = handle;
    return 1;
  });
}

DB_EXPORT std::int32_t DBNextUser(TDbCursorData* cursor, std::uint8_t* record) {
  // The convention is inverted here: 0 means an account was produced, and 1 means the end, a
  // missing cursor or a failure.
  return Guarded<std::int32_t>(1, [&] {
    if (!cursor) return 1;
    auto it = DbState().Enumerations.find(cursor->Handle);
    if (it == DbState().Enumerations.end()) return 1;
    TDbEnumeration& enumeration = it->second;
    while (enumeration.Next < enumeration.Ids.size()) {
      const std::int32_t id = enumeration.Ids[enumeration.Next++];
      // An account deleted since the enumeration opened is passed over.
      if (DbReadAccount(id, record, nullptr)) {
        // Position tracks the last account produced, so a later DBInitUsers given this position
        // resumes after it.
        cursor->Position = id;
        return 0;
      }
    }
    return 1;
  });
}

DB_EXPORT void DBDoneUsers(TDbCursorData* cursor) {
  GuardedVoid([&] {
    if (!cursor) return;
    DbState().Enumerations.erase(cursor->Handle);
    // Resetting Handle to 0 marks the cursor as not open, and a later DBNextUser on it finds no
    // enumeration and returns 1.
    cursor->Handle = 0;
  });
}

DB_EXPORT std::int32_t DBCheckNewAlias(const char* domain, const char* aliases) {
  return Guarded<std::int32_t>(0, [&] { return DbCheckNewAlias(In(domain), In(aliases)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBCheckForMailbox(const char* mailbox, const char* password, const char* aliases,
                                         std::int32_t boundDomains, const char* domain) {
  return Guarded<std::int32_t>(0, [&] {
    return DbCheckForMailbox(In(mailbox), In(password), In(aliases), boundDomains != 0, In(domain)) ? 1 : 0;
  });
}

DB_EXPORT std::int32_t DBSaveUsers(const char* domain, const std::uint8_t* record, std::int32_t* number) {
  return Guarded<std::int32_t>(0, [&] {
    if (!record || !number) return 0;
    // DbSaveUsers works on a local copy of the row number, so *number changes only when the save
    // succeeds.
    std::int32_t n = *number;
    if (!DbSaveUsers(In(domain), record, n)) return 0;
    *number = n;
    return 1;
  });
}

DB_EXPORT std::int32_t DBGetGroupAliasUsers(const char* domain, std::int32_t* ids, std::int32_t capacity) {
  return Guarded<std::int32_t>(-1, [&] {
    const std::vector<std::int32_t> found = DbGroupAliasAccounts(In(domain));
    // At most `capacity` ids are written, and a null ids pointer writes none, so the call can be
    // used just to count.
    for (std::size_t i = 0; ids && i < found.size() && i < std::size_t(std::max(capacity, 0)); ++i) ids[i] = found[i];
    // The result is the full count, clamped to int32, not the number written. A result above
    // capacity shows the list was truncated.
    return std::int32_t(std::min<std::size_t>(found.size(), std::numeric_limits<std::int32_t>::max()));
  });
}

DB_EXPORT std::int32_t DBDeleteUsers(const char* domain, std::int32_t number) {
  return Guarded<std::int32_t>(0, [&] { return DbDeleteUsers(In(domain), number) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBGetDomainCount() {
  return Guarded<std::int32_t>(0, [&] { return DbGetDomainCount(); });
}

DB_EXPORT std::int32_t DBGetDomains(std::uint8_t* block, std::int32_t count) {
  // A null block returns 0 without querying the database.
  return Guarded<std::int32_t>(0, [&] { return block ? DbGetDomains(block, count) : 0; });
}

DB_EXPORT std::int32_t DBGetDomain(const char* name, std::uint8_t* record) {
  return Guarded<std::int32_t>(0, [&] { return DbGetDomain(In(name), record) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBSetDomain(const char* name, const std::uint8_t* record) {
  return Guarded<std::int32_t>(0, [&] { return DbSetDomain(In(name), record) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBAddDomain(const char* name) {
  return Guarded<std::int32_t>(0, [&] { return DbAddDomain(In(name)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBDeleteDomain(const char* name) {
  return Guarded<std::int32_t>(0, [&] { return DbDeleteDomain(In(name)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBMakeDomainPrimary(const char* name) {
  return Guarded<std::int32_t>(0, [&] { return DbMakeDomainPrimary(In(name)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBRenameDomain(const char* oldName, const char* newName) {
  return Guarded<std::int32_t>(0, [&] { return DbRenameDomain(In(oldName), In(newName)) ? 1 : 0; });
}

DB_EXPORT void DBSetDomainIP(const char* name, const char* ipList) {
  GuardedVoid([&] { DbSetDomainIP(In(name), In(ipList)); });
}

DB_EXPORT void DBSetConnection(const char* connection) {
  GuardedVoid([&] {
    TDbLibraryState& s = DbState();
    s.Connection = In(connection);
    // Open sessions still use the old string, so they are dropped and the next call connects with
    // the new one.
    DropSessions();
  });
}

DB_EXPORT void DBReloadConfig() {
  GuardedVoid([] { DropSessions(); });
}

DB_EXPORT std::int32_t DBGetConnection(char* buffer, std::int32_t size) {
  return Guarded<std::int32_t>(0, [&] {
    // This returns 1 even when the buffer is null or size is 0, since CopyOut then writes nothing.
    CopyOut(DbState().Connection, buffer, size);
    return 1;
  });
}

DB_EXPORT std::int32_t DBCheckConnection(const char* connection) {
  return Guarded<std::int32_t>(0, [&] {
    // Opening the session is the whole test: a failure raises, giving 0 with the message kept, and
    // the probe is closed again when the lambda ends.
    TOdbcSession probe(In(connection));
    return 1;
  });
}

DB_EXPORT std::int32_t DBGetErrorString(char* buffer, std::int32_t size) {
  // This is not Guarded, so reading the message does not clear it. The result is 1 exactly when a
  // message is waiting.
  TDbLibraryState& s = DbState();
  std::lock_guard lock(s.Mutex);
  CopyOut(s.LastError, buffer, size);
  return s.LastError.empty() ? 0 : 1;
}

DB_EXPORT std::int32_t DBCreateTables() {
  return Guarded<std::int32_t>(0, [] { return DbCreateAccountTables() ? 1 : 0; });
}

DB_EXPORT std::int32_t DBDropTables() {
  return Guarded<std::int32_t>(0, [] { return DbDropAccountTables() ? 1 : 0; });
}

DB_EXPORT std::int32_t DBCreateLogTables() {
  return Guarded<std::int32_t>(0, [] { return DbCreateLogTables() ? 1 : 0; });
}

DB_EXPORT std::int32_t DBDropLogTables() {
  return Guarded<std::int32_t>(0, [] { return DbDropLogTables() ? 1 : 0; });
}

DB_EXPORT std::int32_t DBChallengeCreateTables(const char* connection) {
  return Guarded<std::int32_t>(0, [&] { return DbCreateChallengeTables(In(connection)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBChallengeDropTables(const char* connection) {
  return Guarded<std::int32_t>(0, [&] { return DbDropChallengeTables(In(connection)) ? 1 : 0; });
}

DB_EXPORT void DBDoneConnection() {
  GuardedVoid([] {
    TDbLibraryState& s = DbState();
    DropSessions();
    // Every search and enumeration handle that callers still hold becomes unknown, so their Next
    // calls return their end results.
    s.Searches.clear();
    s.Enumerations.clear();
  });
}

// Not Guarded: handing over the key must not clear the error text of the
// call before.
DB_EXPORT void DBSetPasswordKey(const char* key) {
  TDbLibraryState& s = DbState();
  // The same mutex as every guarded call, so the key never changes while another call's work runs.
  std::lock_guard lock(s.Mutex);
  s.PasswordKey = In(key);
}

DB_EXPORT void DBDoLog(const char* connection, std::int32_t kind, std::int32_t level, const char* node,
                       const char* source, const char* id, const char* time, const char* text) {
  // A failure here only leaves a message for DBGetErrorString, since the entry point returns
  // nothing.
  GuardedVoid([&] { DbWriteLogLine(In(connection), kind, level, In(node), In(source), In(id), In(time), In(text)); });
}

DB_EXPORT std::int32_t DBEmailFile(const char* connection, const char* sql, const char* fileName,
                                   const char* fields) {
  return Guarded<std::int32_t>(0, [&] { return DbExportMembers(In(connection), In(sql), In(fileName), In(fields)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBRemoveEmailList(const char* connection, const char* sql, const char* address) {
  return Guarded<std::int32_t>(0, [&] { return DbRemoveMember(In(connection), In(sql), In(address)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBSenderChallenge(const char* connection, const char* sender, const char* owner,
                                         char* folderKey, std::int32_t folderSize, char* status,
                                         std::int32_t statusSize) {
  return Guarded<std::int32_t>(0, [&] {
    std::string key, state;
    if (!DbFindChallenge(In(connection), In(sender), In(owner), key, state)) return 0;
    CopyOut(key, folderKey, folderSize);
    CopyOut(state, status, statusSize);
    return 1;
  });
}

DB_EXPORT std::int32_t DBAddSenderChallenge(const char* connection, const char* sender, const char* owner,
                                            const char* folderKey, const char* status) {
  return Guarded<std::int32_t>(0, [&] {
    return DbAddChallenge(In(connection), In(sender), In(owner), In(folderKey), In(status)) ? 1 : 0;
  });
}

DB_EXPORT std::int32_t DBSetSenderChallenge(const char* connection, const char* sender, const char* owner,
                                            const char* status) {
  return Guarded<std::int32_t>(0, [&] { return DbSetChallenge(In(connection), In(sender), In(owner), In(status)) ? 1 : 0; });
}

DB_EXPORT std::int32_t DBChallengeGetList(const char* connection, const char*, const char* condition,
                                          std::int32_t maxRows, std::int32_t* length, char** buffer) {
  // The out-values are cleared before any work, so every failure path, including a raised error,
  // leaves 0 and nullptr.
  if (length) *length = 0;
  if (buffer) *buffer = nullptr;
  return Guarded<std::int32_t>(0, [&] {
    if (!length || !buffer) return 0;
    const std::string list = DbChallengeList(In(connection), In(condition), maxRows);
    // malloc pairs with the std::free in DBChallengeFreeList. The extra byte holds a NUL, so the
    // list is also usable as a C string, while *length excludes it.
    char* memory = static_cast<char*>(std::malloc(list.size() + 1));
    if (!memory) return 0;
    std::memcpy(memory, list.data(), list.size());
    memory[list.size()] = '\0';
    *buffer = memory;
    *length = std::int32_t(list.size());
    return 1;
  });
}

// This is unguarded, and std::free on a null pointer does nothing, so the nullptr from a failed
// DBChallengeGetList may be handed back.
DB_EXPORT void DBChallengeFreeList(char* buffer) { std::free(buffer); }

DB_EXPORT std::int32_t DBChallengeDeleteEmail(const char* connection, const char* owner, const char* sender) {
  return Guarded<std::int32_t>(0, [&] { return DbDeleteChallenge(In(connection), In(owner), In(sender)) ? 1 : 0; });
}

// Every entry point of the interface is defined above with its declared
// type; a mismatch stops the build here.
#define CORVANE_DB_CHECK(name, result, params) static_assert(std::is_same_v<decltype(&name), result(*) params>);
// Expands into one static_assert per entry point, comparing the address of each definition above
// with the pointer type built from its declared result and parameter list.
CORVANE_DB_ENTRY_POINTS(CORVANE_DB_CHECK)
#undef CORVANE_DB_CHECK
