// How the black and white list page reads a rule file: lines and rows, the
// texts and images of each row with the action in force, and the stored
// form of a line that the rule reader reads back as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "antispam/forms/BWRuleLines.h"
#include "contentfilter/FilterRules.h"

namespace {

TEST(BWRuleLines, RowsAreTheNonBlankLinesInFileOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    std::vector<std::size_t> rows;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"a\r\nb\r\n", {"a", "b"}, {0, 1}},
      {"a\n\n  \r\nb", {"a", "", "  ", "b"}, {0, 3}},
      {"\r\n\r\n", {"", ""}, {}},
      {"x\r\r\n", {"x\r"}, {0}},  // one CR goes with the LF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> lines = SplitRuleLines(c.text);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(RuleRowLines(lines), c.rows);
  }
  EXPECT_EQ(JoinRuleLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinRuleLines({}), "");
}

TEST(BWRuleLines, RowsShowTheirItemFunctionStringAndTheActionInForce) {
  struct Row {
    const char* line;
    const char* item;
    const char* function;
    const char* value;
    int image;
  };
  // One file, top to bottom: the running default starts at reject.
  const Row rows[] = {
      {"@spam.example", "IP / Sender / Recipient", "", "@spam.example", 27},
      {"1", "Default for following filters", "", "", 28},
      {"S~friend.example", "SMTP sender", "Contains string", "friend.example", 28},
      {"3:B!~offer", "Body", "Contains string NOT", "offer", 30},
      {"2:*~ignored", "All", "", "", 29},
      {"M!~", "Spam", " NOT", "", 28},
      {"G~1000", "Size greater", "", "1000", 28},
      {"4(C,F=a@example.com):R^^x.*", "SMTP recipient", "Regex", "^x.*", 28},
      {"0:~Subject: hello", "Specified header", "Contains string", "Subject: hello", 27},
      {"Y=X-Flag: 1", "Any header", "Is string", "X-Flag: 1", 28},
      {"I{10.0.", "IP address", "Starts with", "10.0.", 28},
      {"P}.example.net", "rDNS (PTR)", "Ends with", ".example.net", 28},
      {"A&attachments.dat", "Attachment", "Contains string from file", "attachments.dat", 28},
      {"T~", "SMTP AUTH", "", "", 28},
      {"L~10", "Size lower", "", "10", 28},
      {"# a note", "", "", "# a note", 28},
      {"B$%##!~word # why", "Body", "Contains string NOT", "word", 28},
      {"3", "Default for following filters", "", "", 30},
      {"R~x", "SMTP recipient", "Contains string", "x", 30},
      {"4 // forward from here", "Default for following filters", "", "", 28},
      {"0(S):@x", "IP / Sender / Recipient", "", "@x", 27},
      {"@y", "IP / Sender / Recipient", "", "@y", 28},
  };
  std::uint8_t running = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const TRuleRowText shown = ShowRuleLine(r.line, running);
    EXPECT_EQ(shown.Item, r.item);
    EXPECT_EQ(shown.Function, r.function);
    EXPECT_EQ(shown.Value, r.value);
    EXPECT_EQ(shown.Image, r.image);
  }
  EXPECT_EQ(running, 4);
}

TEST(BWRuleLines, StoredLinesReadBackAsWritten) {
  const char* const lines[] = {
      "3:B$%#!~word",           // the parse-XML flag
      "0:~Subject: a#b",        // a "#" in the string
      "1:S~a // b",             // a "// " in the string
      "1:S~a //b c// d",        // "//" without the blank is no comment
      "2:~X: ## ### # end",     // runs of "#"
      "4(C,M=%23x,F=a@b):*~",   // encoded text stays as it is
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const std::string stored = ProtectRuleText(line);
    EXPECT_EQ(PrepareRuleLine(stored), line);
    EXPECT_TRUE(RuleReadsBack(line));
  }
  EXPECT_EQ(ProtectRuleText("B#~a // b"), "B##~a // // b");
  // What no stored form keeps.
  EXPECT_FALSE(RuleReadsBack("0:B~/* x */"));
  EXPECT_FALSE(RuleReadsBack("0:S~" + std::string(260, 'a')));
  EXPECT_TRUE(RuleReadsBack("0:S~" + std::string(251, 'a')));
  EXPECT_TRUE(RuleReadsBack("0:S~text/*"));
}

TEST(BWRuleLines, SectionDigitsAndImages) {
  EXPECT_EQ(RuleSectionDigit("3"), 3);
  EXPECT_EQ(RuleSectionDigit(" 1  # accept from here"), 1);
  EXPECT_EQ(RuleSectionDigit("5"), -1);
  EXPECT_EQ(RuleSectionDigit("1:*~"), -1);
  EXPECT_EQ(RuleSectionDigit("# 2"), -1);
  const int images[] = {27, 28, 29, 30, 28};
  for (int action = 0; action < 5; ++action) EXPECT_EQ(RuleActionImage(action), images[action]);
  EXPECT_EQ(RuleActionImage(5), -1);
}

}  // namespace
