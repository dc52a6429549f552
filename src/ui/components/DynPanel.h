#pragma once
// TDynPanel: a panel with a caption bar that collapses it to the bar and
// expands it back, keeping its expanded state between runs; and
// TAdvancedDivider: the etched separator of a tool bar.
//
// TDynPanel builds on TCollapsiblePanel (Expanded, Collapsable, the bar
// height, the height restored on expanding). On top of it:
// - The bar text is ButtonCaption preceded by ButtonAdd + 4 blanks when
//   ButtonAdd > 0 (room for the plus/minus box), else the caption alone.
// - Collapsed height: the bar height + 3, or the bar height alone with
//   ButtonNoBevel. Left, top and width never change.
// - The bar's outer bevel: none with ButtonNoBevel, else lowered while
//   expanded and raised while collapsed (ButtonBevel()).
// - Stored state: when a state store is set (SetStateStore, a process-wide
//   store and key; none, no persistence), Loaded() reads the integer value
//   named after the component (1 expanded, 0 collapsed) when the key and the
//   value exist, and the destructor writes it (creating the key). Values of
//   another kind and store failures are ignored.
// - Mouse: a press of the left button on the bar (y below the bar height)
//   toggles when Collapsable; a press below starts a drag of the group (the
//   sibling TDynPanels with the same left and width). While the button is
//   held and Dragable is set, moving shifts every Dragable panel of the group
//   by the distance moved, only while the group overflows its parent and
//   never so far that its top passes 0 or its bottom the parent's client
//   height. A TDynPanel inside another hands its presses and moves to the
//   parent.
//
// Ownership as for every control; the state store is not owned and must
// outlive the panels that use it. User-interface thread only.
#include <string>

#include "ui/ExtCtrls.h"

class PreferenceStore;

namespace ui {

class TDynPanel : public TCollapsiblePanel {
 public:
  explicit TDynPanel(TComponent* owner);
  ~TDynPanel() override;
  UI_CLASS(TDynPanel)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  // Where every panel keeps its state; nullptr or an empty key: nowhere.
  static void SetStateStore(PreferenceStore* store, std::string key);

  bool Expand() const { return Expanded(); }
  void SetExpand(bool e) { SetExpanded(e); }
  void SetExpanded(bool e) override;

  const std::string& ButtonCaption() const { return buttonCaption_; }
  void SetButtonCaption(std::string caption);
  int ButtonAdd() const { return buttonAdd_; }
  void SetButtonAdd(int blanks);
  // The text the bar shows.
  std::string BarText() const;
  TAlignment ButtonAlignment() const { return buttonAlignment_; }
  void SetButtonAlignment(TAlignment a);
  TColor ButtonColor() const { return buttonColor_; }
  void SetButtonColor(TColor c);
  int ButtonHeight() const { return BarHeight(); }
  void SetButtonHeight(int h) { SetBarHeight(h); }
  bool ButtonNoBevel() const { return buttonNoBevel_; }
  void SetButtonNoBevel(bool b);
  TBevelCut ButtonBevel() const;
  const TFont& ButtonFont() const { return buttonFont_; }
  void SetButtonFont(const TFont& f);
  bool Dragable = false;

  void Loaded() override;

  // Mouse input on the panel (client coordinates); back-ends and tests call them.
  void PressFromUser(int x, int y);
  void MoveFromUser(int y, bool leftButtonDown);
  // True while the group of panels does not fit its parent.
  bool GroupOverflows() const;

 protected:
  int CollapsedHeight() const override { return BarHeight() + (buttonNoBevel_ ? 0 : 3); }

 private:
  TDynPanel* ParentDynPanel() const;
  // Top and bottom of the group, and whether it overflows.
  void MeasureGroup(int& top, int& bottom) const;

  std::string buttonCaption_;
  int buttonAdd_ = 2;
  TAlignment buttonAlignment_ = taLeftJustify;
  TColor buttonColor_ = clDefault;  // the toolkit's 3-D light colour
  bool buttonNoBevel_ = false;
  TFont buttonFont_;
  int dragStartY_ = 0;
  bool dragging_ = false;
};

class TAdvancedDivider : public TControl {
 public:
  explicit TAdvancedDivider(TComponent* owner);
  UI_CLASS(TAdvancedDivider)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  // Where the etched line is drawn: the left edge of the rectangle from
  // (LineLeft(), 0) to (Width(), Height()).
  int LineLeft() const { return Width() / 2 - 1; }
};

}  // namespace ui
