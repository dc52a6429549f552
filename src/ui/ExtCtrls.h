#pragma once
// Panels, frames, collapsible panels, splitters, images and timers.
#include <functional>
#include <string>

#include "ui/Control.h"

namespace ui {

class TImageList;

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  UI_CLASS(TPanel)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut b);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut b);
  bool SingleBorder() const { return singleBorder_; }  // a one-pixel frame
  void SetSingleBorder(bool s);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // Content that reaches past the panel can be scrolled to, rather than
  // being cut off. Read when the panel's widget is made: set it before the
  // panel shows.
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool s) { autoScroll_ = s; }
  TRect ClientRect() const override;

 private:
  TBevelCut bevelOuter_ = bvRaised;
  TBevelCut bevelInner_ = bvNone;
  bool singleBorder_ = false;
  bool autoScroll_ = false;
  TAlignment alignment_ = taCenter;
};

// A container that a form of its own places into another form's panel.
class TFrame : public TPanel {
 public:
  explicit TFrame(TComponent* owner) : TPanel(owner) { SetBevelOuter(bvNone); }
  UI_CLASS(TFrame)
};

// A panel with a caption bar that collapses it to the bar and expands it back
// to the height it had. Clicking the bar toggles it when Collapsable.
class TCollapsiblePanel : public TPanel {
 public:
  explicit TCollapsiblePanel(TComponent* owner);
  UI_CLASS(TCollapsiblePanel)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  // The text shown on the bar (Caption is the bar text too).
  bool Expanded() const { return expanded_; }
  virtual void SetExpanded(bool e);
  bool Collapsable() const { return collapsable_; }
  void SetCollapsable(bool c);
  int BarHeight() const { return collapsable_ ? barHeight_ : 0; }
  void SetBarHeight(int h);
  int ExpandedHeight() const { return expandedHeight_; }
  // The bar was clicked.
  void BarClickFromUser();
  TNotifyEvent OnExpandChange;
  TRect ClientRect() const override { return {0, BarHeight(), Width(), Height()}; }

 protected:
  // Height of the collapsed panel.
  virtual int CollapsedHeight() const { return BarHeight() + 3; }
  void BoundsChanged(bool sizeChanged) override;

 private:
  bool expanded_ = true;
  bool collapsable_ = true;
  int barHeight_ = 20;
  int expandedHeight_ = 0;
};

// Drag bar between two aligned controls: it resizes the control aligned to the
// same side right before it.
class TSplitter : public TControl {
 public:
  explicit TSplitter(TComponent* owner);
  UI_CLASS(TSplitter)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  int MinSize = 30;
  // The control this splitter resizes; nullptr when none.
  TControl* ResizedControl() const;
  // Drags by `delta` pixels (right or down positive); the neighbour keeps at least MinSize.
  void MoveBy(int delta);
  TNotifyEvent OnMoved;
};

// A page of HTML shown read-only: its Text() is the page; an empty text shows
// a blank page. It runs no scripts and fetches nothing from the network, and
// follows no link: a click on one reaches OnLinkClick with the link's href.
// The caret counts characters of the page's plain text, each line break one.
class TWebBrowser : public TControl {
 public:
  using TControl::TControl;
  UI_CLASS(TWebBrowser)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  std::function<void(TComponent* Sender, const std::string& href)> OnLinkClick;
  void LinkClickFromUser(const std::string& href);
  int CaretPos() const { return caret_; }
  void SetCaretPos(int pos);       // no event
  void CaretFromUser(int pos);     // fires OnCaretMove
  TNotifyEvent OnCaretMove;

 private:
  int caret_ = 0;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  UI_CLASS(TImage)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  // Encoded image bytes; empty shows only the background colour.
  const std::string& Picture() const { return picture_; }
  void SetPicture(std::string encoded);
  bool LoadFromFile(const std::string& path);
  // Copies one image of a list.
  void SetPictureFromList(const TImageList& list, int index);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool s);
  bool Center() const { return center_; }
  void SetCenter(bool c);

 private:
  std::string picture_;
  bool stretch_ = false;
  bool center_ = false;
};

// Calls OnTimer every Interval milliseconds while Enabled (through the
// application's timer service).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  UI_CLASS(TTimer)
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  TNotifyEvent OnTimer;

 private:
  void Update();
  bool enabled_ = true;
  int interval_ = 1000;
  int id_ = 0;
};

}  // namespace ui
