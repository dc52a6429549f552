// The chart's binder paints the model's series: a pie's slices in their
// colours and bars at their days, and follows later changes.
#include <QComboBox>
#include <QImage>

#include "QtFixture.h"

using namespace ui;

namespace {

using ChartRender = qtfixture::Rendered;

int CountColor(const QImage& image, QRgb color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) ++count;
  return count;
}

// Pixels of a blue clearly above their red and green: the navy line and its
// smoothed edges.
int CountBluish(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qBlue(c) - qRed(c) > 60 && qBlue(c) - qGreen(c) > 60) ++count;
    }
  return count;
}

TEST_F(ChartRender, PieSlicesTakeTheirShareAndBarsTheirHeight) {
  auto* chart = form->Make<TChart>("Chart", form);
  chart->SetBounds(0, 0, 300, 200);
  chart->SetCaption("Used space / Free space");
  chart->SetPoints({{" 75%  ", 75, 0xFF8040, 0}, {" 25%  ", 25, 0xA0A0A0, 0}});
  ShowForm();
  QWidget* w = uiqt::WidgetOf(*chart);
  ASSERT_NE(w, nullptr);
  QImage image = w->grab().toImage();
  const int used = CountColor(image, qRgb(255, 128, 64));
  const int rest = CountColor(image, qRgb(160, 160, 160));
  EXPECT_GT(used, 2 * rest) << used << " " << rest;
  EXPECT_GT(rest, 0);

  // A whole slice of 0 draws nothing of its colour but its legend box.
  chart->SetPoints({{" 0%  ", 0, 0xFF8040, 0}, {" 100%  ", 100, 0xA0A0A0, 0}});
  image = w->grab().toImage();
  EXPECT_LT(CountColor(image, qRgb(255, 128, 64)), 200);

  chart->SetKind(ckBar);
  chart->SetBottomAxis(46000, 46002, "d.mm.yyyy");
  chart->SetLeftMaximum(10);
  chart->SetPoints({{"", 10, 0xFF0000, 46000}, {"", 0, 0xFF0000, 46001}, {"", 5, 0xFF0000, 46002}});
  image = w->grab().toImage();
  EXPECT_GT(CountColor(image, qRgb(255, 0, 0)), 500);
}

// A line joins its points in the series colour over a silver grid, with its
// title at the left; the values stand against the left maximum.
TEST_F(ChartRender, ALineJoinsItsPointsOverTheGrid) {
  auto* chart = form->Make<TChart>("Chart", form);
  chart->SetBounds(0, 0, 400, 240);
  chart->SetKind(ckLine);
  chart->SetColor(clWhite);
  chart->SetSeriesColor(clNavy);
  chart->SetGridColor(clSilver);
  chart->SetTitleAlignment(taLeftJustify);
  chart->SetCaption("         SMTP / Connections - 1 Day");
  chart->SetBottomAxis(46000.5, 46001.5, "h:nn dd.mm.");
  chart->SetLeftMaximum(4);
  ShowForm();
  QWidget* w = uiqt::WidgetOf(*chart);
  ASSERT_NE(w, nullptr);
  QImage image = w->grab().toImage();
  EXPECT_EQ(CountBluish(image), 0) << "no points, no line";
  EXPECT_GT(CountColor(image, qRgb(192, 192, 192)), 300) << "the grid";

  // The title starts near the left edge (centred it would start near 100).
  const auto darkIn = [&](int fromX, int toX) {
    int dark = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = fromX; x < toX; ++x)
        if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
  };
  EXPECT_GT(darkIn(6, 80), 10);
  EXPECT_EQ(darkIn(320, 400), 0);

  std::vector<TChartPoint> points;
  for (int i = 0; i <= 288; ++i)
    points.push_back({"", static_cast<double>(i % 2 ? 4 : 0), clDefault, 46000.5 + i / 288.0});
  chart->SetPoints(points);
  image = w->grab().toImage();
  const int zigzag = CountBluish(image);
  EXPECT_GT(zigzag, 1000) << "a line from top to bottom and back at every point";

  // Values of the same shape at a higher maximum draw a flatter line.
  chart->SetLeftMaximum(40);
  image = w->grab().toImage();
  EXPECT_LT(CountBluish(image), zigzag / 3);
}

TEST_F(ChartRender, DatesFollowTheFormat) {
  EXPECT_EQ(TChart::FormatDate(45931, "d.mm.yyyy"), "1.10.2025");
  EXPECT_EQ(TChart::FormatDate(45931.9, "dd/m/yyyy"), "01/10/2025");
  EXPECT_EQ(TChart::FormatDate(1e300, "d.mm.yyyy"), "");
  // Times: 10:07 stays 10:07 although 607/1440 is a little short of it.
  EXPECT_EQ(TChart::FormatDate(46371 + 607.0 / 1440, "h:nn dd.mm."), "10:07 15.12.");
  EXPECT_EQ(TChart::FormatDate(46371 + 5.0 / 1440, "hh:nn"), "00:05");
  EXPECT_EQ(TChart::FormatDate(46371 + 1439.9999999 / 1440, "h:nn d.mm."), "0:00 16.12.");
}

TEST_F(ChartRender, AComboChoiceFromTheListSelectsEvenTheItemShown) {
  auto* combo = form->Make<TComboBox>("History", form);
  combo->SetBounds(10, 10, 120, 22);
  combo->SetItems({"a.test", "b.test"});
  combo->SetItemIndex(0);
  int selects = 0;
  combo->OnSelect = [&](TComponent*) { ++selects; };
  ShowForm();
  auto* w = Widget<QComboBox>(combo);
  ASSERT_NE(w, nullptr);
  emit w->activated(0);
  emit w->activated(1);
  EXPECT_EQ(selects, 2);
  EXPECT_EQ(combo->Text(), "b.test");
}

}  // namespace
