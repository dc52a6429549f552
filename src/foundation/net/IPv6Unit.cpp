/*
 * Keeps the IPv6 settings and an optional resolver as module state behind one mutex, and converts
 * between 16-byte addresses and text. ResolveIPv6 copies the resolver and server list under the
 * lock, then looks the name up outside it. Parsing tries inet_pton first and falls back to a
 * lenient group-by-group read.
 */
#include "foundation/net/IPv6Unit.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

namespace {

std::mutex settingsLock;
bool ipv6Enabled = false;
std::string ipv6DNSServers;
TIPv6Resolver ipv6Resolver;

bool SystemResolveIPv6(const std::string& hostName, const std::string&, TIPv6Address& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first address getaddrinfo returns is used.
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(found->ai_addr);
  std::memcpy(address.data(), &in6->sin6_addr, 16);
  freeaddrinfo(found);
  return true;
}

// Splits at every ":" and keeps empty pieces, so "1:2:" gives "1", "2" and ""; an empty text adds
// no group.
void AppendGroups(const std::string& text, std::vector<std::string>& groups) {
  if (text.empty()) return;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    groups.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return;
    start = colon + 1;
  }
}

}  // namespace

bool IsIPv6Address(const std::string& text) { return text.find(':') != std::string::npos; }

bool IsIPv6Supported() { return false; }

bool LoadIPv6Library() { return true; }

std::string IPv6AddressToText(const TIPv6Address& address) {
  std::string text;
  for (int group = 0; group < 8; ++group) {
    if (group > 0) text += ':';
    // Each group is the big-endian byte pair; for example, bytes 0x20 0x01 give 0x2001.
    const unsigned value = (unsigned{address[group * 2]} << 8) | address[group * 2 + 1];
    text += IntToHexStr(static_cast<int32_t>(value), true);
  }
  return text;
}

TIPv6Address ParseIPv6Address(const std::string& text) {
  TIPv6Address address{};
  const std::string trimmed = Trim(text);
  if (inet_pton(AF_INET6, trimmed.c_str(), address.data()) == 1) return address;

  std::vector<std::string> groups;
  const std::size_t gap = trimmed.find("::");
  if (gap == std::string::npos) {
    AppendGroups(trimmed, groups);
  } else {
    std::vector<std::string> right;
    AppendGroups(trimmed.substr(0, gap), groups);
    AppendGroups(trimmed.substr(gap + 2), right);
    const std::size_t used = groups.size() + right.size();
    // Example: "1::5" gives left ["1"] and right ["5"], so six "0" groups go between them; with
    // eight or more groups already present, none are inserted.
    if (used < 8) groups.insert(groups.end(), 8 - used, "0");
    groups.insert(groups.end(), right.begin(), right.end());
  }
  // Groups past the eighth are ignored; missing ones stay 0 from the zeroed address.
  for (std::size_t i = 0; i < 8 && i < groups.size(); ++i) {
    const uint32_t value = static_cast<uint32_t>(HexToInt(groups[i])) & 0xFFFF;
    address[i * 2] = static_cast<uint8_t>(value >> 8);
    address[i * 2 + 1] = static_cast<uint8_t>(value);
  }
  return address;
}

void SetIPv6Settings(bool enabled, const std::string& dnsServers) {
  std::lock_guard<std::mutex> guard(settingsLock);
  ipv6Enabled = enabled;
  ipv6DNSServers = dnsServers;
}

bool IPv6Enabled() {
  std::lock_guard<std::mutex> guard(settingsLock);
  return ipv6Enabled;
}

std::string IPv6DNSServers() {
  std::lock_guard<std::mutex> guard(settingsLock);
  return ipv6DNSServers;
}

void SetIPv6Resolver(TIPv6Resolver resolver) {
  std::lock_guard<std::mutex> guard(settingsLock);
  ipv6Resolver = std::move(resolver);
}

std::string ResolveIPv6(const std::string& hostName) {
  TIPv6Resolver resolver;
  std::string servers;
  {
    std::lock_guard<std::mutex> guard(settingsLock);
    resolver = ipv6Resolver;
    servers = ipv6DNSServers;
  }
  // A blank server list means no IPv6 lookup, so no resolver is called.
  if (Trim(servers).empty() || hostName.empty()) return {};
  const std::string server = GetToken(servers, 0, ';');
  TIPv6Address address{};
  // The resolver is called outside the lock, with only the first ";"-separated server.
  const bool found = resolver ? resolver(hostName, server, address) : SystemResolveIPv6(hostName, server, address);
  return found ? IPv6AddressToText(address) : std::string();
}
