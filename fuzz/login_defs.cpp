// The login.defs text the system user list reads its UID range from: any
// text gives a range without harm, and a text without the two keys gives
// the defaults.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "platform/SystemUsers.h"

CORVANE_FUZZ_TARGET(login_defs) {
  const std::string_view text = fuzz::AsText(data, size);
  const TLoginUidRange range = ParseLoginUidRange(text);
  if (text.find("UID_M") == std::string_view::npos) CORVANE_FUZZ_CHECK(range.Min == 1000 && range.Max == 60000);
  return 0;
}
