// The user statistics report as the server writes it and the monitor's
// chart reads it: any bytes give exactly one sum a day, a totals line only
// when one stood in the text, and the summary texts of whatever it held.
// The first byte picks the column, the second the number of days; the rest
// is the report.
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/StringUnit.h"
#include "pages/monitor/UserStatReport.h"

CORVANE_FUZZ_TARGET(user_stat_report) {
  if (size < 2) return 0;
  const int column = data[0] % 16;
  const std::size_t days = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const TUserStatReport report = ReadUserStatReport(text, column, days);
  CORVANE_FUZZ_CHECK(report.DaySums.size() == days);
  if (!report.Totals.empty()) CORVANE_FUZZ_CHECK(Trim(report.Totals[0]).starts_with("*"));
  CORVANE_FUZZ_CHECK(UserStatSummaryTexts(report.Totals).size() == 11);
  std::int64_t peak = 0;
  for (std::int64_t sum : report.DaySums) peak = sum > peak ? sum : peak;
  CORVANE_FUZZ_CHECK(UserStatAxisMaximum(peak) >= 4);
  return 0;
}
