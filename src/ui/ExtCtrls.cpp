/*
 * Implements panels, collapsible panels, splitters, the web view, images and timers. Each one
 * stores its state and reports changes to its back-end through Changed. Panel border settings
 * change the client area, so their setters make the panel place its children again. A collapsible
 * panel records its height through BoundsChanged while it is expanded and returns to that height
 * when expanded again. A timer restarts its registration with the application's timer service
 * whenever Enabled or Interval changes.
 */
#include "ui/ExtCtrls.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ui/Application.h"
#include "ui/ImageList.h"

namespace ui {

std::unique_ptr<IControlBackend> TPanel::CreateBackend(IWidgetFactory& f) { return f.CreatePanel(*this); }

void TPanel::SetBevelOuter(TBevelCut b) {
  if (b == bevelOuter_) return;
  bevelOuter_ = b;
  Changed(TProp::Style);
  // ClientRect depends on the bevels, so aligned children must be placed again.
  Realign();
}

void TPanel::SetBevelInner(TBevelCut b) {
  if (b == bevelInner_) return;
  bevelInner_ = b;
  Changed(TProp::Style);
  Realign();
}

void TPanel::SetSingleBorder(bool s) {
  if (s == singleBorder_) return;
  singleBorder_ = s;
  Changed(TProp::Style);
  Realign();
}

void TPanel::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Changed(TProp::Alignment);
}

TRect TPanel::ClientRect() const {
  // The outer bevel, inner bevel and single border add one pixel each. A raised outer bevel with a
  // single border on a 100x50 panel gives {2, 2, 98, 48} as left, top, right and bottom.
  int inset = (bevelOuter_ != bvNone ? 1 : 0) + (bevelInner_ != bvNone ? 1 : 0) + (singleBorder_ ? 1 : 0);
  return {inset, inset, Width() - inset, Height() - inset};
}

// ---------------------------------------------------------------------------

TCollapsiblePanel::TCollapsiblePanel(TComponent* owner) : TPanel(owner) {}

std::unique_ptr<IControlBackend> TCollapsiblePanel::CreateBackend(IWidgetFactory& f) {
  return f.CreateCollapsiblePanel(*this);
}

void TCollapsiblePanel::SetExpanded(bool e) {
  if (e == expanded_) return;
  // The height is saved before collapsing. expanded_ flips before SetHeight so that BoundsChanged
  // does not record the collapsed height. A 120-pixel panel with a 20-pixel bar collapses to 23
  // and expands back to 120.
  if (!e) expandedHeight_ = Height();
  expanded_ = e;
  SetHeight(e ? expandedHeight_ : CollapsedHeight());
  Changed(TProp::Expanded);
  if (OnExpandChange) OnExpandChange(this);
}

void TCollapsiblePanel::SetCollapsable(bool c) {
  if (c == collapsable_) return;
  collapsable_ = c;
  Changed(TProp::Style);
  // BarHeight() is 0 when the panel cannot collapse, so the client area moves.
  Realign();
}

void TCollapsiblePanel::SetBarHeight(int h) {
  if (h == barHeight_) return;
  barHeight_ = h;
  Changed(TProp::Style);
  Realign();
}

void TCollapsiblePanel::BarClickFromUser() {
  if (collapsable_) SetExpanded(!expanded_);
}

void TCollapsiblePanel::BoundsChanged(bool sizeChanged) {
  // Only resizes made while expanded update the height that expanding returns to.
  if (sizeChanged && expanded_) expandedHeight_ = Height();
  TPanel::BoundsChanged(sizeChanged);
}

// ---------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TControl(owner) {
  SetWidth(3);
  SetAlign(alLeft);
  SetCursor(crSizeWE);
}

std::unique_ptr<IControlBackend> TSplitter::CreateBackend(IWidgetFactory& f) { return f.CreateSplitter(*this); }

std::unique_ptr<IControlBackend> TWebBrowser::CreateBackend(IWidgetFactory& f) { return f.CreateWebBrowser(*this); }

void TWebBrowser::LinkClickFromUser(const std::string& href) {
  if (OnLinkClick) OnLinkClick(this, href);
}

void TWebBrowser::SetCaretPos(int pos) {
  pos = pos < 0 ? 0 : pos;
  if (pos == caret_) return;
  caret_ = pos;
  Changed(TProp::Selection);
}

void TWebBrowser::CaretFromUser(int pos) {
  caret_ = pos < 0 ? 0 : pos;
  if (OnCaretMove) OnCaretMove(this);
}

TControl* TSplitter::ResizedControl() const {
  TWinControl* p = Parent();
  if (!p) return nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    // Looks for a visible sibling with the same align whose edge meets the splitter's near side;
    // the first match in z-order wins. A left-aligned splitter at Left 150 matches a left-aligned
    // panel whose Right is 150.
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    TRect r = c->BoundsRect();
    bool touches = false;
    switch (Align()) {
      case alLeft: touches = r.Right == Left(); break;
      case alRight: touches = r.Left == Left() + Width(); break;
      case alTop: touches = r.Bottom == Top(); break;
      case alBottom: touches = r.Top == Top() + Height(); break;
      default: break;
    }
    if (touches) return c;
  }
  return nullptr;
}

void TSplitter::MoveBy(int delta) {
  TControl* c = ResizedControl();
  // With no neighbour or a zero delta, nothing changes and OnMoved does not fire.
  if (!c || delta == 0) return;
  switch (Align()) {
    // Left and top neighbours grow with a positive delta, and right and bottom ones shrink. Sizes
    // never fall below MinSize. SetWidth and SetHeight make the parent realign, which moves the
    // splitter too.
    case alLeft: c->SetWidth(std::max(MinSize, c->Width() + delta)); break;
    case alRight: c->SetWidth(std::max(MinSize, c->Width() - delta)); break;
    case alTop: c->SetHeight(std::max(MinSize, c->Height() + delta)); break;
    case alBottom: c->SetHeight(std::max(MinSize, c->Height() - delta)); break;
    default: return;
  }
  if (OnMoved) OnMoved(this);
}

// ---------------------------------------------------------------------------

std::unique_ptr<IControlBackend> TImage::CreateBackend(IWidgetFactory& f) { return f.CreateImage(*this); }

// There is no equality check here, so every call reports a change.
void TImage::SetPicture(std::string encoded) {
  picture_ = std::move(encoded);
  Changed(TProp::Glyph);
}

bool TImage::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file leaves the picture as it was.
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  SetPicture(ss.str());
  return true;
}

void TImage::SetPictureFromList(const TImageList& list, int index) { SetPicture(list.Image(index)); }

void TImage::SetStretch(bool s) {
  if (s == stretch_) return;
  stretch_ = s;
  Changed(TProp::Style);
}

void TImage::SetCenter(bool c) {
  if (c == center_) return;
  center_ = c;
  Changed(TProp::Style);
}

// ---------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer() {
  // The timer is stopped only while an application still exists.
  if (id_ && HasApplication()) Application().Timers().Stop(id_);
}

void TTimer::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Update();
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void TTimer::Update() {
  if (!HasApplication()) return;
  // Any change stops the running timer and starts a new one, so the count begins again. An
  // interval of 0 or less leaves it stopped. The constructor calls this, so a new timer runs every
  // 1000 ms at once when an application exists.
  if (id_) Application().Timers().Stop(id_);
  id_ = 0;
  if (enabled_ && interval_ > 0) {
    id_ = Application().Timers().Start(interval_, [this] {
      if (OnTimer) OnTimer(this);
    });
  }
}

}  // namespace ui
