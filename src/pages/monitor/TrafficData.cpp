/*
 * Builds traffic chart series from daily status XML files. ReadTrafficDay turns one day's document
 * into per-slot counts for a category. LoadTrafficBuckets sums those slots into buckets whose step
 * divides the day, walking from start to end and reading each day's file as the walk reaches it.
 * PackTrafficData and UnpackTrafficData carry the samples as fixed-size byte images. For remote
 * use, TrafficRequestText encodes a request, ParseTrafficRequest and ServeTrafficVirtualFile
 * answer it on the serving side, and RemoteLoadTrafficData fetches it; SummarizeTraffic and
 * TrafficAxisMaximum derive totals and the chart scale.
 */
#include "pages/monitor/TrafficData.h"

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/mime/Base64.h"
#include "store/remote/RemoteFiles.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/ServerPaths.h"

namespace {

constexpr int kMinutesPerDay = 1440;
// Notice code and argument that LoadTrafficData sends to the keeping service before any day file
// is read.
constexpr std::uint32_t kTrafficNotice = 1280;
constexpr std::int32_t kTrafficNoticeReadingFiles = 256;

// The counter a category code reads: an attribute of the item or of its
// "MESSAGES" child.
struct TTrafficCounter {
  int Code;
  bool InMessages;
  const char* Attribute;
};
// Codes 0 to 2 read attributes of each slot item itself; codes 3 to 12 read attributes of its
// MESSAGES child.
constexpr TTrafficCounter kTrafficCounters[] = {{0, false, "SERVERVOLUME"},
                                                {1, false, "CLIENTVOLUME"},
                                                {2, false, "CONNECTIONS"},
                                                {3, true, "RECEIVED"},
                                                {4, true, "SENT"},
                                                {5, true, "FAILED"},
                                                {6, true, "RBL"},
                                                {7, true, "VIRUS"},
                                                {8, true, "CF"},
                                                {9, true, "SPAM"},
                                                {10, true, "TARPIT"},
                                                {11, true, "FILTER"},
                                                {12, true, "GL"}};

const TTrafficCounter* TrafficCounterOf(int categoryCode) {
  for (const TTrafficCounter& counter : kTrafficCounters)
    if (counter.Code == categoryCode) return &counter;
  return nullptr;
}

// A decimal 32-bit integer, strictly; nothing for anything else.
std::optional<std::int32_t> TrafficInteger(std::string_view text) {
  // At most 11 characters, enough for -2147483648, so the int64 accumulation cannot overflow. A
  // leading + is accepted, but a lone sign is not.
  if (text.empty() || text.size() > 11) return std::nullopt;
  std::size_t at = 0;
  if (text[0] == '+' || text[0] == '-') at = 1;
  if (at == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (text[0] == '-') value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// A counter value: malformed is 0, a negative value counts as its size.
std::uint32_t TrafficCounterValue(std::string_view text) {
  const std::optional<std::int32_t> value = TrafficInteger(text);
  if (!value) return 0;
  const std::int64_t wide = *value;
  // The magnitude is taken in int64, so -2147483648 becomes 2147483648, which still fits uint32.
  return static_cast<std::uint32_t>(wide < 0 ? -wide : wide);
}

// Whole day and minute of the day of a date-time value, from the value
// rounded to the millisecond.
bool SplitTrafficTime(double time, std::int64_t& day, std::int64_t& minute) {
  if (!std::isfinite(time) || std::fabs(time) > 3.0e6) return false;
  // Rounding to the millisecond first keeps a value a hair below a minute boundary in the intended
  // minute. The 3.0e6-day bound keeps the milliseconds inside int64.
  const auto ms = static_cast<std::int64_t>(std::llround(time * 86400000.0));
  constexpr std::int64_t kDayMs = 86400000;
  // Floor division, so negative times land in the earlier day: -0.25 gives ms -21600000, day -1
  // and minute 1080.
  day = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
  minute = (ms - day * kDayMs) / 60000;
  return true;
}

std::string ReadTrafficDayFile(int serviceCode, std::int64_t day) {
  return LoadFileToString(TrafficFileName(serviceCode, day));
}

void AppendDouble(std::string& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  char bytes[8];
  // Bytes go out least significant first. Eight bytes always encode as 12 Base64 characters ending
  // in a single =, the shape TrafficDouble insists on.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
  out += Base64Encode(std::string_view(bytes, 8));
}

std::optional<double> TrafficDouble(std::string_view text) {
  if (text.size() != 12 || text[11] != '=' || text.find_first_of("\r\n ") != std::string_view::npos)
    return std::nullopt;
  const std::string bytes = Base64Decode(text);
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  // Reads from byte 7 down so that byte 0 ends up lowest, undoing AppendDouble's order.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  return std::bit_cast<double>(bits);
}

std::optional<int> TrafficField(std::string_view text, int lowest, int highest) {
  // Nine characters keep from_chars inside int, and a - anywhere but first fails the end check
  // below.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789-") != std::string_view::npos)
    return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

void LoadTrafficBuckets(int serviceCode, int categoryCode, int step, TTrafficData& samples, double endTime,
                        double startTime, std::string (*readDay)(int, std::int64_t)) {
  samples.clear();
  std::int64_t d0 = 0, m0 = 0, d1 = 0, m1 = 0;
  // The step must divide the day (5, 30, 60 and 1440 do; 7 does not), so buckets line up with
  // midnight on every day. Note that endTime comes before startTime in the parameters.
  if (step <= 0 || kMinutesPerDay % step != 0 || !SplitTrafficTime(startTime, d0, m0) ||
      !SplitTrafficTime(endTime, d1, m1))
    return;
  // Both ends are floored to the step, and the end's own bucket is excluded. For example, 00:07 to
  // 01:07 of one day with step 30 gives f0 0 and f1 60, so two buckets: 00:00 and 00:30.
  const std::int64_t f0 = step * (m0 / step), f1 = step * (m1 / step);
  const std::int64_t count = (d1 - d0) * (kMinutesPerDay / step) + (f1 - f0) / step;
  // An end at or before the start, or more than kTrafficMaxBuckets buckets, leaves samples empty.
  if (count <= 0 || count > kTrafficMaxBuckets) return;
  samples.resize(static_cast<std::size_t>(count));

  TTrafficSlots slots{};
  std::int64_t loadedDay = 0;
  bool loaded = false;
  std::string loadedName;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t startMinute = f0 + i * step;  // from the start of day d0
    const std::int64_t day = d0 + startMinute / kMinutesPerDay;
    const std::int64_t minute = startMinute % kMinutesPerDay;
    // A day's file is read when the walk first reaches that day and reread only when the file name
    // changes; slots hold that day's counts for every bucket in it.
    if (!loaded || day != loadedDay) {
      const std::string name = TrafficFileName(serviceCode, day);
      if (!loaded || name != loadedName) {
        ReadTrafficDay(readDay(serviceCode, day), categoryCode, slots);
        loadedName = name;
      }
      loadedDay = day;
      loaded = true;
    }
    std::uint32_t sum = 0;
    // Adds the slots whose start minute 5·s lies in [minute, minute + step). With step 30 at
    // minute 30, that is slots 6 to 11. With a step below 5, each slot counts only in the bucket
    // holding its start minute.
    for (std::int64_t s = (minute + 4) / 5; s < kTrafficSlotsPerDay && s * 5 < minute + step; ++s)
      sum += slots[static_cast<std::size_t>(s)];
    TTrafficSample& sample = samples[static_cast<std::size_t>(i)];
    // The bucket's start as whole days plus a fraction of the day, the same form the start and end
    // times use.
    sample.SetTime(static_cast<double>(day) + static_cast<double>(minute) / kMinutesPerDay);
    sample.SetValue(sum);
  }
}

}  // namespace

std::string PackTrafficData(const TTrafficData& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * kTrafficSampleSize);
  for (const TTrafficSample& sample : samples)
    bytes.append(reinterpret_cast<const char*>(sample.Bytes().data()), kTrafficSampleSize);
  return bytes;
}

TTrafficData UnpackTrafficData(std::string_view bytes) {
  // A trailing part shorter than one sample is dropped.
  TTrafficData samples(bytes.size() / kTrafficSampleSize);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i].Overlay(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * kTrafficSampleSize, kTrafficSampleSize));
  return samples;
}

