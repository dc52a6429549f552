/*
 * Models a list view. It owns its items, and each item knows its owner and its position index_. It
 * also keeps columns in a display order, a selection with a focused item, sorting, and a
 * saved-layout string. Changes reach the back-end through LB() when it exists; otherwise dirty_ is
 * set and a later ResetView resends everything. The FromUser methods take in what the widget
 * already shows and mostly avoid echoing it back.
 */
#include "ui/ListView.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "foundation/StringUnit.h"

namespace ui {
namespace {

bool ParseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  // Accepts an optional leading "-" and then digits only, so "-5" gives -5, while "", "-", "+5"
  // and " 5" fail.
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    // Magnitudes above 1000000 fail, which also keeps the long from overflowing.
    if (v > 1000000) return false;
  }
  out = static_cast<int>(s[0] == '-' ? -v : v);
  return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  // getline drops a trailing empty field, so one is added back: "a;" gives {"a", ""}, while ""
  // gives an empty vector.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

}  // namespace

// Every item setter reports through the owner, which updates one back-end row or marks the view
// dirty.
void TListItem::Changed() { owner_->ItemChanged(this); }

void TListItem::SetCaption(std::string s) {
  if (s == caption_) return;
  caption_ = std::move(s);
  Changed();
}

void TListItem::SetSubItems(std::vector<std::string> s) {
  if (s == subItems_) return;
  subItems_ = std::move(s);
  Changed();
}

void TListItem::SetSubItem(int i, std::string s) {
  if (i < 0) return;
  // Grows the list with empty strings: i = 3 with one sub-item gives four. Setting an empty string
  // into a new slot then returns without Changed.
  if (static_cast<size_t>(i) >= subItems_.size()) subItems_.resize(static_cast<size_t>(i) + 1);
  if (subItems_[static_cast<size_t>(i)] == s) return;
  subItems_[static_cast<size_t>(i)] = std::move(s);
  Changed();
}

std::string TListItem::ColumnText(int col) const {
  // Column 0, or any negative column, is the caption; column n is sub-item n-1.
  if (col <= 0) return caption_;
  if (static_cast<size_t>(col - 1) < subItems_.size()) return subItems_[static_cast<size_t>(col - 1)];
  return std::string();
}

void TListItem::SetImageIndex(int i) {
  if (i == imageIndex_) return;
  imageIndex_ = i;
  Changed();
}

// Goes through the owner so the single-select rule and OnSelectItem apply.
void TListItem::SetSelected(bool s) { owner_->SetItemSelected(this, s, true); }

bool TListItem::Focused() const { return owner_->ItemFocused() == this; }

void TListItem::SetFocused(bool f) {
  if (f) owner_->SetItemFocused(this);
  else if (Focused()) owner_->SetItemFocused(nullptr);
}

void TListItem::MakeVisible() {
  if (auto* b = owner_->LB()) b->MakeVisible(index_);
}

// ---------------------------------------------------------------------------

TListView::TListView(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 250, 150); }

TListView::~TListView() = default;

std::unique_ptr<IControlBackend> TListView::CreateBackend(IWidgetFactory& f) { return f.CreateListView(*this); }

void TListView::SetViewStyle(TViewStyle v) {
  if (v == viewStyle_) return;
  viewStyle_ = v;
  Changed(TProp::Style);
}

void TListView::SetMultiSelect(bool m) {
  if (m == multiSelect_) return;
  multiSelect_ = m;
  Changed(TProp::Style);
  if (!m) {
    // Keep the first selected item only.
    bool first = true;
    // Items stay in list order, so the earliest selected item is kept. Each item deselected fires
    // OnSelectItem.
    for (auto& it : items_) {
      if (it->selected_) {
        if (!first) SetItemSelected(it.get(), false, true);
        first = false;
      }
    }
  }
}

void TListView::SetSmallImages(TImageList* i) {
  smallImages_ = i;
  Changed(TProp::Images);
}

void TListView::SetLargeImages(TImageList* i) {
  largeImages_ = i;
  Changed(TProp::Images);
}

