// GroupWare call results as the service's pipe delivers them, whole or cut
// short: the header gives lower-case names in order and leaves whole lines
// behind, and every field of every row can be asked for.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/StringUnit.h"
#include "store/services/GroupWareResults.h"

CORVANE_FUZZ_TARGET(groupware_result) {
  std::string text(fuzz::AsText(data, size));
  THeaderIndexList list;
  const bool found = ParseGroupWareHeader(text, list);
  CORVANE_FUZZ_CHECK(found == !list.empty());
  CORVANE_FUZZ_CHECK(text.empty() || text.back() == '\n');
  CORVANE_FUZZ_CHECK(text.size() <= size + 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const THeaderIndexEntry& entry = list[i];
    CORVANE_FUZZ_CHECK(entry.Position == static_cast<std::int32_t>(i));
    CORVANE_FUZZ_CHECK(!entry.Name.empty() && entry.Name == LowerCase(entry.Name));
    CORVANE_FUZZ_CHECK(entry.Name.find_first_of("&\n") == std::string::npos);
  }
  for (const std::string& row : GroupWareRows(text)) {
    CORVANE_FUZZ_CHECK(!row.empty() && row.find('\n') == std::string::npos);
    for (const THeaderIndexEntry& entry : list) {
      std::string value;
      GetGroupWareField(row, entry.Name, list, value);
      CORVANE_FUZZ_CHECK(value.size() <= row.size());
    }
  }
  return 0;
}