int TrafficServiceCode(int index) {
  return index >= 0 && index < static_cast<int>(kTrafficServices.size())
             ? kTrafficServices[static_cast<std::size_t>(index)].Code
             : 0;
}

// An out-of-range index gives code 2, which kTrafficCounters reads as CONNECTIONS. Services fall
// back to 0 and periods to the first entry.
int TrafficCategoryCode(int index) {
  return index >= 0 && index < static_cast<int>(kTrafficCategories.size())
             ? kTrafficCategories[static_cast<std::size_t>(index)].Code
             : 2;
}

const TTrafficPeriod& TrafficPeriod(int index) {
  return index >= 0 && index < static_cast<int>(kTrafficPeriods.size())
             ? kTrafficPeriods[static_cast<std::size_t>(index)]
             : kTrafficPeriods[0];
}

// Picks the service that NotifyService is told about for each traffic code; any code not listed
// goes to SMTP.
int TrafficKeeperService(int serviceCode) {
  switch (serviceCode) {
    case 1:
    case 2:
      return kServicePOP3;
    case 3:
    case 8:
      return kServiceControl;
    case 5:
      return kServiceIM;
    case 7:
      return kServiceGroupWare;
    default:
      return kServiceSMTP;
  }
}

std::string TrafficChartTitle(std::string_view service, std::string_view category, std::string_view period) {
  std::string title(9, ' ');
  title.append(service).append(" / ").append(category).append(" - ").append(period);
  return title;
}