int TListView::AddColumn(const std::string& caption, int width, TAlignment alignment) {
  columns_.push_back(TListColumn{caption, width, alignment});
  // A new column goes to the end of the display order.
  columnOrder_.push_back(ColumnCount() - 1);
  FitAutoSizeColumns();
  Changed(TProp::Columns);
  return ColumnCount() - 1;
}

bool TListView::IsColumnOrder(const std::vector<int>& order) const {
  if (order.size() != columns_.size()) return false;
  std::vector<char> seen(columns_.size(), 0);
  for (int column : order) {
    // The order must be a permutation of the column indexes: for three columns {2,0,1} passes,
    // {0,0,1} fails.
    if (column < 0 || column >= ColumnCount() || seen[static_cast<size_t>(column)]) return false;
    seen[static_cast<size_t>(column)] = 1;
  }
  return true;
}

bool TListView::SetColumnOrder(const std::vector<int>& order) {
  if (!IsColumnOrder(order)) return false;
  if (order == columnOrder_) return true;
  columnOrder_ = order;
  Changed(TProp::Columns);
  return true;
}

void TListView::SetColumnsMovable(bool movable) {
  if (movable == columnsMovable_) return;
  columnsMovable_ = movable;
  Changed(TProp::Columns);
}

void TListView::SetColumnCaption(int i, const std::string& caption) {
  if (i < 0 || i >= ColumnCount() || columns_[static_cast<size_t>(i)].Caption == caption) return;
  columns_[static_cast<size_t>(i)].Caption = caption;
  Changed(TProp::Columns);
}

void TListView::SetColumnWidth(int i, int width) {
  if (i < 0 || i >= ColumnCount() || columns_[static_cast<size_t>(i)].Width == width) return;
  columns_[static_cast<size_t>(i)].Width = width;
  FitAutoSizeColumns();
  Changed(TProp::Columns);
}

void TListView::SetColumnAutoSize(int i, bool autoSize) {
  if (i < 0 || i >= ColumnCount() || columns_[static_cast<size_t>(i)].AutoSize == autoSize) return;
  columns_[static_cast<size_t>(i)].AutoSize = autoSize;
  FitAutoSizeColumns();
  Changed(TProp::Columns);
}

void TListView::FitAutoSizeColumns() {
  int fixed = 0, autoSized = 0;
  for (const TListColumn& c : columns_) {
    if (c.AutoSize) ++autoSized;
    else fixed += c.Width;
  }
  if (autoSized == 0) return;
  // The client area: the width less the list's frame of two pixels a side.
  const int share = std::max(kMinAutoSizeWidth, (Width() - 4 - fixed) / autoSized);
  for (TListColumn& c : columns_)
    if (c.AutoSize) c.Width = share;
}

void TListView::BoundsChanged(bool sizeChanged) {
  TWinControl::BoundsChanged(sizeChanged);
  if (sizeChanged) FitAutoSizeColumns();
}

void TListView::ClearColumns() {
  columns_.clear();
  columnOrder_.clear();
  Changed(TProp::Columns);
}

void TListView::Renumber(int from) {
  // Keeps each item's index_ equal to its position from `from` onward.
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < items_.size(); ++i) items_[i]->index_ = static_cast<int>(i);
}

TListItem* TListView::AddItem() { return InsertItem(Count()); }

TListItem* TListView::InsertItem(int index) {
  // An index past the end appends, and a negative one inserts at the front.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, std::unique_ptr<TListItem>(new TListItem(this)));
  Renumber(index);
  if (auto* b = LB()) b->ItemInserted(index);
  else dirty_ = true;
  return items_[static_cast<size_t>(index)].get();
}

void TListView::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  TListItem* it = items_[static_cast<size_t>(index)].get();
  // The focus pointer is cleared before erase destroys the item.
  if (focused_ == it) focused_ = nullptr;
  items_.erase(items_.begin() + index);
  Renumber(index);
  if (auto* b = LB()) b->ItemDeleted(index);
  else dirty_ = true;
}

