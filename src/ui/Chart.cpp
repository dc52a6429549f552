/*
 * Keeps a chart's settings and points and tells the back-end what changed: TProp::Items for points
 * and axes, Style for the kind and colours, Text for the title alignment. Only the kind, colour
 * and alignment setters skip a value equal to the current one. FormatDate turns a day count into
 * the text the axes write.
 */
#include "ui/Chart.h"

#include <chrono>
#include <cmath>

namespace ui {

std::unique_ptr<IControlBackend> TChart::CreateBackend(IWidgetFactory& f) { return f.CreateChart(*this); }

void TChart::SetKind(TChartKind k) {
  if (k == kind_) return;
  kind_ = k;
  Changed(TProp::Style);
}

void TChart::Clear() {
  if (points_.empty()) return;
  points_.clear();
  Changed(TProp::Items);
}

void TChart::Add(TChartPoint point) {
  points_.push_back(std::move(point));
  Changed(TProp::Items);
}

void TChart::SetPoints(std::vector<TChartPoint> points) {
  points_ = std::move(points);
  Changed(TProp::Items);
}

void TChart::SetBottomAxis(double minimum, double maximum, std::string dateFormat) {
  xMin_ = minimum;
  xMax_ = maximum;
  dateFormat_ = std::move(dateFormat);
  Changed(TProp::Items);
}

void TChart::SetLeftMaximum(double maximum) {
  yMax_ = maximum;
  Changed(TProp::Items);
}

void TChart::SetSeriesColor(TColor color) {
  if (color == seriesColor_) return;
  seriesColor_ = color;
  Changed(TProp::Style);
}

void TChart::SetGridColor(TColor color) {
  if (color == gridColor_) return;
  gridColor_ = color;
  Changed(TProp::Style);
}

void TChart::SetTitleAlignment(TAlignment alignment) {
  if (alignment == titleAlignment_) return;
  titleAlignment_ = alignment;
  Changed(TProp::Text);
}

std::string TChart::FormatDate(double date, const std::string& format) {
  // Non-finite dates and dates beyond 3,000,000 days either way give empty text, which keeps the
  // millisecond count far inside the long long range.
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return {};
  using namespace std::chrono;
  // Counted in whole minutes from the value rounded to the millisecond, so
  // that 10:07 does not show as 10:06 for a fraction a little short of it.
  const auto ms = static_cast<long long>(std::llround(date * 86400000.0));
  // Floor division, so negative values still give a time of day from 0 to 23:59. Example: -0.25
  // gives ms -21600000, wholeDays -1 and minuteOfDay 1080, which is 29 December 1899 at 18:00.
  const long long wholeDays = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  const long long minuteOfDay = (ms - wholeDays * 86400000) / 60000;
  // Day 0 is 30 December 1899. Example: 1.5 gives ms 129600000, wholeDays 1 and minuteOfDay 720,
  // which is 31 December 1899 at 12:00.
  const sys_days day = sys_days(year{1899} / 12 / 30) + days(static_cast<long>(wholeDays));
  const year_month_day ymd(day);
  const auto hour = static_cast<unsigned>(minuteOfDay / 60);
  const auto minute = static_cast<unsigned>(minuteOfDay % 60);
  const auto two = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    auto starts = [&](const char* token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
    // Two-letter tokens are tried before single letters, so "hh" is not read as two "h"s. "mm"
    // always means the month and minutes are only "nn". With "dd.mm.yyyy hh:nn", 1.5 gives
    // "31.12.1899 12:00".
    if (starts("hh")) {
      out += two(hour);
      i += 2;
    } else if (starts("nn")) {
      out += two(minute);
      i += 2;
    } else if (format[i] == 'h') {
      out += std::to_string(hour);
      ++i;
    } else if (starts("yyyy")) {
      out += std::to_string(static_cast<int>(ymd.year()));
      i += 4;
    } else if (starts("dd")) {
      out += two(static_cast<unsigned>(ymd.day()));
      i += 2;
    } else if (starts("mm")) {
      out += two(static_cast<unsigned>(ymd.month()));
      i += 2;
    } else if (format[i] == 'd') {
      out += std::to_string(static_cast<unsigned>(ymd.day()));
      ++i;
    } else if (format[i] == 'm') {
      out += std::to_string(static_cast<unsigned>(ymd.month()));
      ++i;
    } else {
      // Any other character, a lone "y" included, is copied as it stands.
      out += format[i++];
    }
  }
  return out;
}

}  // namespace ui
