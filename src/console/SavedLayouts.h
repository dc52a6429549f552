#pragma once
// Layouts that survive a restart, kept in the preference store beside the
// console preferences:
//
// Panel states: key "\Software\Pellridge\Corvane DezaZizuvi\DynPanels", one
// number per collapsible panel, named after the panel (1 expanded,
// 0 collapsed). LoadPanelState never creates the key; it gives nullopt when
// the key or the value is missing or the value is not a number, and the panel
// then keeps the state it was designed with. SavePanelState creates the key
// when missing.
//
// List layouts: key "\Software\Pellridge\Corvane DezaZizuvi\" + the list's
// name, with the values "Columns" (the column widths as a comma-separated
// list of whole numbers), "ColumnOrder" (the column indexes left to right,
// the same way), "SortColumn" and "ViewStyle" (numbers). LoadListLayout
// fills only what is stored and valid into the layout it is given and tells
// whether the list's key exists; at most kMaxListColumns items of a list
// are taken, and a list text with anything but numbers is ignored whole.
// Whether the layout fits the list is the list's question. A list name that
// is empty or holds "\" is refused.
//
// No store (nullptr) means no persistence: loads find nothing, saves give
// false. Failures are never shown; callers ignore them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PreferenceStore;

inline constexpr std::string_view kDynPanelsKey = "\\Software\\Pellridge\\Corvane DezaZizuvi\\DynPanels";
inline constexpr std::size_t kMaxListColumns = 16;

std::optional<bool> LoadPanelState(PreferenceStore* store, std::string_view panelName);
bool SavePanelState(PreferenceStore* store, std::string_view panelName, bool expanded);

struct TListLayout {
  std::vector<std::int32_t> ColumnWidths;
  std::int32_t SortColumn = -1;
  std::int32_t ViewStyle = 0;
  std::vector<std::int32_t> ColumnOrder;  // column indexes left to right

  friend bool operator==(const TListLayout&, const TListLayout&) = default;
};

bool LoadListLayout(PreferenceStore* store, std::string_view listName, TListLayout& layout);
bool SaveListLayout(PreferenceStore* store, std::string_view listName, const TListLayout& layout);