void TListView::Clear() {
  items_.clear();
  focused_ = nullptr;
  ResetView();
}

TListItem* TListView::FindData(const void* data) const {
  for (const auto& it : items_) {
    if (it->Data == data) return it.get();
  }
  return nullptr;
}

void TListView::EndUpdate() {
  // Only the call that brings updating_ to zero, with changes pending, resets the view. A call at
  // zero does nothing.
  if (updating_ > 0 && --updating_ == 0 && dirty_) {
    dirty_ = false;
    ResetView();
  }
}

void TListView::ResetView() {
  if (auto* b = LB()) b->ItemsReset();
  else dirty_ = true;
}

void TListView::ItemChanged(TListItem* item) {
  if (auto* b = LB()) b->ItemChanged(item->index_);
  else dirty_ = true;
}

TListItem* TListView::Selected() const {
  for (const auto& it : items_) {
    if (it->selected_) return it.get();
  }
  return nullptr;
}

int TListView::SelCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& it) { return it->selected_; }));
}

int TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->index_ : -1;
}

void TListView::SetItemSelected(TListItem* item, bool s, bool notifyBackend) {
  // An unchanged state fires no event. In single-select mode the other items are deselected first,
  // so OnSelectItem reports false for them before true for this item.
  if (item->selected_ == s) return;
  if (s && !multiSelect_) {
    for (auto& other : items_) {
      if (other.get() != item && other->selected_) SetItemSelected(other.get(), false, notifyBackend);
    }
  }
  item->selected_ = s;
  if (notifyBackend) Changed(TProp::Selection);
  DoSelectItem(item, s);
}

void TListView::DoSelectItem(TListItem* item, bool selected) {
  if (OnSelectItem) OnSelectItem(this, item, selected);
}

void TListView::SetItemIndex(int i) {
  // An index out of range, such as -1, clears the selection and leaves the focus as it was.
  TListItem* target = i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].get() : nullptr;
  for (auto& it : items_) {
    if (it.get() != target && it->selected_) SetItemSelected(it.get(), false, true);
  }
  if (target) {
    SetItemSelected(target, true, true);
    SetItemFocused(target);
  }
}

void TListView::ClearSelection() { SetItemIndex(-1); }

void TListView::SetItemFocused(TListItem* item) {
  if (item == focused_) return;
  focused_ = item;
  Changed(TProp::Selection);
}

void TListView::SortBy(int column, bool ascending) {
  sortColumn_ = column;
  sortAscending_ = ascending;
  Changed(TProp::SortIndicator);
  SortNow();
}

void TListView::SortNow() {
  if (sortColumn_ < 0) return;
  int col = sortColumn_;
  bool asc = sortAscending_;
  // Descending order swaps the comparison. stable_sort keeps items that compare equal in their
  // previous order.
  CustomSort([col, asc](const TListItem& a, const TListItem& b) {
    int c = CompareText(a.ColumnText(col), b.ColumnText(col));
    return asc ? c < 0 : c > 0;
  });
}

void TListView::CustomSort(const std::function<bool(const TListItem&, const TListItem&)>& less) {
  std::stable_sort(items_.begin(), items_.end(),
                   [&less](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                     return less(*a, *b);
                   });
  // After sorting, the indexes are renumbered and the whole view is reset.
  Renumber(0);
  ResetView();
}

std::string TListView::ColumnLayout() const {
  std::string s;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(columns_[i].Width);
  }
  // The format is "widths;sortColumn;ascending;viewStyle". For example, widths 80 and 120 sorted
  // descending by column 1 give "80,120;1;0;" followed by the style number.
  s += ";" + std::to_string(sortColumn_) + ";" + (sortAscending_ ? "1" : "0") + ";" +
       std::to_string(static_cast<int>(viewStyle_));
  return s;
}

