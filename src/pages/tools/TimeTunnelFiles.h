#pragma once
// The line formats of two small server lists:
// - "daytimeservers.dat", the network time servers the server sets its
//   clock from: one server name or address a line;
// - "tunnel.dat", the TCP/IP tunnels: "source,destination" a line. Only the
//   first "," splits, so a destination may hold more of them; a line
//   without "," is a tunnel without a destination.
// Every field is trimmed, cut to 255 bytes on a character boundary and
// trimmed again, so that a line written back reads as the same fields.
// Writing gives the line without its line end. Nothing here throws.
#include <string>

struct TDayObject {
  std::string Host;
  bool operator==(const TDayObject&) const = default;
};

struct TSSLObject {
  std::string Source;
  std::string Destination;
  bool operator==(const TSSLObject&) const = default;
};

TDayObject ParseDayTimeLine(const std::string& line);
std::string DayTimeLine(const TDayObject& server);

TSSLObject ParseTunnelLine(const std::string& line);
std::string TunnelLine(const TSSLObject& tunnel);
