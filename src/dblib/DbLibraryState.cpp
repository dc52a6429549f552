#include "dblib/DbLibraryState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "foundation/crypto/StoredPassword.h"

TDbLibraryState& DbState() {
  static TDbLibraryState state;
  return state;
}

namespace {

// A SQLite database is a file holding stored passwords, challenge codes or
// the senders a user corresponds with; the driver creates it with the
// default mode, so it is made private.
void MakeDatabaseFilePrivate(const TOdbcSession& session, const std::string& connection) {
  if (session.Dialect() != TSqlDialect::SQLite) return;
  const std::string file = OdbcAttribute(connection, "Database");
  struct stat info {};
  if (!file.empty() && ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(file.c_str(), 0600);
}

}  // namespace

TOdbcSession& StorageSession() {
  TDbLibraryState& s = DbState();
  if (!s.Session) {
    if (s.Connection.empty()) throw TOdbcError("No database connection is set", "08001");
    s.Session = std::make_unique<TOdbcSession>(s.Connection);
    MakeDatabaseFilePrivate(*s.Session, s.Connection);
  }
  return *s.Session;
}

TOdbcSession& SessionFor(const std::string& connection) {
  TDbLibraryState& s = DbState();
  if (connection.empty() || connection == s.Connection) return StorageSession();
  auto it = s.Others.find(connection);
  if (it != s.Others.end()) return *it->second;
  // Callers use one or two texts; a changed setting leaves an old one
  // behind, so the cache is simply emptied when it grows.
  if (s.Others.size() >= 4) s.Others.clear();
  auto session = std::make_unique<TOdbcSession>(connection);
  MakeDatabaseFilePrivate(*session, connection);
  TOdbcSession& result = *session;
  s.Others.emplace(connection, std::move(session));
  return result;
}

void DropSessions() {
  TDbLibraryState& s = DbState();
  s.Session.reset();
  s.Others.clear();
}

std::uint64_t NewDbHandle() {
  TDbLibraryState& s = DbState();
  if (s.NextHandle == 0) s.NextHandle = 1;
  return s.NextHandle++;
}

std::string DbCut(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<std::string> DbListItems(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = list.find(';', start);
    std::string item = LowerCase(Trim(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
    if (!item.empty()) items.push_back(std::move(item));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return items;
}
