#pragma once
// TChart: a small chart of one series, drawn as a pie, as bars or as a line.
//
// The series is a list of points (label, value, colour). A pie draws one
// slice per point, its angle the point's share of the sum of the values
// (points of value 0 or less draw nothing), with the label beside it. Bars
// stand at their X position (a date value when the bottom axis shows dates)
// between XMinimum and XMaximum, their height the value against a left axis
// from 0 to YMaximum; the bottom axis writes dates with DateFormat ("d",
// "dd", "m", "mm", "yyyy" and other characters as they are), the left axis
// plain numbers. A line joins the points in their order, each at its X
// (a date-time value: the whole days and the time as the fraction) between
// XMinimum and XMaximum and at its value against the left axis, in
// SeriesColor, with no marks on the points. The bottom axis of a line
// writes date-times with DateFormat, which also knows "h", "hh" (hours) and
// "nn" (minutes). Bars and lines draw a grid in GridColor when it is set and
// no legend; a pie lists its labels beside it. The title (Text) may hold
// several lines ("\n") and stands centred or at TitleAlignment's side.
//
// The model keeps every value; back-ends draw from it. Changing the points
// or the axes notifies TProp::Items, the title TProp::Text.
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

enum TChartKind { ckPie, ckBar, ckLine };

struct TChartPoint {
  std::string Label;
  double Value = 0;
  TColor Color = clDefault;  // clDefault: the chart's own colour
  double X = 0;              // bars only
  bool operator==(const TChartPoint&) const = default;
};

class TChart : public TControl {
 public:
  using TControl::TControl;
  UI_CLASS(TChart)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  TChartKind Kind() const { return kind_; }
  void SetKind(TChartKind k);
  const std::vector<TChartPoint>& Points() const { return points_; }
  void Clear();
  void Add(TChartPoint point);
  // Replaces every point at once (one notification for a long series).
  void SetPoints(std::vector<TChartPoint> points);

  double XMinimum() const { return xMin_; }
  double XMaximum() const { return xMax_; }
  double YMaximum() const { return yMax_; }
  const std::string& DateFormat() const { return dateFormat_; }
  void SetBottomAxis(double minimum, double maximum, std::string dateFormat);
  void SetLeftMaximum(double maximum);
  // clDefault: the bars' colour cycle, a line in the window's text colour.
  TColor SeriesColor() const { return seriesColor_; }
  void SetSeriesColor(TColor color);
  // clDefault: no grid.
  TColor GridColor() const { return gridColor_; }
  void SetGridColor(TColor color);
  TAlignment TitleAlignment() const { return titleAlignment_; }
  void SetTitleAlignment(TAlignment alignment);
  // A date value (days since 30 December 1899, the time of day as the
  // fraction) in a DateFormat text.
  static std::string FormatDate(double date, const std::string& format);

 private:
  TChartKind kind_ = ckPie;
  std::vector<TChartPoint> points_;
  double xMin_ = 0, xMax_ = 0, yMax_ = 0;
  std::string dateFormat_;
  TColor seriesColor_ = clDefault;
  TColor gridColor_ = clDefault;
  TAlignment titleAlignment_ = taCenter;
};

}  // namespace ui
