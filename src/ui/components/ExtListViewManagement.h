#pragma once
// TExtListViewManagement<T>: the console's list of row objects that the
// administrator edits with Add, Edit, Delete, Up and Down buttons.
//
// The list owns a TObjectCollection<T> (Objects()) and keeps one list item
// per object, in collection order, with the item's Data pointing at the
// object. The owning form fills Objects() from its data file and calls
// RefreshItems(); its handlers say how a row looks (OnItemDisplay), make a
// new row (OnItemAdd), edit one in place (OnItemEdit) and may refuse a
// deletion or a move (OnItemDelete, OnItemUp, OnItemDown). Every button and
// every handler is optional: a list without buttons still shows and
// refreshes its rows.
//
// Buttons: any control with OnClick (a TButton or a TSpeedButton). When the
// list is loaded (its form's Loaded(), once) the buttons' OnClick are set to
// AddItem, EditItem, DeleteItem, MoveItemUp and MoveItemDown, and their
// Enabled follows UpdateButtons(): Add while the list is enabled, Edit and
// Delete while an item is selected, Up while the selected item is not the
// first, Down while it is not the last; all off while the list is disabled.
// The buttons must live as long as the list does, or be unset before they go.
// A button given after loading is wired at once. A list made after its form
// was loaded is loaded by its maker (LoadedTree()). The list updates the
// buttons after every selection change, click and change of its rows;
// forms call UpdateButtons() after they enable or disable the list.
//
// Input, after loading: Enter edits the selected row when ButtonEdit is set
// (the key is then used up, so the form's default button does not take it
// too); Delete deletes it when ButtonDelete is set; both then reach
// OnKeyDown. A double click runs OnDblClick when the form set one, else
// EditItem. Entering an unselected list puts the focus mark (not the
// selection) on the first item. OnClick, OnSelectItem and OnEnter of the
// form run after the list's own step.
//
// Names: AddItem, DeleteItem and Clear here work on rows and objects; the
// plain item calls of the list view stay reachable as ui::TListView::AddItem.
//
// Ownership: the collection and its objects belong to the list and are freed
// with it. DeleteItem frees the object it removes; Clear() hands every object
// back to the caller (dropping the result frees them). Handlers get plain
// pointers that stay valid until the row is deleted or the list cleared.
// Handlers may open modal dialogs: a row whose object left the list meanwhile
// is simply not touched afterwards.
//
// Column layout: AutoSaveLayout(store) switches the auto-save on: it loads
// the column widths and order, sort column and view style saved under the
// list's component name at once, lets the user drag the columns, and saves
// the layout back when the list is destroyed. The store must outlive the
// list. TListLayoutKeeper does the same for a plain list view.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectCollection.h"
#include "ui/ListView.h"

// What a list keeps of its look between runs.
struct TListViewLayout {
  std::vector<int> ColumnWidths;  // by column index
  int SortColumn = -1;            // -1: not sorted
  int ViewStyle = ui::vsReport;   // a ui::TViewStyle
  std::vector<int> ColumnOrder;   // column indexes left to right; empty: as made
  bool operator==(const TListViewLayout&) const = default;
};

// The layout a list shows now.
TListViewLayout CurrentListLayout(const ui::TListView& list);
// Gives the list a saved layout. A layout made for other columns (widths
// for another number of columns, an order that is not every column once, a
// sort column or a width the list cannot have, an unknown view style) is
// stale: the list keeps its defaults whole and the result is false.
bool ApplyListLayout(ui::TListView& list, const TListViewLayout& layout);

// Where list layouts are kept, by the list's component name; the console
// keeps them with its preferences.
class IListLayoutStore {
 public:
  virtual ~IListLayoutStore() = default;
  // Overwrites in `layout` what is stored for the list; false (and `layout`
  // untouched) when nothing is stored for it.
  virtual bool Load(const std::string& listName, TListViewLayout& layout) = 0;
  // False when the layout could not be stored.
  virtual bool Save(const std::string& listName, const TListViewLayout& layout) = 0;
};

// Keeps layouts in memory, by exact name (tests, and programs that keep none).
class TMemoryListLayoutStore final : public IListLayoutStore {
 public:
  bool Load(const std::string& listName, TListViewLayout& layout) override;
  bool Save(const std::string& listName, const TListViewLayout& layout) override;
  int Count() const { return static_cast<int>(layouts_.size()); }

 private:
  std::vector<std::pair<std::string, TListViewLayout>> layouts_;
};

