#pragma once
// TControl and TWinControl: everything visible on a form.
//
// Enabled and Visible are the control's own flags: Enabled() does not look at
// the parents (the enabling rules of the forms read the own flag); Showing()
// and CanFocus() look at the whole parent chain. Caption and Text are one text.
// Geometry is in pixels relative to the parent's client area; a control with
// an Align other than alNone is placed by its parent (top, bottom, left,
// right, then client, each group in order of position).
//
// Events fire on the user-interface thread, from user input (through the
// back-end's *FromUser calls) and, where the header says so, from code.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/Backend.h"
#include "ui/Component.h"
#include "ui/Types.h"

namespace ui {

class TForm;
class TPopupMenu;
class TWinControl;

enum TCursor { crDefault, crHourGlass, crHandPoint, crSizeWE, crSizeNS, crIBeam, crDrag, crNoDrop };

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);

  const std::string& Caption() const { return text_; }
  void SetCaption(std::string s) { SetText(std::move(s)); }
  const std::string& Text() const { return text_; }
  virtual void SetText(std::string s);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string s);
  int HelpContext = 0;
  std::string HelpKeyword;
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& f);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TPopupMenu* PopupMenu() const { return popup_; }
  void SetPopupMenu(TPopupMenu* m) { popup_ = m; }

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form this control sits on, following the parents (a panel moved into
  // another form's panel belongs to that form); nullptr when none.
  TForm* ParentForm() const;
  // Visible together with every parent.
  bool Showing() const;
  void BringToFront();
  void SendToBack();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  // Drag and drop (Types.h). DragCursor shows while the pointer is over a
  // control that takes the drop, crNoDrop elsewhere.
  virtual TDragMode DragMode() const { return dragMode_; }
  virtual void SetDragMode(TDragMode m) { dragMode_ = m; }
  virtual TCursor DragCursor() const { return dragCursor_; }
  virtual void SetDragCursor(TCursor c) { dragCursor_ = c; }
  TStartDragEvent OnStartDrag;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  // Starts dragging this control (OnStartDrag); nothing while a drag runs.
  void BeginDrag();
  // Ends this control's drag: dropped where the pointer is when `drop` and
  // the control there takes it, else cancelled.
  void EndDrag(bool drop);
  bool Dragging() const;

  // Input entry points; back-ends and tests call them.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Run by the drag: fire OnDragOver (Accept as described there),
  // OnDragDrop and, on the source, OnEndDrag.
  virtual void DragOver(TComponent* source, int x, int y, TDragState state, bool& accept);
  virtual void DragDrop(TComponent* source, int x, int y);
  virtual void DoEndDrag(TComponent* target, int x, int y);
  // The toolkit gave the control another size or place (a window resized by
  // the user, a tab sheet sized by its page control). Stored without echo.
  void BoundsFromUser(int left, int top, int width, int height);

  IControlBackend* Backend() const { return backend_.get(); }
  bool HandleAllocated() const { return backend_ != nullptr; }
  // Makes the back-end (and those of the children) when the parent has one.
  void HandleNeeded();
  void DestroyHandle();
  virtual std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) = 0;

 protected:
  void Changed(TProp p) const {
    if (backend_) backend_->Changed(p);
  }
  template <class B>
  B* BackendAs() const {
    return static_cast<B*>(backend_.get());
  }
  // Bounds set by the parent's alignment: stored and forwarded, no realign of the parent.
  void SetBoundsFromAlign(int left, int top, int width, int height);
  virtual void BoundsChanged(bool sizeChanged) { (void)sizeChanged; }
  virtual void CreateChildHandles() {}
  virtual void DestroyChildHandles() {}
  // Allocates this control's back-end without looking at the parent (forms).
  void AllocateHandle();

 private:
  friend class TWinControl;
  friend class TForm;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  bool visible_ = true;
  bool enabled_ = true;
  std::string text_;
  std::string hint_;
  TFont font_;
  TColor color_ = clDefault;
  TCursor cursor_ = crDefault;
  TPopupMenu* popup_ = nullptr;
  TDragMode dragMode_ = dmManual;
  TCursor dragCursor_ = crDrag;
  TWinControl* parent_ = nullptr;
  std::unique_ptr<IControlBackend> backend_;
};

class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int i) const { return controls_.at(static_cast<size_t>(i)); }

  bool TabStop = true;
  bool CanFocus() const;  // showing and enabled with every parent
  bool Focused() const;
  void SetFocus();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TNotifyEvent OnResize;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Input entry points. A handler that zeroes the key swallows it; the
  // back-end then drops the key.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  // The toolkit moved the focus here (a click or Tab).
  void FocusFromUser();

  // Area in which aligned children are placed.
  virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }
  // Places the aligned children. `moved` (the child whose align, bounds or
  // visibility just changed) goes first among children at the same position,
  // so a control aligned left at Left 0 lands left of the others.
  void Realign(TControl* moved = nullptr);

 protected:
  friend class TControl;
  friend class TForm;
  virtual void DoEnter();
  virtual void DoExit();
  void BoundsChanged(bool sizeChanged) override;
  void CreateChildHandles() override;
  void DestroyChildHandles() override;
  void InsertControl(TControl* c);
  void RemoveControl(TControl* c);

 private:
  std::vector<TControl*> controls_;  // z-order, back to front
  bool aligning_ = false;
};

// The drag the user does now: one at a time, in the program's own controls.
// The back-end reports where the pointer goes and where the button is let go.
// A control freed during the drag simply drops out of it.
TControl* DragSource();
// The control under the pointer (nullptr: none) and whether it takes the drop.
TControl* DragTarget();
bool DragAccepted();
// The pointer moved over `target` (nullptr: over no control of the program),
// at x, y of the target: OnDragOver with dsDragLeave on the control it left,
// then with dsDragEnter or dsDragMove on the target.
void DragMoveFromUser(TControl* target, int x, int y);
// The button was let go: OnDragDrop on the target when it takes the drop,
// then OnEndDrag on the source. DragCancelFromUser (Esc) drops nothing.
void DragDropFromUser();
void DragCancelFromUser();

template <class T>
T* TComponent::Make(std::string name, TWinControl* parent) {
  T* c = new T(this);
  if (!name.empty()) c->SetName(std::move(name));
  if constexpr (std::is_base_of_v<TControl, T>) {
    if (parent) c->SetParent(parent);
  } else {
    (void)parent;
  }
  c->AfterConstruction();
  return c;
}

}  // namespace ui
