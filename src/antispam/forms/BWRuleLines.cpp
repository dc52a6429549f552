/*
 * Converts a rule file between its text, its lines and the rows of the black and white list page.
 * Lines are split and joined, and blank lines give no row. ProtectRuleText escapes a line so that
 * the engine's comment reader reads it back unchanged. ShowRuleLine turns one line into the item,
 * function, value and image its row shows, using the engine's own parsers.
 */
#include "antispam/forms/BWRuleLines.h"

#include <iterator>

#include "contentfilter/FilterRules.h"
#include "foundation/StringUnit.h"


namespace {

// Indexed by action class 0 to 4; RuleActionImage gives -1 for any index outside that range.
constexpr int kActionImages[] = {27, 28, 29, 30, 28};

}  // namespace

std::vector<std::string> SplitRuleLines(const std::string& text) { return SplitLines(text); }

std::string JoinRuleLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::vector<std::size_t> RuleRowLines(const std::vector<std::string>& lines) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!Trim(lines[i]).empty()) rows.push_back(i);
  return rows;
}

std::string ProtectRuleText(const std::string& line) {
  std::string hashes;
  for (char c : line) {
    hashes += c;
    // Hashes are doubled before the "// " pass runs, so that pass copies hashes that are already
    // escaped: "a#b// c" becomes "a##b// // c".
    if (c == '#') hashes += '#';
  }
  std::string out;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (hashes.compare(i, 3, "// ") == 0) {
      out += "// // ";
      // Jumps past the two characters after the matched "/", so each "// " of the input is written
      // only once.
      i += 2;
    } else {
      out += hashes[i];
    }
  }
  return out;
}

bool RuleReadsBack(const std::string& line) {
  return PrepareRuleLine(ProtectRuleText(line)) == Trim(line);
}

int RuleSectionDigit(const std::string& line) {
  std::string prepared = PrepareRuleLine(line);
  if (prepared.empty()) return -1;
  std::uint8_t ruleClass = 0, current = 0;
  std::string options;
  if (ParseRuleAction(prepared, ruleClass, current, options) != rlSection) return -1;
  return current;
}

int RuleActionImage(int action) {
  return action >= 0 && action < static_cast<int>(std::size(kActionImages)) ? kActionImages[action] : -1;
}

TRuleRowText ShowRuleLine(const std::string& line, std::uint8_t& runningDefault) {
  TRuleRowText row;
  std::string rest = PrepareRuleLine(line);
  if (rest.empty()) {
    // A comment line: the engine skips it; the list shows what it says.
    row.Value = Trim(line);
    row.Image = RuleActionImage(runningDefault);
    return row;
  }
  // Starts from the section's action, so a condition line without its own class shows the running
  // default's image. For a section line, ParseRuleAction also moves runningDefault to the new
  // digit.
  std::uint8_t ruleClass = runningDefault;
  std::string options;
  switch (ParseRuleAction(rest, ruleClass, runningDefault, options)) {
    case rlSection:
      row.Item = kRuleItems[kRuleItemSection].Caption;
      break;
    case rlSimple:
      row.Item = kRuleItems[kRuleItemSimple].Caption;
      row.Value = rest;
      break;
    default: {
      std::uint8_t field = 0, op = 0, flags = 0;
      bool negated = false;
      ParseRuleCondition(rest, field, op, negated, flags);
      bool functionInput = false, stringInput = false;
      RuleItemInputs(RuleFieldToItem(field), functionInput, stringInput);
      row.Item = RuleFieldCaption(field);
      if (functionInput) row.Function = RuleMatchCaption(op);
      if (negated) row.Function += " NOT";
      if (stringInput) row.Value = rest;
      break;
    }
  }
  row.Image = RuleActionImage(ruleClass);
  return row;
}
