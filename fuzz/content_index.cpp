// Content-index files and the texts of the spam content tests: any bytes
// read as an index file give a count and a time that are never negative and
// that the writer's text reads back unchanged, whatever follows it; the same bytes as a message
// part normalise to text without control characters or double blanks, and
// the parts comparison ends with its bounded table.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SpamContentTests.h"

CORVANE_FUZZ_TARGET(content_index) {
  const std::string_view text = fuzz::AsText(data, size);
  const TContentIndexEntry entry = ParseContentIndexText(text);
  CORVANE_FUZZ_CHECK(entry.Count >= 0 && entry.Time >= 0);
  const TContentIndexEntry again = ParseContentIndexText(ContentIndexText(entry));
  CORVANE_FUZZ_CHECK(again.Count == entry.Count && again.Time == entry.Time);
  // A rewrite in place that was killed before the cut leaves the old text's
  // end behind the new one: it reads as the new text all the same.
  const TContentIndexEntry torn = ParseContentIndexText(ContentIndexText(entry) + std::string(text));
  CORVANE_FUZZ_CHECK(torn.Count == entry.Count && torn.Time == entry.Time);
  for (bool lettersOnly : {false, true}) {
    const std::string n = NormalizeSpamText(text, lettersOnly);
    CORVANE_FUZZ_CHECK(n.find("  ") == std::string::npos);
    CORVANE_FUZZ_CHECK(n.find_first_of(std::string("\r\n\t\0", 4)) == std::string::npos);
  }
  const std::size_t half = text.size() / 2;
  (void)SpamPartsDiffer(NormalizeSpamText(text.substr(0, half), true), NormalizeSpamText(text.substr(half), true));
  return 0;
}
