#pragma once
// The line format of "imhosts.dat", the IM service's trusted hosts: one
// line per host, the domain, "=" and the host. Reading takes the domain
// before the first "=" and the host as everything after it (so a host that
// holds "=" keeps it), both trimmed and cut to 255 bytes on a character
// boundary; a line without "=" is a domain without a host. Writing joins
// the two with "=". Nothing here throws.
#include <string>

struct THostObject {
  std::string Domain;
  std::string Host;
  bool operator==(const THostObject&) const = default;
};

THostObject ParseIMHostLine(const std::string& line);
std::string IMHostLine(const THostObject& host);
