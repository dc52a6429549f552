/*
 * Turns the custom toolbar's item text into TToolbarItem values and back. ParseToolbarItems reads
 * each line's four ";" fields through Field, splits the image field at its first "|", and passes
 * texts through Cut. ToolbarItemLine writes one item in the layout Field reads, and
 * ToolbarItemsText joins those lines.
 */
#include "console/ToolbarItems.h"

#include <charconv>

#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"

namespace {

// Cut to the record's size and trimmed again: a blank the cut left at the
// end would go at the next reading, and the text would change with it.
std::string Cut(std::string text, std::size_t max) {
  // Utf8CutLength gives the byte length to keep, at most `max`, so the cut does not split a
  // multi-byte character.
  text.resize(Utf8CutLength(text, max));
  return Trim(text);
}

// The `index`-th ";" field, trimmed; empty when missing.
std::string Field(std::string_view line, int index) {
  // Skips `index` separators; "a;b;c" with index 2 finds ";" at 1 and then at 3, so start is 4 and
  // the field is "c".
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t next = line.find(';', start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  const std::size_t end = line.find(';', start);
  return Trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The whole text must be a decimal number that fits: "-1" gives -1, while "12x", "+5", an empty
// text or an overflowing value give 0.
std::int32_t ImageNumber(const std::string& text) {
  std::int32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : 0;
}

}  // namespace

std::vector<TToolbarItem> ParseToolbarItems(std::string_view text) {
  std::vector<TToolbarItem> items;
  for (const std::string& line : SplitLines(text)) {
    TToolbarItem item;
    item.Caption = Cut(Field(line, 0), kToolbarTextMax);
    const std::string image = Field(line, 1);
    const std::size_t bar = image.find('|');
    item.ImageIndex = ImageNumber(Trim(image.substr(0, bar)));
    // With no "|", substr(0, npos) above keeps the whole field, and the && stops substr(bar + 1)
    // from running.
    item.MenuImages = bar != std::string::npos && UpperCase(Trim(image.substr(bar + 1))) == kToolbarMenuImages;
    // Upper-cased before the cut, so the stored type and its comparisons are in upper case.
    item.Type = Cut(UpperCase(Field(line, 2)), kToolbarTypeMax);
    item.Value = Cut(Field(line, 3), kToolbarTextMax);
    items.push_back(std::move(item));
  }
  return items;
}

std::string ToolbarItemLine(const TToolbarItem& item) {
  std::string line = item.Caption + ";" + std::to_string(item.ImageIndex);
  if (item.MenuImages) line += "|" + std::string(kToolbarMenuImages);
  // Every line, the last one too, ends with CR LF.
  return line + ";" + item.Type + ";" + item.Value + "\r\n";
}

std::string ToolbarItemsText(const std::vector<TToolbarItem>& items) {
  std::string text;
  for (const TToolbarItem& item : items) text += ToolbarItemLine(item);
  return text;
}
