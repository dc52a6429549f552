// The autoresponder's memory ("respond.dat") and exclusion list
// ("norespond.dat"): any bytes as either file. The day read for an address
// is the one written for it, a rewrite is stable, and the exclusion answer
// is the same for the same question.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/GeneratedMessages.h"

CORVANE_FUZZ_TARGET(responder_files) {
  const std::string text(fuzz::AsText(data, size));
  const std::string key = "<a@b.test>";
  CORVANE_FUZZ_CHECK(RespondedDay(text, key) >= -1);
  const std::string written = RespondedText(text, key, 45000);
  CORVANE_FUZZ_CHECK(RespondedDay(written, key) == 45000);
  CORVANE_FUZZ_CHECK(RespondedText(written, key, 45000) == written);
  const bool excluded = NoRespondMatches(text, "<Joe@Example.org>");
  CORVANE_FUZZ_CHECK(NoRespondMatches(text, "joe@example.org") == excluded);
  (void)NoRespondMatches(text, "");
  return 0;
}
