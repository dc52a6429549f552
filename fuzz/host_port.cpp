// "host:port", "address:port" and "[address]:port" texts of the settings
// (SMTP relays, proxies, syslog and directory servers) and URL hosts: any
// text splits without fault into a host name or an address and a port.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/SystemUnit.h"

CORVANE_FUZZ_TARGET(host_port) {
  const std::string text(fuzz::AsText(data, size));
  std::string address = "stale", hostName = "stale";
  std::uint16_t port = 0;
  CORVANE_FUZZ_CHECK(ParseHostPort(text, 25, address, hostName, port));
  CORVANE_FUZZ_CHECK(address.empty() || hostName.empty());
  CORVANE_FUZZ_CHECK(hostName.empty() || IsHostName(hostName));
  CORVANE_FUZZ_CHECK(address.size() <= text.size() && hostName.size() <= text.size());
  if (text.find(':') == std::string::npos) CORVANE_FUZZ_CHECK(port == 25);

  const std::string host = GetUrlHost(text);
  CORVANE_FUZZ_CHECK(host.find('/') == std::string::npos && host.find('@') == std::string::npos);
  (void)GetUrlBaseDomain(text);
  return 0;
}
