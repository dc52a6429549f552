// The control kit's borderless panels: the own parents forms group radio
// buttons and button bars on, placed by alignment, by bounds or at a row.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/ControlKit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

using namespace ui;

namespace {

// Each case builds one panel through a different entry of the kit and checks the same things:
// name, owner, parent, no outer bevel and alignment, plus bounds when the case sets them.
TEST(ControlKit, PanelsAreBorderlessOnTheirParentAndPlacedAsAsked) {
  // Left, Top, Width and Height hold -1 in the aligned case, where the alignment rather than the
  // case decides the bounds.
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
         // The rows start at top 44 on the group, so Panel(18, 440, 76) yields left 18, top 44,
         // width 440 and height 76: the row supplies the top.
         TControlRows rows(kit, {});
         rows.At(p, 44);
         return rows.Panel(18, 440, 76);
       },
       "", alNone, 18, 44, 440, 76},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh application and form per case keeps panels from earlier cases from sharing the
    // form's components.
    TApplication app;
    auto* form = app.Make<TForm>("Form");
    form->SetBounds(0, 0, 500, 400);
    auto* group = form->Make<TGroupBox>("Group", form);
    // The kit is built on the form but the panel is parented to the group, so the checks below
    // tell owner and parent apart.
    const TControlKit kit(*form);
    TPanel* panel = c.Make(kit, group);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), c.Name);
    EXPECT_EQ(panel->Owner(), form);
    EXPECT_EQ(panel->Parent(), group);
    EXPECT_EQ(panel->BevelOuter(), bvNone);
    EXPECT_EQ(panel->Align(), c.Align);
    // A negative Left marks the aligned case, whose bounds are left to the alignment and not
    // compared.
    if (c.Left < 0) continue;
    EXPECT_EQ(panel->Left(), c.Left);
    EXPECT_EQ(panel->Top(), c.Top);
    EXPECT_EQ(panel->Width(), c.Width);
    EXPECT_EQ(panel->Height(), c.Height);
  }
}

// The kit's edits that filter what is typed let through the characters of
// their kind and drop the rest, as the forms that read them back rely on.
std::string ControlKitTyped(TAdvancedEdit* edit, const std::u32string& keys) {
  // KeyPress takes the key by reference and sets it to zero to drop it; the surviving keys are
  // narrowed to char, which holds for the ASCII keys the cases type.
  std::string kept;
  for (char32_t k : keys) {
    char32_t key = k;
    edit->KeyPress(key);
    if (key) kept += static_cast<char>(key);
  }
  return kept;
}

TEST(ControlKit, FilteredEditsKeepOnlyTheCharactersOfTheirKind) {
  TApplication app;
  auto* form = app.Make<TForm>("Form");
  const TControlKit kit(*form);
  using TBuilder = TAdvancedEdit* (TControlKit::*)(const std::string&, TWinControl*, int, int, int, int) const;
  const struct {
    const char* What;
    TBuilder Make;
    std::u32string Typed;
    const char* Kept;
  } cases[] = {
      {"number", &TControlKit::NumberEdit, U"-12:3/a", "-123"},
      {"time", &TControlKit::TimeEdit, U"12:30-1/pm", "12:301"},
      {"date", &TControlKit::DateEdit, U"2026/12-15:am", "2026/12-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each edit is named after its case, for example "numberEdit", with the same bounds on the
    // form. Traced: "-12:3/a" keeps "-123", "12:30-1/pm" keeps "12:301", and "2026/12-15:am" keeps
    // "2026/12-15".
    TAdvancedEdit* edit = (kit.*c.Make)(std::string(c.What) + "Edit", form, 8, 12, 90, 21);
    EXPECT_EQ(ControlKitTyped(edit, c.Typed), c.Kept);
  }
}

}  // namespace
