/*
 * Reads the result tables of GroupWare calls. ParseGroupWareHeader must run first: it builds the
 * name-to-position list and cuts the header line off, leaving only rows in the text. GroupWareRows
 * then lists those rows, and GetGroupWareField pulls one field from a row at the position its
 * header name was given.
 */
#include "store/services/GroupWareResults.h"

#include "foundation/StringUnit.h"
#include "foundation/mime/MimeWeb.h"

bool ParseGroupWareHeader(std::string& text, THeaderIndexList& list) {
  list.clear();
  const std::size_t lf = text.find('\n');
  const std::string header = Trim(std::string_view(text).substr(0, lf));
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t amp = header.find('&', start);
    if (amp == std::string::npos) amp = header.size();
    std::string name = LowerCase(Trim(std::string_view(header).substr(start, amp - start)));
    // The list stops at the first empty name, so each position equals the count of names before
    // it.
    if (name.empty()) break;
    list.push_back({std::move(name), static_cast<std::int32_t>(list.size())});
    start = amp + 1;
  }
  if (lf == std::string::npos) {
    text.clear();
  } else {
    text.erase(0, lf + 1);
  }
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  return !list.empty();
}

void GetGroupWareField(const std::string& row, const std::string& name, const THeaderIndexList& list,
                       std::string& value) {
  value.clear();
  const std::string wanted = LowerCase(name);
  for (const THeaderIndexEntry& entry : list) {
    if (entry.Name != wanted) continue;
    // The field at the entry's place, found without splitting the whole row.
    std::size_t start = 0;
    // Skips one "&" for each earlier field. For position 2 in "x&y&z", start moves past two
    // separators and lands on "z".
    for (std::int32_t i = 0; i < entry.Position; ++i) {
      start = row.find('&', start);
      if (start == std::string::npos) return;
      ++start;
    }
    const std::size_t end = row.find('&', start);
    value = UrlDecode(Trim(std::string_view(row).substr(start, end == std::string::npos ? end : end - start)));
    return;
  }
}

std::vector<std::string> GroupWareRows(const std::string& text) {
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(text)) {
    std::string row = Trim(line);
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}
