/*
 * Synchronises user accounts into the local directory server. ReadSlapdConf parses the server's
 * configuration file into a cached TSlapdConfig guarded by gSlapdMutex, and parses it again only
 * when the file's date or size changes. SyncAccountToLDAP takes global lock 1 and makes sure the
 * configuration has been read. It then binds as the root DN and deletes, modifies or adds one
 * user's entry, which BuildUserDN and UserEntryAttributes build. SyncAccountsToLDAP walks each
 * domain's account list through SyncAccountToLDAP and tallies the outcomes.
 */
#include "store/accounts/LdapSync.h"

#include <ldap.h>

#include <cstdint>
#include <exception>
#include <mutex>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/LdapBinding.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr const char* kLdapSyncLogSource = "LDAP";

// Holds the parsed configuration together with the file's date and size at the time of reading,
// which let ReadSlapdConf skip a file that has not changed.
struct TSlapdState {
  TSlapdConfig Config;
  bool Read = false;
  std::int64_t Date = 0;
  std::int64_t Size = 0;
};

std::mutex gSlapdMutex;
TSlapdState& SlapdState() {
  static TSlapdState state;
  return state;
}

// Trims, strips one pair of enclosing double quotes, then trims again: '  "a b" ' gives 'a b'.
std::string Unquoted(std::string value) {
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = Trim(value.substr(1, value.size() - 2));
  return value;
}

// The words of a text split at runs of blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    // Only the space character separates words; tabs stay inside words.
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A missing file bypasses no one; each non-empty line, trimmed and lower-cased, matches the
// lower-cased address either exactly or through WildcardMatch.
bool ListedInBypassFile(const std::string& address) {
  const std::string file = ConfigFolder() + "ldapbypass.dat";
  if (FileSizeOf(file) < 0) return false;
  const std::string lower = LowerCase(address);
  for (const std::string& line : SplitLines(LoadFileToString(file))) {
    const std::string item = LowerCase(Trim(line));
    if (!item.empty() && (item == lower || WildcardMatch(lower, item))) return true;
  }
  return false;
}

// The modification list of the entry: berval values point into `attributes`,
// which must outlive the call.
int SendEntry(LDAP* ld, const std::string& dn, const std::vector<TLdapAttribute>& attributes, bool modify) {
  // These vectors are sized up front and never resized, so the pointers taken into them stay valid
  // through the library call.
  std::vector<std::vector<berval>> values(attributes.size());
  std::vector<std::vector<berval*>> pointers(attributes.size());
  std::vector<LDAPMod> mods(attributes.size());
  std::vector<LDAPMod*> list;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const TLdapAttribute& a = attributes[i];
    // An add leaves out attributes without values; a modify sends a replace with an empty value
    // list, which removes that attribute from the entry.
    if (!modify && a.Values.empty()) continue;
    for (const std::string& v : a.Values)
      values[i].push_back(berval{static_cast<ber_len_t>(v.size()), const_cast<char*>(v.data())});
    for (berval& b : values[i]) pointers[i].push_back(&b);
    pointers[i].push_back(nullptr);
    mods[i].mod_op = (modify ? LDAP_MOD_REPLACE : LDAP_MOD_ADD) | LDAP_MOD_BVALUES;
    mods[i].mod_type = const_cast<char*>(a.Name.c_str());
    mods[i].mod_bvalues = pointers[i].data();
    list.push_back(&mods[i]);
  }
  // The modification list, like each value list, ends in a null entry, as the library requires.
  list.push_back(nullptr);
  return modify ? ldap_modify_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr)
                : ldap_add_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr);
}

void LogFailure(const std::string& address, const std::string& what) {
  WriteLog(LogThreadId(), LogError, kLdapSyncLogSource, kLogSummary,
           "LDAP synchronisation of " + address + " failed: " + what);
}

}  // namespace

