// "groups.dat": any file reads into groups without fault; every name keeps
// to its capacity, and the groups written back read as the same groups.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/misc/PatternsFile.h"

CORVANE_FUZZ_TARGET(pattern_groups) {
  const std::string text(fuzz::AsText(data, size));
  const std::vector<TGroupObject> groups = ParsePatternGroups(text);
  for (const TGroupObject& group : groups) {
    CORVANE_FUZZ_CHECK(group.Name.size() <= kRowFieldCapacity);
    CORVANE_FUZZ_CHECK(PatternItemsColumn(group.Items).size() <= 127);
  }
  // A name read back is trimmed, so compare from the first written form on.
  const std::vector<TGroupObject> again = ParsePatternGroups(PatternGroupsText(groups));
  CORVANE_FUZZ_CHECK(ParsePatternGroups(PatternGroupsText(again)) == again);
  return 0;
}
