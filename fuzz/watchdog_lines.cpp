// "remoteservers.dat": every line of any file reads into an item and its
// list columns without fault, and the line made from an item reads back as
// the same item from its first rewritten form on.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/tools/RemoteServerFile.h"

CORVANE_FUZZ_TARGET(watchdog_lines) {
  const std::string text(fuzz::AsText(data, size));
  for (const std::string& line : DataFileLines(text)) {
    (void)WatchdogColumns(line);
    const TWatchdogItem again = ParseWatchdogLine(WatchdogLine(ParseWatchdogLine(line)));
    CORVANE_FUZZ_CHECK(ParseWatchdogLine(WatchdogLine(again)) == again);
  }
  return 0;
}
