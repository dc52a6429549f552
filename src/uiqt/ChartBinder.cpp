// The chart's binder: a widget that paints the model's series itself, a pie,
// bars or a line with their axes, in the widget's palette.
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "uiqt/QtBinder.h"

namespace uiqt {
namespace {

class ChartWidget : public QWidget {
 public:
  // Holds the chart model by reference, so the model must outlive the widget; every paint reads
  // its current state.
  explicit ChartWidget(ui::TChart& m) : m_(m) { setAttribute(Qt::WA_OpaquePaintEvent, false); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), m_.Color() != ui::clDefault ? Color(m_.Color()) : palette().color(QPalette::Window));
    const QFontMetrics fm(font());
    // Margins of 6 pixels at the sides and bottom and 4 at the top; the title and plots are laid
    // out inside this rectangle.
    QRect area = rect().adjusted(6, 4, -6, -6);
    const QString title = Q(m_.Text());
    if (!title.trimmed().isEmpty()) {
      // One font height per line of the title, so a two-line title takes 2 * fm.height() before
      // the plot begins.
      const int lines = static_cast<int>(title.count('\n')) + 1;
      const QRect titleRect(area.left(), area.top(), area.width(), fm.height() * lines);
      p.setPen(palette().color(QPalette::WindowText));
      const Qt::Alignment side = m_.TitleAlignment() == ui::taLeftJustify    ? Qt::AlignLeft
                                 : m_.TitleAlignment() == ui::taRightJustify ? Qt::AlignRight
                                                                              : Qt::AlignHCenter;
      p.drawText(titleRect, side | Qt::AlignTop, title);
      area.setTop(titleRect.bottom() + 6);
    }
    // Below 20 pixels either way only the background and title are painted.
    if (area.height() < 20 || area.width() < 20) return;
    if (m_.Kind() == ui::ckPie)
      PaintPie(p, area, fm);
    else if (m_.Kind() == ui::ckLine)
      PaintLine(p, area, fm);
    else
      PaintBars(p, area, fm);
  }

