// The challenge queue's outside input: the list text of a server's "7"
// reply (or of the store) shown as rows, and the "status;folder" reply of a
// lookup. The first byte picks which and, for a listing, the maximum.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/monitor/ChallengeView.h"

namespace {

void Listing(std::string_view text, int maximum) {
  const std::vector<TChallengeRow> rows = ParseChallengeList(text, maximum);
  CORVANE_FUZZ_CHECK(static_cast<int>(rows.size()) <= maximum);
  for (const TChallengeRow& row : rows) {
    CORVANE_FUZZ_CHECK(row.Sender.find('\n') == std::string::npos && row.Owner.find(';') == std::string::npos);
    CORVANE_FUZZ_CHECK(row.Date.size() == 10 && row.Date[4] == '-' && row.Date[7] == '-');
    CORVANE_FUZZ_CHECK(row.Image == 44 || row.Image == 27 || row.Image == 28 || row.Image == 29 || row.Image == 30);
  }
}

void Lookup(std::string_view reply) {
  std::string status, folder;
  const bool found = ParseChallengeLookup(reply, status, folder);
  CORVANE_FUZZ_CHECK(found || (status.empty() && folder.empty()));
  CORVANE_FUZZ_CHECK(status.find(';') == std::string::npos);
}

}  // namespace

CORVANE_FUZZ_TARGET(challenge_queue) {
  if (size == 0) return 0;
  const std::string_view input = fuzz::AsText(data + 1, size - 1);
  if (data[0] & 1)
    Lookup(input);
  else
    Listing(input, data[0] >> 1);
  return 0;
}
