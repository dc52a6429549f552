/*
 * Checks by plain text search, not by parsing, that an XML text holds its root element and that
 * element's end. It wraps LoadLocalFile so that a blank file reports Missing and a truncated one
 * reports Failed.
 */
#include "store/services/ServiceConfigFile.h"

#include "foundation/StringUnit.h"

namespace {

// Position of the first tag "<" + prefix + name that the name ends (a blank,
// "/" or ">" follows), from `from` on; npos when there is none.
std::size_t FindTag(std::string_view text, std::string_view prefix, std::string_view name, std::size_t from) {
  const std::string tag = "<" + std::string(prefix) + std::string(name);
  // A match is skipped when the name goes on: for root "RULES", "<RULESX>" is passed over and
  // "<RULES>" is taken.
  for (std::size_t at = text.find(tag, from); at != std::string_view::npos; at = text.find(tag, at + 1)) {
    const std::size_t after = at + tag.size();
    // A tag that ends the text cannot be followed by ">", so the search stops.
    if (after >= text.size()) return std::string_view::npos;
    const char c = text[after];
    if (c == '>' || c == '/' || static_cast<unsigned char>(c) <= ' ') return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool XMLRootComplete(std::string_view text, std::string_view root) {
  const std::size_t start = FindTag(text, "", root, 0);
  if (start == std::string_view::npos) return false;
  const std::size_t tagEnd = text.find('>', start);
  if (tagEnd == std::string_view::npos) return false;
  // The tag holds at least "<" and the name, so tagEnd - 1 stays inside it. "<RULES/>" counts as
  // complete.
  if (text[tagEnd - 1] == '/') return true;
  // The end tag is searched only after the opening tag. Plain text search also counts tags that
  // sit inside comments.
  return FindTag(text, "/", root, tagEnd) != std::string_view::npos;
}

TFetchResult ReadXMLConfigFile(const std::string& path, std::string_view root, std::string& text) {
  const TFetchResult read = LoadLocalFile(path, text);
  if (read != TFetchResult::Ok) return read;
  // A file holding only blanks counts as absent, not broken.
  if (Trim(text).empty()) return TFetchResult::Missing;
  return XMLRootComplete(text, root) ? TFetchResult::Ok : TFetchResult::Failed;
}
