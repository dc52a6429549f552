// The literals a pattern requires: wherever the pattern matches a text, one
// of them occurs in the text folded to lower case. The input is one flag
// byte (bit 0 any letter case, bit 1 multi-line, bit 2 "." takes line
// breaks), the pattern, a NUL, and the text.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "foundation/RegexLiterals.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"

CORVANE_FUZZ_TARGET(regex_literals) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::uint32_t flags = (data[0] & 1) ? kRegexIgnoreCase : kRegexMatchCase;
  if (data[0] & 2) flags |= kRegexMultiLine;
  if (data[0] & 4) flags |= kRegexDotAll;
  const std::size_t split = input.find('\0');
  const std::string pattern(input.substr(0, split));
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::vector<std::string> literals = RegexRequiredLiterals(pattern, flags);
  if (literals.empty() || !RegexMatch(pattern, text, flags)) return 0;
  const std::string folded = LowerCase(text);
  bool found = false;
  for (const std::string& literal : literals) found = found || folded.find(literal) != std::string::npos;
  CORVANE_FUZZ_CHECK(found);
  return 0;
}
