#pragma once
// The monitor's traffic charts without their form: the daily traffic files
// the services write, the samples a chart draws, the server's virtual file
// "1" that delivers them remotely, and the figures under the chart.
//
// Daily files. One per service and day: install folder + "status\" + yyyy +
// "\" + the service's file prefix + yyyymmdd + ".xml". The prefix is the log
// prefix of the service's code taken as a log kind, without its folder (with
// the node suffix when one is configured). Every child of the document
// element is one five-minute slot: attribute "TIME" is its slot number
// (taken modulo 288; a negative one is ignored; a later item of the same
// slot replaces an earlier one), the attributes "SERVERVOLUME",
// "CLIENTVOLUME" and "CONNECTIONS" and those of its child "MESSAGES" hold the
// counters. A value is a decimal 32-bit integer (optional sign, digits, at
// most 11 characters in range); anything else reads as 0, a negative value as
// its absolute value. A file that is missing, unreadable or not XML gives 0
// in every slot; the XML reader's limits hold (XMLUnit.h). NUL and 8-bit
// bytes are plain data.
//
// Buckets (LoadTrafficData). From the step boundary at or before the start
// to the one at or before the end, that last one excluded: (d1 - d0) x
// (1440 div step) + (f1 - f0) div step buckets, where d is the whole day and
// f the minute of the day rounded down to the step. A bucket's value is the
// sum, wrapping at 32 bits, of its day's slots that start inside it. Each
// day's file is read once however many buckets fall into it. A step that is
// not a positive divisor of a day, a start or end that is not a finite date,
// or more than kTrafficMaxBuckets buckets give no samples, so that no request
// can make the server divide by zero or fill its memory.
//
// Dates are date-time values in local time: days since 30 December 1899, the
// time of day as the fraction. Minutes of the day are counted from the
// value rounded to the millisecond, so that 10:07 stays 607 minutes.
//
// Everything here may run on any thread except where it says otherwise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RecordLayout.h"

inline constexpr std::size_t kTrafficSampleSize = 12;
inline constexpr int kTrafficSlotsPerDay = 288;
// A year of five-minute buckets; more is refused (no samples).
inline constexpr std::int64_t kTrafficMaxBuckets = 366LL * kTrafficSlotsPerDay;

#define CORVANE_TRAFFIC_SAMPLE_FIELDS(X, R) \
  X(Time, Date(0))                          \
  X(Value, U32(8))

namespace TrafficSampleLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_TRAFFIC_SAMPLE_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, kTrafficSampleSize), "traffic sample fields must tile the record exactly");
static_assert(FieldRowsWellFormed(kFields));
}  // namespace TrafficSampleLayout

