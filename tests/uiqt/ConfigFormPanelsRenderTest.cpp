// Renders each settings page where the administrator sees it, in its content
// panel of the main window at the window's first size, and saves the picture
// so the layout can be looked at; checks that no control leaves the visible
// area of its page.
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <string>
#include <vector>

#include "QtFixture.h"
#include "console/ConsoleStartup.h"
#include "console/SettingsPanels.h"
#include "console/forms/MainWindowSize.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/MainWindow.h"
#include "support/TestInstallation.h"

namespace {

// Each test gets an in-memory preference store and fresh shell services; the destructor frees
// every application component, last first, while that store is still set, and only then clears it.
struct MainWindowPanelsRender : qtfixture::Rendered {
  MainWindowPanelsRender() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
  }
  ~MainWindowPanelsRender() override {
    while (app.ComponentCount() > 0) app.Components(app.ComponentCount() - 1)->Free();
    SetConsolePreferenceStore(nullptr);
  }
  testsupport::TestInstallation install;
  // Handed out by pointer in the constructor; the destructor clears that pointer before this
  // member is destroyed.
  MemoryPreferenceStore preferences;
};

// Every visible control lies inside the part of its parent that shows.
void ConfigFormPanelsRenderExpectInside(ui::TWinControl* parent, const std::string& page) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    ui::TControl* c = parent->Controls(i);
    // A hidden control is skipped along with its children, because the recursion below is never
    // reached for it.
    if (!c->Visible()) continue;
    EXPECT_GE(c->Left(), 0) << page << ": " << c->Name();
    EXPECT_GE(c->Top(), 0) << page << ": " << c->Name();
    // Positions are relative to the parent, so the right edge is measured against the parent's own
    // width, not the form's.
    EXPECT_LE(c->Left() + c->Width(), parent->Width()) << page << ": " << c->Name() << " " << c->Caption();
    EXPECT_LE(c->Top() + c->Height(), parent->Height()) << page << ": " << c->Name() << " " << c->Caption();
    // Windowed controls are checked against their own size in turn, so each level is bounded by
    // the one that holds it.
    if (auto* w = dynamic_cast<ui::TWinControl*>(c)) ConfigFormPanelsRenderExpectInside(w, page);
  }
}

TEST_F(MainWindowPanelsRender, EverySettingsPageFitsItsContentPanel) {
  ui::TForm* main = &testsupport::MakeMainWindow(app);
  main->Show();
  main->SetWindowState(ui::wsNormal);
  main->SetBounds(0, 0, kMainWindowDefaultWidth, kMainWindowDefaultHeight);
  // Lets the new bounds take effect before any control is measured.
  QApplication::processEvents();

  // Each content panel that holds settings pages, once.
  std::vector<std::string> panels;
  // Several pages can share one content panel, so each panel is visited only once, in the order
  // first met.
  for (const TSettingsPanel& page : kSettingsPanels)
    if (std::find(panels.begin(), panels.end(), page.panel) == panels.end()) panels.push_back(page.panel);
  for (const std::string& name : panels) {
    ui::TPanel* panel = PageHost().ContentPanelNamed(name);
    ASSERT_NE(panel, nullptr) << name;
    panel->SetVisible(true);
    auto* pages = main->Find<ui::TPageControl>(name + "Pages");
    // A panel with no page control named "<panel>Pages" is treated as a single sheet and shot
    // under the panel's name alone.
    const int sheets = pages ? pages->PageCount() : 1;
    for (int i = 0; i < sheets; ++i) {
      std::string shot = name;
      if (pages) {
        pages->SetActivePageIndex(i);
        shot += "-" + pages->Pages(i)->Caption();
        // Spaces and slashes are replaced so the caption can be part of a file name: panel "P"
        // with caption "A/B C" gives "P-A_B_C".
        for (char& ch : shot)
          if (ch == ' ' || ch == '/') ch = '_';
      }
      QApplication::processEvents();
      ConfigFormPanelsRenderExpectInside(panel, shot);
      QImage img = uiqt::Grab(*main);
      ASSERT_FALSE(img.isNull()) << shot;
      QSet<QRgb> colours;
      // Every third pixel is sampled; more than three distinct colours counts as drawn content.
      for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
      EXPECT_GT(colours.size(), 3) << shot << " renders blank";
      EXPECT_TRUE(uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/main-" + shot + ".png"));
    }
    // Hidden again so the next panel is checked and shot on its own.
    panel->SetVisible(false);
  }
}

TEST_F(MainWindowPanelsRender, APageLargerThanItsPanelScrollsToItsLastColumn) {
  ui::TForm* main = &testsupport::MakeMainWindow(app);
  main->Show();
  main->SetWindowState(ui::wsNormal);
  PageHost().ContentPanelNamed("SMTPServerPanel")->SetVisible(true);
  // The page sits in a panel of its own; that one scrolls.
  auto* hostName = main->Find<ui::TControl>("HostNameEdit");
  ASSERT_NE(hostName, nullptr);
  // The edit's grandparent is the scrolling panel that holds the page's own panel.
  auto* scroller = dynamic_cast<ui::TPanel*>(hostName->Parent()->Parent());
  ASSERT_NE(scroller, nullptr);
  EXPECT_TRUE(scroller->AutoScroll());
  // Right and bottom end up as the farthest edges of the scroller's children, the size its content
  // must reach.
  int right = 0, bottom = 0;
  for (int i = 0; i < scroller->ControlCount(); ++i) {
    right = std::max(right, scroller->Controls(i)->Left() + scroller->Controls(i)->Width());
    bottom = std::max(bottom, scroller->Controls(i)->Top() + scroller->Controls(i)->Height());
  }

  struct Case {
    int width, height;
    bool across, down;  // the bars that show
  } cases[] = {{560, 420, true, true}, {700, 900, true, false}, {1200, 900, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    main->SetBounds(0, 0, c.width, c.height);
    QApplication::processEvents();
    auto* area = Widget<QScrollArea>(scroller);
    ASSERT_NE(area, nullptr);
    // A maximum above zero means the content is wider or taller than the view; the visibility
    // checks then confirm the bar is actually shown.
    EXPECT_EQ(area->horizontalScrollBar()->maximum() > 0, c.across);
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.down);
    EXPECT_EQ(area->horizontalScrollBar()->isVisible(), c.across);
    EXPECT_EQ(area->verticalScrollBar()->isVisible(), c.down);
    // Every control can be scrolled into view.
    EXPECT_GE(area->widget()->width(), right);
    EXPECT_GE(area->widget()->height(), bottom);
  }
  EXPECT_TRUE(uiqt::SaveScreenshot(*main, std::string(CORVANE_BINARY_DIR) + "/main-SMTPServerPanel-small.png"));
}

}  // namespace
