/*
 * Formats one service's statistics record into the value texts of the counters view. Narrow
 * counters pass through Signed and 64-bit ones through Wide before printing. Totals use a sum that
 * saturates instead of wrapping, and shares and the running time come from ShareText and
 * RunningTimeText. Both list builders blank every text when the record's start time is 0, and
 * CounterSlotOfService picks which record a service choice shows.
 */
#include "pages/monitor/ServiceCounters.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "foundation/Numbers.h"

namespace {

std::string Size(std::int64_t bytes) { return SizeToText(bytes, 0); }

std::string TwoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Counters the services keep as signed 32-bit numbers.
std::int64_t Signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Reinterprets a 64-bit counter as signed, so a value past INT64_MAX prints as negative.
std::int64_t Wide(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The sum of two counters as the services keep them; a sum past the range
// stays at its end instead of wrapping.
std::int64_t CounterSum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Overflow can happen only when both operands share a sign, so the sign of a alone decides which
  // end to clamp to.
  if (__builtin_add_overflow(a, b, &sum)) return a < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

}  // namespace

int CounterSlotOfService(int serviceIndex) {
  // Choice order and slot order differ only for FTP and Instant Messaging: choice 4 (FTP) reads
  // slot 6, and choice 6 reads slot 4. Any other index outside the table gives -1.
  static constexpr int kSlots[] = {0, 1, 2, 3, 6, 5, 4};
  if (serviceIndex < 0 || serviceIndex >= static_cast<int>(std::size(kSlots))) return -1;
  return kSlots[serviceIndex];
}

std::string RunningTimeText(double startTime, double now) {
  // Rounded to the nearest second. A start after now, or a NaN, gives 0, and the 9.0e15 cap keeps
  // the cast inside int64.
  double seconds = std::floor((now - startTime) * 86400.0 + 0.5);
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (seconds > 9.0e15) seconds = 9.0e15;
  const auto total = static_cast<std::int64_t>(seconds);
  const std::int64_t hours = total / 3600;
  const std::int64_t minutes = total / 60 % 60;
  // Hours are not wrapped into days, and the day figure is whole hours over 24: 130109 s gives
  // 36:05:09 and 36 / 24 = 1.50 Days.
  return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(total % 60) + " (" +
         FloatToText(2, static_cast<double>(hours) / 24.0) + " Days)";
}

std::string ShareText(std::int64_t count, std::int64_t base) {
  // A base of 0 or less prints 0.00 without dividing, so a missing base cannot divide by zero.
  // ShareText(12, 348) gives "12 (3.45%)".
  const std::string percent = base <= 0 ? "0.00" : FloatToText(2, static_cast<double>(count) * 100.0 /
                                                                      static_cast<double>(base));
  return std::to_string(count) + " (" + percent + "%)";
}

std::vector<TCounterText> StatisticsCounterTexts(const TServiceStatistics& r, double now) {
  std::vector<TCounterText> texts = {
      {"SRV", "Running Time:", RunningTimeText(r.StartTime(), now)},
      {"SCTV", "Connections Total:", std::to_string(Signed(r.ConnectionsTotal()))},
      {"SSCV", "Server Connections (Count/Peak):",
       std::to_string(Signed(r.ServerConnections())) + "/" + std::to_string(Signed(r.ServerConnectionsPeak()))},
      {"SSDTV", "Server Data Total (kB):", Size(CounterSum(Wide(r.ServerDataOut()), Wide(r.ServerDataIn())))},
      {"SDIV", "Server Data In (kB):", Size(Wide(r.ServerDataIn()))},
      {"SDOV", "Server Data Out (kB):", Size(Wide(r.ServerDataOut()))},
      {"SCCV", "Client Connections (Count/Peak):",
       std::to_string(Signed(r.ClientConnections())) + "/" + std::to_string(Signed(r.ClientConnectionsPeak()))},
      {"SCDTV", "Client Data Transferred (kB):", Size(CounterSum(Wide(r.ClientDataOut()), Wide(r.ClientDataIn())))},
      {"CDIV", "Client Data In (kB):", Size(Wide(r.ClientDataIn()))},
      {"CDOV", "Client Data Out (kB):", Size(Wide(r.ClientDataOut()))},
      {"WSS", "Working Set Size (kB):", Size(r.WorkingSetSize())},
      {"WSSP", "Working Set Size Peak (kB)", Size(r.WorkingSetPeak())},
      {"PFU", "Page File Usage (kB):", Size(r.PageFileUsage())},
  };
  // Only the texts are emptied; labels and captions stay, so the view can still find and blank
  // each value of a stopped service.
  if (r.StartTime() == 0)
    for (TCounterText& t : texts) t.Text.clear();
  return texts;
}

std::vector<TCounterText> MessageCounterTexts(const TServiceStatistics& r) {
  const std::int64_t connections = Signed(r.ConnectionsTotal());
  const std::int64_t received = Signed(r.MessagesReceived());
  // Eight values that each fit in 32 bits cannot overflow this int64 sum.
  const std::int64_t filters = Signed(r.Greylisted()) + Signed(r.AntivirusCaught()) +
                               Signed(r.ContentFilterCaught()) + Signed(r.ExternalFilterCaught()) +
                               Signed(r.BlackWhiteCaught()) + Signed(r.DNSBLCaught()) + Signed(r.TarpitCaught()) +
                               Signed(r.SpamMarked());
  // Each filter's share is taken of the total connections, while Total Filters below is a share of
  // the received messages.
  auto share = [connections](std::uint32_t count) { return ShareText(Signed(count), connections); };
  std::vector<TCounterText> texts = {
      {"MSRV", "Received:", std::to_string(received)},
      {"MSSV", "Sent:", std::to_string(Signed(r.MessagesSent()))},
      {"MFV", "Failed Delivery:", std::to_string(Signed(r.FailedDeliveries()))},
      {"MSV", "Spam:", share(r.SpamMarked())},
      {"MVV", "Virus:", share(r.AntivirusCaught())},
      {"MCFV", "Content Filter:", share(r.ContentFilterCaught())},
      {"MBWV", "B&&W Filter:", share(r.BlackWhiteCaught())},
      {"MEFV", "External Filter:", share(r.ExternalFilterCaught())},
      {"MRBLV", "DNSBL:", share(r.DNSBLCaught())},
      {"MMSV", "GreyListing:", share(r.Greylisted())},
      {"MTV", "Tarpit:", share(r.TarpitCaught())},
      {"TFV", "Total Filters:", ShareText(filters, received)},
  };
  if (r.StartTime() == 0)
    for (TCounterText& t : texts) t.Text.clear();
  return texts;
}
