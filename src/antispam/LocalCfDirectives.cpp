/*
 * Finds and rewrites the five anti-spam directives in local.cf text and leaves every other line as
 * it is. FindDirective gives the first live line of a directive and its value with blanks
 * collapsed. ReadLocalCfDirectives collects those values; WriteLocalCfDirectives replaces or
 * appends lines, searching again for each name because every change moves later positions.
 */
#include "antispam/LocalCfDirectives.h"

#include "foundation/StringUnit.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where a directive's line lies: the name's first byte and the byte after
// the line feed (or the end of the text).
struct TDirectiveLine {
  std::size_t nameStart = std::string::npos;
  std::size_t lineEnd = 0;
  std::string value;
};

// Scans line by line. nameStart stays npos when no line has the name; lineEnd is the byte after
// the LF, so a replacement removes the whole line with its break. "  use_spf  1 \r\n" gives
// nameStart 2 and value "1".
TDirectiveLine FindDirective(const std::string& text, std::string_view name) {
  TDirectiveLine found;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    const std::size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::size_t p = lineStart;
    while (p < lineEnd && IsBlank(text[p])) ++p;
    const std::size_t wordEnd = p + name.size();
    // The name must be followed by a blank, a CR or the line end, so "use_spf_x" and "#use_spf" do
    // not match.
    if (wordEnd <= lineEnd && text.compare(p, name.size(), name) == 0 &&
        (wordEnd == lineEnd || IsBlank(text[wordEnd]) || text[wordEnd] == '\r')) {
      found.nameStart = p;
      found.lineEnd = next;
      std::string value;
      bool pendingBlank = false;
      for (std::size_t i = wordEnd; i < lineEnd; ++i) {
        const char c = text[i];
        if (IsBlank(c) || c == '\r') {
          // A blank is pending only once the value has begun, so leading blanks are dropped and
          // trailing blanks are never written.
          pendingBlank = !value.empty();
          continue;
        }
        if (pendingBlank) value += ' ';
        pendingBlank = false;
        value += c;
      }
      found.value = std::move(value);
      return found;
    }
    lineStart = next;
  }
  return found;
}

}  // namespace

std::string NormalizeLocalCfText(const std::string& text) {
  // An empty or all-blank text stays empty rather than becoming a lone CR LF.
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return trimmed;
  return trimmed + "\r\n";
}

TLocalCfValues ReadLocalCfDirectives(const std::string& text) {
  const std::string normal = NormalizeLocalCfText(text);
  TLocalCfValues values;
  for (std::size_t i = 0; i < kLocalCfDirectiveNames.size(); ++i) {
    TDirectiveLine line = FindDirective(normal, kLocalCfDirectiveNames[i]);
    // A directive absent from the text stays without a value, which differs from an empty value.
    if (line.nameStart != std::string::npos) values[i] = std::move(line.value);
  }
  return values;
}

std::string WriteLocalCfDirectives(const std::string& text, const TLocalCfValues& values) {
  std::string result = NormalizeLocalCfText(text);
  for (std::size_t i = 0; i < kLocalCfDirectiveNames.size(); ++i) {
    if (!values[i]) continue;
    std::string value = *values[i];
    if (const std::size_t cut = value.find_first_of("\r\n"); cut != std::string::npos) value.resize(cut);
    const std::string line = std::string(kLocalCfDirectiveNames[i]) + " " + value + "\r\n";
    // The search runs on the text as already rewritten, since an earlier replace moves the later
    // positions.
    const TDirectiveLine found = FindDirective(result, kLocalCfDirectiveNames[i]);
    if (found.nameStart == std::string::npos) {
      result += line;
    } else {
      // The replace starts at the name, so blanks before it on that line stay.
      result.replace(found.nameStart, found.lineEnd - found.nameStart, line);
    }
  }
  return result;
}
