#pragma once
// IPv6 helpers of the socket layer: address texts, name lookup and the
// module state taken from the server settings.
//
// Address texts written here are the eight 16-bit groups in lower-case
// hexadecimal without leading zeros, joined by ":", never shortened with
// "::" (the loop-back address is "0:0:0:0:0:0:0:1"). Nothing throws; a name
// that does not resolve gives an empty text.
//
// Threads: the settings and the resolver are set at start-up or when the
// settings are applied and read by any thread; both are guarded.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

using TIPv6Address = std::array<uint8_t, 16>;  // network byte order

// True when the text contains ":".
bool IsIPv6Address(const std::string& text);

// False: the program reports no general IPv6 support to its callers, who
// then offer IPv4 settings only. The sockets speak IPv6 all the same.
bool IsIPv6Supported();

// True: the name functions are part of the system's C library.
bool LoadIPv6Library();

std::string IPv6AddressToText(const TIPv6Address& address);

// The 16 bytes of an address text. Standard forms (including "::" and a
// trailing dotted IPv4 part) are read exactly; any other text is read
// leniently: trimmed, a "::" widened to the missing "0" groups, then eight
// ":"-separated groups read as hexadecimal (a character that is no digit
// counts as 0, a missing group as 0, a group keeps its last four digits).
TIPv6Address ParseIPv6Address(const std::string& text);

// Whether sockets may choose IPv6, and the IPv6 DNS servers (";"-separated).
// Set from the server settings whenever their defaults are applied.
void SetIPv6Settings(bool enabled, const std::string& dnsServers);
bool IPv6Enabled();
std::string IPv6DNSServers();

// The lookup ResolveIPv6 uses: the address of hostName as given by
// dnsServer (the first server of the IPv6 list); true when found. Until a
// resolver is set, the system's lookup answers (it asks the machine's own
// DNS servers, not dnsServer). An empty function restores that default.
using TIPv6Resolver =
    std::function<bool(const std::string& hostName, const std::string& dnsServer, TIPv6Address& address)>;
void SetIPv6Resolver(TIPv6Resolver resolver);

// The host's IPv6 address as text; empty when the IPv6 DNS server list is
// empty or the name does not resolve, so callers fall back to IPv4.
std::string ResolveIPv6(const std::string& hostName);
