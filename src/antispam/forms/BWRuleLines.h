#pragma once
// How the black and white list page sees a rule file ("filter.dat", in the
// language of contentfilter/FilterRules.h): as lines, as rows, and as the
// texts of its list. No user interface here.
//
// Lines: SplitRuleLines cuts the text at every LF and drops one CR before
// it; a final line without LF counts, an empty text has no lines.
// JoinRuleLines writes every line followed by CR LF. A line that is blank
// after trimming gives no row; row i stands for the i-th other line
// (RuleRowLines), so every change acts on the line its row shows and the
// blank lines stay where they were.
//
// Reading: every line is read as the rule engine reads it (PrepareRuleLine:
// cut at 255 bytes, comments removed, trimmed) and then with
// ParseRuleAction and ParseRuleCondition. Writing: ProtectRuleText gives the
// text to store for a line the engine should read as `line`: every "#"
// doubled and every "// " written "// // ", the forms the comment reader
// takes for the characters themselves. A "/*" followed by "*/" has no such
// form (RuleReadsBack is false for it).
#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> SplitRuleLines(const std::string& text);
std::string JoinRuleLines(const std::vector<std::string>& lines);
// The indexes of the lines that give rows, in order.
std::vector<std::size_t> RuleRowLines(const std::vector<std::string>& lines);

std::string ProtectRuleText(const std::string& line);
// Whether the stored text of `line` (ProtectRuleText) reads back as `line`
// trimmed: false for a line longer than 255 bytes or holding "/*" ... "*/".
bool RuleReadsBack(const std::string& line);

// The digit of a section line (a lone 0 to 4, comments aside); -1 for any
// other line.
int RuleSectionDigit(const std::string& line);

// The image of an action class in the main window's image list: 0 reject
// 27, 1 accept 28, 2 delete 29, 3 mark as spam 30, 4 forward 28.
int RuleActionImage(int action);

// What one row shows.
struct TRuleRowText {
  std::string Item;
  std::string Function;
  std::string Value;
  int Image = -1;
};
// The row of `line`. runningDefault is the action of the section line
// above it (0 at the top) and becomes the digit of a section line. A line
// that is only a comment shows its text in the value column.
TRuleRowText ShowRuleLine(const std::string& line, std::uint8_t& runningDefault);
