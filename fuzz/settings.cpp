// "settings.cfg": any bytes load as the settings record (a short file over
// the built-in image, an old-format file with the domain list inside it),
// the defaults and derived values follow, and the domain list that came
// with it can be read.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"

CORVANE_FUZZ_TARGET(settings) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile("config/settings.cfg", fuzz::AsText(data, size));
  (void)LoadServerSettings(true, false);
  const int count = GetDomainCount();
  for (int i = 0; i < count && i < 64; ++i) {
    std::string name = GetDomainName(i);
    NormalizeDomainName(name);
    (void)LookupDomain(name);
  }
  (void)DomainListStoredBytes();
  return 0;
}
