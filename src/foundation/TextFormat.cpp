/*
 * Walks the pattern from one "%" to the next with find, copying the text in between and deciding
 * at each "%" by the character after it; arguments are consumed strictly in order through one
 * iterator.
 */
#include "foundation/TextFormat.h"

std::string FormatText(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string result;
  result.reserve(pattern.size() + 16 * args.size());
  auto next = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t percent = pattern.find('%', i);
    if (percent == std::string_view::npos) {
      result.append(pattern.substr(i));
      break;
    }
    result.append(pattern.substr(i, percent - i));
    // A "%" at the very end reads as '\0' and is kept literally.
    const char kind = percent + 1 < pattern.size() ? pattern[percent + 1] : '\0';
    if (kind == 's' || kind == 'd') {
      if (next != args.end()) {
        result.append(next->Text());
        ++next;
      }
      // With no argument left, the two characters are still skipped and nothing replaces them.
      i = percent + 2;
    } else if (kind == '%') {
      result.push_back('%');
      i = percent + 2;
    } else {
      // Not one of ours: keep the "%" and let the following characters be
      // copied as ordinary text.
      result.push_back('%');
      i = percent + 1;
    }
  }
  return result;
}
