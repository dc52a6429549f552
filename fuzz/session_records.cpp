// A service's session reply as the socket or the server's "!" file brings
// it: the records are read, filtered and turned into rows, and a row into
// the log view's session text, without fault whatever the bytes hold. The
// first byte picks the filters; the rest is the reply.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/monitor/SessionView.h"

CORVANE_FUZZ_TARGET(session_records) {
  if (size == 0) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  TSessionFilter filter;
  filter.Status = data[0] & 3;
  filter.Side = (data[0] >> 2) % 3;
  if (data[0] & 0x10) filter.IP = "10.?.0";
  if (data[0] & 0x20) filter.Value = "a*b";
  const std::vector<TSessionRecord> records = ParseSessionRecords(reply);
  CORVANE_FUZZ_CHECK(records.size() == reply.size() / TSessionRecord::kSize);
  for (const TSessionRecord& record : records) {
    (void)SessionPassesFilter(record, filter);
    const TSessionRow row = SessionRowOf(record, 45413.5);
    CORVANE_FUZZ_CHECK(row.SubItems.size() == 6 && row.SubItems[0].size() == 8);
    CORVANE_FUZZ_CHECK(row.Image == -1 || (row.Image >= 19 && row.Image <= 26));
    const auto jump = SessionLogJumpOf(row.Caption, row.SubItems[0], row.SubItems[1], row.SubItems[2]);
    if (jump) {
      CORVANE_FUZZ_CHECK(jump->From.size() == 5 && jump->To.size() == 5 && jump->To >= jump->From);
      CORVANE_FUZZ_CHECK(jump->LogChoice >= 0 && jump->LogChoice < static_cast<int>(kLogServiceNames.size()));
    }
  }
  return 0;
}
