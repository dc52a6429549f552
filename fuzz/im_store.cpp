// A user's IM files: "roster.dat" and a keyed store such as "privacy.dat".
// Any bytes read into entries that write back into the same entries, so a
// file the console or the IM service rewrote loses nothing it had read.
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/services/IMJid.h"
#include "store/services/IMStorage.h"

CORVANE_FUZZ_TARGET(im_store) {
  const std::string_view text = fuzz::AsText(data, size);

  const TRoster roster = ParseRoster(text, {});
  for (const TRosterItem& item : roster) CORVANE_FUZZ_CHECK(!item.JID.empty());
  CORVANE_FUZZ_CHECK(ParseRoster(RosterFileText(roster), {}) == roster);

  const TIMStore store = ParseIMStore(text);
  std::string written = PercentEncodeField(store.FirstLine) + "\r\n";
  for (const auto& [key, value] : store.Pairs) written += PercentEncodeField(key) + "\r\n" + PercentEncodeField(value) + "\r\n";
  const TIMStore again = ParseIMStore(written);
  CORVANE_FUZZ_CHECK(again.FirstLine == store.FirstLine && again.Pairs == store.Pairs);

  CORVANE_FUZZ_CHECK(PercentDecodeField(PercentEncodeField(text)) == text);
  return 0;
}
