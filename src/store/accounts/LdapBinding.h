#pragma once
// The directory (LDAP) binding of the store, over the OpenLDAP client
// library: one way to connect and bind, used by the directory password
// check of authentication and by the synchronisation of accounts into the
// suite's directory (LdapSync.h).
//
// LdapOpenAndBind connects to ldap://host:port (protocol version 3, a
// network and operation time-out of kLdapTimeoutSeconds, no referrals) and
// binds with simple authentication as bindName and password. On success it
// returns the connection (the caller ends it with LdapClose); on failure
// null, and `result` receives the library's result code (-1 when nothing was
// sent). An empty password is refused without asking: the directory would
// take it as an anonymous bind and report success. A host holding anything
// but letters, digits, ".", "-", "_" and ":" (an IPv6 literal) is refused
// too, so a configured value cannot smuggle a second URL or scheme into the
// call.
//
// LdapSimpleBind: LdapOpenAndBind and LdapClose; true only when the bind
// succeeded.
//
// Nothing is logged; the password is handed to the library only, from a
// private copy that is wiped after the call. Any thread; no global lock is
// taken (the directory check runs without the LDAP synchronisation lock).
// Nothing throws.
#include <string>

typedef struct ldap LDAP;

inline constexpr int kLdapDefaultPort = 389;
inline constexpr int kLdapTimeoutSeconds = 5;

LDAP* LdapOpenAndBind(const std::string& host, int port, const std::string& bindName, const std::string& password,
                      int& result);
void LdapClose(LDAP* connection);

bool LdapSimpleBind(const std::string& host, int port, const std::string& bindName, const std::string& password);
