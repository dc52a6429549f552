// The control kit's borderless panels: the own parents forms group radio
// buttons and button bars on, placed by alignment, by bounds or at a row.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/ControlKit.h"
#include "ui/UI.h"

using namespace ui;

namespace {

TEST(ControlKit, PanelsAreBorderlessOnTheirParentAndPlacedAsAsked) {
  struct TCase {
    const char* What;
    std::function<TPanel*(const TControlKit&, TWinControl*)> Make;
    const char* Name;
    TAlign Align;
    int Left, Top, Width, Height;
  };
  const TCase cases[] = {
      {"aligned", [](const TControlKit& kit, TWinControl* p) { return kit.Panel("Bar", p, alBottom); }, "Bar",
       alBottom, -1, -1, -1, -1},
      {"at bounds", [](const TControlKit& kit, TWinControl* p) { return kit.Panel("Choices", p, 36, 170, 420, 48); },
       "Choices", alNone, 36, 170, 420, 48},
      {"unnamed at bounds", [](const TControlKit& kit, TWinControl* p) { return kit.Panel("", p, 10, 20, 450, 52); },
       "", alNone, 10, 20, 450, 52},
      {"at a row",
       [](const TControlKit& kit, TWinControl* p) {
         TControlRows rows(kit, {});
         rows.At(p, 44);
         return rows.Panel(18, 440, 76);
       },
       "", alNone, 18, 44, 440, 76},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TApplication app;
    auto* form = app.Make<TForm>("Form");
    form->SetBounds(0, 0, 500, 400);
    auto* group = form->Make<TGroupBox>("Group", form);
    const TControlKit kit(*form);
    TPanel* panel = c.Make(kit, group);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), c.Name);
    EXPECT_EQ(panel->Owner(), form);
    EXPECT_EQ(panel->Parent(), group);
    EXPECT_EQ(panel->BevelOuter(), bvNone);
    EXPECT_EQ(panel->Align(), c.Align);
    if (c.Left < 0) continue;
    EXPECT_EQ(panel->Left(), c.Left);
    EXPECT_EQ(panel->Top(), c.Top);
    EXPECT_EQ(panel->Width(), c.Width);
    EXPECT_EQ(panel->Height(), c.Height);
  }
}

}  // namespace
