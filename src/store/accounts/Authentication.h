#pragma once
// Deciding whether a login and a password (or a challenge response) belong
// to a user account: the console's own administrator login and the logins of
// the server's services.
//
// AuthenticateUser(method, login, password, challenge, record, domain,
// clientIP, noDelay, fullAddressOnly, interactive):
//   1. The login is lower-cased and trimmed; with the settings' ConvertAuth
//      "%", "&" and "/" become "@" (NormalizeLoginAddress). Full address
//      applies when the settings' EmailLogin or fullAddressOnly is set.
//   2. The search plan. A login holding "@", or any login under full
//      address: its domain is looked up; the first pass covers that domain
//      only, and without full address a second pass covers all domains. An
//      unknown domain, or no "@" under full address, plans no pass at all.
//      Any other login: one pass over all domains. When domain 0 has bound
//      addresses and the client address is bound to a domain: two passes,
//      the first over that domain only.
//   3. With a pass planned and the caches on, the cached accounts are tried
//      in the cache's order; the first that passes CheckAccountCredentials
//      is the result when its entry is still valid (else the entry is
//      dropped and the search goes on).
//   4. The passes read each domain's accounts in order (files) or the
//      database's candidates (DBAuthenticateUser/Next/Done); the first
//      account that passes is the result, and goes into the cache.
//   5. Nothing found, full address and interactive: a login whose domain is
//      a domain alias is tried once more at the alias's target, not
//      interactively. Still nothing and interactive: a wait of 3 s (unless
//      noDelay), and when a candidate reached the failed-login limit during
//      the call, 20 s more.
//   6. Found: an account with inactivity days gets an empty "active.dat" in
//      its mailbox folder (the time of the last login); otherwise a plain
//      login (method 0) to an account checked by the system or the directory
//      (AuthMode 1, 2) whose stored password differs takes the given password
//      into the record, which is saved.
// Result: accepted; record and domain hold the account and its domain (a
// refused login leaves them empty or partial).
//
// CheckAccountCredentials(record, domain, domainIndex, search): only users;
// the identity (without full address Mailbox equals the login ignoring case;
// with it, the local part is one of Aliases, groups expanded, and the domain
// is the login's); then, unless AuthMode is 3 (any password), the method's
// test (AuthenticationMethods.h), or for method 0 with AuthMode 1 or 2 the
// external check; with failed-login tracking on, RecordLoginFailure (once per
// account in a call, though the cache and the file may both offer it); and a
// domain with bound addresses accepts only from one of them (or without a
// client address).
//
// "login.dat" in the account's mailbox folder (24 bytes, TLoginFailureRecord):
// the failures since the last success and the time of the last one.
// RecordLoginFailure(record, wait, failed): with wait, sleeps 20 s and gives
// false. Without a limit or a mailbox folder, false. A failure adds one and
// stamps the time, and gives blocked when the count reached the limit within
// the window (settings LoginPolicyAttempts, LoginPolicyMinutes); a success
// deletes the file. The file is replaced atomically and takes no lock: two
// logins failing at the same moment may count once, never tear the file.
//
// CheckExternalPassword(record, password, domain), only with a non-empty
// password: AuthModeValue is split at "|" into items of "first;second".
// AuthMode 1 checks the system logon (PAM) of the item's second field or the
// Mailbox, in the domain of the first field; the last item decides.
// AuthMode 2 binds to the directory at the first field ("host" or
// "host:port", default localhost:389) as the second field (with "@" and the
// domain added when it has no "@") or the primary alias "@" the domain; any
// item that binds decides.
//
// Safety: passwords and proofs are compared in constant time and never
// logged, shown or kept beyond the record the caller receives. Waits run
// outside every lock, through the sleeper (SetLoginSleeper), and never on the
// console's user-interface thread: the console login calls this from a
// worker. Threads: any; the cache is read under lock 4 and tested outside
// it, the password cipher takes lock 0, the database lock 5, one at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/RecordLayout.h"
#include "store/accounts/TAccountRecord.h"

// "login.dat".
#define CORVANE_LOGIN_FAILURE_FIELDS(X, R) \
  X(FailedLogins, I32(0))                  \
  R(4, 4)                                  \
  X(LastFailure, Date(8))                  \
  R(16, 8)

inline constexpr std::size_t kLoginFailureRecordSize = 24;

namespace LoginFailureLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_LOGIN_FAILURE_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kLoginFailureRecordSize));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace LoginFailureLayout

enum class TLoginFailureFieldId : std::uint16_t {
  CORVANE_LOGIN_FAILURE_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

class TLoginFailureRecord
    : public TTableRecord<kLoginFailureRecordSize, LoginFailureLayout::kFields, TLoginFailureFieldId> {
 public:
  CORVANE_LOGIN_FAILURE_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

inline constexpr std::uint32_t kFailedLoginDelayMs = 3000;
inline constexpr std::uint32_t kBlockedLoginDelayMs = 20000;

// What the checks reach outside the store: the sleep of the login delays,
// the clock of "login.dat" (local date-time), the system logon check and
// the directory bind. An empty member uses the real one (std::this_thread
// sleep, LocalDateTimeNow, CheckWindowsLogon, LdapSimpleBind).
struct TAuthenticationHooks {
  std::function<void(std::uint32_t milliseconds)> Sleep;
  std::function<double()> Now;
  std::function<bool(const std::string& user, const std::string& domain, const std::string& password)> SystemLogon;
  std::function<bool(const std::string& host, int port, const std::string& bindName, const std::string& password)>
      DirectoryBind;
};
void SetAuthenticationHooks(TAuthenticationHooks hooks);

// The state of one AuthenticateUser call that each candidate is tested with.
struct TLoginSearch {
  std::uint8_t Method = 0;
  std::string Login;      // normalised
  std::string LocalPart;  // of a login with "@"
  std::string Domain;     // of a login with "@", lower case
  std::string Password;   // the password or proof as given
  std::string Challenge;
  std::string ClientIP;
  bool FullAddress = false;
  bool Blocked = false;  // a candidate reached the failed-login limit
  // The "login.dat" files this call has counted in: an account tried from
  // the cache and then again from its file counts one failure, not two.
  std::vector<std::string> Tracked;
};

// "%", "&" and "/" become "@".
std::string NormalizeLoginAddress(const std::string& login);

bool AuthenticateUser(std::uint8_t method, const std::string& login, const std::string& password,
                      const std::string& challenge, TAccountRecord& record, std::string& domain,
                      const std::string& clientIP, bool noDelay, bool fullAddressOnly, bool interactive);
bool CheckAccountCredentials(const TAccountRecord& record, const std::string& domain, int domainIndex,
                             TLoginSearch& search);
bool RecordLoginFailure(const TAccountRecord& record, bool wait, bool failed);
bool CheckExternalPassword(const TAccountRecord& record, const std::string& password, const std::string& domain);

// The console's own login: AuthenticateUser with the password as typed
// (method 0, no client address, interactive), accepted only for an account
// with the Administrator flag. An account in the "any password" mode
// (AuthMode 3) is admitted only with its stored password: that mode serves
// the services, and must not open the administration of the whole server.
// Blocks for the login delays: call it from a worker, never from the
// user-interface thread.
bool AuthenticateConsoleLogin(const std::string& login, const std::string& password, TAccountRecord& record,
                              std::string& domain);
