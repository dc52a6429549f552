/*
 * Splits ";"-separated lists: GetListToken passes the n-th item to GetToken, and ListItems walks
 * the list itself.
 */
#include "foundation/ListToken.h"

#include "foundation/StringUnit.h"

std::string GetListToken(const std::string& list, int n) { return GetToken(list, n, ';'); }

std::vector<std::string> ListItems(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // "<=" still reads the item after the last ";"; for "a;" or "" that item is empty and skipped.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = Trim(std::string_view(list).substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}