std::string TrafficFileName(int serviceCode, std::int64_t day) {
  using namespace std::chrono;
  // Days count from 1899-12-30, as the date-time values do. The first four characters of the
  // yyyymmdd text name the year folder.
  const year_month_day ymd(sys_days(year{1899} / 12 / 30) + days(day));
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  std::string prefix;
  LogFileName(serviceCode, prefix, 0, false);
  // Only the file's prefix: the logs folder (and a kind's own folder) goes.
  const std::size_t slash = prefix.find_last_of("\\/");
  if (slash != std::string::npos) prefix.erase(0, slash + 1);
  return InstallFolder() + "status\\" + std::string(date, 4) + "\\" + prefix + date + ".xml";
}

void ReadTrafficDay(std::string_view text, int categoryCode, TTrafficSlots& slots) {
  // Zeroed first, so an unknown category, an empty text or a missing document element leaves every
  // slot at 0.
  slots.fill(0);
  const TTrafficCounter* counter = TrafficCounterOf(categoryCode);
  if (!counter || text.empty()) return;
  TXMLObject root;
  root.LoadFromString(text);
  // The document element is the first named element; a declaration or a
  // comment before it leaves no element.
  const TXMLObject* document = nullptr;
  for (const auto& child : root.Children())
    if (!child->Name().empty()) {
      document = child.get();
      break;
    }
  if (!document) return;
  for (const auto& item : document->Children()) {
    // An absent or malformed slot number is slot 0, as any counter value.
    const std::int32_t time = TrafficInteger(item->GetAttribute("TIME", false)).value_or(0);
    // Negative slot numbers are skipped, and larger ones wrap modulo the slots per day. A later
    // item for the same slot overwrites an earlier one.
    if (time < 0) continue;
    // With InMessages set, an item that has no MESSAGES child stores 0.
    const TXMLObject* holder = counter->InMessages ? item->FindChild("MESSAGES") : item.get();
    slots[static_cast<std::size_t>(time % kTrafficSlotsPerDay)] =
        holder ? TrafficCounterValue(holder->GetAttribute(counter->Attribute, false)) : 0;
  }
}

