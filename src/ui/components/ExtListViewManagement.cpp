#include "ui/components/ExtListViewManagement.h"

#include "ui/Application.h"

bool TMemoryListLayoutStore::Load(const std::string& listName, TListViewLayout& layout) {
  for (const auto& [name, stored] : layouts_) {
    if (name == listName) {
      layout = stored;
      return true;
    }
  }
  return false;
}

bool TMemoryListLayoutStore::Save(const std::string& listName, const TListViewLayout& layout) {
  for (auto& [name, stored] : layouts_) {
    if (name == listName) {
      stored = layout;
      return true;
    }
  }
  layouts_.emplace_back(listName, layout);
  return true;
}

TListViewLayout CurrentListLayout(const ui::TListView& list) {
  TListViewLayout layout;
  for (int i = 0; i < list.ColumnCount(); ++i) layout.ColumnWidths.push_back(list.Column(i).Width);
  layout.ColumnOrder = list.ColumnOrder();
  layout.SortColumn = list.SortColumn();
  layout.ViewStyle = list.ViewStyle();
  return layout;
}

bool ApplyListLayout(ui::TListView& list, const TListViewLayout& layout) {
  // The layout comes from a file the user may have edited, or from a
  // version of the list with other columns: all of it fits, or none is
  // taken.
  const int columns = list.ColumnCount();
  if (static_cast<int>(layout.ColumnWidths.size()) != columns) return false;
  for (int width : layout.ColumnWidths)
    if (width < 0) return false;
  if (!layout.ColumnOrder.empty()) {
    if (static_cast<int>(layout.ColumnOrder.size()) != columns) return false;
    std::vector<char> seen(static_cast<size_t>(columns), 0);
    for (int column : layout.ColumnOrder) {
      if (column < 0 || column >= columns || seen[static_cast<size_t>(column)]) return false;
      seen[static_cast<size_t>(column)] = 1;
    }
  }
  if (layout.SortColumn < -1 || layout.SortColumn >= columns) return false;
  if (layout.ViewStyle < ui::vsIcon || layout.ViewStyle > ui::vsReport) return false;
  for (int i = 0; i < columns; ++i) list.SetColumnWidth(i, layout.ColumnWidths[static_cast<size_t>(i)]);
  if (!layout.ColumnOrder.empty()) list.SetColumnOrder(layout.ColumnOrder);
  list.SetViewStyle(static_cast<ui::TViewStyle>(layout.ViewStyle));
  list.SortBy(layout.SortColumn, list.SortAscending());
  return true;
}

bool TListLayoutKeeper::Attach(ui::TListView* list, IListLayoutStore* store) {
  list_ = list;
  store_ = store;
  if (!list || !store) return false;
  list->SetColumnsMovable(true);
  TListViewLayout saved = CurrentListLayout(*list);
  if (!store->Load(list->Name(), saved)) return false;
  return ApplyListLayout(*list, saved);
}

void TListLayoutKeeper::Save() {
  // A layout that cannot be stored is only a look lost; nothing to tell.
  if (list_ && store_) store_->Save(list_->Name(), CurrentListLayout(*list_));
}

bool ConfirmItemRemoval(ui::TComponent* owner, const std::string& question) {
  return ui::AskQuestion(owner, question, ui::mbYesNo) == ui::mrYes;
}

// ---------------------------------------------------------------------------

TCustomExtListViewManagement::TCustomExtListViewManagement(ui::TComponent* owner)
    : ui::TListView(owner), self_(std::make_shared<TCustomExtListViewManagement*>(this)) {}

TCustomExtListViewManagement::~TCustomExtListViewManagement() {
  self_.reset();
  layout_.Save();
  layout_.Attach(nullptr, nullptr);
}

void TCustomExtListViewManagement::SetButton(TButtonKind kind, ui::TControl* button) {
  buttons_[kind] = button;
  if (installed_) {
    Wire(kind);
    UpdateButtons();
  }
}