enum class TTrafficSampleFieldId : std::uint16_t {
  CORVANE_TRAFFIC_SAMPLE_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

// One bucket: its start and the sum of its slots; the same image in memory
// and in the reply of the virtual file "1".
class TTrafficSample : public TTableRecord<kTrafficSampleSize, TrafficSampleLayout::kFields, TTrafficSampleFieldId> {
 public:
  CORVANE_TRAFFIC_SAMPLE_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

using TTrafficData = std::vector<TTrafficSample>;

// The wire form of samples, and back: whole samples only, a trailing partial
// one is ignored.
std::string PackTrafficData(const TTrafficData& samples);
TTrafficData UnpackTrafficData(std::string_view bytes);

// -- The panel's choices --------------------------------------------------

struct TTrafficService {
  std::string_view Name;
  int Code;
};
inline constexpr std::array<TTrafficService, 7> kTrafficServices = {{{"SMTP", 0},
                                                                     {"POP3", 1},
                                                                     {"IMAP", 2},
                                                                     {"Web / Control", 3},
                                                                     {"FTP", 8},
                                                                     {"GroupWare", 7},
                                                                     {"Instant Messaging", 5}}};

struct TTrafficCategory {
  std::string_view Name;
  int Code;
};
inline constexpr std::array<TTrafficCategory, 13> kTrafficCategories = {{{"Connections", 2},
                                                                         {"Server Data", 0},
                                                                         {"Client Data", 1},
                                                                         {"Messages / Received", 3},
                                                                         {"Messages / Sent", 4},
                                                                         {"Messages / Failed Delivery", 5},
                                                                         {"Messages / Spam", 9},
                                                                         {"Messages / Virus", 7},
                                                                         {"Messages / Content Filter", 8},
                                                                         {"Messages / RBL", 6},
                                                                         {"Messages / Tarpitting", 10},
                                                                         {"Messages / External Filter", 11},
                                                                         {"Messages / GreyListing", 12}}};

struct TTrafficPeriod {
  std::string_view Name;
  int Days;
  int Step;  // minutes
  std::string_view Legend;
  std::string_view AxisFormat;
};
inline constexpr std::array<TTrafficPeriod, 3> kTrafficPeriods = {
    {{"1 Day", 1, 5, "Count (5 minutes)", "h:nn dd.mm."},
     {"1 Week", 7, 30, "Count (30 minutes)", "h:nn dd.mm."},
     {"1 Month", 30, 120, "Count (2 hours)", "d.mm.yyyy"}}};

// The codes and period of combo choices; no choice (or one out of range)
// is SMTP, Connections and one day.
int TrafficServiceCode(int index);
int TrafficCategoryCode(int index);
const TTrafficPeriod& TrafficPeriod(int index);

// The service (0 SMTP, 1 POP3, 2 control, 3 IM, 4 GroupWare) that keeps the
// traffic of a service code, which is told before its files are read.
int TrafficKeeperService(int serviceCode);

// Nine blanks, the service, " / ", the category, " - ", the period.
std::string TrafficChartTitle(std::string_view service, std::string_view category, std::string_view period);

// -- Reading -----------------------------------------------------------------

using TTrafficSlots = std::array<std::uint32_t, kTrafficSlotsPerDay>;

// The daily file of a service code and a day (whole date value), as a
// server path.
std::string TrafficFileName(int serviceCode, std::int64_t day);
// One day's file text into the slots of a category code (an unknown code
// reads 0 everywhere). The slots are cleared first.
void ReadTrafficDay(std::string_view text, int categoryCode, TTrafficSlots& slots);

// The buckets of the period from the daily files of this machine. Tells the
// keeping service first (message 1280, 256), not waiting for it.
// It may wait on the service's socket: call it off the user-interface thread.
void LoadTrafficData(int serviceCode, int categoryCode, int step, TTrafficData& samples, double endTime,
                     double startTime);

// -- The virtual file "1" --------------------------------------------------

struct TTrafficRequest {
  int Service = 0;
  int Category = 0;
  double Start = 0;
  double End = 0;
  int Step = 0;
};
// The request text after the selector: service "," category "," Base64 of
// the start double "," Base64 of the end double "," step.
std::string TrafficRequestText(const TTrafficRequest& request);
// Read strictly: five fields, decimal integers in range, each Base64 field
// exactly the 12 characters of 8 bytes; nothing otherwise.
std::optional<TTrafficRequest> ParseTrafficRequest(std::string_view text);
// The server's answer to a request text: the packed samples, or nothing
// for a request it refuses.
std::optional<std::string> ServeTrafficVirtualFile(std::string_view text);
// The console's side: fetches "1" from the connected server. False when the
// fetch failed; the samples are then empty.
bool RemoteLoadTrafficData(const TTrafficRequest& request, TTrafficData& samples);

// -- The figures under the chart ---------------------------------------------

struct TTrafficSummary {
  std::int64_t Total = 0;
  std::int64_t Average = 0;  // total / count, halves to even; 0 without samples
  std::int64_t Peak = 0;
  bool operator==(const TTrafficSummary&) const = default;
};
TTrafficSummary SummarizeTraffic(const TTrafficData& samples);
// The value axis maximum: the larger of 4 and ceil(peak x 10 / 9).
std::int64_t TrafficAxisMaximum(std::int64_t peak);
