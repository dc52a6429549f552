#pragma once
// Mirroring user accounts into the suite's LDAP directory: every user
// account created, changed or deleted becomes, changes or removes an
// inetOrgPerson entry when the settings' LDAPSharedAddressBook and
// LDAPActive are both on (AccountSave runs it after each save and delete).
//
// ReadSlapdConf(file): reads the directory's "slapd.conf" only when it
// exists and its size or modification time differs from the last read;
// true when it was read. Lines are trimmed, tabs count as blanks, blank lines
// are skipped; the key is the first word in lower case, the value the rest
// with one pair of surrounding double quotes removed, trimmed. Keys used:
// "suffix", "usersuffix", "rootdn", "rootpw". The user suffix is
// "usersuffix" when given, else "suffix"; the directory host is
// GetLocalServerHost. The values live until the file changes; the root
// password is never logged.
//
// BuildUserDN(record, domain): "cn=" + primary alias "@" domain + "," +
// the user suffix, where a suffix holding "%s" has the domain put in its
// place. The values put into the DN are escaped as RFC 4514 asks (",", "+",
// quotes, "\", "<", ">", ";", "=", a leading "#" or blank, a trailing blank,
// control bytes), so a name cannot add or change a component.
//
// UserEntryAttributes(record, domain): the entry, in order: objectClass
// inetOrgPerson; cn primary alias "@" domain; sn and givenName from the
// display name (first ";"-item of FullName) split at runs of blanks: the
// first word is the given name, the rest the surname; an empty display name
// gives the primary alias as given name; with no rest the surname is the
// given name and givenName is left out; mail: item "@" domain for each item
// of Aliases, up to the first empty item. Values are handed to the directory
// as values, never as entry text, so a line feed in a name stays inside its
// value.
//
// SyncAccountToLDAP(record, domain, mode, configRead): user records only;
// under global lock 1. Unless configRead, ReadSlapdConf(install folder +
// "ldap\slapd.conf"). Nothing is sent when the user suffix is empty or the
// address (primary alias "@" domain) matches a line of "ldapbypass.dat" in
// the config folder (a line is an address, wildcards allowed, case ignored).
// Then it binds as the root DN (LdapOpenAndBind, the settings' LDAPPort, a
// short time-out: it runs inside the account save) and: mode 0 adds the
// entry; mode 1 replaces its attributes (givenName removed when there is
// none), adding it when the entry is missing; mode 2 deletes it. A directory
// that is down or refuses leaves one error log line (the address and the
// directory's reason) and the account as saved. Nothing throws. The result
// tells what happened: Skipped for a record that is no user, an empty user
// suffix or a bypassed address (rules, not failures); Failed with the
// address and the directory's reason.
//
// SyncAccountsToLDAP(domains, stop, progress): every account of the domains,
// in order, through SyncAccountToLDAP in mode 1 (so entries that exist are
// brought up to date and missing ones added), counting what was
// synchronised, skipped and failed and keeping the first failure's text. A
// set `stop` ends the run between two accounts. `progress` gets the counts
// after each account. A domain whose list fails to read is logged and left.
// Runs on any thread (it takes global lock 1 per account).
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "store/accounts/TAccountRecord.h"

inline constexpr int kLdapSyncAdd = 0;
inline constexpr int kLdapSyncModify = 1;
inline constexpr int kLdapSyncDelete = 2;

struct TLdapAttribute {
  std::string Name;
  std::vector<std::string> Values;
  friend bool operator==(const TLdapAttribute&, const TLdapAttribute&) = default;
};

bool ReadSlapdConf(const std::string& file);
// The values of the last read (for tests and the directory check).
struct TSlapdConfig {
  std::string Suffix;
  std::string UserSuffix;
  std::string RootDN;
  std::string RootPassword;
  std::string Host;
};
TSlapdConfig SlapdConfig();
// Forgets the values and the file's stamp (as at program start).
void ResetSlapdConfig();

std::string EscapeDNValue(const std::string& value);
std::string BuildUserDN(const TAccountRecord& record, const std::string& domain);
std::vector<TLdapAttribute> UserEntryAttributes(const TAccountRecord& record, const std::string& domain);

enum class TLdapSyncOutcome { Skipped, Synchronized, Failed };
struct TLdapSyncResult {
  TLdapSyncOutcome Outcome = TLdapSyncOutcome::Skipped;
  std::string Error;  // "address: reason" when failed
};
TLdapSyncResult SyncAccountToLDAP(const TAccountRecord& record, const std::string& domain, int mode,
                                  bool configRead = false);

struct TLdapSyncSummary {
  int Synchronized = 0;
  int Skipped = 0;
  int Failed = 0;
  std::string FirstError;
  std::string Domain;    // the domain being worked on (progress only)
  bool Stopped = false;  // ended by `stop` before the last account
};
TLdapSyncSummary SyncAccountsToLDAP(const std::vector<std::string>& domains, const std::atomic<bool>* stop,
                                    const std::function<void(const TLdapSyncSummary&)>& progress);
