/*
 * Opens an LDAP connection and binds with simple authentication through the OpenLDAP client;
 * LdapSimpleBind combines the open and the close to test a set of credentials.
 */
#include "store/accounts/LdapBinding.h"

#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Only letters, digits, ".", "-", "_" and ":" pass; an empty host fails.
bool PlainHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
  });
}

}  // namespace

LDAP* LdapOpenAndBind(const std::string& host, int port, const std::string& bindName, const std::string& password,
                      int& result) {
  result = -1;
  if (password.empty() || !PlainHost(host) || port <= 0 || port > 65535) return nullptr;
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string url = "ldap://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS || !ld) return nullptr;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // The same limit applies to the connect and to each operation.
  timeval timeout{kLdapTimeoutSeconds, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // The library takes the credentials as a non-const buffer; a private copy
  // is wiped after the call.
  std::vector<char> secret(password.begin(), password.end());
  berval credentials{static_cast<ber_len_t>(secret.size()), secret.data()};
  result = ldap_sasl_bind_s(ld, bindName.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
  // The copy is wiped whether or not the bind succeeded.
  std::fill(secret.begin(), secret.end(), '\0');
  // After a failed bind the handle is released here, so the caller receives null and has nothing
  // to close.
  if (result != LDAP_SUCCESS) {
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  }
  return ld;
}

void LdapClose(LDAP* connection) {
  if (connection) ldap_unbind_ext_s(connection, nullptr, nullptr);
}

bool LdapSimpleBind(const std::string& host, int port, const std::string& bindName, const std::string& password) {
  int result = 0;
  LDAP* ld = LdapOpenAndBind(host, port, bindName, password, result);
  LdapClose(ld);
  return ld != nullptr;
}
