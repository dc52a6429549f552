#include "pages/tools/TimeTunnelFiles.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

TDayObject ParseDayTimeLine(const std::string& line) { return TDayObject{CutField(Trim(line))}; }

std::string DayTimeLine(const TDayObject& server) { return server.Host; }

TSSLObject ParseTunnelLine(const std::string& line) {
  TSSLObject tunnel;
  const std::size_t comma = line.find(',');
  tunnel.Source = CutField(Trim(line.substr(0, comma)));
  if (comma != std::string::npos) tunnel.Destination = CutField(Trim(line.substr(comma + 1)));
  return tunnel;
}

std::string TunnelLine(const TSSLObject& tunnel) { return tunnel.Source + "," + tunnel.Destination; }
