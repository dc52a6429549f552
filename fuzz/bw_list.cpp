// The black and white list page's reading of a rule file: any bytes as the
// file, its lines and rows, how each row shows, and the stored form of each
// line. Lines survive being written again; every row shows a known item
// and an action image; a line the rule reader gives back is stored so that
// the reader gives it back again.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/forms/BWRuleLines.h"
#include "contentfilter/FilterRules.h"

CORVANE_FUZZ_TARGET(bw_list) {
  const std::string text(fuzz::AsText(data, size));
  const std::vector<std::string> lines = SplitRuleLines(text);
  CORVANE_FUZZ_CHECK(SplitRuleLines(JoinRuleLines(lines)) == lines);
  std::uint8_t running = 0;
  for (std::size_t index : RuleRowLines(lines)) {
    const std::string& line = lines[index];
    const TRuleRowText row = ShowRuleLine(line, running);
    CORVANE_FUZZ_CHECK(running <= rcAccept);
    CORVANE_FUZZ_CHECK(row.Image >= 27 && row.Image <= 30);
    bool known = row.Item.empty();
    for (int field = 0; field < 64 && !known; ++field) known = row.Item == RuleFieldCaption(field);
    for (const TRuleItem& item : kRuleItems) known = known || row.Item == item.Caption;
    CORVANE_FUZZ_CHECK(known);
    const std::string read = PrepareRuleLine(line);
    if (RuleReadsBack(read)) CORVANE_FUZZ_CHECK(PrepareRuleLine(ProtectRuleText(read)) == read);
  }
  return 0;
}
