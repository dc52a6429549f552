// A domain's "domain.cfg": any bytes load as the domain record, a short
// file included, and its mail folder and quota are read from it.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsStore.h"

CORVANE_FUZZ_TARGET(domain_record) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile(std::string("config/") + fuzz::kFuzzDomain + "/domain.cfg", fuzz::AsText(data, size));
  (void)LoadServerSettings(false, false);
  (void)AddDomainToList(fuzz::kFuzzDomain);
  TDomainRecord record;
  if (LoadDomainRecord(fuzz::kFuzzDomain, record)) {
    std::string root;
    GetDomainMailboxRoot(fuzz::kFuzzDomain, root);
    (void)record.DomainFolder();
  }
  return 0;
}
