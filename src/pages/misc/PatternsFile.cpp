/*
 * Converts pattern-group file text to and from TGroupObject values and formats a group's items for
 * a list column; every function only transforms strings.
 */
#include "pages/misc/PatternsFile.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

namespace {
constexpr std::size_t kItemsColumnWidth = 127;

// Splits at LF, each piece trimmed; empty pieces stay (they end a group).
std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The "<=" makes text that ends in LF yield a final empty piece, and "" yields one empty piece.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(Trim(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}
}  // namespace

std::vector<TGroupObject> ParsePatternGroups(const std::string& text) {
  std::vector<TGroupObject> groups;
  TGroupObject current;
  bool inBlock = false;
  // The two appended line ends guarantee an empty line after the last block, and that empty line
  // is what pushes the block.
  for (const std::string& line : TrimmedLines(Trim(text) + "\r\n\r\n")) {
    if (line.empty()) {
      if (inBlock) groups.push_back(std::move(current));
      current = {};
      inBlock = false;
    } else if (!inBlock) {
      inBlock = true;
      // A name line of two characters or fewer, such as "[]", gives an empty name.
      current.Name = line.size() > 2 ? CutField(line.substr(1, line.size() - 2)) : std::string();
    } else {
      current.Items += line + "\r\n";
    }
  }
  return groups;
}

std::string PatternGroupBlock(const TGroupObject& group) {
  return "[" + group.Name + "]\r\n" + Trim(group.Items) + "\r\n\r\n";
}

std::string PatternGroupsText(const std::vector<TGroupObject>& groups) {
  std::string text;
  for (const TGroupObject& group : groups) text += PatternGroupBlock(group);
  return text;
}

std::string PatternItemsColumn(const std::string& items) {
  std::string shown;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A lone CR or LF is kept as it is; only CR LF pairs become "; ".
    if (items[i] == '\r' && i + 1 < items.size() && items[i + 1] == '\n') {
      shown += "; ";
      ++i;
    } else {
      shown += items[i];
    }
  }
  return CutField(shown, kItemsColumnWidth);
}
