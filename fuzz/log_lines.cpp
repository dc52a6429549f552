// A day's log as the server's files hold it, and the request of the "0"
// virtual file: the first line is the request (kind, day, window, skip,
// session); the rest are log lines fed to its filter. Whatever the bytes,
// the result holds only whole lines that came in, each ended by CR LF.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/StringUnit.h"
#include "pages/monitor/LogQuery.h"

CORVANE_FUZZ_TARGET(log_lines) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view head = input.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  TLogLinesRequest request;
  if (const auto parsed = ParseLogLinesRequest(head)) {
    request = *parsed;
    CORVANE_FUZZ_CHECK(ParseLogLinesRequest(LogLinesRequestText(request)).has_value());
  }
  TLogLineFilter filter(request.Kind, request.From, request.To, request.Session, request.Skip);
  std::size_t passed = 0, bytes = 0;
  for (const std::string& line : SplitLines(rest)) {
    (void)LogMinuteOfDay(LogLineTimeToken(line, request.Kind));
    if (filter.Feed(line)) {
      ++passed;
      bytes += line.size() + 2;
    }
  }
  CORVANE_FUZZ_CHECK(filter.Text().size() <= bytes);
  CORVANE_FUZZ_CHECK(filter.Text().empty() || filter.Text().ends_with("\r\n"));
  (void)passed;
  return 0;
}
