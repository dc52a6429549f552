/*
 * Implements the collapsing caption-bar panel and the tool-bar divider. The expanded state lives
 * in one process-wide store and key, a function-local static set through SetStateStore; Loaded
 * reads it and the destructor writes it under the component's name. Presses and moves pass up to
 * the outermost TDynPanel. That panel toggles on a bar press and otherwise drags its group, the
 * sibling TDynPanels that share its left and width, measured afresh on every move.
 */
#include "ui/components/DynPanel.h"

#include <algorithm>
#include <vector>

#include "platform/PreferenceStore.h"

namespace ui {

namespace {

struct TStateStore {
  PreferenceStore* store = nullptr;
  std::string key;
};

TStateStore& StateStore() {
  static TStateStore state;
  return state;
}

// Both a store and a non-empty key are needed; otherwise nothing is read or written.
bool HasStateStore() { return StateStore().store && !StateStore().key.empty(); }

// The panels that move together: the TDynPanels of the same parent with the
// same left and width.
std::vector<TDynPanel*> GroupOf(const TDynPanel& panel) {
  std::vector<TDynPanel*> group;
  TWinControl* parent = panel.Parent();
  if (!parent) return group;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* other = dynamic_cast<TDynPanel*>(parent->Controls(i));
    // The panel matches its own left and width, so it is in its group; panels of another column
    // stay out.
    if (other && other->Left() == panel.Left() && other->Width() == panel.Width()) group.push_back(other);
  }
  return group;
}

}  // namespace

TDynPanel::TDynPanel(TComponent* owner) : TCollapsiblePanel(owner) {
  SetBounds(Left(), Top(), 161, 81);
  SetColor(clWhite);
  SetBevelOuter(bvLowered);
  SetBevelInner(bvRaised);
  SetBarHeight(20);
}

TDynPanel::~TDynPanel() {
  // Unnamed panels are never stored, since the name is the value's name.
  if (!HasStateStore() || Name().empty()) return;
  // A store that cannot keep the value costs only the remembered state.
  StateStore().store->WriteInteger(StateStore().key, Name(), Expanded() ? 1 : 0);
}

std::unique_ptr<IControlBackend> TDynPanel::CreateBackend(IWidgetFactory& f) { return f.CreateDynPanel(*this); }

void TDynPanel::SetStateStore(PreferenceStore* store, std::string key) {
  StateStore().store = store;
  StateStore().key = std::move(key);
}

void TDynPanel::Loaded() {
  TCollapsiblePanel::Loaded();
  if (!HasStateStore() || Name().empty()) return;
  // The key is not created here: reading never leaves traces in the store.
  if (!StateStore().store->KeyExists(StateStore().key)) return;
  std::optional<TPrefValue> value = StateStore().store->ReadValue(StateStore().key, Name());
  if (!value) return;
  // Booleans are accepted too; any non-zero number means expanded.
  if (value->Kind != TPrefKind::Integer && value->Kind != TPrefKind::Boolean) return;
  SetExpanded(value->Number != 0);
}

void TDynPanel::SetExpanded(bool e) {
  // The bar's bevel and the plus/minus box follow the state (TProp::Expanded).
  TCollapsiblePanel::SetExpanded(e);
}

void TDynPanel::SetButtonCaption(std::string caption) {
  if (caption == buttonCaption_) return;
  buttonCaption_ = std::move(caption);
  Changed(TProp::Text);
}

void TDynPanel::SetButtonAdd(int blanks) {
  if (blanks == buttonAdd_) return;
  buttonAdd_ = blanks;
  Changed(TProp::Text);
}

std::string TDynPanel::BarText() const {
  if (buttonAdd_ <= 0) return buttonCaption_;
  // With the default ButtonAdd of 2 this gives six blanks before the caption.
  return std::string(static_cast<size_t>(buttonAdd_) + 4, ' ') + buttonCaption_;
}

void TDynPanel::SetButtonAlignment(TAlignment a) {
  if (a == buttonAlignment_) return;
  buttonAlignment_ = a;
  Changed(TProp::Alignment);
}

void TDynPanel::SetButtonColor(TColor c) {
  if (c == buttonColor_) return;
  buttonColor_ = c;
  Changed(TProp::Style);
}

void TDynPanel::SetButtonNoBevel(bool b) {
  if (b == buttonNoBevel_) return;
  buttonNoBevel_ = b;
  Changed(TProp::Style);
}

TBevelCut TDynPanel::ButtonBevel() const {
  if (buttonNoBevel_) return bvNone;
  return Expanded() ? bvLowered : bvRaised;
}

void TDynPanel::SetButtonFont(const TFont& f) {
  if (f == buttonFont_) return;
  buttonFont_ = f;
  Changed(TProp::Font);
}

TDynPanel* TDynPanel::ParentDynPanel() const { return dynamic_cast<TDynPanel*>(Parent()); }

void TDynPanel::MeasureGroup(int& top, int& bottom) const {
  std::vector<TDynPanel*> group = GroupOf(*this);
  // Starts from this panel's own extent, so the result covers it even without a parent, when the
  // group is empty.
  top = Top();
  bottom = Top() + Height();
  for (const TDynPanel* p : group) {
    top = std::min(top, p->Top());
    bottom = std::max(bottom, p->Top() + p->Height());
  }
}

bool TDynPanel::GroupOverflows() const {
  if (!Parent()) return false;
  int top = 0, bottom = 0;
  MeasureGroup(top, bottom);
  // A top above 0 or a bottom below the client area means part of the group is out of sight.
  return top < 0 || bottom > Parent()->ClientRect().Height();
}

void TDynPanel::PressFromUser(int x, int y) {
  if (TDynPanel* parent = ParentDynPanel()) {
    // Adds this panel's offset to turn its coordinates into the parent's client coordinates.
    parent->PressFromUser(x + Left(), y + Top());
    return;
  }
  if (y < BarHeight()) {
    if (Collapsable()) SetExpanded(!Expanded());
    // A bar press never starts a drag and ends one in progress.
    dragging_ = false;
    return;
  }
  dragStartY_ = y;
  dragging_ = true;
}

void TDynPanel::MoveFromUser(int y, bool leftButtonDown) {
  if (TDynPanel* parent = ParentDynPanel()) {
    parent->MoveFromUser(y + Top(), leftButtonDown);
    return;
  }
  if (!leftButtonDown) {
    dragging_ = false;
    return;
  }
  // Only the outermost panel that took the press has dragging_ set; moving stops once the group
  // fits.
  if (!dragging_ || !Dragable || !Parent() || !GroupOverflows()) return;
  int top = 0, bottom = 0;
  MeasureGroup(top, bottom);
  const int client = Parent()->ClientRect().Height();
  int delta = y - dragStartY_;
  // Never past the group's top reaching 0 or its bottom the parent's height.
  if (delta > 0) delta = std::min(delta, -top);
  else delta = std::max(delta, client - bottom);
  if (delta == 0) return;
  // Panels without Dragable keep their place, though their extent still counts in the limits.
  for (TDynPanel* p : GroupOf(*this))
    if (p->Dragable) p->SetTop(p->Top() + delta);
}

// ---------------------------------------------------------------------------

TAdvancedDivider::TAdvancedDivider(TComponent* owner) : TControl(owner) {
  // Eight pixels wide and docked left, so LineLeft puts the etched line at 3.
  SetWidth(8);
  SetAlign(alLeft);
}

std::unique_ptr<IControlBackend> TAdvancedDivider::CreateBackend(IWidgetFactory& f) {
  return f.CreateAdvancedDivider(*this);
}

}  // namespace ui
