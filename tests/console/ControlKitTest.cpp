// The control kit's edits that filter what is typed: each lets through the
// characters of its kind and drops the rest, as the forms that use them rely
// on when they read the text back.
#include <gtest/gtest.h>

#include <string>

#include "console/ControlKit.h"
#include "ui/UI.h"
#include "ui/components/AdvancedEdit.h"

namespace {

std::string ControlKitTyped(TAdvancedEdit* edit, const std::u32string& keys) {
  std::string kept;
  for (char32_t k : keys) {
    char32_t key = k;
    edit->KeyPress(key);
    if (key) kept += static_cast<char>(key);
  }
  return kept;
}

TEST(ControlKit, FilteredEditsKeepOnlyTheCharactersOfTheirKind) {
  ui::TApplication app;
  auto* form = app.Make<ui::TForm>("KitForm");
  const TControlKit kit(*form);
  using TBuilder = TAdvancedEdit* (TControlKit::*)(const std::string&, ui::TWinControl*, int, int, int, int) const;
  const struct {
    const char* kind;
    TBuilder make;
    std::u32string typed;
    const char* kept;
  } cases[] = {
      {"number", &TControlKit::NumberEdit, U"-12:3/a", "-123"},
      {"time", &TControlKit::TimeEdit, U"12:30-1/pm", "12:301"},
      {"date", &TControlKit::DateEdit, U"2026/12-15:am", "2026/12-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TAdvancedEdit* edit = (kit.*c.make)(std::string(c.kind) + "Edit", form, 8, 12, 90, 21);
    EXPECT_EQ(ControlKitTyped(edit, c.typed), c.kept);
  }
}

}  // namespace
