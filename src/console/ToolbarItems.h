#pragma once
// The custom toolbar's item text: one line per button, lines separated by
// line feeds (a carriage return before it is allowed; a line break at the very
// end starts no further line), four ";"-separated fields, each trimmed:
//   caption ; image ; type ; value
// - caption: the button's hint (the button shows only its image).
// - image: a decimal index, optionally "|" and the name of an image list:
//   "MENUIMAGES" (any case) takes the navigation tree's small images,
//   anything else the main window's ImageList; a missing or non-numeric index
//   is 0 (-1 stays -1: no picture).
// - type: "DIVIDER", "PANEL", "URL", "LIST" or "FUNCTION", upper-cased on
//   reading; any other type makes a button that does nothing.
// - value: the panel name, the address, the navigation node's ID or the
//   FUNCTION command; empty for a divider.
// Texts are cut on a UTF-8 boundary to the sizes of the button record: type
// 63 bytes, caption and value 127, and trimmed again after the cut, so that
// a text written reads back the same.
//
// Nothing here throws or needs a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kToolbarTypeMax = 63;
inline constexpr std::size_t kToolbarTextMax = 127;
inline constexpr std::string_view kToolbarMenuImages = "MENUIMAGES";

struct TToolbarItem {
  std::string Caption;
  std::int32_t ImageIndex = 0;
  bool MenuImages = false;  // the image comes from the tree's small images
  std::string Type;         // upper-cased
  std::string Value;
  bool operator==(const TToolbarItem&) const = default;
};

std::vector<TToolbarItem> ParseToolbarItems(std::string_view text);
// One line as the customisation dialog writes it, ended by CR LF:
// caption;index[|MENUIMAGES];TYPE;value
std::string ToolbarItemLine(const TToolbarItem& item);
std::string ToolbarItemsText(const std::vector<TToolbarItem>& items);
