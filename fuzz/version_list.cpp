// The published product list of the new-version check: any bytes give an
// entry or none without harm; no entry leaves every output empty.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/settings/ServerLists.h"

CORVANE_FUZZ_TARGET(version_list) {
  const std::string list(fuzz::AsText(data, size));
  std::string url, text, date;
  if (!ParseLatestVersionInfo(list, "dezazizuvi", url, text, date)) {
    CORVANE_FUZZ_CHECK(url.empty() && text.empty() && date.empty());
    return 0;
  }
  CORVANE_FUZZ_CHECK(url.size() <= list.size() && date.size() <= list.size());
  return 0;
}