// Returns true only when the file was parsed by this call; a missing file, or one whose date and
// size match the cached read, gives false.
bool ReadSlapdConf(const std::string& file) {
  if (FileSizeOf(file) < 0) return false;
  std::int64_t date = 0, size = 0;
  GetFileDateAndSize(file, date, size);
  {
    std::lock_guard<std::mutex> lock(gSlapdMutex);
    const TSlapdState& state = SlapdState();
    if (state.Read && state.Date == date && state.Size == size) return false;
  }
  TSlapdConfig config;
  std::string userSuffix;
  for (std::string line : SplitLines(LoadFileToString(file))) {
    for (char& c : line)
      if (c == '\t') c = ' ';
    line = Trim(line);
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    const std::string key = LowerCase(line.substr(0, blank));
    // The key is the first word, lower-cased, and the rest, unquoted, is the value; a key alone
    // gives an empty value, and a later line with the same key overwrites an earlier one.
    const std::string value = blank == std::string::npos ? std::string() : Unquoted(line.substr(blank + 1));
    if (key == "suffix") config.Suffix = value;
    else if (key == "usersuffix") userSuffix = value;
    else if (key == "rootdn") config.RootDN = value;
    else if (key == "rootpw") config.RootPassword = value;
  }
  // Without a usersuffix line, users are placed directly under suffix.
  config.UserSuffix = userSuffix.empty() ? config.Suffix : userSuffix;
  // The directory host is always the local server's host, never a value from the file.
  GetLocalServerHost(config.Host);
  std::lock_guard<std::mutex> lock(gSlapdMutex);
  TSlapdState& state = SlapdState();
  state.Config = std::move(config);
  state.Read = true;
  state.Date = date;
  state.Size = size;
  return true;
}

TSlapdConfig SlapdConfig() {
  std::lock_guard<std::mutex> lock(gSlapdMutex);
  return SlapdState().Config;
}

void ResetSlapdConfig() {
  std::lock_guard<std::mutex> lock(gSlapdMutex);
  // Clears the cache, Read flag included, so the next ReadSlapdConf parses the file whatever its
  // date.
  SlapdState() = TSlapdState();
}

