// "path.dat" as the load balancing page reads it: any file gives twelve
// lines without a line end in them, and the lines written back read as the
// same lines.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/tools/LoadBalanceForm.h"

CORVANE_FUZZ_TARGET(load_balance_lines) {
  const std::string text(fuzz::AsText(data, size));
  const std::array<std::string, 12> lines = PathFileLines(text);
  for (const std::string& line : lines) CORVANE_FUZZ_CHECK(line.find('\n') == std::string::npos);
  const std::string written = PathFileText(lines);
  CORVANE_FUZZ_CHECK(written.empty() || written.size() >= 24);
  CORVANE_FUZZ_CHECK(PathFileLines(written) == lines);
  return 0;
}
