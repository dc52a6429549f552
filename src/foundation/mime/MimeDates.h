#pragma once
// Message dates in the RFC 822 form ‘Mon, 05 Jan 2009 08:04:03 +0100’ and
// the local time-zone offset.
//
// Month and day names are the English abbreviations whatever the user's
// locale, for writing and for reading. FormatRfcDate writes
// "%s, %.2d %s %d %.2d:%.2d:%.2d %s" (day name, day, month name, year, hour,
// minute, second, zone); a month or day of week out of range gives an empty
// name. An empty zone means the local zone text; with noZone the text is cut
// before its last blank, so it has no zone.
//
// The local zone is read from the system each time it is needed, never
// cached, so a change to or from daylight-saving time shows in the next date
// written. GetTimeZoneBias gives minutes such that UTC = local time + bias;
// GetTimeZoneText gives "+" for a negative bias, else "-", then the absolute
// bias as hhmm (so a zone at UTC gives "-0000"). RfcDateOf writes a local
// date-time with the zone offset that was in force at that date-time.
//
// A date-time (as everywhere in the program) is a double counting days since
// 1899-12-30, the fraction being the time of day. No function throws; no
// state, safe from any thread.
#include <array>
#include <string>
#include <string_view>

struct TSystemTime {
  int Year = 0;
  int Month = 1;      // 1-12
  int DayOfWeek = 0;  // 0 Sunday - 6 Saturday
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

extern const std::array<std::string_view, 12> RfcMonthNames;  // "Jan" .. "Dec"
extern const std::array<std::string_view, 7> RfcDayNames;     // "Sun" .. "Sat"

std::string FormatRfcDate(const TSystemTime& time, bool noZone = false, std::string_view zone = {});
// The current UTC time with the zone "GMT" when utc is set; otherwise the
// current local time with the local zone (none with noZone).
std::string RfcDateNow(bool noZone = false, bool utc = false);
std::string RfcDateOf(bool noZone, double dateTime);

int GetTimeZoneBias();
std::string GetTimeZoneText();

// 1-12 for "Jan" to "Dec" in any letter case; 1 for anything else.
int MonthFromName(std::string_view name);