 private:
  QColor PointColor(const ui::TChartPoint& point, int index) const {
    if (point.Color != ui::clDefault) return Color(point.Color);
    static const QColor kCycle[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255), QColor(255, 200, 0)};
    // Points without their own colour take the four colours in turn by position: the fifth point
    // repeats the first's colour.
    return kCycle[index % 4];
  }

  void PaintPie(QPainter& p, QRect area, const QFontMetrics& fm) {
    double sum = 0;
    // Only positive values count towards the whole; zero or negative points get no slice but keep
    // a legend entry.
    for (const ui::TChartPoint& point : m_.Points())
      if (point.Value > 0) sum += point.Value;
    // The labels go in a legend on the right.
    int legendWidth = 0;
    for (const ui::TChartPoint& point : m_.Points())
      legendWidth = std::max(legendWidth, fm.horizontalAdvance(Q(point.Label)) + 22);
    // The pie is square: with a 300 by 200 area and a 100-pixel legend, side is min(200, 300 - 100
    // - 8) = 192.
    const int side = std::min(area.height(), area.width() - legendWidth - 8);
    if (side < 10) return;
    const QRectF pie(area.left(), area.top() + (area.height() - side) / 2.0, side, side);
    // QPainter angles are in sixteenths of a degree and 90 degrees is the top, so the first slice
    // starts at twelve o'clock and slices follow counterclockwise.
    double start = 90 * 16;
    int index = 0;
    int legendTop = area.top();
    for (const ui::TChartPoint& point : m_.Points()) {
      const QColor color = PointColor(point, index++);
      if (sum > 0 && point.Value > 0) {
        // A point with a quarter of the sum spans 0.25 * 360 * 16 = 1440 sixteenths, 90 degrees.
        const double span = point.Value / sum * 360 * 16;
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        p.setBrush(color);
        p.drawPie(pie, static_cast<int>(std::lround(start)), static_cast<int>(std::lround(span)));
        // Accumulated unrounded so rounding errors do not add up around the circle.
        start += span;
      }
      const int x = static_cast<int>(pie.right()) + 12;
      p.setBrush(color);
      p.drawRect(x, legendTop + 3, 10, 10);
      p.setPen(palette().color(QPalette::WindowText));
      p.drawText(x + 14, legendTop + fm.ascent() + 1, Q(point.Label));
      legendTop += fm.height() + 4;
    }
  }

  // The plot area right of the value axis's numbers, with the left axis
  // written and, when the chart has a grid colour, its horizontal lines.
  QRect PlotWithValueAxis(QPainter& p, QRect area, const QFontMetrics& fm, double yMax) {
    // Five numbers on the value axis; the widest sets the axis's width.
    QString numbers[5];
    int leftWidth = 0;
    for (int i = 0; i <= 4; ++i) {
      const double value = yMax * i / 4;
      // With yMax 10 the numbers are 0, 2.5, 5, 7.5, 10; whole values get no decimals.
      numbers[i] = QString::number(value, 'f', value == std::floor(value) ? 0 : 1);
      leftWidth = std::max(leftWidth, fm.horizontalAdvance(numbers[i]) + 8);
    }
    const QRect plot(area.left() + leftWidth, area.top() + fm.height() / 2, area.width() - leftWidth - 4,
                     area.height() - fm.height() * 2);
    // An empty rectangle tells the caller there is no room to plot.
    if (plot.width() < 10 || plot.height() < 10) return {};
    const QColor text = palette().color(QPalette::WindowText);
    // Grid lines fall on whole pixels: smoothing would blur them into two rows.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Nine positions: even ones carry the five numbers, odd ones only dotted grid lines.
    for (int i = 0; i <= 8; ++i) {
      const int y = plot.bottom() - static_cast<int>(std::lround(plot.height() * i / 8.0));
      // Position 0 is the axis itself, drawn after the loop, so it gets no grid line.
      if (m_.GridColor() != ui::clDefault && i > 0) {
        // Major lines at the numbers, minor ones dotted between them.
        p.setPen(QPen(Color(m_.GridColor()), 1, i % 2 == 0 ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(plot.left(), y, plot.right(), y);
      }
      if (i % 2 != 0) continue;
      p.setPen(text);
      p.drawText(QRect(area.left(), y - fm.height() / 2, leftWidth - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                 numbers[i / 2]);
    }
    p.setPen(text);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    return plot;
  }

  void PaintLine(QPainter& p, QRect area, const QFontMetrics& fm) {
    // A non-positive maximum is taken as 1 so values can be scaled without dividing by zero; the
    // same holds for an empty x range below.
    const double yMax = m_.YMaximum() > 0 ? m_.YMaximum() : 1;
    const QRect plot = PlotWithValueAxis(p, area, fm, yMax);
    if (plot.isEmpty()) return;
    const double xMin = m_.XMinimum();
    const double span = m_.XMaximum() > xMin ? m_.XMaximum() - xMin : 1;
    const auto xOf = [&](double x) { return plot.left() + (x - xMin) / span * plot.width(); };
    const QColor text = palette().color(QPalette::WindowText);
    // Time labels evenly over the axis, each with a grid line: as many as
    // leave the edge labels, which stand inside the axis, clear of the next.
    if (!m_.DateFormat().empty()) {
      const QString sample = Q(ui::TChart::FormatDate(xMin, m_.DateFormat()));
      const int labelWidth = fm.horizontalAdvance(sample) + 16;
      // Roughly one label per 1.5 label widths: a 600-pixel plot with 100-pixel labels gives 1200
      // / 300 = 4 steps, so 5 labels.
      const int labels = std::max(1, plot.width() * 2 / std::max(1, labelWidth * 3));
      for (int i = 0; i <= labels; ++i) {
        const double x = xMin + span * i / labels;
        const int px = static_cast<int>(std::lround(xOf(x)));
        if (m_.GridColor() != ui::clDefault && i > 0) {
          p.setPen(QPen(Color(m_.GridColor()), 1, Qt::SolidLine));
          p.drawLine(px, plot.top(), px, plot.bottom() - 1);
        }
        p.setPen(text);
        const Qt::Alignment side = i == 0 ? Qt::AlignLeft : i == labels ? Qt::AlignRight : Qt::AlignHCenter;
        // The first label starts at its point and the last ends at it, keeping both inside the
        // axis.
        const int left = i == 0 ? px : i == labels ? px - labelWidth : px - labelWidth / 2;
        p.drawText(QRect(left, plot.bottom() + 2, labelWidth, fm.height()), side,
                   Q(ui::TChart::FormatDate(x, m_.DateFormat())));
      }
    }
    if (m_.Points().empty()) return;
    QPainterPath path;
    bool first = true;
    for (const ui::TChartPoint& point : m_.Points()) {
      // Values are clamped to the plot: below zero sits on the axis, above yMax on the top edge.
      const double y = plot.bottom() - std::clamp(point.Value / yMax, 0.0, 1.0) * plot.height();
      const QPointF at(std::clamp(xOf(point.X), double(plot.left()), double(plot.right())), y);
      if (first)
        path.moveTo(at);
      else
        path.lineTo(at);
      first = false;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // save/restore brings back the antialiasing that PlotWithValueAxis turned off and drops the
    // clip; the extra pixel keeps the right and bottom edges drawable.
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_.SeriesColor() != ui::clDefault ? Color(m_.SeriesColor()) : text, 2));
    p.drawPath(path);
    p.restore();
  }

  void PaintBars(QPainter& p, QRect area, const QFontMetrics& fm) {
    const double yMax = m_.YMaximum() > 0 ? m_.YMaximum() : 1;
    const QString topText = QString::number(yMax, 'f', 0);
    const int leftWidth = fm.horizontalAdvance(topText) + 8;
    const QRect plot(area.left() + leftWidth, area.top() + fm.height() / 2, area.width() - leftWidth - 4,
                     area.height() - fm.height() * 2);
    if (plot.width() < 10 || plot.height() < 10) return;
    const QColor text = palette().color(QPalette::WindowText);
    p.setPen(text);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // Five steps on the value axis.
    for (int i = 0; i <= 4; ++i) {
      const double value = yMax * i / 4;
      const int y = plot.bottom() - static_cast<int>(std::lround(plot.height() * i / 4.0));
      p.drawText(QRect(area.left(), y - fm.height() / 2, leftWidth - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                 QString::number(value, 'f', value == std::floor(value) ? 0 : 1));
    }
    const double xMin = m_.XMinimum();
    // One slot per whole x value, ends included: XMinimum 0 and XMaximum 9 give 10 slots.
    const double span = std::max(1.0, m_.XMaximum() - xMin + 1);
    const double slot = plot.width() / span;
    int index = 0;
    for (const ui::TChartPoint& point : m_.Points()) {
      const double height = std::clamp(point.Value / yMax, 0.0, 1.0) * plot.height();
      // A bar fills the middle 70% of its slot: with 50-pixel slots it starts 7.5 pixels in and is
      // 35 wide.
      const double left = plot.left() + (point.X - xMin) * slot + slot * 0.15;
      p.fillRect(QRectF(left, plot.bottom() - height, std::max(1.0, slot * 0.7), height), PointColor(point, index++));
    }
    // Date labels: as many as fit without overlapping.
    if (m_.DateFormat().empty()) return;
    const int labelWidth = fm.horizontalAdvance(Q(ui::TChart::FormatDate(xMin, m_.DateFormat()))) + 12;
    // Labels skip slots to fit: an 80-pixel label over 50-pixel slots gives every = ceil(1.6) = 2.
    const int every = std::max(1, static_cast<int>(std::ceil(labelWidth / std::max(slot, 0.01))));
    p.setPen(text);
    for (int day = 0; day < static_cast<int>(span); day += every) {
      // Each label is centred on its slot, x advancing by one per slot.
      const int x = plot.left() + static_cast<int>((day + 0.5) * slot);
      p.drawText(QRect(x - labelWidth / 2, plot.bottom() + 2, labelWidth, fm.height()), Qt::AlignHCenter,
                 Q(ui::TChart::FormatDate(xMin + day, m_.DateFormat())));
    }
  }

  ui::TChart& m_;
};

class ChartBinder : public Binder<ui::IControlBackend> {
 public:
  explicit ChartBinder(ui::TChart& c) : Binder(c, new ChartWidget(c)) {
    // The chart's click is taken when the mouse button is released.
    filter_->ClickOnRelease = true;
    InitCommon();
  }

 private:
  // Any property change repaints, since paintEvent reads everything from the model.
  void Update(ui::TProp) override { w_->update(); }
};

}  // namespace

std::unique_ptr<ui::IControlBackend> MakeChartBinder(ui::TChart& c) { return std::make_unique<ChartBinder>(c); }

}  // namespace uiqt
