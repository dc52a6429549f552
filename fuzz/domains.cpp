// "domains.cfg": any bytes load as the domain list, its names are indexed
// and looked up, and the list is written back as it was read.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"

CORVANE_FUZZ_TARGET(domains) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile("config/domains.cfg", fuzz::AsText(data, size));
  (void)LoadServerSettings(false, false);
  const int count = GetDomainCount();
  for (int i = -1; i <= count && i < 256; ++i) {
    const std::string name = GetDomainName(i);
    (void)LookupDomain(name);
    (void)IsLocalDomain("user@" + name);
    (void)DomainConfigFolder(name);
    (void)ConvertDomainIDN(name, false);
    std::string binding;
    GetDomainBinding(i, binding);
  }
  (void)FirstDomainHasBinding();
  (void)DomainListStoredBytes();
  return 0;
}