std::string EscapeDNValue(const std::string& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                         c == '=' || (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
    if (c < 0x20 || c == 0x7F) {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (special) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string BuildUserDN(const TAccountRecord& record, const std::string& domain) {
  std::string suffix = SlapdConfig().UserSuffix;
  const std::size_t at = suffix.find("%s");
  // Only the first %s is replaced, by the escaped domain, and the rest of the suffix is used as
  // written: suffix "ou=%s,o=x" with domain d.com gives "cn=<alias>@d.com,ou=d.com,o=x".
  if (at != std::string::npos) suffix.replace(at, 2, EscapeDNValue(domain));
  return "cn=" + EscapeDNValue(record.PrimaryAlias() + "@" + domain) + "," + suffix;
}

std::vector<TLdapAttribute> UserEntryAttributes(const TAccountRecord& record, const std::string& domain) {
  const std::string alias = record.PrimaryAlias();
  const std::string fullName = record.FullName();
  // Only the full name up to the first ";" is used: "Ann Lee Smith" gives givenName Ann and sn
  // "Lee Smith"; "Ann" alone becomes sn with no givenName; an empty name puts the alias in sn.
  const std::vector<std::string> words = Words(fullName.substr(0, fullName.find(';')));
  std::string given = words.empty() ? alias : words.front();
  std::string surname;
  for (std::size_t i = 1; i < words.size(); ++i) surname += (surname.empty() ? "" : " ") + words[i];
  if (surname.empty()) {
    surname = given;
    given.clear();
  }
  std::vector<std::string> mail;
  const std::string aliases = record.Aliases();
  std::size_t start = 0;
  // Aliases are split at ";" and each one gets "@domain"; the first empty item ends the list, so
  // "a;;b" yields only a@domain.
  while (start <= aliases.size()) {
    std::size_t end = aliases.find(';', start);
    if (end == std::string::npos) end = aliases.size();
    const std::string item = aliases.substr(start, end - start);
    if (item.empty()) break;
    mail.push_back(item + "@" + domain);
    start = end + 1;
  }
  // givenName may have an empty value list, which a modify turns into removing the attribute and
  // an add leaves out.
  std::vector<TLdapAttribute> entry = {
      {"objectClass", {"inetOrgPerson"}},
      {"cn", {alias + "@" + domain}},
      {"sn", {surname}},
      {"givenName", given.empty() ? std::vector<std::string>() : std::vector<std::string>{given}},
      {"mail", mail},
  };
  return entry;
}

TLdapSyncResult SyncAccountToLDAP(const TAccountRecord& record, const std::string& domain, int mode, bool configRead) {
  TLdapSyncResult outcome;
  // A record that is not a user returns the default-constructed result, and the directory is not
  // touched.
  if (!record.IsUser()) return outcome;
  // Lock 1 is held for the whole sync, covering the configuration read and every network call.
  GlobalLockGuard lock(1);
  if (!configRead) ReadSlapdConf(InstallFolder() + "ldap\\slapd.conf");
  const TSlapdConfig config = SlapdConfig();
  const std::string address = record.PrimaryAlias() + "@" + domain;
  // With no user suffix configured, or with a bypassed address, the default result is returned
  // without connecting.
  if (config.UserSuffix.empty() || ListedInBypassFile(address)) return outcome;
  int result = 0;
  const int port = ServerSettings().LDAPPort() != 0 ? ServerSettings().LDAPPort() : kLdapDefaultPort;
  LDAP* ld = LdapOpenAndBind(config.Host, port, config.RootDN, config.RootPassword, result);
  if (!ld) {
    outcome.Outcome = TLdapSyncOutcome::Failed;
    // A result of -1 means nothing was sent (the input was refused or the connection could not be
    // set up); any other value is the library's bind code, reported through its message text.
    outcome.Error = address + ": " + (result == -1 ? "no connection to " + config.Host : ldap_err2string(result));
    LogFailure(address, result == -1 ? "no connection to " + config.Host : ldap_err2string(result));
    return outcome;
  }
  const std::string dn = BuildUserDN(record, domain);
  if (mode == kLdapSyncDelete) {
    result = ldap_delete_ext_s(ld, dn.c_str(), nullptr, nullptr);
  } else {
    const std::vector<TLdapAttribute> entry = UserEntryAttributes(record, domain);
    // Modify mode tries a replace first and falls back to an add when the entry does not exist;
    // any other mode that is not a delete goes straight to the add.
    result = mode == kLdapSyncModify ? SendEntry(ld, dn, entry, true) : LDAP_NO_SUCH_OBJECT;
    if (result == LDAP_NO_SUCH_OBJECT) result = SendEntry(ld, dn, entry, false);
  }
  if (result != LDAP_SUCCESS) {
    outcome.Outcome = TLdapSyncOutcome::Failed;
    outcome.Error = address + ": " + ldap_err2string(result);
    LogFailure(address, ldap_err2string(result));
  } else {
    outcome.Outcome = TLdapSyncOutcome::Synchronized;
  }
  LdapClose(ld);
  return outcome;
}

TLdapSyncSummary SyncAccountsToLDAP(const std::vector<std::string>& domains, const std::atomic<bool>* stop,
                                    const std::function<void(const TLdapSyncSummary&)>& progress) {
  TLdapSyncSummary summary;
  for (const std::string& domain : domains) {
    if (stop && *stop) break;
    summary.Domain = domain;
    TAccountCursor cursor;
    try {
      if (OpenAccountList(domain, cursor, "", 0, 0)) {
        // The stop is honoured between accounts: an account is either
        // synchronised whole or not touched.
        while (!(stop && *stop) && !NextAccount(cursor)) {
          // The configuration file is checked for each account but parsed again only when it has
          // changed, and lock 1 is taken once per account.
          const TLdapSyncResult one = SyncAccountToLDAP(cursor.Record, domain, kLdapSyncModify);
          switch (one.Outcome) {
            case TLdapSyncOutcome::Synchronized: ++summary.Synchronized; break;
            case TLdapSyncOutcome::Failed:
              // Only the first failure's error text is kept; later failures are only counted.
              if (summary.Failed++ == 0) summary.FirstError = one.Error;
              break;
            case TLdapSyncOutcome::Skipped: ++summary.Skipped; break;
          }
          if (progress) progress(summary);
        }
      }
    } catch (const std::exception& e) {
      // A domain whose list cannot be read is left; the others still go.
      WriteLog(LogThreadId(), LogError, kLdapSyncLogSource, kLogSummary,
               "LDAP synchronisation of the domain " + domain + " stopped: " + e.what());
    }
    // The list is closed after every domain, including after an exception or after a list that did
    // not open.
    CloseAccountList(cursor);
  }
  // Stopped reflects the flag at the end, so a stop raised after the last account still counts.
  summary.Stopped = stop && *stop;
  // Domain is cleared, so the returned summary names no current domain.
  summary.Domain.clear();
  return summary;
}
