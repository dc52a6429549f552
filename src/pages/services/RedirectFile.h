#pragma once
// "redirect.dat", the SMTP service's address routes: one route a line,
//
//     source=destination;middle;hostname
//
// Reading (one line as the data-file page gives it, already trimmed): the
// source is the trimmed text before the first "="; the trimmed rest is split
// at ";" into destination, middle and host name, each trimmed; text after a
// third ";" is dropped. A line without "=" is a route with that source only.
// Every field is cut to 255 bytes on a UTF-8 boundary. Any bytes are
// accepted; NUL and 8-bit bytes are kept as they are.
// Writing: the four fields with "=" and both ";" always present. The middle
// field is kept from the file and never shown or edited.
#include <string>

struct TRedirObject {
  std::string Source;       // address, domain or pattern the route applies to
  std::string Destination;  // where the mail goes
  std::string Middle;       // kept as read; empty for routes made here
  std::string Hostname;     // host to route through
  bool operator==(const TRedirObject&) const = default;
};

TRedirObject ParseRedirectLine(const std::string& line);
// The route's line, without its line end.
std::string RedirectLine(const TRedirObject& route);
