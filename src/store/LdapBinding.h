#pragma once
// The directory (LDAP) binding of the store, over the OpenLDAP client
// library: the simple bind that checks a directory password.
//
// LdapSimpleBind connects to ldap://host:port (protocol version 3, a network
// time-out of kLdapTimeoutSeconds), binds with simple authentication as
// bindName and password, and unbinds. True only when the bind succeeded. An
// empty password is refused without asking: the directory would take it as
// an anonymous bind and report success. A host holding anything but letters,
// digits, ".", "-", "_" and ":" (an IPv6 literal) is refused too, so a
// configured value cannot smuggle a second URL or scheme into the call.
//
// Nothing is logged; the password is handed to the library only. Any thread;
// no global lock is taken (the directory check runs without the LDAP
// synchronisation lock). Nothing throws.
#include <string>

inline constexpr int kLdapDefaultPort = 389;
inline constexpr int kLdapTimeoutSeconds = 5;

bool LdapSimpleBind(const std::string& host, int port, const std::string& bindName, const std::string& password);
