#pragma once
// The machine's network facts: its DNS servers and its own addresses.
// Nothing throws; a source that cannot be read gives an empty text.
#include <string>

// True: the facts come from the system's files and C library.
bool LoadIPHelper();

// The "nameserver" entries of the resolver configuration file, in file
// order, joined by ";" (no ";" at the end); empty when there are none.
std::string GetSystemDNSServers(const std::string& resolverFile = "/etc/resolv.conf");

// The IPv4 addresses of the machine's interfaces, loop-back left out, each
// followed by ";" (the last one too); empty when there are none.
std::string GetLocalIPAddresses();
