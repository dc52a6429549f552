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

std::string TChart::FormatDate(double date, const std::string& format) {
  if (!std::isfinite(date) || std::fabs(date) > 3.0e6) return {};
  using namespace std::chrono;
  const sys_days day = sys_days(year{1899} / 12 / 30) + days(static_cast<long>(std::floor(date)));
  const year_month_day ymd(day);
  const auto two = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    auto starts = [&](const char* token) { return format.compare(i, std::char_traits<char>::length(token), token) == 0; };
    if (starts("yyyy")) {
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
      out += format[i++];
    }
  }
  return out;
}

}  // namespace ui