// Keeps the layout of a list in a store under the list's component name:
// Attach loads it at once (a stale one is ignored) and lets the user drag
// the columns; Save stores it, and so does the keeper when it goes, so a
// form keeps it as a member (its members go before its controls). The list
// and the store must outlive the keeper or be detached (Attach(nullptr,
// nullptr)) before they go.
class TListLayoutKeeper {
 public:
  TListLayoutKeeper() = default;
  TListLayoutKeeper(const TListLayoutKeeper&) = delete;
  TListLayoutKeeper& operator=(const TListLayoutKeeper&) = delete;
  ~TListLayoutKeeper() { Save(); }
  // True when a saved layout was applied.
  bool Attach(ui::TListView* list, IListLayoutStore* store);
  // Stores the list's layout now (nothing when not attached).
  void Save();
  bool Attached() const { return list_ && store_; }

 private:
  ui::TListView* list_ = nullptr;
  IListLayoutStore* store_ = nullptr;
};

// The question the pages ask in OnItemDelete before a row goes: "Are you sure
// to remove this item?" (the console passes its translatable text), caption
// "Question", Yes and No. True when the answer is Yes.
inline constexpr const char* kRemoveItemQuestion = "Are you sure to remove this item?";
bool ConfirmItemRemoval(ui::TComponent* owner, const std::string& question = kRemoveItemQuestion);

// The part of the list that does not depend on the row type; pages use
// TExtListViewManagement<T>.
class TCustomExtListViewManagement : public ui::TListView {
 public:
  explicit TCustomExtListViewManagement(ui::TComponent* owner);
  ~TCustomExtListViewManagement() override;
  const char* ClassName() const override { return "TExtListViewManagement"; }

  ui::TControl* ButtonAdd() const { return buttons_[kAdd]; }
  ui::TControl* ButtonEdit() const { return buttons_[kEdit]; }
  ui::TControl* ButtonDelete() const { return buttons_[kDelete]; }
  ui::TControl* ButtonUp() const { return buttons_[kUp]; }
  ui::TControl* ButtonDown() const { return buttons_[kDown]; }
  void SetButtonAdd(ui::TControl* b) { SetButton(kAdd, b); }
  void SetButtonEdit(ui::TControl* b) { SetButton(kEdit, b); }
  void SetButtonDelete(ui::TControl* b) { SetButton(kDelete, b); }
  void SetButtonUp(ui::TControl* b) { SetButton(kUp, b); }
  void SetButtonDown(ui::TControl* b) { SetButton(kDown, b); }

  // Called after every update of the buttons' states.
  ui::TNotifyEvent OnUpdateButtons;

  void Loaded() override;

  // Rebuilds every item from Objects(), in collection order; sorts again
  // afterwards when AutoSort is on.
  void RefreshItems();
  // Asks OnItemDisplay for the item's caption, column texts and image; nothing
  // without a handler or for nullptr.
  void DisplayItem(ui::TListItem* item);
  void UpdateButtons();

  // The button operations. AddItem appends the object OnItemAdd made (none:
  // nothing happens) and does not select it. EditItem runs OnItemEdit on the
  // selected row and redraws it. DeleteItem removes and frees the selected
  // row unless OnItemDelete refuses. The moves swap the selected row with its
  // neighbour in the list and in Objects() unless OnItemUp / OnItemDown
  // refuse; the moved row stays selected. A move on a list sorted by a
  // column first gives Objects() the order the list shows, and ends the
  // sort (SortColumn() -1), so the collection, and the file a page writes
  // from it, holds the rows as the user sees them. Each does nothing
  // without a selected row (AddItem excepted).
  void AddItem();
  void EditItem() { EditSelected(); }
  void DeleteItem();
  void MoveItemUp() { MoveSelected(true); }
  void MoveItemDown() { MoveSelected(false); }

  // Keeps the layout in `store` (nullptr: no longer): loads it now, saves it
  // when the list goes. The columns must exist before.
  void AutoSaveLayout(IListLayoutStore* store);
  // Stores the layout now (nothing without a store).
  void SaveLayout();

  void Click() override;
  void DblClick() override;
  void KeyDown(uint16_t& key, ui::TShiftState shift) override;

 protected:
  void DoEnter() override;
  void DoSelectItem(ui::TListItem* item, bool selected) override;

  // The rows, reached through the typed list.
  virtual int RowCount() const = 0;
  virtual void* RowAt(int index) const = 0;
  // False without OnItemDisplay.
  virtual bool RowDisplay(void* row, int& imageIndex, std::string& caption, std::vector<std::string>& subStrings) = 0;
  // The object OnItemAdd made, already appended to Objects(); nullptr when none.
  virtual void* RowAdd() = 0;
  virtual bool RowEditable() const = 0;
  virtual void RowEdit(void* row) = 0;
  virtual bool RowMayDelete(void* row) = 0;
  // Takes the object out of Objects() and frees it; nothing when absent.
  virtual void RowFree(void* row) = 0;
  virtual bool RowMayMove(void* row, bool up) = 0;
  virtual void RowsExchange(int a, int b) = 0;

