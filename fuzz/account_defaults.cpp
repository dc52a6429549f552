// A "default.ini" account defaults file: any bytes applied to an account and
// a domain record. Every key sets a value of its own or only sets bits, so
// applying the same text twice changes nothing more; no key reaches the
// fields that identify an account or a domain.
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/AccountDefaults.h"

CORVANE_FUZZ_TARGET(account_defaults) {
  const std::string_view text = fuzz::AsText(data, size);
  constexpr double kToday = 46000;

  TAccountRecord account;
  account.SetAliases("john;j.doe");
  account.SetPassword("secret");
  ApplyAccountDefaults(text, account, kToday);
  TAccountRecord again = account;
  ApplyAccountDefaults(text, again, kToday);
  CORVANE_FUZZ_CHECK(again == account);
  CORVANE_FUZZ_CHECK(account.Aliases() == "john;j.doe");
  CORVANE_FUZZ_CHECK(account.Password() == "secret");

  TDomainRecord domain;
  domain.SetDomainFolder("mail\\example\\");
  ApplyDomainDefaults(text, domain, kToday);
  TDomainRecord domainAgain = domain;
  ApplyDomainDefaults(text, domainAgain, kToday);
  CORVANE_FUZZ_CHECK(domainAgain == domain);
  CORVANE_FUZZ_CHECK(domain.DomainFolder() == "mail\\example\\");
  return 0;
}
