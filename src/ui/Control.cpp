/*
 * Implements the shared behaviour of controls: one drag session for the whole program, property
 * setters, the parent and child tree of TWinControl with its alignment, and the lifetime of
 * back-end handles. The drag session is moved by the back-end's *FromUser calls and by BeginDrag
 * and EndDrag. Setters store a value and tell the back-end through Changed only when the value
 * differs. Changing the bounds, align or visibility of an aligned child asks the parent to
 * Realign, which places children through SetBoundsFromAlign so the parent is not entered again.
 * Handles are made from the parent down and freed by detaching a control's own back-end, then
 * freeing the children's.
 */
#include "ui/Control.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Form.h"

namespace ui {

TControl::TControl(TComponent* owner) : TComponent(owner) {}

namespace {

// The drag that runs now.
struct TDragSession {
  // A non-null Source means a drag runs; the other fields mean something only then.
  TControl* Source = nullptr;
  TControl* Target = nullptr;
  // The current target's answer to its latest DragOver; it is cleared on every move.
  bool Accepted = false;
  int X = 0, Y = 0;
};

// Built on the first call; every drag function shares this one session.
TDragSession& Drag() {
  static TDragSession session;
  return session;
}

}  // namespace

TControl* DragSource() { return Drag().Source; }
TControl* DragTarget() { return Drag().Target; }
bool DragAccepted() { return Drag().Accepted; }

// Moving from control A to control B gives A dsDragLeave, then B dsDragEnter; a later move inside
// B gives B dsDragMove.
void DragMoveFromUser(TControl* target, int x, int y) {
  TDragSession& d = Drag();
  if (!d.Source) return;
  TDragState state = dsDragMove;
  if (target != d.Target) {
    if (TControl* left = d.Target) {
      bool ignored = false;
      // Target is cleared before the leave handler runs, so DragTarget() reads nullptr inside it.
      d.Target = nullptr;
      d.Accepted = false;
      left->DragOver(d.Source, d.X, d.Y, dsDragLeave, ignored);
      if (!d.Source) return;  // a handler ended the drag
    }
    d.Target = target;
    state = dsDragEnter;
  }
  d.X = x, d.Y = y;
  // Accepted reads false while the target's handler runs and until it answers.
  d.Accepted = false;
  if (!d.Target) return;
  bool accept = false;
  d.Target->DragOver(d.Source, x, y, state, accept);
  // The answer is kept only if the handler neither ended the drag nor moved it to another target.
  if (d.Source && d.Target == target) d.Accepted = accept;
}

namespace {

void FinishDrag(bool drop) {
  TDragSession& d = Drag();
  TControl* source = d.Source;
  if (!source) return;
  // A cancel or a refused drop has no target, so OnEndDrag receives nullptr.
  TControl* target = drop && d.Accepted ? d.Target : nullptr;
  const int x = d.X, y = d.Y;
  d = TDragSession{};
  // The handlers may free either control: each is checked before its turn.
  d.Source = source;  // kept only to notice a source freed by the drop
  d.Target = target;
  if (target) target->DragDrop(source, x, y);
  source = d.Source;
  target = d.Target;
  // Cleared before OnEndDrag, so Dragging() is false there and that handler can call BeginDrag
  // again.
  d = TDragSession{};
  if (source) source->DoEndDrag(target, x, y);
}

}  // namespace

void DragDropFromUser() { FinishDrag(true); }
void DragCancelFromUser() { FinishDrag(false); }

void TControl::BeginDrag() {
  // Only one drag runs at a time; a second BeginDrag is ignored, even on the same control.
  if (Drag().Source) return;
  Drag() = TDragSession{};
  Drag().Source = this;
  if (OnStartDrag) OnStartDrag(this);
}

void TControl::EndDrag(bool drop) {
  // Only the source can end its drag; a drop uses the target and answer left by the last
  // DragMoveFromUser.
  if (Drag().Source == this) FinishDrag(drop);
}

bool TControl::Dragging() const { return Drag().Source == this; }

void TControl::DragOver(TComponent* source, int x, int y, TDragState state, bool& accept) {
  // A control with an OnDragDrop handler accepts by default; OnDragOver can still change the
  // answer.
  accept = static_cast<bool>(OnDragDrop);
  if (OnDragOver) OnDragOver(this, source, x, y, state, accept);
}

void TControl::DragDrop(TComponent* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TComponent* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

TControl::~TControl() {
  // A control that goes while it takes part in a drag drops out of it.
  if (Drag().Source == this) Drag() = TDragSession{};
  if (Drag().Target == this) {
    Drag().Target = nullptr;
    Drag().Accepted = false;
  }
  DestroyHandle();
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Negative sizes become 0. If the clamped rectangle equals the stored one, nothing fires:
  // SetBounds(5, 5, -10, 20) on a control at 5, 5, 0, 20 returns at once.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool sized = width != width_ || height != height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  // Skipped while the parent is placing its children, so a handler that sets bounds during Realign
  // does not start another pass.
  if (parent_ && align_ != alNone && !parent_->aligning_) {
    parent_->Realign(this);  // may move or size this control again
  }
  // Sent after the realign, so the back-end receives the final bounds.
  Changed(TProp::Bounds);
  // sized is false for a pure move, so a moved container does not place its children again.
  BoundsChanged(sized);
}

void TControl::SetBoundsFromAlign(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool sized = width != width_ || height != height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  Changed(TProp::Bounds);
  BoundsChanged(sized);
}

// There is no Changed here because the widget already has these bounds. BoundsChanged still runs,
// so a resized container places its children again.
void TControl::BoundsFromUser(int left, int top, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  bool sized = width != width_ || height != height_;
  left_ = left, top_ = top, width_ = width, height_ = height;
  BoundsChanged(sized);
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  // This also runs when the align goes back to alNone, so the aligned siblings close the gap.
  if (parent_) parent_->Realign(this);
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed(TProp::Visible);
  // Realign skips hidden children, so showing or hiding an aligned control moves its siblings.
  if (parent_ && align_ != alNone) parent_->Realign(this);
}

void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed(TProp::Enabled);
}

void TControl::SetText(std::string s) {
  if (s == text_) return;
  text_ = std::move(s);
  Changed(TProp::Text);
}

void TControl::SetHint(std::string s) {
  if (s == hint_) return;
  hint_ = std::move(s);
  Changed(TProp::Hint);
}

void TControl::SetFont(const TFont& f) {
  if (f == font_) return;
  font_ = f;
  Changed(TProp::Font);
}

void TControl::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed(TProp::Color);
}

