#pragma once
// The literals the pattern rules of a rule set require (RegexLiterals.h),
// found for all the rules of one text in one pass, so that a message runs
// only the patterns that can match it: most rules of a large set look for
// words a given message does not hold.
//
// Rules are grouped by the text they test: body, rawbody, uri and full
// rules each by kind, header rules by their header (name and modifiers).
// A group's text is scanned once per message, the first time one of its
// rules asks. A rule without a known literal, of another method, or
// changed since the prefilter was built (another compiled pattern in its
// slot, another number of rules) always runs. A header rule whose header
// is missing tests its "[if-unset: ...]" default, which is not the group's
// text: the scorer runs it without asking.
//
// The prefilter is built once per rule set (ApplyLoadDefaults) and never
// changes; a TSAPrefilterPass belongs to one message on one thread. No
// function throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "antispam/SpamAssassinUnit.h"

class TLiteralSet;

class TSARulePrefilter {
 public:
  explicit TSARulePrefilter(const TSARuleSet& rules);
  ~TSARulePrefilter();
  TSARulePrefilter(const TSARulePrefilter&) = delete;
  TSARulePrefilter& operator=(const TSARulePrefilter&) = delete;

  // Rules whose pattern runs only where one of its literals occurs.
  std::size_t FilteredRules() const { return filtered_; }

 private:
  friend class TSAPrefilterPass;
  struct TRuleEntry {
    const TSACompiledPattern* Compiled = nullptr;  // what the entry was built for
    std::int32_t Group = -1;                        // -1: always runs
    std::vector<std::uint32_t> Literals;            // ids; one must occur
  };
  std::size_t literalCount_ = 0;
  std::size_t filtered_ = 0;
  std::vector<TRuleEntry> entries_;
  std::vector<std::unique_ptr<TLiteralSet>> groups_;
};

// Builds the set's prefilter into TSARuleSet::Prefilter.
void BuildRulePrefilter(TSARuleSet& rules);

class TSAPrefilterPass {
 public:
  // `filter` may be null: then every rule may match.
  explicit TSAPrefilterPass(const TSARulePrefilter* filter);

  // False when the rule in that slot cannot match its group's text (the
  // same text for every rule of the group within one pass).
  bool MayMatch(std::size_t slot, const TSAFilter& rule, std::string_view text);

 private:
  const TSARulePrefilter* filter_;
  std::vector<std::uint8_t> seen_;     // per literal id
  std::vector<std::uint8_t> scanned_;  // per group
};