bool TListView::SetColumnLayout(const std::string& layout) {
  std::vector<std::string> parts = Split(layout, ';');
  // Exactly four fields are needed; an empty widths field means no widths.
  if (parts.size() != 4) return false;
  std::vector<int> widths;
  if (!parts[0].empty()) {
    for (const std::string& w : Split(parts[0], ',')) {
      int v = 0;
      if (!ParseInt(w, v) || v < 0) return false;
      widths.push_back(v);
    }
  }
  int sortCol = 0, asc = 0, view = 0;
  if (!ParseInt(parts[1], sortCol) || !ParseInt(parts[2], asc) || !ParseInt(parts[3], view)) return false;
  // The whole string is checked before anything changes, so a refused layout leaves the view as it
  // was.
  if (view < vsIcon || view > vsReport || sortCol < -1) return false;
  // Columns added since the layout was saved keep their widths.
  for (size_t i = 0; i < widths.size() && i < columns_.size(); ++i) columns_[i].Width = widths[i];
  FitAutoSizeColumns();
  Changed(TProp::Columns);
  SetViewStyle(static_cast<TViewStyle>(view));
  // A saved sort column that no longer exists becomes -1, which SortBy records while SortNow does
  // nothing.
  if (sortCol >= ColumnCount()) sortCol = -1;
  SortBy(sortCol, asc != 0);
  return true;
}

void TListView::SelectionFromUser(int focusedIndex, const std::vector<int>& selectedRows) {
  std::vector<char> want(items_.size(), 0);
  for (int r : selectedRows) {
    // Rows out of range are ignored.
    if (r >= 0 && r < Count()) want[static_cast<size_t>(r)] = 1;
  }
  if (!multiSelect_) {
    // Keep one row: the focused one when it is chosen, else the first chosen.
    int keep = -1;
    // Example: rows {1, 3} chosen. Focused 3 keeps 3; focused 0 keeps 1.
    if (focusedIndex >= 0 && focusedIndex < Count() && want[static_cast<size_t>(focusedIndex)]) keep = focusedIndex;
    for (size_t i = 0; keep < 0 && i < want.size(); ++i) {
      if (want[i]) keep = static_cast<int>(i);
    }
    std::fill(want.begin(), want.end(), 0);
    if (keep >= 0) want[static_cast<size_t>(keep)] = 1;
  }
  // Set directly, without Changed, because the widget already shows this focus.
  focused_ = focusedIndex >= 0 && focusedIndex < Count() ? items_[static_cast<size_t>(focusedIndex)].get() : nullptr;
  // Deselections first, so that a single-select list never shows two.
  std::vector<TListItem*> snapshot;
  for (auto& it : items_) snapshot.push_back(it.get());
  for (size_t i = 0; i < snapshot.size(); ++i) {
    // notifyBackend is false: the widget already shows this selection, and only OnSelectItem
    // fires.
    if (!want[i] && snapshot[i]->selected_) SetItemSelected(snapshot[i], false, false);
  }
  for (size_t i = 0; i < snapshot.size(); ++i) {
    if (want[i] && !snapshot[i]->selected_) SetItemSelected(snapshot[i], true, false);
  }
}

void TListView::ColumnClickFromUser(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  // With AutoSort, clicking the sorted column flips the direction and any other column starts
  // ascending. The sort runs before OnColumnClick.
  if (AutoSort) SortBy(column, column == sortColumn_ ? !sortAscending_ : true);
  if (OnColumnClick) OnColumnClick(this, column);
}

void TListView::ColumnWidthFromUser(int column, int width) {
  if (column < 0 || column >= ColumnCount()) return;
  // Auto-sized columns keep their share. A negative width becomes 0. No Changed is sent because
  // the widget already has the width.
  if (columns_[static_cast<size_t>(column)].AutoSize) return;
  columns_[static_cast<size_t>(column)].Width = std::max(width, 0);
  FitAutoSizeColumns();
}

void TListView::ColumnOrderFromUser(const std::vector<int>& order) {
  // The widget shows the order already: nothing goes back to it.
  if (IsColumnOrder(order)) columnOrder_ = order;
}

}  // namespace ui
