/*
 * Writes RFC 822 message dates. Three paths feed FormatRfcDate: the current UTC time with "GMT",
 * the current local time with the offset read at the same moment, and a stored date-time with the
 * offset mktime finds for that date. DateTimeToSystemTime turns a day count since 1899-12-30 into
 * calendar fields through CivilFromDays and computes the day of week itself. The local offset
 * comes from tm_gmtoff on every call; the name tables are the only lasting state.
 */
#include "foundation/mime/MimeDates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "foundation/CivilDate.h"
#include "foundation/mime/MimePrivate.h"

const std::array<std::string_view, 12> RfcMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string_view, 7> RfcDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Days from 1899-12-30 to 1970-01-01.
constexpr std::int64_t kMimeDatesUnixEpochDays = 25569;

// The zone text of a bias in minutes (UTC = local + bias).
std::string ZoneText(int bias) {
  // Example: a bias of -60 (UTC+1) gives "+0100", and a bias of 330 gives "-0530" (330 / 60 = 5,
  // 330 % 60 = 30).
  const int magnitude = bias < 0 ? -bias : bias;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%.2d%.2d", bias < 0 ? '+' : '-', magnitude / 60, magnitude % 60);
  return buffer;
}

// tm_gmtoff counts seconds east of UTC, so +3600 becomes a bias of -60 minutes.
int BiasOf(const std::tm& local) { return static_cast<int>(-local.tm_gmtoff / 60); }

// tm_year counts from 1900 and tm_mon from 0; both are shifted to the calendar values.
TSystemTime FromTm(const std::tm& tm) {
  TSystemTime t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.DayOfWeek = tm.tm_wday;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  return t;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

// The calendar fields of a date-time, the day of week computed.
TSystemTime DateTimeToSystemTime(double dateTime) {
  // The whole part counts days, the fraction (taken without its sign, as for
  // dates before the epoch) the time of day, rounded to milliseconds.
  double whole = std::trunc(dateTime);
  // Example: 0.5 gives 43,200,000 ms, which is 12:00:00; a fraction just under 1 can round up to a
  // whole day, which the step below carries over.
  std::int64_t ms = std::llround(std::fabs(dateTime - whole) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    // whole was truncated toward zero, so the carried day moves away from zero for negative values
    // as well.
    whole += dateTime < 0 ? -1 : 1;
  }
  // z counts days since 1970-01-01: a value of 25569.0 gives z = 0, which is 1970-01-01.
  const std::int64_t z = static_cast<std::int64_t>(whole) - kMimeDatesUnixEpochDays;
  const TCivilDate civil = CivilFromDays(z);
  TSystemTime t;
  t.Day = static_cast<int>(civil.Day);
  t.Month = static_cast<int>(civil.Month);
  t.Year = static_cast<int>(civil.Year);
  // In C++ the remainder of a negative z lies between -6 and 0, and the +11 keeps the sum
  // non-negative: z = 0 gives 4 (Thursday) and z = -1 gives 3 (Wednesday).
  t.DayOfWeek = static_cast<int>(((z % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // ms is below one day after the carry, so Hour stays within 0 to 23.
  const std::int64_t seconds = ms / 1000;
  t.Hour = static_cast<int>(seconds / 3600);
  t.Minute = static_cast<int>(seconds / 60 % 60);
  t.Second = static_cast<int>(seconds % 60);
  return t;
}

}  // namespace

std::string FormatRfcDate(const TSystemTime& time, bool noZone, std::string_view zone) {
  const std::string_view day =
      time.DayOfWeek >= 0 && time.DayOfWeek < 7 ? RfcDayNames[static_cast<std::size_t>(time.DayOfWeek)] : "";
  const std::string_view month =
      time.Month >= 1 && time.Month <= 12 ? RfcMonthNames[static_cast<std::size_t>(time.Month - 1)] : "";
  // The local zone text is used only for an empty zone without noZone; with noZone the given zone
  // goes in and is cut away below.
  const std::string zoneText = zone.empty() && !noZone ? GetTimeZoneText() : std::string(zone);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.*s, %.2d %.*s %d %.2d:%.2d:%.2d ", static_cast<int>(day.size()),
                day.data(), time.Day, static_cast<int>(month.size()), month.data(), time.Year, time.Hour,
                time.Minute, time.Second);
  std::string out = buffer;
  out += zoneText;
  if (noZone) {
    // Cuts at the last blank, which is the one written before the zone, so the zone and that blank
    // both go even when the zone is empty.
    const std::size_t blank = out.rfind(' ');
    if (blank != std::string::npos) out.resize(blank);
  }
  return out;
}

std::string RfcDateNow(bool noZone, bool utc) {
  if (utc) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    return FormatRfcDate(FromTm(tm), noZone, "GMT");
  }
  // Time and offset come from the same reading, so a date written at the
  // moment the clocks change carries the offset that goes with it.
  const std::tm local = LocalNow();
  return FormatRfcDate(FromTm(local), noZone, ZoneText(BiasOf(local)));
}

std::string RfcDateOf(bool noZone, double dateTime) {
  const TSystemTime t = DateTimeToSystemTime(dateTime);
  std::string zone;
  if (!noZone) {
    std::tm tm{};
    tm.tm_year = t.Year - 1900;
    tm.tm_mon = t.Month - 1;
    tm.tm_mday = t.Day;
    tm.tm_hour = t.Hour;
    tm.tm_min = t.Minute;
    tm.tm_sec = t.Second;
    // tm_isdst -1 lets mktime decide whether daylight-saving time applied on that date, and mktime
    // fills tm_gmtoff for it; when mktime fails, the current zone text is used.
    tm.tm_isdst = -1;
    zone = std::mktime(&tm) == static_cast<std::time_t>(-1) ? GetTimeZoneText() : ZoneText(BiasOf(tm));
  }
  return FormatRfcDate(t, noZone, zone);
}

int GetTimeZoneBias() { return BiasOf(LocalNow()); }

std::string GetTimeZoneText() { return ZoneText(GetTimeZoneBias()); }

// Equal length together with a case-insensitive prefix test amounts to a case-insensitive equality
// test.
int MonthFromName(std::string_view name) {
  for (std::size_t i = 0; i < RfcMonthNames.size(); ++i)
    if (name.size() == RfcMonthNames[i].size() && mime_detail::StartsWithNoCase(name, RfcMonthNames[i]))
      return static_cast<int>(i) + 1;
  return 1;
}
