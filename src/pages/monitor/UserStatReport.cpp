/*
 * Maps the view's combo choices to a report column and a day range, reads the server's CSV report
 * into per-day sums plus a totals line, and turns those totals into summary label texts.
 * ReadUserStatReport walks the text one line at a time. It uses FieldOf to pick a line's key and
 * the category's cell, and NumberOf with AddClamped to add each ";"-value to its day. The `days`
 * argument alone fixes how many sums the report holds. No state is kept between calls.
 */
#include "pages/monitor/UserStatReport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t AddClamped(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // On overflow both operands have the same sign, so the sign of b tells which limit was passed;
  // kMax + 1 gives kMax.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

// An optional sign and decimal digits within 64 bits; anything else is 0.
std::int64_t NumberOf(std::string_view text) {
  // from_chars takes a leading "-" but not a "+", so the "+" is dropped first: "+12" reads 12, and
  // a lone "+" is left empty and reads 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A partial parse such as "12kB" reads 0, not 12, and so does a number beyond 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The n-th ","-field of a line (n from 0); empty past the last.
std::string_view FieldOf(std::string_view line, int n) {
  // Skips n commas: in "a,b,c", n 1 gives "b" and n 2 gives "c", while n 3 finds no third comma
  // and gives an empty field.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const std::size_t end = line.find(',', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Unlike FieldOf, this keeps every field, empty ones included: "*,,5" gives "*", "" and "5", and a
// line without a comma gives one field.
std::vector<std::string> SplitUntrimmed(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Negative kilobytes show as 0, and a product past 64 bits stops at kMax before formatting; "34"
// becomes 34816 bytes.
std::string SizeOfKilobytes(const std::string& field) {
  std::int64_t kb = NumberOf(Trim(field));
  if (kb < 0) kb = 0;
  const std::int64_t bytes = kb > kMax / 1024 ? kMax : kb * 1024;
  return SizeToText(bytes, 0);
}

}  // namespace

int UserStatCategoryColumn(int index) {
  if (index < 0 || index >= static_cast<int>(kUserStatCategories.size())) return 0;
  return kUserStatCategories[static_cast<std::size_t>(index)].Column;
}

// The fraction of today is dropped, so "1 Month" on 45000.6 gives 44970 to 45000, which Days()
// counts as 31.
TUserStatRange UserStatRange(int periodIndex, double today, const std::string& fromText, const std::string& toText) {
  TUserStatRange range;
  range.End = static_cast<std::int64_t>(std::floor(today));
  range.Start = range.End;
  if (periodIndex >= 0 && periodIndex < static_cast<int>(kUserStatPeriods.size())) {
    const int days = kUserStatPeriods[static_cast<std::size_t>(periodIndex)].Days;
    // A negative Days marks "Selection", whose bounds come from the two edit texts.
    if (days < 0) {
      range.End = static_cast<std::int64_t>(std::floor(TextToDate(toText)));
      range.Start = static_cast<std::int64_t>(std::floor(TextToDate(fromText)));
    } else {
      range.Start = range.End - days;
    }
  }
  // Keeps End - Start at 0 or more, so Days() is at least 1 and its size_t cast never sees a
  // negative span.
  if (range.Start > range.End) range.Start = range.End;
  return range;
}

TUserStatReport ReadUserStatReport(std::string_view text, int column, std::size_t days) {
  TUserStatReport report;
  // Every sum exists from the start: rows with fewer values leave later days at 0, and values past
  // `days` are dropped.
  report.DaySums.assign(days, 0);
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs no trailing LF. A final LF leaves the text empty and ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    const std::string key = Trim(FieldOf(line, 0));
    if (key.empty() || key[0] == '-') continue;
    if (key[0] == '*') {
      report.Totals = SplitUntrimmed(line);
      continue;
    }
    if (column <= 0) continue;  // no category: every day stays 0
    std::string_view cell = FieldOf(line, column);
    // Day i takes the i-th ";"-value. With the cell "3;;5", day 0 gains 3, day 1 gains 0 and day 2
    // gains 5. A trailing ";" leaves an empty cell, which ends the loop.
    for (std::size_t day = 0; day < days && !cell.empty(); ++day) {
      const std::size_t semi = cell.find(';');
      report.DaySums[day] = AddClamped(report.DaySums[day], NumberOf(Trim(cell.substr(0, semi))));
      if (semi == std::string_view::npos) break;
      cell.remove_prefix(semi + 1);
    }
  }
  return report;
}

std::int64_t UserStatAxisMaximum(std::int64_t peak) {
  if (peak <= 0) return 4;
  // ceil(peak * 10 / 9) without overflowing for large peaks.
  const std::int64_t whole = peak / 9, part = peak % 9;
  if (whole > (kMax - 10) / 10) return kMax;
  // Peak 100 gives whole 11 and part 1, so 110 + 18/9 = 112 = ceil(1000/9). Peak 1 gives 2, which
  // is raised to 4.
  return std::max<std::int64_t>(4, whole * 10 + (part * 10 + 8) / 9);
}

std::string UserStatChartTitle(const std::string& filter, const std::string& category, const std::string& period) {
  return std::string(9, ' ') + filter + " / " + category + " - " + period;
}

std::vector<TUserStatText> UserStatSummaryTexts(const std::vector<std::string>& totals) {
  // A short or missing totals line still yields all eleven labels, with empty texts for the absent
  // fields.
  const auto field = [&totals](std::size_t i) { return i < totals.size() ? totals[i] : std::string(); };
  return {{"ReceivedMV", field(2)},  {"ReceivedAV", SizeOfKilobytes(field(3))},
          {"SentMV", field(4)},      {"SentAV", SizeOfKilobytes(field(5))},
          {"SentOutMV", field(6)},   {"SentOutAV", SizeOfKilobytes(field(7))},
          {"MessagesCV", field(11)}, {"MessagesAV", SizeOfKilobytes(field(12))},
          {"LastSV", field(8)},      {"LastRV", field(9)},
          {"LastLV", field(10)}};
}

std::array<std::string, 2> UserStatMonthTexts(double today) {
  using namespace std::chrono;
  // Date value 0 is this epoch, so adding the floored days gives today's calendar date; its
  // month's first and last days are turned back into day counts.
  const sys_days epoch = sys_days(year{1899} / 12 / 30);
  const year_month_day day(epoch + days(static_cast<long>(std::floor(today))));
  const sys_days first = sys_days(day.year() / day.month() / 1);
  const sys_days last = sys_days(day.year() / day.month() / std::chrono::last);
  return {DateToText(static_cast<double>((first - epoch).count())), DateToText(static_cast<double>((last - epoch).count()))};
}
