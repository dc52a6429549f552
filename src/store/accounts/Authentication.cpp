/*
 * Decides whether a login and its password or challenge proof belong to a user account.
 * AuthenticateUser normalises the login into a TLoginSearch and plans passes over the domains. It
 * then tests candidates from the account cache, then from the domains' files or the database. Each
 * candidate goes through CheckAccountCredentials, which checks identity, password and bound
 * address and updates the failed-login file. The clock, the waits and the external checks go
 * through the hook set, which is copied under its own mutex. AuthenticateConsoleLogin adds the
 * administrator rules on top of AuthenticateUser.
 */
#include "store/accounts/Authentication.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/Numbers.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/AuthenticationMethods.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/LdapBinding.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr std::uint8_t kAuthModeSystem = 1;
constexpr std::uint8_t kAuthModeDirectory = 2;
constexpr std::uint8_t kAuthModeAnyPassword = 3;
constexpr std::string_view kLoginFile = "login.dat";
constexpr std::string_view kActiveFile = "active.dat";

// Guards only the hook set; callers take a copy and call it after the lock is released, so a hook
// that blocks never holds this mutex.
std::mutex gAuthenticationHooksMutex;
TAuthenticationHooks gHooks;

TAuthenticationHooks AuthenticationHooks() {
  std::lock_guard<std::mutex> lock(gAuthenticationHooksMutex);
  return gHooks;
}

