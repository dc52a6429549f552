#pragma once
// Page control with tab sheets, status bar, header control and month calendar.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TImageList;
class TTabSheet;

// Tab sheets are the page control's children (SetParent(pageControl)), in
// the order they were placed. Changing the page in code does not fire
// OnChange; the user's choice does.
class TPageControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
  ~TPageControl() override;
  UI_CLASS(TPageControl)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int i) const { return pages_.at(static_cast<size_t>(i)); }
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* p);
  int ActivePageIndex() const;
  void SetActivePageIndex(int i);
  void ActivePageFromUser(int index);
  TImageList* Images = nullptr;
  TNotifyEvent OnChange;
  // Where the sheets sit: below the tabs.
  TRect ClientRect() const override { return {4, 26, Width() - 4, Height() - 4}; }

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* p);
  void RemovePage(TTabSheet* p);
  void PageTabVisibilityChanged(TTabSheet* p);
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_ = nullptr;
};

class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  UI_CLASS(TTabSheet)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  void SetParent(TWinControl* parent) override;
  TPageControl* PageControl() const { return pageControl_; }
  int PageIndex() const;
  // Hides or shows the tab; the page keeps its place.
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool v);
  int ImageIndex = -1;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

struct TStatusPanel {
  std::string Text;
  int Width = 50;
  int ImageIndex = -1;  // from the status bar's Images
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* owner);
  UI_CLASS(TStatusBar)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  const std::vector<TStatusPanel>& Panels() const { return panels_; }
  void SetPanels(std::vector<TStatusPanel> panels);
  int AddPanel(int width);
  void SetPanelText(int i, const std::string& text);
  void SetPanelImage(int i, int imageIndex);
  // One text across the whole bar instead of the panels.
  bool SimplePanel() const { return simple_; }
  void SetSimplePanel(bool s);
  // The simple text is the control's Text.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* i);

 private:
  std::vector<TStatusPanel> panels_;
  bool simple_ = false;
  TImageList* images_ = nullptr;
};

struct THeaderSection {
  std::string Text;
  int Width = 50;
  int MinWidth = 0;
};

using TSectionEvent = std::function<void(TComponent* Sender, int Section)>;

class THeaderControl : public TWinControl {
 public:
  explicit THeaderControl(TComponent* owner);
  UI_CLASS(THeaderControl)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  const std::vector<THeaderSection>& Sections() const { return sections_; }
  void SetSections(std::vector<THeaderSection> s);
  int AddSection(const std::string& text, int width);
  void SetSectionText(int i, const std::string& text);
  void SetSectionWidth(int i, int width);
  int SectionLeft(int i) const;
  // The user dragged a section's edge (OnSectionTrack, then OnSectionResize)
  // or clicked a section.
  void SectionWidthFromUser(int i, int width);
  void SectionClickFromUser(int i);
  TSectionEvent OnSectionTrack;
  TSectionEvent OnSectionResize;
  TSectionEvent OnSectionClick;

 private:
  std::vector<THeaderSection> sections_;
};

class TMonthCalendar : public TWinControl {
 public:
  explicit TMonthCalendar(TComponent* owner);
  UI_CLASS(TMonthCalendar)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;
  std::chrono::year_month_day Date() const { return date_; }
  void SetDate(std::chrono::year_month_day d);  // fires OnChange when it changes
  void DateFromUser(std::chrono::year_month_day d) { SetDate(d); }
  bool ShowTodayCircle = true;
  TNotifyEvent OnChange;

 private:
  std::chrono::year_month_day date_;
};

}  // namespace ui