void TCustomExtListViewManagement::Wire(TButtonKind kind) {
  ui::TControl* button = buttons_[kind];
  if (!button) return;
  std::weak_ptr<TCustomExtListViewManagement*> weak = self_;
  button->OnClick = [weak, kind](ui::TComponent*) {
    std::shared_ptr<TCustomExtListViewManagement*> self = weak.lock();
    if (!self) return;
    TCustomExtListViewManagement* list = *self;
    switch (kind) {
      case kAdd: list->AddItem(); break;
      case kEdit: list->EditItem(); break;
      case kDelete: list->DeleteItem(); break;
      case kUp: list->MoveItemUp(); break;
      case kDown: list->MoveItemDown(); break;
      default: break;
    }
  };
}

void TCustomExtListViewManagement::Loaded() {
  ui::TListView::Loaded();
  // Once only: a second load must not wire anything twice.
  if (installed_) return;
  installed_ = true;
  for (int k = 0; k < kButtonKinds; ++k) Wire(static_cast<TButtonKind>(k));
  UpdateButtons();
}

void TCustomExtListViewManagement::RefreshItems() {
  struct UpdateScope {
    ui::TListView& list;
    explicit UpdateScope(ui::TListView& l) : list(l) { list.BeginUpdate(); }
    ~UpdateScope() { list.EndUpdate(); }
  } scope(*this);
  ui::TListView::Clear();
  // Built in collection order; the sort comes once the rows are all there.
  for (int i = 0; i < RowCount(); ++i) {
    ui::TListItem* item = ui::TListView::AddItem();
    item->Data = RowAt(i);
    item->SetImageIndex(-1);
    DisplayItem(item);
  }
  if (AutoSort) SortNow();
  UpdateButtons();
}

void TCustomExtListViewManagement::DisplayItem(ui::TListItem* item) {
  if (!item) return;
  int imageIndex = item->ImageIndex();
  std::string caption = item->Caption();
  std::vector<std::string> subStrings = item->SubItems();
  if (!RowDisplay(item->Data, imageIndex, caption, subStrings)) return;
  item->SetCaption(std::move(caption));
  item->SetSubItems(std::move(subStrings));
  item->SetImageIndex(imageIndex);
}

void TCustomExtListViewManagement::UpdateButtons() {
  const bool on = Enabled();
  const bool selected = Selected() != nullptr;
  const int index = ItemIndex();
  if (ui::TControl* b = buttons_[kAdd]) b->SetEnabled(on);
  if (ui::TControl* b = buttons_[kEdit]) b->SetEnabled(selected && on);
  if (ui::TControl* b = buttons_[kDelete]) b->SetEnabled(selected && on);
  if (ui::TControl* b = buttons_[kUp]) b->SetEnabled(index > 0 && on);
  if (ui::TControl* b = buttons_[kDown]) b->SetEnabled(selected && index + 1 < Count() && on);
  if (OnUpdateButtons) OnUpdateButtons(this);
}

void TCustomExtListViewManagement::AddItem() {
  void* row = RowAdd();
  if (!row) return;
  ui::TListItem* item = ui::TListView::AddItem();
  item->Data = row;
  DisplayItem(item);
  if (AutoSort) SortNow();
  UpdateButtons();
}

bool TCustomExtListViewManagement::EditSelected() {
  ui::TListItem* item = Selected();
  if (!item || !RowEditable()) return false;
  void* row = item->Data;
  RowEdit(row);
  // The edit dialog runs posted messages, which may have rebuilt the list.
  DisplayItem(FindData(row));
  if (AutoSort) SortNow();
  UpdateButtons();
  return true;
}

void TCustomExtListViewManagement::DeleteItem() {
  ui::TListItem* item = Selected();
  if (!item) return;
  void* row = item->Data;
  if (!RowMayDelete(row)) return;
  // The question may have let a posted refresh rebuild the items: find the row again.
  if (ui::TListItem* now = FindData(row)) ui::TListView::DeleteItem(now->Index());
  RowFree(row);
  UpdateButtons();
}

