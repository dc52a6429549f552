/*
 * Names the control a refused value came from and brings it into view. FieldCaption chooses a
 * caption by position among the control's siblings. FieldMessage puts that caption in front of a
 * warning. FocusField activates each enclosing tab sheet before it focuses the control. Cleaned
 * runs every caption through ShownCaption.
 */
#include "ui/FieldFocus.h"

#include <climits>

#include "ui/ComCtrls.h"
#include "ui/Control.h"
#include "ui/StdCtrls.h"

namespace ui {

namespace {

std::string Cleaned(const std::string& text) {
  std::string out = ShownCaption(text);
  while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
  return out;
}

}  // namespace

std::string ShownCaption(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // The doubled marker keeps one "&" and skips the second: "Save && Exit" shows as "Save &
      // Exit". A lone "&" at the end is dropped.
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += caption[++i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

std::string FieldCaption(const TControl& control) {
  if (dynamic_cast<const TCheckBox*>(&control) || dynamic_cast<const TRadioButton*>(&control))
    return Cleaned(control.Caption());
  const TWinControl* parent = control.Parent();
  if (!parent) return {};
  const TControl* best = nullptr;
  int bestGap = INT_MAX;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    const TControl* label = parent->Controls(i);
    // A check box that switches the field names it as a label does.
    const bool names = dynamic_cast<const TLabel*>(label) || dynamic_cast<const TCheckBox*>(label) ||
                       dynamic_cast<const TRadioButton*>(label);
    if (!names || label == &control || label->Caption().empty()) continue;
    const int middle = label->Top() + label->Height() / 2;
    // A label is on the control's row when its vertical middle falls within the control's height.
    // For example, label Top 10 and Height 14 give middle 17, which lies inside a control spanning
    // 8..29.
    if (middle < control.Top() || middle > control.Top() + control.Height()) continue;
    // The nearest start left of the control: a label may reach under it.
    const int gap = control.Left() - label->Left();
    // A label that starts at or right of the control's left edge is skipped. The smallest positive
    // gap wins, and on a tie the label found first in Controls order stays.
    if (gap <= 0 || gap >= bestGap) continue;
    best = label;
    bestGap = gap;
  }
  return best ? Cleaned(best->Caption()) : std::string();
}

void FocusField(TWinControl* control) {
  if (!control) return;
  // Walks from the control up through every parent, so nested sheets are each brought to the front
  // before the focus is set.
  for (TControl* c = control; c; c = c->Parent())
    if (auto* sheet = dynamic_cast<TTabSheet*>(c))
      if (TPageControl* pages = sheet->PageControl()) pages->SetActivePage(sheet);
  control->SetFocus();
}

std::string FieldMessage(const TControl* control, const std::string& message) {
  const std::string caption = control ? FieldCaption(*control) : std::string();
  // "Age" and "must be positive" give "Age: must be positive".
  return caption.empty() ? message : caption + ": " + message;
}

}  // namespace ui
