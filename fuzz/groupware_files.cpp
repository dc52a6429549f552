// The GroupWare page's SyncML and CalDAV documents: any text parses, and
// its written form parses back to the same values.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "console/GroupWareFiles.h"

CORVANE_FUZZ_TARGET(groupware_files) {
  const std::string text(fuzz::AsText(data, size));
  const TGroupWareConfig config = ParseGroupWareConfig(text);
  for (bool withFormat : {true, false}) {
    TGroupWareConfig again = ParseGroupWareConfig(GroupWareConfigText(config, withFormat));
    if (!withFormat) again.DefaultFormat = config.DefaultFormat;
    CORVANE_FUZZ_CHECK(again == config);
  }
  return 0;
}