void TControl::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  Changed(TProp::Cursor);
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    TWinControl* old = parent_;
    old->RemoveControl(this);
    parent_ = nullptr;
    // The old parent places its remaining aligned children again to fill the space this control
    // left.
    if (align_ != alNone) old->Realign();
  }
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    // With a back-end and a parent with a handle, the back-end is reparented. With a back-end and
    // a parent without one, the back-end is freed. Without a back-end, HandleNeeded makes one if
    // the parent has a handle.
    if (backend_ && parent_->HandleAllocated()) {
      backend_->ParentChanged();
    } else if (backend_) {
      DestroyHandle();  // no widget to live in
    } else {
      HandleNeeded();
    }
    if (align_ != alNone) parent_->Realign(this);
  } else {
    DestroyHandle();
  }
}

TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  // Walks up to the topmost parent; nullptr when that control is not a TForm.
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

// Without a parent, only a form brings itself to the front; any other control does nothing.
void TControl::BringToFront() {
  if (!parent_) {
    if (auto* f = dynamic_cast<TForm*>(this)) f->BringToFront();
    return;
  }
  auto& v = parent_->controls_;
  // controls_ runs back to front, so the end of the list is the front.
  v.erase(std::find(v.begin(), v.end(), this));
  v.push_back(this);
  // Realign keeps this order among aligned children at the same position, so a change here can
  // alter their placement on the next realign.
  Changed(TProp::ZOrder);
}

void TControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::find(v.begin(), v.end(), this));
  v.insert(v.begin(), this);
  Changed(TProp::ZOrder);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::HandleNeeded() {
  if (backend_) return;
  // Needs the parent's handle; AllocateHandle, used for forms, does not.
  if (!parent_ || !parent_->HandleAllocated()) return;
  AllocateHandle();
}

void TControl::AllocateHandle() {
  if (backend_) return;
  IWidgetFactory* f = CurrentWidgetFactory();
  // Without a widget factory the control stays without a back-end and reports nothing.
  if (!f) return;
  backend_ = CreateBackend(*f);
  // Children are made after this back-end, so they find HandleAllocated() true on their parent.
  CreateChildHandles();
}

void TControl::DestroyHandle() {
  if (!backend_) return;
  backend_->Detach();  // nothing may call back into the model from here on
  DestroyChildHandles();
  backend_.reset();
}

