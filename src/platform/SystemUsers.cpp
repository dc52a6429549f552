/*
 * Lists the accounts of this machine whose UID lies within the login.defs range, taking the logon
 * name and the first GECOS field of each. Each listing first checks that the server name means
 * this machine, then reads the UID range, then walks the passwd enumeration with a buffer that
 * grows when an entry does not fit. HomeFolder prefers $HOME and falls back to the passwd entry of
 * the current UID.
 */
#include "platform/SystemUsers.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Lowers ASCII letters only; other bytes stay as they are.
std::string SystemUsersLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ParseLoginDefsNumber(std::string_view text, std::uint32_t& value) {
  int base = 10;
  // "0x3E8" parses in base 16 and "01750" in base 8, both giving 1000. A lone "0" stays decimal,
  // and "0x" alone fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  std::uint32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // from_chars refuses a sign, digits left over, and values above 4294967295, and value is written
  // only on success.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

}  // namespace

TLoginUidRange ParseLoginUidRange(std::string_view loginDefs) {
  TLoginUidRange range;
  std::size_t at = 0;
  while (at < loginDefs.size()) {
    std::size_t end = loginDefs.find('\n', at);
    if (end == std::string_view::npos) end = loginDefs.size();
    std::string_view line = loginDefs.substr(at, end - at);
    at = end + 1;
    // Everything after "#" is dropped, so a commented-out line yields an empty key.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    std::size_t keyEnd = i;
    while (keyEnd < line.size() && !blank(line[keyEnd])) ++keyEnd;
    const std::string_view key = line.substr(i, keyEnd - i);
    std::size_t valueStart = keyEnd;
    while (valueStart < line.size() && blank(line[valueStart])) ++valueStart;
    std::size_t valueEnd = valueStart;
    while (valueEnd < line.size() && !blank(line[valueEnd])) ++valueEnd;
    const std::string_view value = line.substr(valueStart, valueEnd - valueStart);
    // A later valid line wins over an earlier one, and an invalid value leaves what was there
    // before.
    if (key == "UID_MIN") ParseLoginDefsNumber(value, range.Min);
    else if (key == "UID_MAX") ParseLoginDefsNumber(value, range.Max);
  }
  return range;
}

TLoginUidRange LoginUidRange() {
  std::ifstream in("/etc/login.defs", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseLoginUidRange(text.str());
}

bool IsThisMachine(const std::string& server) {
  if (server.empty()) return true;
  const std::string name = SystemUsersLower(server);
  if (name == "localhost") return true;
  char host[256] = {};
  // Passing one byte less keeps the buffer NUL-terminated even when the name is cut short.
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  const std::string full = SystemUsersLower(host);
  // For a host "db1.example.org", both "DB1" and "db1.example.org" match. Without a dot, the whole
  // name is compared.
  return name == full || name == full.substr(0, full.find('.'));
}

int EnumerateSystemUsers(const std::string& server, std::vector<TSystemUser>& users) {
  users.clear();
  if (!IsThisMachine(server)) return -1;
  const TLoginUidRange range = LoginUidRange();
  std::vector<char> buffer(16384);
  ::setpwent();
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    // An entry that does not fit doubles the buffer and repeats the call, up to 1 MiB.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // Both the end of the list and an error stop the listing, and the users found so far are kept.
    if (error != 0 || !found) break;
    // Both bounds are inclusive.
    if (found->pw_uid < range.Min || found->pw_uid > range.Max || !found->pw_name) continue;
    TSystemUser user;
    user.Name = found->pw_name;
    const std::string gecos = found->pw_gecos ? found->pw_gecos : "";
    // "Full Name,Room,Phone" gives "Full Name"; without a comma the whole field is kept.
    user.FullName = gecos.substr(0, gecos.find(','));
    users.push_back(std::move(user));
  }
  ::endpwent();
  return static_cast<int>(users.size());
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return result->pw_dir;
  return {};
}
