/*
 * Lets the rule engine skip regex rules whose text cannot match. When the filter is built, each
 * regex rule of the full, body, uri, rawbody or header kind adds its required literals to one
 * literal set per text kind or header name. For each message, a TSAPrefilterPass scans a group's
 * text once, when it is first asked about a rule of that group, and reuses the recorded hits
 * afterwards. So every rule of one group must be asked about with the same text within one pass.
 */
#include "antispam/SpamRulePrefilter.h"

#include <map>
#include <string>

#include "foundation/LiteralSet.h"
#include "foundation/RegexLiterals.h"

namespace {

// Literal bytes one group's automaton may hold; past it a group's further
// rules always run (its memory grows with these bytes times the byte
// classes in use).
constexpr std::size_t kGroupLiteralBudget = 1 << 16;

}  // namespace

TSARulePrefilter::TSARulePrefilter(const TSARuleSet& rules)
    : entries_(rules.Rules.size()) {
  // Groups 0..3: full, body, uri and rawbody rules; then one per header.
  constexpr std::int32_t kHeaderGroups = 4;
  std::map<std::string, std::int32_t> headerGroups;
  std::vector<std::map<std::string, std::uint32_t>> ids;
  const auto group = [&](std::size_t index) -> TLiteralSet& {
    while (groups_.size() <= index) {
      groups_.push_back(std::make_unique<TLiteralSet>(true));
      ids.emplace_back();
    }
    return *groups_[index];
  };
  for (std::int32_t g = 0; g < kHeaderGroups; ++g) group(std::size_t(g));
  for (std::size_t slot = 0; slot < rules.Rules.size(); ++slot) {
    const TSAFilter& rule = rules.Rules[slot];
    TRuleEntry& entry = entries_[slot];
    entry.Compiled = rule.Compiled.get();
    if (rule.Method != rmRegex || !rule.Compiled) continue;
    std::int32_t g = -1;
    switch (rule.Kind) {
      case rkFull: g = 0; break;
      case rkBody: g = 1; break;
      case rkUri: g = 2; break;
      case rkRawBody: g = 3; break;
      case rkHeader: {
        // Header groups are numbered by first appearance: a first Subject rule gets 4, a From rule
        // after it gets 5, and a later Subject rule gets 4 again.
        const auto found = headerGroups.emplace(rule.HeaderName, kHeaderGroups + std::int32_t(headerGroups.size()));
        g = found.first->second;
        break;
      }
      default: break;
    }
    if (g < 0) continue;
    // The pattern as it was compiled: between the first "/" and the last.
    const std::string& text = rule.Text;
    const std::size_t close = text.rfind('/');
    if (text.size() < 2 || text[0] != '/' || close == 0) continue;
    const std::vector<std::string> literals =
        RegexRequiredLiterals(std::string_view(text).substr(1, close - 1), rule.CompileOptions);
    // When no literal is found, or the literals would push the group past its budget below, Group
    // stays at -1 and the rule always runs.
    if (literals.empty()) continue;
    TLiteralSet& set = group(std::size_t(g));
    std::size_t bytes = 0;
    for (const std::string& literal : literals) bytes += literal.size();
    if (set.PatternBytes() + bytes > kGroupLiteralBudget) continue;
    auto& known = ids[std::size_t(g)];
    for (const std::string& literal : literals) {
      // Ids are shared within a group, so a literal that two rules need is scanned only once. The
      // same literal in two groups gets two ids.
      const auto found = known.emplace(literal, std::uint32_t(literalCount_));
      if (found.second) {
        set.Add(literal, literalCount_);
        ++literalCount_;
      }
      // MayMatch treats these literals as alternatives: any one of them seen lets the rule run.
      entry.Literals.push_back(found.first->second);
    }
    entry.Group = g;
    ++filtered_;
  }
  for (auto& set : groups_)
    if (!set->Empty()) set->Build();
}

TSARulePrefilter::~TSARulePrefilter() = default;

void BuildRulePrefilter(TSARuleSet& rules) { rules.Prefilter = std::make_shared<const TSARulePrefilter>(rules); }

TSAPrefilterPass::TSAPrefilterPass(const TSARulePrefilter* filter) : filter_(filter) {
  if (!filter_) return;
  // Without a filter, every MayMatch call answers true.
  seen_.assign(filter_->literalCount_, 0);
  scanned_.assign(filter_->groups_.size(), 0);
}

bool TSAPrefilterPass::MayMatch(std::size_t slot, const TSAFilter& rule, std::string_view text) {
  if (!filter_ || slot >= filter_->entries_.size()) return true;
  const TSARulePrefilter::TRuleEntry& entry = filter_->entries_[slot];
  // A rule without a group, or one whose compiled pattern differs from the one recorded when the
  // filter was built, always runs.
  if (entry.Group < 0 || entry.Compiled != rule.Compiled.get() || rule.Method != rmRegex) return true;
  const std::size_t g = std::size_t(entry.Group);
  if (!scanned_[g]) {
    scanned_[g] = 1;
    filter_->groups_[g]->Scan(text, [this](std::size_t id) { seen_[id] = 1; });
  }
  for (std::uint32_t id : entry.Literals)
    if (seen_[id]) return true;
  return false;
}
