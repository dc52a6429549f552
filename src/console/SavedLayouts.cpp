/*
 * Reads and writes panel expand states and list layouts through a PreferenceStore. Panel states
 * are numbers under one shared key. Each list gets its own key, which ListKey builds from the
 * console preferences key. Column widths and column order are stored as comma-separated text:
 * JoinNumbers writes it and ParseNumbers reads it back. Loads fill in only values that are present
 * and well formed, and SaveListLayout wraps its four writes in a TPreferenceBatch.
 */
#include "console/SavedLayouts.h"

#include <charconv>
#include <limits>

#include "console/ConsolePrefs.h"
#include "platform/PreferenceStore.h"

namespace {

// An empty name is refused, and so is one holding a backslash, since a backslash would add another
// level to the key path; e.g. "Accounts" gives the preferences key followed by "\Accounts".
std::optional<std::string> ListKey(std::string_view listName) {
  if (listName.empty() || listName.find('\\') != std::string_view::npos) return std::nullopt;
  return std::string(kConsolePreferencesKey) + "\\" + std::string(listName);
}

// Integer and boolean kinds are both accepted, and anything outside the int32 range is refused, so
// a stored 4294967296 gives nullopt rather than a wrapped number.
std::optional<std::int32_t> StoredNumber(PreferenceStore& store, const std::string& key, std::string_view name) {
  auto value = store.ReadValue(key, name);
  if (!value || (value->Kind != TPrefKind::Integer && value->Kind != TPrefKind::Boolean)) return std::nullopt;
  if (value->Number < std::numeric_limits<std::int32_t>::min() ||
      value->Number > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value->Number);
}

// "120, 80,200" -> {120, 80, 200}; nullopt when an item is not a number.
std::optional<std::vector<std::int32_t>> ParseNumbers(std::string_view text) {
  std::vector<std::int32_t> numbers;
  if (text.empty()) return numbers;
  std::size_t start = 0;
  // The loop runs while start <= size, so a trailing comma yields a final empty item that then
  // fails; e.g. "1,2," gives nullopt. Without a trailing comma, start becomes size + 1 after the
  // last item and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    std::int32_t number = 0;
    auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), number);
    // from_chars stops at the first character that is not part of a number, so the ptr check
    // rejects items like "12px"; an empty item, as in "1,,2", is refused as well.
    if (item.empty() || ec != std::errc() || ptr != item.data() + item.size()) return std::nullopt;
    // Items beyond kMaxListColumns are still parsed and checked, so a bad 20th item still refuses
    // the whole text, but only the first 16 are kept.
    if (numbers.size() < kMaxListColumns) numbers.push_back(number);
    start = end + 1;
  }
  return numbers;
}

std::string JoinNumbers(const std::vector<std::int32_t>& numbers) {
  std::string text;
  // At most kMaxListColumns numbers are written, matching what ParseNumbers keeps, with no spaces;
  // e.g. {120, 80} gives "120,80".
  for (std::size_t i = 0; i < numbers.size() && i < kMaxListColumns; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(numbers[i]);
  }
  return text;
}

// The numbers of a list value into `out`; `out` untouched when the value is
// missing, not a text or not a list of numbers.
void ReadNumbers(PreferenceStore& store, const std::string& key, std::string_view name,
                 std::vector<std::int32_t>& out) {
  auto value = store.ReadValue(key, name);
  if (!value || value->Kind != TPrefKind::String) return;
  // A text that fails to parse leaves out unchanged, so the caller's current values survive.
  if (auto numbers = ParseNumbers(value->Data)) out = std::move(*numbers);
}

}  // namespace

std::optional<bool> LoadPanelState(PreferenceStore* store, std::string_view panelName) {
  // A missing DynPanels key gives nullopt before any value is read.
  if (!store || panelName.empty() || !store->KeyExists(kDynPanelsKey)) return std::nullopt;
  auto value = StoredNumber(*store, std::string(kDynPanelsKey), panelName);
  if (!value) return std::nullopt;
  // Any nonzero number, such as a boolean true or a stored 2, counts as expanded.
  return *value != 0;
}

bool SavePanelState(PreferenceStore* store, std::string_view panelName, bool expanded) {
  if (!store || panelName.empty()) return false;
  return store->WriteInteger(kDynPanelsKey, panelName, expanded ? 1 : 0);
}

bool LoadListLayout(PreferenceStore* store, std::string_view listName, TListLayout& layout) {
  auto key = ListKey(listName);
  // When the key is missing, false is returned and layout is not touched; once the key exists,
  // true is returned even if every value is absent or invalid.
  if (!store || !key || !store->KeyExists(*key)) return false;
  ReadNumbers(*store, *key, "Columns", layout.ColumnWidths);
  ReadNumbers(*store, *key, "ColumnOrder", layout.ColumnOrder);
  // SortColumn and ViewStyle keep their current values (by default -1 and 0) unless a valid number
  // is stored.
  if (auto sort = StoredNumber(*store, *key, "SortColumn")) layout.SortColumn = *sort;
  if (auto style = StoredNumber(*store, *key, "ViewStyle")) layout.ViewStyle = *style;
  return true;
}

bool SaveListLayout(PreferenceStore* store, std::string_view listName, const TListLayout& layout) {
  auto key = ListKey(listName);
  if (!store || !key) return false;
  // The four values of one list are stored together.
  TPreferenceBatch batch(store);
  // The && chain stops at the first failed write, so the values after it are not written; the
  // batch is still ended either way.
  const bool gathered = store->WriteString(*key, "Columns", JoinNumbers(layout.ColumnWidths)) &&
                        store->WriteString(*key, "ColumnOrder", JoinNumbers(layout.ColumnOrder)) &&
                        store->WriteInteger(*key, "SortColumn", layout.SortColumn) &&
                        store->WriteInteger(*key, "ViewStyle", layout.ViewStyle);
  // batch.End() is evaluated before gathered, so the batch is closed even after a failed write;
  // the result is true only when both the writes and the batch succeeded.
  return batch.End() && gathered;
}
