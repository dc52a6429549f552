// A service's counters record as a socket or the remote reply brings it:
// any bytes fill the record, and the monitor's texts of it are made without
// fault, whatever the start time and counters hold.
#include <cstring>
#include <span>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/monitor/ServiceCounters.h"

CORVANE_FUZZ_TARGET(counters) {
  TServiceStatistics record;
  record.Overlay(std::span<const std::uint8_t>(data, size));
  double now = 46000.5;
  if (size >= kServiceStatisticsSize + 8) std::memcpy(&now, data + kServiceStatisticsSize, 8);
  const auto statistics = StatisticsCounterTexts(record, now);
  const auto messages = MessageCounterTexts(record);
  CORVANE_FUZZ_CHECK(statistics.size() == 13 && messages.size() == 12);
  if (record.StartTime() == 0)
    for (const TCounterText& t : statistics) CORVANE_FUZZ_CHECK(t.Text.empty());
  return 0;
}
