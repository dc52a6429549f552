/*
 * Holds the model of the page control, status bar, header control and month calendar. A page
 * control keeps its tab sheets in placement order plus a pointer to the active one, and each sheet
 * points back to its page control; TTabSheet::SetParent adds the sheet to a page control or takes
 * it out. The page control keeps only the active sheet visible and picks another page when the
 * active one is removed or its tab is hidden. The status bar and header control keep plain lists
 * and notify TProp::Items.
 */
#include "ui/ComCtrls.h"

#include <algorithm>

#include "ui/Application.h"

namespace ui {

std::unique_ptr<IControlBackend> TPageControl::CreateBackend(IWidgetFactory& f) { return f.CreatePageControl(*this); }

TPageControl::~TPageControl() {
  // The sheets are freed by the container code after this part is gone.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
  pages_.clear();
}

void TPageControl::AddPage(TTabSheet* p) {
  pages_.push_back(p);
  // The first sheet with a visible tab becomes active while none is. Any other sheet is hidden; a
  // sheet with a hidden tab added while none is active leaves no page active.
  if (!active_ && p->TabVisible()) SetActivePage(p);
  else p->SetVisible(p == active_);
  Changed(TProp::Items);
}

void TPageControl::RemovePage(TTabSheet* p) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), p), pages_.end());
  if (active_ == p) {
    // active_ is cleared before the search, so when no sheet with a visible tab is left the
    // control has no active page.
    active_ = nullptr;
    for (TTabSheet* s : pages_) {
      if (s->TabVisible()) {
        SetActivePage(s);
        break;
      }
    }
  }
  Changed(TProp::Items);
}

void TPageControl::SetActivePage(TTabSheet* p) {
  // Accepts only this control's own sheets or nullptr; nullptr hides every sheet.
  if (p && p->PageControl() != this) return;
  if (p == active_) return;
  active_ = p;
  for (TTabSheet* s : pages_) s->SetVisible(s == active_);
  Changed(TProp::ActivePage);
}

int TPageControl::ActivePageIndex() const {
  auto it = std::find(pages_.begin(), pages_.end(), active_);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void TPageControl::SetActivePageIndex(int i) {
  // An index out of range, such as -1 or PageCount(), leaves no page active.
  SetActivePage(i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)] : nullptr);
}

void TPageControl::ActivePageFromUser(int index) {
  TTabSheet* before = active_;
  SetActivePageIndex(index);
  // OnChange fires only when the active page really moved; choosing the current page, or a refused
  // choice, fires nothing.
  if (active_ != before && OnChange) OnChange(this);
}

void TPageControl::PageTabVisibilityChanged(TTabSheet* p) {
  Changed(TProp::TabVisible);
  // Searches forward first. Example: with pages A, B and C, and B active when its tab is hidden, C
  // is chosen if its tab is visible, else A, else no page.
  if (p == active_ && !p->TabVisible()) {
    // The active tab went away: the next visible page, else the previous one.
    int i = ActivePageIndex();
    TTabSheet* next = nullptr;
    for (int k = i + 1; k < PageCount() && !next; ++k) {
      if (pages_[static_cast<size_t>(k)]->TabVisible()) next = pages_[static_cast<size_t>(k)];
    }
    for (int k = i - 1; k >= 0 && !next; --k) {
      if (pages_[static_cast<size_t>(k)]->TabVisible()) next = pages_[static_cast<size_t>(k)];
    }
    SetActivePage(next);
  } else if (!active_ && p->TabVisible()) {
    SetActivePage(p);
  }
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) { SetAlign(alClient); }

TTabSheet::~TTabSheet() {
  // Leaves the page control's list so it holds no dangling pointer; if this sheet was active,
  // another page is chosen.
  if (pageControl_) pageControl_->RemovePage(this);
}

std::unique_ptr<IControlBackend> TTabSheet::CreateBackend(IWidgetFactory& f) { return f.CreateTabSheet(*this); }

void TTabSheet::SetParent(TWinControl* parent) {
  // The sheet leaves its old page control before moving, and joins the new parent only if that
  // parent is a TPageControl; under any other parent it has no page control.
  if (pageControl_) {
    pageControl_->RemovePage(this);
    pageControl_ = nullptr;
  }
  TWinControl::SetParent(parent);
  if (auto* pc = dynamic_cast<TPageControl*>(parent)) {
    // pageControl_ must be set before AddPage, because SetActivePage refuses a sheet whose
    // PageControl() is not that control.
    pageControl_ = pc;
    pc->AddPage(this);
  }
}

int TTabSheet::PageIndex() const {
  // Linear search of the page control's list; -1 when the sheet is not on one.
  if (!pageControl_) return -1;
  for (int i = 0; i < pageControl_->PageCount(); ++i) {
    if (pageControl_->Pages(i) == this) return i;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == tabVisible_) return;
  tabVisible_ = v;
  Changed(TProp::TabVisible);
  // The sheet notifies first, then the page control, which may move the active page.
  if (pageControl_) pageControl_->PageTabVisibilityChanged(this);
}

// ---------------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner) {
  SetHeight(19);
  SetAlign(alBottom);
}