void TCustomExtListViewManagement::MoveSelected(bool up) {
  ui::TListItem* item = Selected();
  if (!item) return;
  auto canMove = [this, up](int i) { return up ? i > 0 : i + 1 < Count(); };
  if (!canMove(item->Index())) return;
  void* row = item->Data;
  if (!RowMayMove(row, up)) return;
  item = FindData(row);
  if (!item || !canMove(item->Index())) return;
  // The move works on positions, and a position of the list must be the
  // same of the collection, which is what gets written. A list sorted by a
  // header click shows another order than the collection holds: the
  // collection takes the shown order first, and the list, with a row put
  // out of its sorted place, no longer claims a sort.
  const bool sorted = SortColumn() >= 0;
  if (sorted && !TakeShownOrder()) return;
  const int from = item->Index();
  const int to = up ? from - 1 : from + 1;
  // A copy goes in on the far side of the neighbour, then the original goes.
  ui::TListItem* copy = ui::TListView::InsertItem(up ? to : from + 2);
  copy->Data = item->Data;
  copy->SetCaption(item->Caption());
  copy->SetSubItems(item->SubItems());
  copy->SetImageIndex(item->ImageIndex());
  ui::TListView::DeleteItem(item->Index());
  SetItemIndex(copy->Index());
  copy->MakeVisible();
  RowsExchange(from, to);
  if (sorted) SortBy(-1, SortAscending());
  UpdateButtons();
}

bool TCustomExtListViewManagement::TakeShownOrder() {
  const int rows = RowCount();
  if (Count() != rows) return false;
  const auto storedAt = [this, rows](const void* row, int from) {
    while (from < rows && RowAt(from) != row) ++from;
    return from;
  };
  // An item of no row of the collection: the two do not match, and no
  // position can stand for the other.
  for (int shown = 0; shown < rows; ++shown)
    if (storedAt(Item(shown)->Data, 0) == rows) return false;
  for (int shown = 0; shown < rows; ++shown) {
    const int stored = storedAt(Item(shown)->Data, shown);
    if (stored == rows) return false;  // two items of one row
    if (stored != shown) RowsExchange(shown, stored);
  }
  return true;
}

void TCustomExtListViewManagement::AutoSaveLayout(IListLayoutStore* store) {
  layout_.Attach(store ? this : nullptr, store);
}

void TCustomExtListViewManagement::SaveLayout() { layout_.Save(); }

void TCustomExtListViewManagement::Click() {
  if (installed_) UpdateButtons();
  ui::TListView::Click();
}

void TCustomExtListViewManagement::DblClick() {
  // A form's own double-click handler replaces editing by double click.
  if (installed_ && !OnDblClick) {
    EditItem();
    return;
  }
  ui::TListView::DblClick();
}

void TCustomExtListViewManagement::KeyDown(uint16_t& key, ui::TShiftState shift) {
  if (!installed_) {
    ui::TListView::KeyDown(key, shift);
    return;
  }
  bool edited = false;
  if (key == ui::VK_RETURN && buttons_[kEdit]) edited = EditSelected();
  else if (key == ui::VK_DELETE && buttons_[kDelete]) DeleteItem();
  ui::TListView::KeyDown(key, shift);
  // The Enter that edited a row is not the dialog's default button as well.
  if (edited) key = 0;
}

void TCustomExtListViewManagement::DoEnter() {
  if (installed_ && !Selected() && Count() > 0) SetItemFocused(Item(0));
  ui::TListView::DoEnter();
}

void TCustomExtListViewManagement::DoSelectItem(ui::TListItem* item, bool selected) {
  if (installed_) UpdateButtons();
  ui::TListView::DoSelectItem(item, selected);
}
