/*
 * Pure helpers behind the main window's services list. They map service types to list rows and
 * counter slots, turn a counter record into column texts and decide which buttons are enabled.
 * They also expand a Start, Stop or Restart command into an ordered list of TServiceRequest
 * values. Button states and requests apply the same remote rule, so stop and restart leave out the
 * Web / Control and FTP rows in both. The state picture is produced as XPM text.
 */
#include "console/ServicesListRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/Numbers.h"
#include "store/services/ServiceNames.h"

namespace {

// Pads 0..9 to two digits, e.g. 5 gives "05"; it is used only for minutes and seconds, which stay
// below 60.
std::string TwoDigits(std::int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Counters the services keep as unsigned numbers; summed wide so that they
// never wrap.
std::int64_t Wide(std::uint64_t value) { return static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX / 8)); }

}  // namespace

int ServiceRowIndex(int type) {
  // Only the low seven bits name the type, so 0x88 finds the IMAP row (8).
  type &= 0x7F;
  for (int i = 0; i < kServiceRowCount; ++i)
    if (kServiceRows[i].Type == type) return i;
  return -1;
}

int ServiceStatisticsSlot(int type) {
  static constexpr int kTypes[] = {kServiceSMTP, kServicePOP3, kServiceIMAP, kServiceControl,
                                   kServiceIM,   kServiceGroupWare, kServiceFTP};
  for (int i = 0; i < static_cast<int>(std::size(kTypes)); ++i)
    if (kTypes[i] == type) return i;
  return -1;
}

std::string ServiceRunningTimeText(double startTime, double now) {
  // Times are in days, so the difference times 86400 gives seconds, rounded to the nearest; e.g.
  // 0.0625 days gives 5400 seconds, shown as "1:30:00".
  double seconds = std::floor((now - startTime) * 86400.0 + 0.5);
  // A start in the future or a NaN difference counts as zero, and the cap on the next line keeps
  // the cast to int64 in range.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (seconds > 9.0e15) seconds = 9.0e15;
  const auto total = static_cast<std::int64_t>(seconds);
  const std::int64_t hours = total / 3600;
  // From 24 hours on, the text switches to days; e.g. 93312 seconds is 1.08 days.
  if (hours >= 24) return FloatToText(2, static_cast<double>(total) / 86400.0) + " Days";
  return std::to_string(hours) + ":" + TwoDigits(total / 60 % 60) + ":" + TwoDigits(total % 60);
}

std::array<std::string, 5> ServiceRowTexts(const TServiceStatistics& r, double now) {
  // A start time of 0 marks a record without data, and all five texts stay empty.
  if (r.StartTime() == 0) return {};
  // Wide caps each unsigned counter at INT64_MAX / 8, so the sum of four stays within half of
  // INT64_MAX and cannot overflow.
  const std::int64_t data =
      Wide(r.ServerDataOut()) + Wide(r.ServerDataIn()) + Wide(r.ClientDataOut()) + Wide(r.ClientDataIn());
  // Connection counts are widened to int64 before they are added.
  return {ServiceRunningTimeText(r.StartTime(), now),
          std::to_string(std::int64_t{r.ServerConnections()} + r.ClientConnections()),
          std::to_string(std::int64_t{r.ServerConnectionsPeak()} + r.ClientConnectionsPeak()),
          SizeToText(data, 0), SizeToText(r.PageFileUsage(), 0)};
}

bool TServiceRunningFlags::RowRunning(int type) const {
  switch (type & 0x7F) {
    case kServiceSMTP: return SMTP;
    case kServicePOP3:
    case kServiceIMAP: return POP3;
    case kServiceIM: return IM;
    case kServiceControl: return Control;
    case kServiceLDAP: return LDAP;
    case kServiceFTP: return FTP;
    case kServiceGroupWare: return GroupWare;
    case kServiceSIP: return SIP;
    default: return false;
  }
}

TServiceButtons ServiceButtonStates(bool anySelected, int focusedType, bool focusedRunning, bool remote,
                                    bool ldapPageVisible) {
  TServiceButtons b;
  // With nothing selected, every button stays disabled.
  if (!anySelected) return b;
  const bool carriesConnection = remote && (focusedType == kServiceControl || focusedType == kServiceFTP);
  // Start needs the focused row to be stopped, and an LDAP row can be started only while the LDAP
  // page is visible; Restart is also offered on a stopped row.
  b.Start = !focusedRunning && !(focusedType == kServiceLDAP && !ldapPageVisible);
  b.Stop = focusedRunning && !carriesConnection;
  b.Restart = !carriesConnection;
  b.Properties = true;
  return b;
}

std::vector<TServiceRequest> ServiceButtonRequests(int tag, const std::vector<int>& selectedTypes, bool remote) {
  std::vector<TServiceRequest> requests;
  if (tag < 0 || tag > 2) return requests;
  std::vector<std::string> handled;
  for (int type : selectedTypes) {
    // Remotely, Stop (0) and Restart (2) skip the Control and FTP types, while Start (1) keeps
    // them.
    if (remote && tag != 1 && (type == kServiceControl || type == kServiceFTP)) continue;
    // Types of one program share its service name; a type without one is
    // its own.
    std::string name = GetServiceName(type, false);
    // A type without a service name is keyed as "#" plus its number, so it is deduplicated only
    // against itself.
    if (name.empty()) name = "#" + std::to_string(type);
    // Only the first selected type of a service name makes a request; later types mapping to the
    // same name are skipped.
    if (std::find(handled.begin(), handled.end(), name) != handled.end()) continue;
    handled.push_back(name);
    // Restart becomes a waiting stop followed by a start without waiting, both for the same type.
    if (tag == 2) {
      requests.push_back({type, false, true});
      requests.push_back({type, true, false});
    } else {
      requests.push_back({type, tag == 1, false});
    }
  }
  return requests;
}

std::vector<TServiceRequest> RestartAllRequests(int tag, bool remote) {
  std::vector<TServiceRequest> requests;
  if (tag < 0 || tag > 2) return requests;
  // The tag numbers differ from ServiceButtonRequests: here 1 gives only stops and 2 only starts.
  // For tag 0 the stop and start of each service come before the next service's, not all stops
  // first.
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare, kServiceControl}) {
    if (remote && type == kServiceControl) continue;
    if (tag != 2) requests.push_back({type, false, true});
    if (tag != 1) requests.push_back({type, true, false});
  }
  return requests;
}

std::string ServiceStateImageXPM(bool running) {
  std::string xpm = "/* XPM */\nstatic const char* state[] = {\n\"16 16 3 1\",\n\"  c None\",\n\". c #404040\",\n";
  xpm += running ? "\"o c #2EB82E\",\n" : "\"o c #D93030\",\n";
  for (int y = 0; y < 16; ++y) {
    std::string line;
    for (int x = 0; x < 16; ++x) {
      // A disc of radius 6 around the middle, with a dark rim.
      const double dx = x - 7.5, dy = y - 7.5, d = dx * dx + dy * dy;
      // The value is the squared distance from the centre (7.5, 7.5): up to 30 is the coloured
      // disc, up to 42 the dark ring, and beyond that the pixel is transparent.
      line += d <= 30.0 ? 'o' : d <= 42.0 ? '.' : ' ';
    }
    // Every pixel row except the last ends with a comma, as the C array syntax of XPM requires.
    xpm += "\"" + line + "\"" + (y < 15 ? ",\n" : "\n");
  }
  xpm += "};\n";
  return xpm;
}
