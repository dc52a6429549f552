/*
 * Adapts the list-view layout interface to the saved-layout functions that read and write the
 * console preference store. The two layout structures carry the same four fields, so each
 * direction copies them across one by one.
 */
#include "console/forms/ListLayouts.h"

#include "console/ConsoleStartup.h"
#include "console/SavedLayouts.h"

namespace {

class TPreferenceListLayouts final : public IListLayoutStore {
 public:
  bool Load(const std::string& listName, TListViewLayout& layout) override {
    // The stored form is seeded with the list's current layout before the read. When the read
    // fails, false is returned and the caller's layout is left unchanged.
    TListLayout stored = ToStored(layout);
    if (!LoadListLayout(ConsolePreferenceStore(), listName, stored)) return false;
    layout.ColumnWidths.assign(stored.ColumnWidths.begin(), stored.ColumnWidths.end());
    layout.ColumnOrder.assign(stored.ColumnOrder.begin(), stored.ColumnOrder.end());
    layout.SortColumn = stored.SortColumn;
    layout.ViewStyle = stored.ViewStyle;
    return true;
  }
  bool Save(const std::string& listName, const TListViewLayout& layout) override {
    return SaveListLayout(ConsolePreferenceStore(), listName, ToStored(layout));
  }

 private:
  // Column widths and order are copied element by element, because the two structures use their
  // own container types.
  static TListLayout ToStored(const TListViewLayout& layout) {
    TListLayout stored;
    stored.ColumnWidths.assign(layout.ColumnWidths.begin(), layout.ColumnWidths.end());
    stored.ColumnOrder.assign(layout.ColumnOrder.begin(), layout.ColumnOrder.end());
    stored.SortColumn = layout.SortColumn;
    stored.ViewStyle = layout.ViewStyle;
    return stored;
  }
};

}  // namespace

// A function-local static, built on first call and shared by every list view.
IListLayoutStore& ConsoleListLayouts() {
  static TPreferenceListLayouts layouts;
  return layouts;
}
