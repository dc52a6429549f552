// The services' own configuration files: "sipgateways.dat", "siprules.dat",
// "webserver.dat" (and the legacy "webserver.cfg") and "proxy.dat". The
// input's first byte chooses the file, the rest is its content. Any content
// loads; a load that failed refuses to write over the file; and what the
// writer makes of a load reads back to the same text.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/services/ProxySettings.h"
#include "store/services/SIPGateways.h"
#include "store/services/SIPRules.h"
#include "store/settings/ServerPaths.h"
#include "store/services/WebSettings.h"

namespace {

void Gateways(const std::string& path) {
  TSIPGateways model;
  model.LoadFromFile(path);
  if (model.LastLoad() == TFetchResult::Failed) CORVANE_FUZZ_CHECK(!model.SaveToFile());
  const std::string written = model.ToXML();
  const std::string copy = fuzz::WriteInstallFile("config/copy.dat", written);
  TSIPGateways again;
  again.LoadFromFile(copy);
  CORVANE_FUZZ_CHECK(again.LastLoad() == TFetchResult::Ok);
  CORVANE_FUZZ_CHECK(again.ToXML() == written);
}

void Rules(const std::string& path) {
  TSIPRules rules;
  TSIPRulesObject::LoadFromFile(path, rules);
  const std::string written = TSIPRulesObject::ToXML(rules);
  TSIPRules again;
  TFetchResult outcome = TFetchResult::Failed;
  TSIPRulesObject::LoadFromFile(fuzz::WriteInstallFile("config/copy.dat", written), again, &outcome);
  CORVANE_FUZZ_CHECK(outcome == TFetchResult::Ok);
  CORVANE_FUZZ_CHECK(TSIPRulesObject::ToXML(again) == written);
}

void Web(const std::string& path) {
  ResetWebSettingsFile();
  LoadWebSettings(path);
  if (!path.empty() && WebSettingsLoadResult() == TFetchResult::Failed) CORVANE_FUZZ_CHECK(!SaveWebSettings(path));
  CORVANE_FUZZ_CHECK(!WebSettings().Hosts.empty());
  const std::string written = WebSettingsToXML();
  LoadWebSettings(fuzz::WriteInstallFile("config/copy.dat", written));
  CORVANE_FUZZ_CHECK(WebSettingsLoadResult() == TFetchResult::Ok);
  CORVANE_FUZZ_CHECK(WebSettingsToXML() == written);
  (void)FindWebHost("www.example.com:80", false, true, "10.0.0.1;10.0.0.2");
  ClearWebHosts(false);
}

void Proxy(const std::string& path) {
  ResetProxySettings();
  LoadProxySettings(path);
  // Comment markers in a value may go on the first write; after that the
  // text is stable.
  const std::string first = ProxySettingsText();
  LoadProxySettings(fuzz::WriteInstallFile("config/copy.dat", first));
  const std::string written = ProxySettingsText();
  LoadProxySettings(fuzz::WriteInstallFile("config/copy.dat", written));
  CORVANE_FUZZ_CHECK(ProxySettingsText() == written);
  ResetProxySettings();
}

}  // namespace

CORVANE_FUZZ_TARGET(service_configs) {
  fuzz::FreshInstallation();
  SetDefaultServerFolders();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view text = fuzz::AsText(data, size);
  switch (selector % 5) {
    case 0: Gateways(fuzz::WriteInstallFile("config/sipgateways.dat", text)); break;
    case 1: Rules(fuzz::WriteInstallFile("config/siprules.dat", text)); break;
    case 2: Web(fuzz::WriteInstallFile("config/webserver.dat", text)); break;
    case 3:
      fuzz::WriteInstallFile("config/webserver.cfg", text);
      Web("");
      break;
    default: Proxy(fuzz::WriteInstallFile("config/proxy.dat", text)); break;
  }
  return 0;
}
