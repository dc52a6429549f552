/*
 * Reads the machine's network facts straight from the system: DNS servers from the "nameserver"
 * lines of a resolver file, and local IPv4 addresses from getifaddrs.
 */
#include "foundation/net/IPHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

bool LoadIPHelper() { return true; }

std::string GetSystemDNSServers(const std::string& resolverFile) {
  std::ifstream file(resolverFile);
  std::string servers, line;
  while (std::getline(file, line)) {
    // A "#" or ";" anywhere ends the line's content, so commented-out entries and trailing remarks
    // are ignored.
    const std::size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string keyword, address;
    // Lines with fewer than two words or another keyword are skipped; words after the address are
    // ignored.
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    if (!servers.empty()) servers += ';';
    servers += address;
  }
  return servers;
}

std::string GetLocalIPAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    addresses += text;
    addresses += ';';
  }
  // Reached only after getifaddrs succeeded, so the list always exists here.
  freeifaddrs(list);
  return addresses;
}