 private:
  enum TButtonKind { kAdd, kEdit, kDelete, kUp, kDown, kButtonKinds };
  void SetButton(TButtonKind kind, ui::TControl* button);
  void Wire(TButtonKind kind);
  // True when the edit handler ran.
  bool EditSelected();
  void MoveSelected(bool up);
  // Reorders the collection to the order the items show; false when the
  // items are not the collection's rows one to one (the move is then not
  // made).
  bool TakeShownOrder();

  ui::TControl* buttons_[kButtonKinds] = {};
  bool installed_ = false;
  TListLayoutKeeper layout_;
  // The buttons' OnClick hold a weak reference, so a list freed before its
  // buttons leaves them harmless.
  std::shared_ptr<TCustomExtListViewManagement*> self_;
};

// The events, with the row type of the list.
// Display: ImageIndex and Caption come in as the item shows them, SubStrings
// as the item's column texts; the handler changes or refills them.
template <class T>
using TExtListOnDisplayEvent = std::function<void(ui::TComponent* Sender, T* FObject, int& ImageIndex,
                                                  std::string& Caption, std::vector<std::string>& SubStrings)>;
// Add: FObject comes in empty; set it to add a row.
template <class T>
using TExtListOnAddEvent = std::function<void(ui::TComponent* Sender, std::unique_ptr<T>& FObject)>;
template <class T>
using TExtListOnEditEvent = std::function<void(ui::TComponent* Sender, T* FObject)>;
// Delete comes in true; false keeps the row.
template <class T>
using TExtListOnDeleteEvent = std::function<void(ui::TComponent* Sender, T* FObject, bool& Delete)>;
// Move comes in true; false keeps the order.
template <class T>
using TExtListOnMoveEvent = std::function<void(ui::TComponent* Sender, T* FObject, bool& Move)>;

template <class T>
class TExtListViewManagement : public TCustomExtListViewManagement {
 public:
  using TCustomExtListViewManagement::TCustomExtListViewManagement;

  TObjectCollection<T>& Objects() { return objects_; }
  const TObjectCollection<T>& Objects() const { return objects_; }
  // The object of an item / of the selected item; nullptr for none.
  T* ObjectOf(const ui::TListItem* item) const { return item ? static_cast<T*>(item->Data) : nullptr; }
  T* SelectedObject() const { return ObjectOf(Selected()); }

  TExtListOnDisplayEvent<T> OnItemDisplay;
  TExtListOnAddEvent<T> OnItemAdd;
  TExtListOnEditEvent<T> OnItemEdit;
  TExtListOnDeleteEvent<T> OnItemDelete;
  TExtListOnMoveEvent<T> OnItemUp;
  TExtListOnMoveEvent<T> OnItemDown;

  // Empties Objects() and the list and hands the objects back in their order.
  std::vector<std::unique_ptr<T>> Clear() {
    std::vector<std::unique_ptr<T>> out;
    out.reserve(static_cast<size_t>(objects_.Count()));
    while (objects_.Count() > 0) out.push_back(objects_.Delete(objects_.Count() - 1));
    std::reverse(out.begin(), out.end());
    RefreshItems();
    ui::TListView::Clear();
    return out;
  }

 protected:
  int RowCount() const override { return objects_.Count(); }
  void* RowAt(int index) const override { return objects_[index]; }
  bool RowDisplay(void* row, int& imageIndex, std::string& caption, std::vector<std::string>& subStrings) override {
    if (!OnItemDisplay) return false;
    OnItemDisplay(this, static_cast<T*>(row), imageIndex, caption, subStrings);
    return true;
  }
  void* RowAdd() override {
    if (!OnItemAdd) return nullptr;
    std::unique_ptr<T> object;
    OnItemAdd(this, object);
    T* raw = object.get();
    if (raw) objects_.Add(std::move(object));
    return raw;
  }
  bool RowEditable() const override { return static_cast<bool>(OnItemEdit); }
  void RowEdit(void* row) override {
    if (OnItemEdit) OnItemEdit(this, static_cast<T*>(row));
  }
  bool RowMayDelete(void* row) override {
    bool del = true;
    if (OnItemDelete) OnItemDelete(this, static_cast<T*>(row), del);
    return del;
  }
  void RowFree(void* row) override { objects_.Extract(static_cast<T*>(row)); }
  bool RowMayMove(void* row, bool up) override {
    bool move = true;
    const TExtListOnMoveEvent<T>& handler = up ? OnItemUp : OnItemDown;
    if (handler) handler(this, static_cast<T*>(row), move);
    return move;
  }
  void RowsExchange(int a, int b) override { objects_.Exchange(a, b); }

 private:
  TObjectCollection<T> objects_;
};
