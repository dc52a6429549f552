// "daytimeservers.dat" and "tunnel.dat" as their pages read them: every line
// gives fields without a line end, at most 255 bytes each, and a tunnel
// written back reads as the same tunnel.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/TimeTunnelFiles.h"

CORVANE_FUZZ_TARGET(time_tunnel_lines) {
  const std::string text(fuzz::AsText(data, size));
  for (const std::string& line : DataFileLines(text)) {
    const TDayObject server = ParseDayTimeLine(line);
    CORVANE_FUZZ_CHECK(server.Host.size() <= 255);
    const TSSLObject tunnel = ParseTunnelLine(line);
    CORVANE_FUZZ_CHECK(tunnel.Source.size() <= 255 && tunnel.Destination.size() <= 255);
    CORVANE_FUZZ_CHECK(tunnel.Source.find(',') == std::string::npos);
    CORVANE_FUZZ_CHECK(ParseTunnelLine(TunnelLine(tunnel)) == tunnel);
  }
  return 0;
}