void LoadTrafficData(int serviceCode, int categoryCode, int step, TTrafficData& samples, double endTime,
                     double startTime) {
  samples.clear();
  NotifyService(TrafficKeeperService(serviceCode), kTrafficNotice, kTrafficNoticeReadingFiles, 0);
  LoadTrafficBuckets(serviceCode, categoryCode, step, samples, endTime, startTime, ReadTrafficDayFile);
}

std::string TrafficRequestText(const TTrafficRequest& request) {
  // Produces service,category,start,end,step, with the two times as 12-character Base64 images,
  // which is the layout ParseTrafficRequest takes apart.
  std::string text = std::to_string(request.Service) + "," + std::to_string(request.Category) + ",";
  AppendDouble(text, request.Start);
  text += ",";
  AppendDouble(text, request.End);
  return text + "," + std::to_string(request.Step);
}

std::optional<TTrafficRequest> ParseTrafficRequest(std::string_view text) {
  std::string_view fields[5];
  for (int i = 0; i < 5; ++i) {
    // The fifth field takes the rest of the text, so any extra commas end up in it and
    // TrafficField rejects them.
    const std::size_t comma = i < 4 ? text.find(',') : std::string_view::npos;
    if (i < 4 && comma == std::string_view::npos) return std::nullopt;
    fields[i] = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  const auto service = TrafficField(fields[0], 0, 255);
  const auto category = TrafficField(fields[1], 0, 255);
  const auto start = TrafficDouble(fields[2]);
  const auto end = TrafficDouble(fields[3]);
  // Service and category must be 0 to 255 and the step 1 to 1440. Whether the step divides the day
  // is checked later, in LoadTrafficBuckets.
  const auto step = TrafficField(fields[4], 1, kMinutesPerDay);
  if (!service || !category || !start || !end || !step) return std::nullopt;
  return TTrafficRequest{*service, *category, *start, *end, *step};
}

std::optional<std::string> ServeTrafficVirtualFile(std::string_view text) {
  const std::optional<TTrafficRequest> request = ParseTrafficRequest(text);
  // Malformed text gives nothing. A valid request always gives a packed string, which is empty
  // when no buckets result.
  if (!request) return std::nullopt;
  TTrafficData samples;
  LoadTrafficData(request->Service, request->Category, request->Step, samples, request->End, request->Start);
  return PackTrafficData(samples);
}

bool RemoteLoadTrafficData(const TTrafficRequest& request, TTrafficData& samples) {
  // Cleared first, so a failed fetch leaves no samples behind.
  samples.clear();
  std::string reply;
  if (GetRemoteFile(VirtualFilePath(vfTraffic, TrafficRequestText(request)), kFetchAsText, {}, reply) !=
      TFetchResult::Ok)
    return false;
  samples = UnpackTrafficData(reply);
  return true;
}

TTrafficSummary SummarizeTraffic(const TTrafficData& samples) {
  TTrafficSummary summary;
  for (const TTrafficSample& sample : samples) {
    const std::int64_t value = sample.Value();
    summary.Total += value;
    // Peak starts at 0, so an empty or all-zero list reports a peak of 0.
    if (value > summary.Peak) summary.Peak = value;
  }
  if (!samples.empty()) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t average = summary.Total / count;
    const std::int64_t rest = summary.Total % count;
    // Rounds the average half to even: a total of 7 over 2 samples gives 4, and 5 over 2 gives 2.
    if (rest * 2 > count || (rest * 2 == count && average % 2 != 0)) ++average;
    summary.Average = average;
  }
  return summary;
}

std::int64_t TrafficAxisMaximum(std::int64_t peak) {
  // Computes ceil(peak × 10 / 9) to leave headroom above the peak: 90 gives 100 and 9 gives 10.
  // The result is never below 4.
  const std::int64_t scaled = peak <= 0 ? 0 : (peak * 10 + 8) / 9;
  return scaled > 4 ? scaled : 4;
}
