#pragma once
// The state of the database library inside its process: the connection
// text of account storage and its open session, sessions for the other
// connection texts callers pass (log, challenge store, database lists), the
// last error, the stored-password key, and the open authentication searches
// and account enumerations by handle.
//
// Every entry point holds Mutex() for its whole call (Guarded in
// DbExports.cpp), so nothing here locks on its own. Sessions open lazily on
// first use and are dropped when a call finds the connection lost, so the
// next call connects again.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dblib/OdbcSession.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/StoredPassword.h"

// One open authentication search: the candidate row numbers in order.
struct TDbSearch {
  std::vector<std::int32_t> Ids;
  std::size_t Next = 0;
};

// One open enumeration of a domain's accounts.
struct TDbEnumeration {
  std::vector<std::int32_t> Ids;
  std::size_t Next = 0;
};

struct TDbLibraryState {
  std::recursive_mutex Mutex;
  std::string Connection;  // account storage; holds a password
  std::unique_ptr<TOdbcSession> Session;
  std::map<std::string, std::unique_ptr<TOdbcSession>> Others;
  std::string LastError;
  std::string PasswordKey{kDefaultStoredPasswordKey};
  std::uint64_t NextHandle = 1;
  std::map<std::uint64_t, TDbSearch> Searches;
  std::map<std::uint64_t, TDbEnumeration> Enumerations;
};

TDbLibraryState& DbState();

// The session of account storage; raises TOdbcError when no connection text
// is set or the connection cannot be opened.
TOdbcSession& StorageSession();
// The session for a connection text given by a caller (empty: account
// storage).
TOdbcSession& SessionFor(const std::string& connection);
// Drops every open session (the handles stay).
void DropSessions();

// A new handle number, never 0.
std::uint64_t NewDbHandle();

// Text helpers of the library (LowerCase and Trim come from the string unit).
// At most maxBytes bytes, cut at a UTF-8 character boundary.
std::string DbCut(const std::string& text, std::size_t maxBytes);
// The non-empty, trimmed, lower-cased items of a ";"-list.
std::vector<std::string> DbListItems(const std::string& list);
