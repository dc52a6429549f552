#pragma once
// The result tables of GroupWare calls (CallGroupWare, ServicePipe.h): the
// first line names the fields, separated by "&"; every further line is one
// row whose "&"-separated values stand in the header's order, URL-encoded.
//
// ParseGroupWareHeader takes the first line (up to the first LF, trimmed),
// splits it at "&" and keeps each name trimmed and lower-cased with its
// place (0 for the first); the first empty name ends the list, so
// "a&b&&c" names two fields. The line is removed from the text (with its
// LF; without one the text becomes empty), and a rest that does not end in
// LF gets CR LF, so its last row is a whole line. True when at least one
// name was found.
//
// GetGroupWareField gives the value of a field in one row: the first entry
// whose name equals the asked name lower-cased picks the place; the row's
// field there ("&"-separated, trimmed) URL-decoded with "+" read as a blank
// (UrlDecode). Empty for a name the header lacks and for a row shorter than
// the place (a reply cut short).
//
// GroupWareRows gives the rows of a text whose header was taken: its lines,
// trimmed, empty ones dropped.
//
// Any bytes are accepted; NUL and 8-bit bytes pass through as they are.
// Nothing here throws or locks.
#include <cstdint>
#include <string>
#include <vector>

struct THeaderIndexEntry {
  std::string Name;  // lower case
  std::int32_t Position = 0;
  bool operator==(const THeaderIndexEntry&) const = default;
};
using THeaderIndexList = std::vector<THeaderIndexEntry>;

bool ParseGroupWareHeader(std::string& text, THeaderIndexList& list);
void GetGroupWareField(const std::string& row, const std::string& name, const THeaderIndexList& list,
                       std::string& value);
std::vector<std::string> GroupWareRows(const std::string& text);
