// "spam.dat": any text reads into the anti-spam settings, and what the
// writer makes of them reads back to the same file text.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SpamSettingsUnit.h"

CORVANE_FUZZ_TARGET(spam) {
  TSpamSettings settings;
  ReadSpamSettingsText(std::string(fuzz::AsText(data, size)), settings);
  const std::string written = SpamSettingsText(settings);
  TSpamSettings again;
  ReadSpamSettingsText(written, again);
  CORVANE_FUZZ_CHECK(SpamSettingsText(again) == written);
  return 0;
}
