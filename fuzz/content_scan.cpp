// The one-pass content scan over any bytes as a message file: conditions
// on every content field, the walk over whatever MIME structure the bytes
// make, and hit bytes that only ever hold 0 or 1.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/ContentScan.h"
#include "contentfilter/FilterConditions.h"
#include "message/SMTPConnection.h"

namespace {

TContentFilterCondition Condition(std::uint8_t field, std::uint8_t op, const char* value, std::uint8_t flags) {
  TContentFilterCondition c;
  c.Field = field;
  c.Operator = op;
  c.Value = value;
  c.Flags = flags;
  c.LinkAnd = 1;
  return c;
}

}  // namespace

CORVANE_FUZZ_TARGET(content_scan) {
  TSMTPConnection connection;
  connection.MessageFile = fuzz::WriteScratchFile("message.eml", fuzz::AsText(data, size));
  connection.MessageSize = static_cast<std::uint32_t>(size);
  const TContentFilterConditions conditions{
      Condition(cfBody, coContains, "free", kConditionStripHTML),
      Condition(cfBody, coNotContains, "unsubscribe", kConditionWholeWord),
      Condition(cfWholeMessage, coRegex, "viagra|cas+ino", 0),
      Condition(cfAttachmentName, coIsOneOf, ".exe; .scr;.zip", 0),
      Condition(cfHasAttachment, coIs, "", 0),
      Condition(cfStripAttachment, coEndsWith, ".exe", 0),
      Condition(cfRenameAttachment, coEndsWith, "renamed.txt;.scr", kConditionCaseSensitive),
      Condition(cfCollectWords, coIs, "", 0),
  };
  TContentFilterRecord state;
  state.CollectWords = 1;
  (void)EvaluateFilterConditions(connection, conditions, state);
  EnsureContentScan(connection, state);
  const std::string keys = state.SearchKeys;
  for (const TContentFilterCondition& c : conditions) {
    const int hit = FindSearchKeyHit(state, c.Field, c.Operator, c.Value, c.Flags);
    CORVANE_FUZZ_CHECK(hit == 0 || hit == 1);
  }
  CORVANE_FUZZ_CHECK(state.HtmlPartCount >= 0 && state.TextPartCount >= 0);
  // A second run with the same record changes nothing.
  EnsureContentScan(connection, state);
  CORVANE_FUZZ_CHECK(state.SearchKeys == keys);
  return 0;
}
