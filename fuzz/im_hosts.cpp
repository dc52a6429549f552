// "imhosts.dat": any file reads into trusted hosts without fault; every
// field keeps to its capacity, every host writes one line that reads back
// as one host, and a host read back from its own line reads the same again.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/IMHostFile.h"

CORVANE_FUZZ_TARGET(im_hosts) {
  const std::string text(fuzz::AsText(data, size));
  std::string written;
  std::size_t rows = 0;
  for (const std::string& line : DataFileLines(text)) {
    const THostObject host = ParseIMHostLine(line);
    CORVANE_FUZZ_CHECK(host.Domain.size() <= kRowFieldCapacity && host.Host.size() <= kRowFieldCapacity);
    const THostObject again = ParseIMHostLine(IMHostLine(host));
    CORVANE_FUZZ_CHECK(ParseIMHostLine(IMHostLine(again)) == again);
    written += IMHostLine(host) + "\r\n";
    ++rows;
  }
  CORVANE_FUZZ_CHECK(DataFileLines(written).size() == rows);
  return 0;
}