// ---------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Widgets first, while every model object is whole; then the container
  // takes its child controls with it, whoever owns them.
  DestroyHandle();
  // Frees the children from the front of the z-order backwards.
  while (!controls_.empty()) {
    TControl* c = controls_.back();
    RemoveControl(c);
    // Cleared so the child's ~TControl does not call RemoveControl on this container a second
    // time.
    c->parent_ = nullptr;
    delete c;
  }
  // A form that is itself being freed is not told about its own removal.
  if (TForm* f = ParentForm(); f && f != this) f->ControlRemoved(this);
}

void TWinControl::InsertControl(TControl* c) { controls_.push_back(c); }

void TWinControl::RemoveControl(TControl* c) {
  auto it = std::find(controls_.begin(), controls_.end(), c);
  if (it != controls_.end()) controls_.erase(it);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    // The form is told about windowed children only; other controls leave without notice.
    if (TForm* f = ParentForm()) f->ControlRemoved(w);
  }
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->Parent()) {
    // Checks only the Visible and Enabled flags up the chain; TabStop and the handle are not read.
    if (!c->Visible() || !c->Enabled()) return false;
  }
  return true;
}

bool TWinControl::Focused() const {
  TForm* f = ParentForm();
  return f && f->ActiveControl() == this;
}

void TWinControl::SetFocus() {
  if (TForm* f = ParentForm()) f->FocusControl(this, false);
}

void TWinControl::FocusFromUser() {
  // Differs from SetFocus only in the flag passed to FocusControl.
  if (TForm* f = ParentForm()) f->FocusControl(this, true);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char32_t& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::BoundsChanged(bool sizeChanged) {
  // Only size changes place the children again and fire OnResize.
  if (!sizeChanged) return;
  Realign();
  if (OnResize) OnResize(this);
}

// r starts as the client area and each placed child cuts it down. In a 200x100 client, top-aligned
// A (height 20, Top 0) and B (height 30, Top 50) take 0–20 and 20–50. A client-aligned child then
// gets 0, 50, 200, 100.
void TWinControl::Realign(TControl* moved) {
  // If Realign is entered again during placement, it returns at once.
  if (aligning_) return;
  aligning_ = true;
  TRect r = ClientRect();
  static const TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
  for (TAlign a : kOrder) {
    std::vector<TControl*> group;
    for (TControl* c : controls_) {
      if (c->align_ == a && c->visible_) group.push_back(c);
    }
    auto key = [a](const TControl* c) {
      switch (a) {
        case alTop: return c->top_;
        // Bottom and right keys are negated, so the child whose edge lies farthest out is placed
        // first, nearest the border.
        case alBottom: return -(c->top_ + c->height_);
        case alLeft: return c->left_;
        case alRight: return -(c->left_ + c->width_);
        default: return 0;
      }
    };
    std::stable_sort(group.begin(), group.end(), [&](TControl* x, TControl* y) {
      if (key(x) != key(y)) return key(x) < key(y);
      // Among children with equal keys, moved is placed first; the stable sort keeps the z-order
      // for the rest.
      return x == moved && y != moved;
    });
    for (TControl* c : group) {
      switch (a) {
        case alTop:
          c->SetBoundsFromAlign(r.Left, r.Top, r.Width(), c->height_);
          r.Top += c->height_;
          break;
        case alBottom:
          c->SetBoundsFromAlign(r.Left, r.Bottom - c->height_, r.Width(), c->height_);
          r.Bottom -= c->height_;
          break;
        case alLeft:
          c->SetBoundsFromAlign(r.Left, r.Top, c->width_, r.Height());
          r.Left += c->width_;
          break;
        case alRight:
          c->SetBoundsFromAlign(r.Right - c->width_, r.Top, c->width_, r.Height());
          r.Right -= c->width_;
          break;
        default:
          // Every client-aligned child gets the same remaining area, so they overlap.
          c->SetBoundsFromAlign(r.Left, r.Top, r.Width(), r.Height());
          break;
      }
    }
  }
  aligning_ = false;
}

void TWinControl::CreateChildHandles() {
  // Indexing re-reads size() on each pass, so a child added while handles are being made is
  // included.
  for (size_t i = 0; i < controls_.size(); ++i) controls_[i]->HandleNeeded();
}

void TWinControl::DestroyChildHandles() {
  for (TControl* c : controls_) c->DestroyHandle();
}

}  // namespace ui
