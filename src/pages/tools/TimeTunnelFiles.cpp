#include "pages/tools/TimeTunnelFiles.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

namespace {

// Trimmed, cut to the field's size, and trimmed again: a blank the cut left
// at the end would go at the next reading, and the value with it.
std::string TimeTunnelField(std::string_view text) { return Trim(CutField(Trim(text))); }

}  // namespace

TDayObject ParseDayTimeLine(const std::string& line) { return TDayObject{TimeTunnelField(line)}; }

std::string DayTimeLine(const TDayObject& server) { return server.Host; }

TSSLObject ParseTunnelLine(const std::string& line) {
  TSSLObject tunnel;
  const std::size_t comma = line.find(',');
  tunnel.Source = TimeTunnelField(std::string_view(line).substr(0, comma));
  if (comma != std::string::npos) tunnel.Destination = TimeTunnelField(std::string_view(line).substr(comma + 1));
  return tunnel;
}

std::string TunnelLine(const TSSLObject& tunnel) { return tunnel.Source + "," + tunnel.Destination; }
