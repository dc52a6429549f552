// A received DomainKey-Signature value and the message around it: the tag
// list reads within its limit, and the canonical forms of any text end with
// one line break (nofws without blanks or TABs).
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/DomainKeys.h"

CORVANE_FUZZ_TARGET(domainkey_header) {
  const std::string_view text = fuzz::AsText(data, size);
  const TDomainKeyTags tags = ParseDomainKeyTags(text);
  CORVANE_FUZZ_CHECK(tags.size() <= kDomainKeyMaxTags);
  for (const auto& [name, value] : tags) CORVANE_FUZZ_CHECK(!name.empty());
  const std::string headerList = DomainKeyTag(tags, "h");
  for (bool simple : {true, false}) {
    for (bool verifying : {true, false}) {
      const std::string canonical = CanonicalizeText(text, simple, headerList, verifying, true);
      CORVANE_FUZZ_CHECK(canonical.size() >= 2 && canonical.compare(canonical.size() - 2, 2, "\r\n") == 0);
      if (!simple) CORVANE_FUZZ_CHECK(canonical.find_first_of(" \t") == std::string::npos);
    }
  }
  return 0;
}
