#include "console/SavedLayouts.h"

#include <charconv>
#include <limits>

#include "console/ConsolePrefs.h"
#include "platform/PreferenceStore.h"

namespace {

std::optional<std::string> ListKey(std::string_view listName) {
  if (listName.empty() || listName.find('\\') != std::string_view::npos) return std::nullopt;
  return std::string(kConsolePreferencesKey) + "\\" + std::string(listName);
}

std::optional<std::int32_t> StoredNumber(PreferenceStore& store, const std::string& key, std::string_view name) {
  auto value = store.ReadValue(key, name);
  if (!value || (value->Kind != TPrefKind::Integer && value->Kind != TPrefKind::Boolean)) return std::nullopt;
  if (value->Number < std::numeric_limits<std::int32_t>::min() ||
      value->Number > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value->Number);
}

// "120, 80,200" -> {120, 80, 200}; nullopt when an item is not a number.
std::optional<std::vector<std::int32_t>> ParseWidths(std::string_view text) {
  std::vector<std::int32_t> widths;
  if (text.empty()) return widths;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::int32_t width = 0;
    auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), width);
    if (item.empty() || ec != std::errc() || ptr != item.data() + item.size()) return std::nullopt;
    if (widths.size() < kMaxListColumns) widths.push_back(width);
    start = end + 1;
  }
  return widths;
}

}  // namespace

std::optional<bool> LoadPanelState(PreferenceStore* store, std::string_view panelName) {
  if (!store || panelName.empty() || !store->KeyExists(kDynPanelsKey)) return std::nullopt;
  auto value = StoredNumber(*store, std::string(kDynPanelsKey), panelName);
  if (!value) return std::nullopt;
  return *value != 0;
}

bool SavePanelState(PreferenceStore* store, std::string_view panelName, bool expanded) {
  if (!store || panelName.empty()) return false;
  return store->WriteInteger(kDynPanelsKey, panelName, expanded ? 1 : 0);
}

bool LoadListLayout(PreferenceStore* store, std::string_view listName, TListLayout& layout) {
  auto key = ListKey(listName);
  if (!store || !key || !store->KeyExists(*key)) return false;
  if (auto columns = store->ReadValue(*key, "Columns"); columns && columns->Kind == TPrefKind::String)
    if (auto widths = ParseWidths(columns->Data)) layout.ColumnWidths = std::move(*widths);
  if (auto sort = StoredNumber(*store, *key, "SortColumn")) layout.SortColumn = *sort;
  if (auto style = StoredNumber(*store, *key, "ViewStyle")) layout.ViewStyle = *style;
  return true;
}

bool SaveListLayout(PreferenceStore* store, std::string_view listName, const TListLayout& layout) {
  auto key = ListKey(listName);
  if (!store || !key) return false;
  std::string columns;
  for (std::size_t i = 0; i < layout.ColumnWidths.size() && i < kMaxListColumns; ++i) {
    if (i > 0) columns += ',';
    columns += std::to_string(layout.ColumnWidths[i]);
  }
  return store->WriteString(*key, "Columns", columns) && store->WriteInteger(*key, "SortColumn", layout.SortColumn) &&
         store->WriteInteger(*key, "ViewStyle", layout.ViewStyle);
}
