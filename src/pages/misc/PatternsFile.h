#pragma once
// The format of "groups.dat", the server's named pattern groups: per group a
// line "[name]", its items one a line, and an empty line after the block.
//
// Reading trims the whole text and appends two line ends (so a last block
// without its empty line still counts), then takes the lines split at LF,
// each trimmed. A non-empty line outside a block starts one: its first and
// last characters are dropped whatever they are (normally "[" and "]") and
// the rest, cut to 255 bytes, is the name. Every further non-empty line is
// an item; the first empty line ends the group. So a blank line inside a
// group's items ends the group and the next line names a new one.
//
// Writing gives per group "[", the name, "]", CR LF, the items text trimmed
// at both ends, then CR LF CR LF; a group without items is its name line and
// two empty lines; an empty name is written "[]". Nothing here throws.
#include <string>
#include <vector>

struct TGroupObject {
  std::string Name;
  std::string Items;  // lines, each followed by CR LF
  bool operator==(const TGroupObject&) const = default;
};

std::vector<TGroupObject> ParsePatternGroups(const std::string& text);
std::string PatternGroupsText(const std::vector<TGroupObject>& groups);
// One group's block as written.
std::string PatternGroupBlock(const TGroupObject& group);
// The "Items" column: the items with every CR LF shown as "; ", cut to 127
// characters.
std::string PatternItemsColumn(const std::string& items);
