// The directory's "slapd.conf" and the entries made from account records
// (names and aliases are what users type): any file reads, and the entry's
// name keeps every value inside its own component, escaped as RFC 4514 asks,
// so that unescaping gives the value back.
#include <string>
#include <vector>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/LdapSync.h"
#include "store/accounts/TAccountRecord.h"

namespace {

// RFC 4514 unescaping: "\" and a special character, or "\" and two
// hexadecimal digits. Empty with `ok` false for a lone or broken escape.
std::string Unescape(const std::string& text, bool& ok) {
  std::string out;
  ok = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) {
      ok = false;
      return {};
    }
    const auto hex = [](char c) { return std::string("0123456789ABCDEF").find(c); };
    if (i + 2 < text.size() && hex(text[i + 1]) != std::string::npos && hex(text[i + 2]) != std::string::npos) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[++i];
    }
  }
  return out;
}

// The position of the first "," that no "\" escapes; npos when none.
std::size_t FirstSeparator(const std::string& dn) {
  for (std::size_t i = 0; i < dn.size(); ++i) {
    if (dn[i] == '\\') ++i;
    else if (dn[i] == ',' || dn[i] == '+') return i;
  }
  return std::string::npos;
}

}  // namespace

CORVANE_FUZZ_TARGET(ldap_entries) {
  // One installation: the file is written anew and its stamp forgotten.
  static const bool installed = (fuzz::FreshInstallation(), true);
  (void)installed;
  const std::string_view text = fuzz::AsText(data, size);
  ResetSlapdConfig();
  (void)ReadSlapdConf(fuzz::WriteInstallFile("ldap/slapd.conf", text));
  const TSlapdConfig config = SlapdConfig();
  for (const std::string* value : {&config.Suffix, &config.UserSuffix, &config.RootDN})
    CORVANE_FUZZ_CHECK(value->find('\n') == std::string::npos);

  // The same bytes as the account's aliases, name and domain.
  const std::size_t cut = size / 3;
  TAccountRecord record;
  record.SetAliases(text.substr(0, cut));
  record.SetFullName(text.substr(cut, cut));
  const std::string domain(text.substr(2 * cut));

  const std::string value = record.PrimaryAlias() + "@" + domain;
  const std::string escaped = EscapeDNValue(value);
  bool ok = false;
  CORVANE_FUZZ_CHECK(Unescape(escaped, ok) == value && ok);
  CORVANE_FUZZ_CHECK(FirstSeparator(escaped) == std::string::npos);

  const std::string dn = BuildUserDN(record, domain);
  CORVANE_FUZZ_CHECK(dn.rfind("cn=" + escaped + ",", 0) == 0);
  const std::vector<TLdapAttribute> entry = UserEntryAttributes(record, domain);
  CORVANE_FUZZ_CHECK(!entry.empty() && entry.front().Name == "objectClass");
  for (const TLdapAttribute& attribute : entry) CORVANE_FUZZ_CHECK(!attribute.Name.empty());
  return 0;
}
