#pragma once
// The texts of the monitor's counters view: which of the main window's seven
// counter records a service choice shows, and what each value label says.
//
// Records (slots, the order of the remote reply): 0 SMTP, 1 POP3, 2 IMAP,
// 3 Web / Control, 4 Instant Messaging, 5 GroupWare, 6 FTP. The service
// choice lists "SMTP", "POP3", "IMAP", "Web / Control", "FTP", "GroupWare",
// "Instant Messaging", so its index maps to a slot through
// CounterSlotOfService.
//
// Texts: sizes as SizeToText with the default threshold ("1024.00kB",
// "1.00MB"); a share is "count (p.pp%)" of a base, "0.00" for a base of 0 or
// less; the running time is "hours:mm:ss (d.dd Days)" with the whole hours
// of the days counted in. A record whose start time is 0 (the service does
// not run, or its counters could not be fetched) gives every text empty.
//
// Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/services/TServiceStatistics.h"

inline constexpr std::array<std::string_view, 7> kCounterServiceNames = {
    "SMTP", "POP3", "IMAP", "Web / Control", "FTP", "GroupWare", "Instant Messaging"};

// The slot of a service choice; -1 for no choice (or one out of range).
int CounterSlotOfService(int serviceIndex);

// One value label and its text.
struct TCounterText {
  std::string_view Label;    // the value label's name ("SRV", "MSRV", ...)
  std::string_view Caption;  // its caption label's text
  std::string Text;
};

// "36:05:09 (1.50 Days)"; both values days since 1899-12-30.
std::string RunningTimeText(double startTime, double now);
// "12 (3.45%)".
std::string ShareText(std::int64_t count, std::int64_t base);

// The statistics labels and the memory labels (the first list), and the
// message labels (the second), in the order the view shows them.
std::vector<TCounterText> StatisticsCounterTexts(const TServiceStatistics& record, double now);
std::vector<TCounterText> MessageCounterTexts(const TServiceStatistics& record);
