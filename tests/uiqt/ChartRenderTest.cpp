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

TEST_F(ChartRender, DatesFollowTheFormat) {
  EXPECT_EQ(TChart::FormatDate(45931, "d.mm.yyyy"), "1.10.2025");
  EXPECT_EQ(TChart::FormatDate(45931.9, "dd/m/yyyy"), "01/10/2025");
  EXPECT_EQ(TChart::FormatDate(1e300, "d.mm.yyyy"), "");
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
