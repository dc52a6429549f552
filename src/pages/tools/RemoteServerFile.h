#pragma once
// "remoteservers.dat": the servers the watchdog of the control service
// watches, one line each, nine fields separated by ",":
//   1 host ":" port   the host URL-encoded, the port as typed
//   2 minutes         minutes of unreachability until the server counts as
//                     down, as typed ("0" or empty: the global value)
//   3 report address  as typed, not encoded
//   4 send string, 5 result regular expression, 6 download file: URL-encoded
//   7 schedule        the item's 284-byte schedule in Base64 when its stored
//                     item count is not 0, else empty (the global schedule)
//   8 description, 9 URL: URL-encoded
// Lines end with CR LF. The page keeps each line as it was read and splits it
// only to show it; the item dialog parses it and makes it anew.
//
// ParseWatchdogLine never fails: missing fields are empty, every field is
// trimmed, a host without ":" has an empty port, and a schedule field that
// is not Base64 gives what the lenient decoder makes of it (characters
// outside the alphabet skipped), at most 284 bytes over a zeroed record.
// The report address cannot carry a "," (it is stored unencoded, so the
// comma would end the field): ReportAddressFits says whether a typed one
// can be stored.
//
// Plain functions over strings; safe from any thread.
#include <string>
#include <string_view>

#include "store/settings/TScheduleRecord.h"

struct TWatchdogItem {
  std::string Host;           // decoded
  std::string Port;           // as typed
  std::string Minutes;        // as typed
  std::string ReportAddress;  // as typed
  std::string SendString;     // decoded
  std::string ResultRegex;    // decoded
  std::string DownloadFile;   // decoded
  TScheduleRecord Schedule;   // all zeros when the line has none
  std::string Description;    // decoded
  std::string Url;            // decoded

  bool operator==(const TWatchdogItem& other) const;
};

TWatchdogItem ParseWatchdogLine(const std::string& line);
// The line of `item`, without its line end.
std::string WatchdogLine(const TWatchdogItem& item);

// What the page's list shows of a line: the description, the host (or the
// URL when there is no host), the port and the report address.
struct TWatchdogColumns {
  std::string Description;
  std::string ServerOrUrl;
  std::string Port;
  std::string Email;
};
TWatchdogColumns WatchdogColumns(const std::string& line);

bool ReportAddressFits(std::string_view address);
