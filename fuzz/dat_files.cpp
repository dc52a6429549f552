// The small line files of an installation. The input's first byte chooses
// the file, the rest is its content, read by the routine that reads it.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

// Each run writes the input text into one of nine installation files, chosen by the selector
// modulo 9, and then calls the routines that read that file. Results are discarded, so only faults
// inside the readers are caught. For example, selector 13 gives 13 % 9 = 4 and fills the
// disk-quota file, while 8 and 17 fall to the default product-info case.
CORVANE_FUZZ_TARGET(dat_files) {
  fuzz::FreshInstallation();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view text = fuzz::AsText(data, size);
  const std::string domain = fuzz::kFuzzDomain;
  const std::string ip = "10.1.2.3";
  std::string value;
  switch (selector % 9) {
    case 0:
      fuzz::WriteInstallFile("path.dat", text);
      // Paths are loaded only after the file is written, so the getters below see the input's
      // content.
      LoadServerPaths();
      (void)ConfigFolder();
      (void)ServerID();
      (void)BindAddressOverride();
      (void)HostNameOverride();
      break;
    case 1:
      fuzz::WriteInstallFile("config/servertitle.dat", text);
      LoadServerPaths();
      (void)ServerTitle();
      break;
    case 2:
      fuzz::WriteInstallFile("config/bind.dat", text);
      ReadBindFile();
      (void)OutgoingBindAddress();
      break;
    case 3: {
      fuzz::WriteInstallFile("config/subdomains.dat", text);
      (void)LoadServerSettings(false, false);
      (void)AddDomainToList(domain);
      // Both a name under the added domain and a bracketed address literal are normalised, so each
      // name form is exercised.
      std::string name = "mail.sub." + domain;
      NormalizeDomainName(name);
      name = "[10.1.2.3]";
      NormalizeDomainName(name);
      break;
    }
    case 4:
      fuzz::WriteInstallFile("config/diskquot.dat", text);
      (void)ReadDomainValue("diskquot.dat", domain, value);
      (void)ReadDomainNumber("diskquot.dat", "other.test");
      break;
    case 5:
      fuzz::WriteInstallFile("config/relay.dat", text);
      (void)MatchIPList(ip, "", true, "");
      break;
    case 6:
      fuzz::WriteInstallFile("config/domainshield.dat", text);
      (void)IsDomainShieldAllowed(domain, ip);
      break;
    case 7:
      fuzz::WriteInstallFile("config/groups.dat", text);
      (void)IsInAddressGroup("user@" + domain, "[Sales]", ip, false, false, false, false);
      (void)IsInAddressGroup("user@" + domain, "[Sales]", "", true, true, true, false);
      (void)AliasListsMatch("user@" + domain, "[Sales];other", true);
      break;
    default:
      fuzz::WriteInstallFile("xml/info.xml", text);
      LoadServerPaths();
      (void)ProductPrefix();
      (void)ReadProductInfoKey("Version", value);
      break;
  }
  return 0;
}
