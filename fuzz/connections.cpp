// The saved connections' text ("ConnMgr"): any text reads without fault into
// entries within their limits, and what the writer makes of them reads back
// to the same entries and the same text.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/ConnectionList.h"

CORVANE_FUZZ_TARGET(connections) {
  const std::vector<TConnObject> list = ParseConnections(fuzz::AsText(data, size));
  CORVANE_FUZZ_CHECK(list.size() <= kMaxConnections);
  for (const TConnObject& c : list) {
    for (const std::string* text : {&c.Host, &c.Admin, &c.SavedPassword, &c.Description, &c.ProxyHost})
      CORVANE_FUZZ_CHECK(text->size() <= kConnTextCapacity);
  }
  const std::string written = ConnectionsText(list);
  const std::vector<TConnObject> again = ParseConnections(written);
  CORVANE_FUZZ_CHECK(again == list);
  CORVANE_FUZZ_CHECK(ConnectionsText(again) == written);
  return 0;
}
