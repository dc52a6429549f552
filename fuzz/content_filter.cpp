// "content.xml": any text reads into content filters, and what the writer
// makes of them reads back to the same filters and the same file text.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/ContentFilterUnit.h"

CORVANE_FUZZ_TARGET(content_filter) {
  TContentFilters filters;
  const bool read = ReadContentFiltersText(std::string(fuzz::AsText(data, size)), filters);
  CORVANE_FUZZ_CHECK(read == !filters.empty());
  for (const TContentFilterItem& f : filters) {
    CORVANE_FUZZ_CHECK(f.Title.size() <= kFilterTitleLength);
    for (const TContentFilterCondition& c : f.Conditions)
      CORVANE_FUZZ_CHECK(c.Value.size() <= kConditionValueLength && c.SecondValue.size() <= kConditionValueLength);
  }
  const std::string written = ContentFiltersText(filters);
  TContentFilters again;
  ReadContentFiltersText(written, again);
  CORVANE_FUZZ_CHECK(again == filters);
  CORVANE_FUZZ_CHECK(ContentFiltersText(again) == written);
  return 0;
}
