#pragma once
// TListView: a list of items with a caption, column texts, an image and a
// data pointer, shown in report (columns) or icon view.
//
// Selection and focus are separate: an item can have the focus mark without
// being selected (a list entered with Tab). OnSelectItem fires once for every
// item whose selected state changes, from code or from the user. Items keep
// their Data pointer; the list never frees what it points to.
//
// Sorting: with AutoSort on, a click on a column header sorts by that column
// (again: reverses the order) and keeps the list sorted when items change
// through SortNow(). Sorting compares texts without regard to ASCII case.
//
// Column layout text (to keep widths, sort and view between runs):
// "w0,w1,...;sortColumn;ascending;viewStyle", e.g. "130,90,100;-1;1;3".
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TImageList;
class TListView;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

struct TListColumn {
  std::string Caption;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
  // Fills what the other columns leave of the list's width (at least
  // kMinAutoSizeWidth) and follows the list's resizes; the user does not
  // size it, and a width given or saved for it is not kept.
  bool AutoSize = false;
};
inline constexpr int kMinAutoSizeWidth = 40;

class TListItem {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string s);
  const std::vector<std::string>& SubItems() const { return subItems_; }
  void SetSubItems(std::vector<std::string> s);
  void SetSubItem(int i, std::string s);  // grows the list as needed
  // The text of column `col` (0 is the caption); empty when missing.
  std::string ColumnText(int col) const;
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  void* Data = nullptr;
  int Index() const { return index_; }
  bool Selected() const { return selected_; }
  void SetSelected(bool s);
  bool Focused() const;
  void SetFocused(bool f);
  void MakeVisible();
  TListView* ListView() const { return owner_; }

 private:
  friend class TListView;
  explicit TListItem(TListView* owner) : owner_(owner) {}
  void Changed();
  TListView* owner_;
  std::string caption_;
  std::vector<std::string> subItems_;
  int imageIndex_ = -1;
  int index_ = 0;
  bool selected_ = false;
};

class TListView : public TWinControl {
 public:
  explicit TListView(TComponent* owner);
  ~TListView() override;
  UI_CLASS(TListView)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  TViewStyle ViewStyle() const { return viewStyle_; }
  void SetViewStyle(TViewStyle v);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool m);
  bool RowSelect = true;
  bool ReadOnly = true;
  bool HideSelection = false;
  TImageList* SmallImages() const { return smallImages_; }
  void SetSmallImages(TImageList* i);
  TImageList* LargeImages() const { return largeImages_; }
  void SetLargeImages(TImageList* i);

  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const TListColumn& Column(int i) const { return columns_.at(static_cast<size_t>(i)); }
  int AddColumn(const std::string& caption, int width, TAlignment alignment = taLeftJustify);
  void SetColumnCaption(int i, const std::string& caption);
  void SetColumnWidth(int i, int width);
  void SetColumnAutoSize(int i, bool autoSize);
  void ClearColumns();
  // The columns in the order they are shown, left to right (column indexes;
  // a new column goes last). SetColumnOrder takes an order that holds every
  // column once and gives false, changing nothing, for any other.
  std::vector<int> ColumnOrder() const { return columnOrder_; }
  bool SetColumnOrder(const std::vector<int>& order);
  // Whether the user may drag a column header to another place.
  bool ColumnsMovable() const { return columnsMovable_; }
  void SetColumnsMovable(bool movable);

  int Count() const { return static_cast<int>(items_.size()); }
  TListItem* Item(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TListItem* AddItem();
  TListItem* InsertItem(int index);
  void DeleteItem(int index);
  void Clear();
  // The first item whose Data is `data`; nullptr when none.
  TListItem* FindData(const void* data) const;
  // Changes between Begin and End reach the widget as one refresh.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // The first selected item (nullptr when none), the count of selected items.
  TListItem* Selected() const;
  int SelCount() const;
  // Index of the first selected item, -1 when none.
  int ItemIndex() const;
  // Selects one item alone (or none for -1) and gives it the focus mark.
  void SetItemIndex(int i);
  void ClearSelection();
  TListItem* ItemFocused() const { return focused_; }
  void SetItemFocused(TListItem* item);

  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }
  bool AutoSort = false;
  // Sorts by a column (stable); -1 leaves the order.
  void SortBy(int column, bool ascending);
  // Sorts again by the current sort column.
  void SortNow();
  // Sorts by a comparison of two items (true: a before b), stable.
  void CustomSort(const std::function<bool(const TListItem&, const TListItem&)>& less);

  std::string ColumnLayout() const;
  // False (and nothing changed) for a text that is not a layout.
  bool SetColumnLayout(const std::string& layout);

  std::function<void(TComponent* Sender, TListItem* Item, bool Selected)> OnSelectItem;
  std::function<void(TComponent* Sender, int Column)> OnColumnClick;

  // User input: the focused row and the full set of selected rows.
  void SelectionFromUser(int focusedIndex, const std::vector<int>& selectedRows);
  void ColumnClickFromUser(int column);
  void ColumnWidthFromUser(int column, int width);
  void ColumnOrderFromUser(const std::vector<int>& order);

 protected:
  // Every change of an item's selected state, from code or the user; fires
  // OnSelectItem. Lists that keep other controls in step override it.
  virtual void DoSelectItem(TListItem* item, bool selected);
  void BoundsChanged(bool sizeChanged) override;

 private:
  friend class TListItem;
  IListViewBackend* LB() const { return updating_ ? nullptr : BackendAs<IListViewBackend>(); }
  bool IsColumnOrder(const std::vector<int>& order) const;
  void Renumber(int from);
  // Gives the auto-sized columns what the others leave of the width. The
  // renderer stretches them itself, so nothing is sent to it.
  void FitAutoSizeColumns();
  void ItemChanged(TListItem* item);
  void SetItemSelected(TListItem* item, bool s, bool notifyBackend);
  void ResetView();

  std::vector<TListColumn> columns_;
  std::vector<int> columnOrder_;
  bool columnsMovable_ = false;
  std::vector<std::unique_ptr<TListItem>> items_;
  TListItem* focused_ = nullptr;
  TViewStyle viewStyle_ = vsReport;
  bool multiSelect_ = false;
  TImageList* smallImages_ = nullptr;
  TImageList* largeImages_ = nullptr;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  int updating_ = 0;
  bool dirty_ = false;
};

}  // namespace ui
