// Rule files of the spam rule engine: any text applies to a rule set
// without crashing, and the set it leaves is consistent: names within their
// length and found where they stand, a pattern rule compiled or never
// hitting, scores read from the four sets; every meta rule reads without
// harm whatever its expression holds; no conditional block stays open
// after the text, and any text read as an "if" expression answers.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamAssassinUnit.h"

CORVANE_FUZZ_TARGET(spam_rules) {
  auto rules = std::make_shared<TSARuleSet>();
  const std::string text(fuzz::AsText(data, size));
  ParseSpamAssassinText(*rules, text);
  CORVANE_FUZZ_CHECK(rules->Conditions.empty());
  ApplyLoadDefaults(*rules);
  RuleConditionHolds(*rules, text);
  CORVANE_FUZZ_CHECK(rules->Index.size() == rules->Rules.size());
  for (std::size_t i = 0; i < rules->Rules.size(); ++i) {
    const TSAFilter& rule = rules->Rules[i];
    CORVANE_FUZZ_CHECK(!rule.Name.empty() && rule.Name.size() <= kSARuleNameLength);
    CORVANE_FUZZ_CHECK(FindSpamAssassinRule(*rules, rule.Name) == static_cast<int>(i));
    CORVANE_FUZZ_CHECK(rule.Description.size() <= kSADescriptionLength);
    CORVANE_FUZZ_CHECK(rule.LookupDefinition.size() <= kSALookupLength);
    CORVANE_FUZZ_CHECK(rule.Kind <= rkMeta && rule.Method <= rmEval);
    CORVANE_FUZZ_CHECK((rule.Method == rmRegex) == (rule.Compiled != nullptr));
  }
  CORVANE_FUZZ_CHECK(rules->Settings.RequiredHits != 0 && !rules->Settings.SubjectTag.empty());

  TSAMessageRecord record;
  record.Rules = rules;
  record.HitFlags.assign(rules->Rules.size(), 1);
  for (const TSAFilter& rule : rules->Rules)
    if (rule.Kind == rkMeta) MetaRuleHits(record, rule.Text);
  return 0;
}
