/*
 * Cuts row fields to a byte capacity on a UTF-8 boundary and splits line-file text into its
 * cleaned lines.
 */
#include "pages/common/DataFileText.h"

#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"

std::string CutField(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, Utf8CutLength(text, capacity)));
}

std::vector<std::string> DataFileLines(const std::string& text) {
  TStringArray lines;
  SplitToArray(text, '\n', lines, true);
  return lines;
}
