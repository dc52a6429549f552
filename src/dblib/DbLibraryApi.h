#pragma once
// The C interface of the database library (libcorvanedb.so), shared by the
// library and by the binding that loads it (store/DatabaseLibrary).
//
// Conventions of every entry point:
//   - texts in are NUL-terminated UTF-8, never null;
//   - texts out go into a caller buffer of `size` bytes, always
//     NUL-terminated and cut to fit (the binding passes 256 bytes);
//   - records are byte images of their fixed sizes (account 2,848, domain
//     1,169, domain-list entry 96); out-records are written only on success;
//   - a result of 0 is false / failure unless said otherwise;
//   - nothing is thrown; each entry point catches what its work raises and
//     keeps the text for DBGetErrorString;
//   - the library serialises its calls itself, so it may be called from any
//     thread.
// A list from DBChallengeGetList is memory of the library, handed back with
// DBChallengeFreeList.
#include <cstdint>

extern "C" {

// The database part of an account cursor, as the library fills it.
struct TDbCursorData {
  std::uint64_t Handle;    // 0 when not open
  std::int32_t Position;   // row number of the last account produced, -1 before the first
  std::int32_t Count;      // accounts the enumeration covers
  std::uint8_t Mode;       // the caller's mode byte
  char Filter[256];        // "" or "U_Type = " and a type number
};

}  // extern "C"

// X(name, result, parameter list). One line per entry point; the binding
// resolves every one by name and refuses a library that lacks one.
#define CORVANE_DB_ENTRY_POINTS(X)                                                                              \
  X(DBGetLocalUser, std::int32_t, (const char* address, std::uint8_t* record))                                 \
  X(DBAuthenticateUser, std::uint64_t, (const char* login, std::int32_t fullAddress))                          \
  X(DBAuthenticateNext, std::int32_t,                                                                           \
    (std::uint64_t handle, std::int32_t again, std::uint8_t* record, std::int32_t* index, char* domain,         \
     std::int32_t domainSize))                                                                                  \
  X(DBAuthenticateDone, void,                                                                                   \
    (std::uint64_t handle, std::int32_t accepted, std::int32_t index, const char* domain,                       \
     const std::uint8_t* record))                                                                               \
  X(DBFindUserString, std::int32_t, (const char* text, std::uint8_t* record, char* domain, std::int32_t size))  \
  X(DBGetUsers, std::int32_t, (const char* domain, std::uint8_t* record, std::int32_t number))                  \
  X(DBGetUsersReal, std::int32_t, (const char* domain, std::uint8_t* record, std::int32_t number))              \
  X(DBGetUsersIndex, std::int32_t, (const char* domain, const char* aliases))                                   \
  X(DBInitUsers, std::int32_t,                                                                                  \
    (const char* domain, TDbCursorData* cursor, std::int32_t position, std::int32_t skip))                      \
  X(DBNextUser, std::int32_t, (TDbCursorData * cursor, std::uint8_t* record))                                   \
  X(DBDoneUsers, void, (TDbCursorData * cursor))                                                                \
  X(DBCheckNewAlias, std::int32_t, (const char* domain, const char* aliases))                                   \
  X(DBGetGroupAliasUsers, std::int32_t, (const char* domain, std::int32_t* ids, std::int32_t capacity))        \
  X(DBCheckForMailbox, std::int32_t,                                                                            \
    (const char* mailbox, const char* password, const char* aliases, std::int32_t boundDomains,                 \
     const char* domain))                                                                                       \
  X(DBSaveUsers, std::int32_t, (const char* domain, const std::uint8_t* record, std::int32_t* number))          \
  X(DBDeleteUsers, std::int32_t, (const char* domain, std::int32_t number))                                      \
  X(DBGetDomainCount, std::int32_t, ())                                                                         \
  X(DBGetDomains, std::int32_t, (std::uint8_t* block, std::int32_t count))                                      \
  X(DBGetDomain, std::int32_t, (const char* name, std::uint8_t* record))                                        \
  X(DBSetDomain, std::int32_t, (const char* name, const std::uint8_t* record))                                  \
  X(DBAddDomain, std::int32_t, (const char* name))                                                              \
  X(DBDeleteDomain, std::int32_t, (const char* name))                                                           \
  X(DBMakeDomainPrimary, std::int32_t, (const char* name))                                                      \
  X(DBRenameDomain, std::int32_t, (const char* oldName, const char* newName))                                   \
  X(DBSetDomainIP, void, (const char* name, const char* ipList))                                                \
  X(DBSetConnection, void, (const char* connection))                                                            \
  X(DBReloadConfig, void, ())                                                                                   \
  X(DBGetConnection, std::int32_t, (char* buffer, std::int32_t size))                                           \
  X(DBCheckConnection, std::int32_t, (const char* connection))                                                  \
  X(DBGetErrorString, std::int32_t, (char* buffer, std::int32_t size))                                          \
  X(DBCreateTables, std::int32_t, ())                                                                           \
  X(DBDropTables, std::int32_t, ())                                                                             \
  X(DBCreateLogTables, std::int32_t, ())                                                                        \
  X(DBDropLogTables, std::int32_t, ())                                                                          \
  X(DBChallengeCreateTables, std::int32_t, (const char* connection))                                            \
  X(DBChallengeDropTables, std::int32_t, (const char* connection))                                              \
  X(DBDoneConnection, void, ())                                                                                 \
  X(DBSetPasswordKey, void, (const char* key))                                                                  \
  X(DBDoLog, void,                                                                                              \
    (const char* connection, std::int32_t kind, std::int32_t level, const char* node, const char* source,       \
     const char* id, const char* time, const char* text))                                                       \
  X(DBEmailFile, std::int32_t, (const char* connection, const char* sql, const char* fileName, const char* fields)) \
  X(DBRemoveEmailList, std::int32_t, (const char* connection, const char* sql, const char* address))            \
  X(DBSenderChallenge, std::int32_t,                                                                            \
    (const char* connection, const char* sender, const char* owner, char* folderKey, std::int32_t folderSize,   \
     char* status, std::int32_t statusSize))                                                                    \
  X(DBAddSenderChallenge, std::int32_t,                                                                         \
    (const char* connection, const char* sender, const char* owner, const char* folderKey, const char* status)) \
  X(DBSetSenderChallenge, std::int32_t,                                                                         \
    (const char* connection, const char* sender, const char* owner, const char* status))                        \
  X(DBChallengeGetList, std::int32_t,                                                                           \
    (const char* connection, const char* first, const char* condition, std::int32_t maxRows,                    \
     std::int32_t* length, char** buffer))                                                                      \
  X(DBChallengeFreeList, void, (char* buffer))                                                                  \
  X(DBChallengeDeleteEmail, std::int32_t, (const char* connection, const char* owner, const char* sender))

// The library's file name, looked for in the install folder and its "lib/".
inline constexpr const char* kDatabaseLibraryFileName = "libcorvanedb.so";