std::unique_ptr<IControlBackend> TStatusBar::CreateBackend(IWidgetFactory& f) { return f.CreateStatusBar(*this); }

void TStatusBar::SetPanels(std::vector<TStatusPanel> panels) {
  panels_ = std::move(panels);
  Changed(TProp::Items);
}

int TStatusBar::AddPanel(int width) {
  TStatusPanel p;
  p.Width = width;
  panels_.push_back(p);
  Changed(TProp::Items);
  // Returns the new panel's index, for example 2 for the third panel.
  return static_cast<int>(panels_.size()) - 1;
}

void TStatusBar::SetPanelText(int i, const std::string& text) {
  // An index out of range or unchanged text is ignored without notification.
  if (i < 0 || i >= static_cast<int>(panels_.size()) || panels_[static_cast<size_t>(i)].Text == text) return;
  panels_[static_cast<size_t>(i)].Text = text;
  Changed(TProp::Items);
}

void TStatusBar::SetPanelImage(int i, int imageIndex) {
  if (i < 0 || i >= static_cast<int>(panels_.size()) || panels_[static_cast<size_t>(i)].ImageIndex == imageIndex)
    return;
  panels_[static_cast<size_t>(i)].ImageIndex = imageIndex;
  Changed(TProp::Items);
}

void TStatusBar::SetSimplePanel(bool s) {
  if (s == simple_) return;
  simple_ = s;
  Changed(TProp::Style);
}

void TStatusBar::SetImages(TImageList* i) {
  images_ = i;
  Changed(TProp::Images);
}

// ---------------------------------------------------------------------------

THeaderControl::THeaderControl(TComponent* owner) : TWinControl(owner) {
  SetHeight(17);
  TabStop = false;
}

std::unique_ptr<IControlBackend> THeaderControl::CreateBackend(IWidgetFactory& f) { return f.CreateHeaderControl(*this); }

void THeaderControl::SetSections(std::vector<THeaderSection> s) {
  sections_ = std::move(s);
  Changed(TProp::Items);
}

int THeaderControl::AddSection(const std::string& text, int width) {
  THeaderSection s;
  s.Text = text;
  s.Width = width;
  sections_.push_back(s);
  Changed(TProp::Items);
  return static_cast<int>(sections_.size()) - 1;
}

void THeaderControl::SetSectionText(int i, const std::string& text) {
  if (i < 0 || i >= static_cast<int>(sections_.size())) return;
  // Unlike the width setter, this notifies even when the text is the same.
  sections_[static_cast<size_t>(i)].Text = text;
  Changed(TProp::Items);
}

void THeaderControl::SetSectionWidth(int i, int width) {
  if (i < 0 || i >= static_cast<int>(sections_.size())) return;
  auto& s = sections_[static_cast<size_t>(i)];
  // The width is raised to MinWidth: with MinWidth 20, a request of 5 gives 20. If that equals the
  // current width, nothing is notified.
  width = std::max(width, s.MinWidth);
  if (width == s.Width) return;
  s.Width = width;
  Changed(TProp::Items);
}

int THeaderControl::SectionLeft(int i) const {
  int left = 0;
  // Sums the widths of the sections before i. With widths 50, 80 and 30, SectionLeft(2) is 130; a
  // negative i gives 0 and an i past the end gives the total.
  for (int k = 0; k < i && k < static_cast<int>(sections_.size()); ++k) left += sections_[static_cast<size_t>(k)].Width;
  return left;
}

void THeaderControl::SectionWidthFromUser(int i, int width) {
  if (i < 0 || i >= static_cast<int>(sections_.size())) return;
  auto& s = sections_[static_cast<size_t>(i)];
  // Uses the same clamp as SetSectionWidth, but fires the events instead of notifying the
  // back-end.
  width = std::max(width, s.MinWidth);
  if (width == s.Width) return;
  s.Width = width;
  if (OnSectionTrack) OnSectionTrack(this, i);
  if (OnSectionResize) OnSectionResize(this, i);
}

void THeaderControl::SectionClickFromUser(int i) {
  // Clicks with an index out of range are ignored.
  if (i >= 0 && i < static_cast<int>(sections_.size()) && OnSectionClick) OnSectionClick(this, i);
}

// ---------------------------------------------------------------------------

TMonthCalendar::TMonthCalendar(TComponent* owner) : TWinControl(owner) {
  // Uses the application's clock when an application exists, else the system clock; the day comes
  // from flooring that time point to whole days, with no time-zone adjustment.
  auto now = HasApplication() ? Application().Clock().Now() : std::chrono::system_clock::now();
  date_ = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now));
  SetBounds(0, 0, 191, 154);
}

std::unique_ptr<IControlBackend> TMonthCalendar::CreateBackend(IWidgetFactory& f) {
  return f.CreateMonthCalendar(*this);
}

void TMonthCalendar::SetDate(std::chrono::year_month_day d) {
  if (d == date_) return;
  date_ = d;
  Changed(TProp::Date);
  // Fires for changes from code as well as from the user, but only when the date differs.
  if (OnChange) OnChange(this);
}

}  // namespace ui
