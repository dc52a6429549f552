#pragma once
// The monitor's user statistics view without its form: the choices of its
// combos, the day range a period gives, the reader of the CSV report the
// server writes (ExportUserStatistics, UserStatistics.h) and the texts of
// the summary labels.
//
// The report reader, ReadUserStatReport(text, column, days):
// - lines end with LF or CR LF; the first line (the header) is skipped;
// - a line whose first ","-field, trimmed, is empty or begins with "-" is
//   skipped; one whose first field begins with "*" is the totals line, split
//   at "," with its fields untrimmed (a later totals line replaces it);
// - of every other line the field of `column` (trimmed) is split at ";" and
//   its i-th value is added to the sum of day i. Values past the last day
//   are ignored; a missing, empty or non-numeric value (anything but an
//   optional sign and decimal digits within 64 bits) counts 0. Sums stop at
//   the 64-bit limits instead of wrapping.
// The result always holds exactly `days` sums. NUL and 8-bit bytes are
// plain characters; nothing is allocated per input byte beyond the totals'
// fields and one line at a time.
//
// Dates are date values: days since 30 December 1899, whole days.
// Pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The category combo: its items and the report column each one charts.
struct TUserStatCategory {
  std::string_view Name;
  int Column;
};
inline constexpr std::array<TUserStatCategory, 6> kUserStatCategories = {{{"Received Messages", 2},
                                                                          {"Received Amount", 3},
                                                                          {"Sent Messages", 4},
                                                                          {"Sent Amount", 5},
                                                                          {"Sent Out Messages", 6},
                                                                          {"Sent Out Amount", 7}}};
// The column of a category choice; 0 for no choice (or one out of range).
int UserStatCategoryColumn(int index);

// The period combo: its items and the days each one reaches back from today;
// "Selection" (-1) takes the dates of the From and To edits.
struct TUserStatPeriod {
  std::string_view Name;
  int Days;
};
inline constexpr std::array<TUserStatPeriod, 7> kUserStatPeriods = {{{"Selection", -1},
                                                                     {"1 Month", 30},
                                                                     {"2 Months", 60},
                                                                     {"3 Months", 90},
                                                                     {"2 Quarters", 180},
                                                                     {"3 Quarters", 270},
                                                                     {"4 Quarters", 360}}};

struct TUserStatRange {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::size_t Days() const { return static_cast<std::size_t>(End - Start + 1); }
};
// The range a period choice gives on `today`: with "Selection" the dates of
// the two texts ("yyyy/mm/dd"; an unreadable one is day 0), otherwise today
// and the period's days before it; no choice is today alone. A start after
// the end is moved to the end.
TUserStatRange UserStatRange(int periodIndex, double today, const std::string& fromText, const std::string& toText);

struct TUserStatReport {
  std::vector<std::int64_t> DaySums;
  std::vector<std::string> Totals;  // empty when the report had no totals line
};
TUserStatReport ReadUserStatReport(std::string_view text, int column, std::size_t days);

// The value axis maximum for the highest bar: at least 4, else the ceiling
// of peak × 10/9.
std::int64_t UserStatAxisMaximum(std::int64_t peak);

// The chart's title: nine blanks, the filter, " / ", the category, " - ",
// the period.
std::string UserStatChartTitle(const std::string& filter, const std::string& category, const std::string& period);

// One summary label and its text.
struct TUserStatText {
  std::string_view Label;
  std::string Text;
};
// The summary labels from the totals' fields (a missing field is empty):
// counts and dates as they stand, amounts (kilobytes) as SizeToText of the
// bytes ("34.00kB", "4882.81MB"), a non-number as 0.
std::vector<TUserStatText> UserStatSummaryTexts(const std::vector<std::string>& totals);

// The first and the last day of the month of `today` as "yyyy/mm/dd".
std::array<std::string, 2> UserStatMonthTexts(double today);