void Sleep(std::uint32_t milliseconds) {
  const TAuthenticationHooks hooks = AuthenticationHooks();
  if (hooks.Sleep) hooks.Sleep(milliseconds);
  else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Local date-time in days, the unit that the window arithmetic of RecordLoginFailure relies on.
double Now() {
  const TAuthenticationHooks hooks = AuthenticationHooks();
  return hooks.Now ? hooks.Now() : LocalDateTimeNow();
}

// Items of a ";"-list, trimmed.
std::vector<std::string> Items(const std::string& text, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // The last item runs to the end of text, so an empty text or a trailing separator gives one
    // empty item, and "a;;b" gives "a", "", "b"; callers skip empty items where they matter.
    items.push_back(Trim(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// An empty client address, a negative index or a domain without a binding all pass; otherwise the
// address must equal one bound item, compared without regard to case.
bool AddressBound(int domainIndex, const std::string& clientIP) {
  if (clientIP.empty() || domainIndex < 0) return true;
  std::string bound;
  GetDomainBinding(domainIndex, bound);
  if (bound.empty()) return true;
  for (const std::string& item : Items(bound, ';'))
    if (!item.empty() && SameText(item, clientIP)) return true;
  return false;
}

// Empty when the account has no mailbox folder or the path does not resolve, which callers read as
// no file.
std::string MailboxFile(const TAccountRecord& record, std::string_view name) {
  if (record.MailboxFolder().empty()) return {};
  std::string folder;
  MailboxPath(record.MailboxFolder(), false, "", folder);
  return folder.empty() ? std::string() : folder + std::string(name);
}

// The positions of one pass: [first, last].
struct TPass {
  int First = 0;
  int Last = -1;
};

// A domain may be covered by two passes (its own, then all), so it can be read twice;
// TLoginSearch.Tracked keeps that from counting one failure twice. Domains without a name or whose
// list cannot be opened are skipped.
bool SearchFiles(const std::vector<TPass>& passes, TLoginSearch& search, TAccountRecord& record,
                 std::string& domain) {
  for (const TPass& pass : passes) {
    for (int i = pass.First; i <= pass.Last; ++i) {
      const std::string name = GetDomainName(i);
      if (name.empty()) continue;
      TAccountCursor cursor;
      if (!OpenAccountList(name, cursor, "", 0, 0)) continue;
      bool found = false;
      while (!found && !NextAccount(cursor)) found = CheckAccountCredentials(cursor.Record, name, i, search);
      if (found) record = cursor.Record;
      CloseAccountList(cursor);
      if (found) {
        domain = name;
        return true;
      }
    }
  }
  return false;
}

// The first DBAuthenticateNext call passes again false and later calls pass true. Each candidate's
// password is deciphered before the test, as the file readers do. Done learns whether one was
// accepted, with its index, its domain and its bytes.
bool SearchDatabase(TLoginSearch& search, TAccountRecord& record, std::string& domain) {
  const TDBHandle handle = DBAuthenticateUser(search.Login, search.FullAddress);
  if (handle == 0) return false;
  bool accepted = false;
  std::int32_t index = -1;
  TAccountRecord candidate;
  std::string candidateDomain;
  for (bool again = false; !accepted; again = true) {
    if (!DBAuthenticateNext(handle, again, candidate.Bytes(), index, candidateDomain)) break;
    std::string plain = candidate.Password();
    // When the cipher call fails, the stored form is tested as it is.
    if (CipherAccountPassword(plain, false)) candidate.SetPassword(plain);
    accepted = CheckAccountCredentials(candidate, candidateDomain, GetDomainIndex(candidateDomain, true), search);
  }
  DBAuthenticateDone(handle, accepted, index, accepted ? candidateDomain : std::string(), candidate.Bytes());
  if (accepted) {
    record = candidate;
    domain = candidateDomain;
  }
  return accepted;
}

}  // namespace

void SetAuthenticationHooks(TAuthenticationHooks hooks) {
  std::lock_guard<std::mutex> lock(gAuthenticationHooksMutex);
  gHooks = std::move(hooks);
}

std::string NormalizeLoginAddress(const std::string& login) {
  std::string out = login;
  for (char& c : out)
    if (c == '%' || c == '&' || c == '/') c = '@';
  return out;
}

// A success deletes the file, so the count is the failures since the last success. With limit 3
// and a 10-minute window, failures at minutes 0, 4 and 8 give count 3 and since = 4, and 8 <= 14
// blocks. A third failure at minute 15 would not block, because 15 > 14.
bool RecordLoginFailure(const TAccountRecord& record, bool wait, bool failed) {
  if (wait) {
    Sleep(kBlockedLoginDelayMs);
    return false;
  }
  const TServerSettings& settings = ServerSettings();
  const std::int32_t limit = settings.LoginPolicyAttempts();
  // A zero limit turns counting off: the file is neither written nor deleted.
  if (limit == 0) return false;
  const std::string file = MailboxFile(record, kLoginFile);
  if (file.empty()) return false;
  if (!failed) {
    ::unlink(NativePath(file).c_str());
    return false;
  }
  TLoginFailureRecord state;
  const std::string stored = LoadFileToString(file);
  state.Overlay(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()));
  const double now = Now();
  const double previous = state.LastFailure();
  const std::int32_t count = state.FailedLogins() + 1;
  state.SetFailedLogins(count);
  state.SetLastFailure(now);
  // A whole-file replace creates the missing mailbox folder too.
  SaveStringToFile(std::string(reinterpret_cast<const char*>(state.data()), state.size()), file);
  // The window runs from the failure before this one, so that failures
  // spread over a longer time than the window do not block (measured from
  // this failure's own time, the window could never run out).
  const double since = count > 1 ? previous : now;
  // Dates are in days, so minutes / 1440 converts the window. With count 1 the window starts now,
  // so only a limit of 1 blocks on a first failure.
  return count >= limit && now <= since + static_cast<double>(settings.LoginPolicyMinutes()) / 1440.0;
}

// In system mode each item overwrites accepted, so the last item decides; in directory mode the
// first item that binds returns at once. Any other AuthMode is refused.
bool CheckExternalPassword(const TAccountRecord& record, const std::string& password, const std::string& domain) {
  if (password.empty()) return false;
  const TAuthenticationHooks hooks = AuthenticationHooks();
  const std::uint8_t mode = record.AuthMode();
  bool accepted = false;
  // An empty AuthModeValue still gives one item with empty fields: the Mailbox in an empty domain,
  // or the primary alias at localhost on the default port.
  for (const std::string& item : Items(record.AuthModeValue(), '|')) {
    const std::size_t semicolon = item.find(';');
    const std::string first = Trim(std::string_view(item).substr(0, semicolon));
    const std::string second =
        semicolon == std::string::npos ? std::string() : Trim(std::string_view(item).substr(semicolon + 1));
    if (mode == kAuthModeSystem) {
      const std::string user = second.empty() ? record.Mailbox() : second;
      accepted = hooks.SystemLogon ? hooks.SystemLogon(user, first, password) : CheckWindowsLogon(user, first, password);
    } else if (mode == kAuthModeDirectory) {
      std::string host = "localhost";
      int port = kLdapDefaultPort;
      if (!first.empty()) {
        const std::size_t colon = first.rfind(':');
        // "host:port"; a host with several ":" is an IPv6 address without a port.
        if (colon != std::string::npos && first.find(':') == colon) {
          host = first.substr(0, colon);
          // "host:636" gives host "host" and port 636.
          port = static_cast<int>(StrToNum(first.substr(colon + 1)));
        } else {
          host = first;
        }
      }
      std::string bindName = second.empty() ? record.PrimaryAlias() + "@" + domain : second;
      // A second field "user" becomes "user@" followed by the account's domain.
      if (bindName.find('@') == std::string::npos) bindName += "@" + domain;
      const bool bound = hooks.DirectoryBind ? hooks.DirectoryBind(host, port, bindName, password)
                                             : LdapSimpleBind(host, port, bindName, password);
      if (bound) return true;
    } else {
      return false;
    }
  }
  return accepted;
}

// The identity tests run first, so only the accounts the login names reach the password test and
// the failure counter.
bool CheckAccountCredentials(const TAccountRecord& record, const std::string& domain, int domainIndex,
                             TLoginSearch& search) {
  if (!record.IsUser()) return false;
  if (!search.FullAddress) {
    if (LowerCase(record.Mailbox()) != search.Login) return false;
  } else {
    if (search.LocalPart.empty() || !AliasListsMatch(search.LocalPart, record.Aliases(), true)) return false;
    if (LowerCase(domain) != search.Domain) return false;
  }
  bool passed = true;
  const std::uint8_t mode = record.AuthMode();
  if (mode != kAuthModeAnyPassword) {
    if (search.Method == static_cast<std::uint8_t>(TAuthMethod::Plain) &&
        (mode == kAuthModeSystem || mode == kAuthModeDirectory))
      passed = CheckExternalPassword(record, search.Password, domain);
    else
      passed = CheckMethodProof(search.Method, search.Login, search.Password, search.Challenge, record.Password());
  }
  // The password result is recorded, not the address test that follows: a right password from an
  // unbound address clears the count yet is refused. Accounts without a mailbox folder share the
  // empty path in Tracked, which RecordLoginFailure ignores anyway.
  if (ServerSettings().LoginPolicy()) {
    const std::string file = MailboxFile(record, kLoginFile);
    if (std::find(search.Tracked.begin(), search.Tracked.end(), file) == search.Tracked.end()) {
      search.Tracked.push_back(file);
      if (RecordLoginFailure(record, false, !passed)) search.Blocked = true;
    }
  }
  if (!passed) return false;
  return AddressBound(domainIndex, search.ClientIP);
}

bool AuthenticateUser(std::uint8_t method, const std::string& login, const std::string& password,
                      const std::string& challenge, TAccountRecord& record, std::string& domain,
                      const std::string& clientIP, bool noDelay, bool fullAddressOnly, bool interactive) {
  record = TAccountRecord();
  domain.clear();
  const TServerSettings& settings = ServerSettings();
  TLoginSearch search;
  search.Method = method;
  search.Login = LowerCase(Trim(login));
  if (settings.ConvertAuth()) search.Login = NormalizeLoginAddress(search.Login);
  search.Password = password;
  search.Challenge = challenge;
  search.ClientIP = clientIP;
  search.FullAddress = settings.EmailLogin() || fullAddressOnly;

  // The search plan.
  const int count = GetDomainCount();
  // With no domains count - 1 is -1, which makes the all-domains pass empty.
  const TPass all{0, count - 1};
  std::vector<TPass> passes;
  const bool hasAt = search.Login.find('@') != std::string::npos;
  if (hasAt || search.FullAddress) {
    if (hasAt) {
      SplitAddress(search.Login, search.LocalPart, search.Domain);
      const int index = GetDomainIndex(search.Domain, true);
      if (index >= 0) {
        passes.push_back({index, index});
        if (!search.FullAddress) passes.push_back(all);
      }
    }
  } else {
    passes.push_back(all);
  }
  int bound = -1;
  // The bound domain replaces the whole plan, even the login's own domain; under full address the
  // identity test still refuses accounts of other domains.
  if (!passes.empty() && !clientIP.empty() && FirstDomainHasBinding() && FindDomainByBinding(clientIP, bound) &&
      bound >= 0)
    passes = {{bound, bound}, all};

  bool found = false;
  if (!passes.empty()) {
    const bool cachesOn = !settings.CachesOff();
    if (cachesOn) {
      // The first entry that passes ends the cache step whether or not the lookup confirms it; if
      // the entry is stale, the storage search decides.
      for (const TCachedAccount& entry : AccountCacheEntries()) {
        if (!CheckAccountCredentials(entry.Record, entry.Domain, GetDomainIndex(entry.Domain, true), search)) continue;
        // A stale entry is dropped by the lookup; the files then decide.
        found = AccountCacheLookup(entry.Alias, entry.Domain, record, true);
        if (found) domain = entry.Domain;
        break;
      }
    }
    if (!found) {
      // In database mode without the library loaded, nothing is found.
      if (AccountDatabaseMode()) found = AccountDatabaseActive() && SearchDatabase(search, record, domain);
      else found = SearchFiles(passes, search, record, domain);
      // Puts the found account into the cache under its lower-cased primary alias.
      if (found && cachesOn) AccountCacheLookup(LowerCase(record.PrimaryAlias()), domain, record, false);
    }
  }

  if (!found) {
    // The retry passes interactive false, so it neither waits nor follows a second alias hop; the
    // delays below run once for the whole call.
    if (search.FullAddress && interactive && !search.Domain.empty()) {
      TDomainRecord domainRecord;
      if (LoadDomainRecord(search.Domain, domainRecord) && domainRecord.DomainType() == kDomainAlias) {
        const std::string target = Trim(domainRecord.DomainValue());
        if (!target.empty())
          found = AuthenticateUser(method, search.LocalPart + "@" + target, password, challenge, record, domain,
                                   clientIP, noDelay, fullAddressOnly, false);
      }
    }
    if (!found && interactive) {
      if (!noDelay) Sleep(kFailedLoginDelayMs);
      // The wait path of RecordLoginFailure only sleeps, so the record passed to it does not
      // matter.
      if (search.Blocked) RecordLoginFailure(record, true, true);
    }
    if (!found) return false;
  }

  // Non-zero upper 16 bits of ExpiryDays mark inactivity days; the time of the empty file records
  // the last login.
  if ((record.ExpiryDays() >> 16) > 0) {
    const std::string active = MailboxFile(record, kActiveFile);
    if (!active.empty()) SaveStringToFile("", active);
  } else if (method == static_cast<std::uint8_t>(TAuthMethod::Plain) &&
             (record.AuthMode() == kAuthModeSystem || record.AuthMode() == kAuthModeDirectory) &&
             !ConstantTimeEquals(password, record.Password())) {
    // The stored password follows the one the system or directory took.
    record.SetPassword(password);
    // The record is found again by its aliases and saved at that index; when none matches, the new
    // password stays only in the returned record.
    std::int32_t index = FindAccountIndex(domain, record.Aliases());
    if (index >= 0) SaveAccount(domain, record, index, "");
  }
  return true;
}

bool AuthenticateConsoleLogin(const std::string& login, const std::string& password, TAccountRecord& record,
                              std::string& domain) {
  if (!AuthenticateUser(0, login, password, "", record, domain, "", false, false, true)) return false;
  if (!record.Administrator()) return false;
  // Any-password accounts must give their stored password, compared in constant time; an empty
  // password is refused.
  if (record.AuthMode() == kAuthModeAnyPassword)
    return !password.empty() && ConstantTimeEquals(password, record.Password());
  return true;
}
