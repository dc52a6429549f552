// Renders each settings page on a plain form and saves its picture, so the
// layout can be looked at; checks that no control leaves its page.
#include <QSet>

#include "QtFixture.h"
#include "console/SettingsPanels.h"

namespace {

struct SettingsPanelsRender : qtfixture::Rendered {};

// Every control lies inside its parent's client area.
void ExpectInside(ui::TWinControl* parent, const std::string& page) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    EXPECT_GE(c->Left(), 0) << page << ": " << c->Name();
    EXPECT_GE(c->Top(), 0) << page << ": " << c->Name();
    EXPECT_LE(c->Left() + c->Width(), parent->Width()) << page << ": " << c->Name() << " " << c->Caption();
    EXPECT_LE(c->Top() + c->Height(), parent->Height()) << page << ": " << c->Name() << " " << c->Caption();
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) ExpectInside(w, page);
  }
}

TEST_F(SettingsPanelsRender, EachPageRendersWithItsControlsInside) {
  for (const auto& panel : kSettingsPanels) {
    ui::TForm* page = app.CreateForm<ui::TForm>();
    // About the main window's content area at its default size (PagesFit
    // checks the pages there).
    page->SetBounds(0, 0, 860, 540);
    auto* parent = page->Make<ui::TPanel>("ContentPanel", page);
    parent->SetAlign(ui::alClient);
    panel.build(page, parent);
    page->Show();
    QApplication::processEvents();
    std::string name(panel.name);
    ExpectInside(parent, name);
    QImage img = uiqt::Grab(*page);
    ASSERT_FALSE(img.isNull()) << name;
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
      for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << name << " renders blank";
    EXPECT_TRUE(uiqt::SaveScreenshot(*page, std::string(CORVANE_BINARY_DIR) + "/settings-" + name + ".png"));
    page->Free();
  }
}

}  // namespace
