// A mailing-list run file: any bytes, as a kill or another hand may leave
// it beside its message, its ranges in any order. A text that reads has
// its numbers and ranges within their bounds, the ranges ordered and apart,
// and is written back in a form that reads back the same.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/ListRunFile.h"

CORVANE_FUZZ_TARGET(list_run) {
  const std::string text(fuzz::AsText(data, size));
  TListRun run;
  if (!ParseListRun(text, run)) return 0;
  CORVANE_FUZZ_CHECK(run.Next <= kMaxListRunMembers);
  CORVANE_FUZZ_CHECK(run.Failed.size() <= kMaxListRunRanges);
  CORVANE_FUZZ_CHECK(run.Attempts <= kMaxListRunAttempts && run.FirstFailure >= 0 && run.LastAttempt >= 0);
  for (std::size_t i = 0; i < run.Failed.size(); ++i) {
    CORVANE_FUZZ_CHECK(run.Failed[i].First < run.Failed[i].End && run.Failed[i].End <= kMaxListRunMembers);
    if (i > 0) CORVANE_FUZZ_CHECK(run.Failed[i - 1].End < run.Failed[i].First);
  }
  const std::string written = FormatListRun(run);
  TListRun again;
  CORVANE_FUZZ_CHECK(ParseListRun(written, again));
  CORVANE_FUZZ_CHECK(FormatListRun(again) == written);
  return 0;
}
