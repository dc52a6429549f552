// The five directives of local.cf that the anti-spam page reads and writes
// in place, around the administrator's own lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "antispam/LocalCfDirectives.h"

namespace {

using V = std::optional<std::string>;

// Builds the five values in the order required_hits, use_spf, use_surbl, use_domainkeys,
// report_safe, as the "all five" case shows. An empty optional means the directive was not found
// (when reading) or is not written (when writing).
TLocalCfValues Values(V hits = {}, V spf = {}, V surbl = {}, V domainKeys = {}, V report = {}) {
  return {hits, spf, surbl, domainKeys, report};
}

TEST(LocalCfDirectives, ReadsEachDirectiveFromTheLineThatStartsWithItsName) {
  struct Case {
    const char* name;
    std::string text;
    TLocalCfValues want;
  };
  // A directive counts only when its exact, case-sensitive name is a line's first word, followed
  // by blanks or the line's end. Its value is the rest of the line without trailing blanks, so
  // "required_hits\t\t4.5  " reads as "4.5". Only the first such line counts.
  const Case cases[] = {
      {"empty file", "", Values()},
      {"all five", "required_hits 5\r\nuse_spf 1\r\nuse_surbl 0\r\nuse_domainkeys 1\r\nreport_safe 2\r\n",
       Values(V("5"), V("1"), V("0"), V("1"), V("2"))},
      {"tabs and runs of blanks", "required_hits\t\t4.5  \r\nuse_spf \t 0\n", Values(V("4.5"), V("0"))},
      {"indented, LF only, no final line break", "  use_surbl 1\nreport_safe 1", Values({}, {}, V("1"), {}, V("1"))},
      {"the first line counts", "use_spf 0\r\nuse_spf 1\r\n", Values({}, V("0"))},
      {"a comment or a longer word is no directive",
       "# required_hits 9\r\nscore required_hits_x 1\r\nrequired_hitsx 2\r\n", Values()},
      {"letter case counts", "REQUIRED_HITS 7\r\nUse_Spf 1\r\n", Values()},
      {"a value of several words keeps them", "report_safe 1 # mail\r\n", Values({}, {}, {}, {}, V("1 # mail"))},
      {"a name alone has an empty value", "use_domainkeys\r\n", Values({}, {}, {}, V(""))},
  };
  for (const Case& c : cases) {
    // Names the failing case in the assertion output, since every case shares one EXPECT.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadLocalCfDirectives(c.text), c.want);
  }
}

TEST(LocalCfDirectives, WritesInPlaceOrAppendsAndKeepsEveryOtherLine) {
  struct Case {
    const char* name;
    std::string text;
    TLocalCfValues values;
    std::string want;
  };
  // Writing trims the whole text, dropping its leading blanks and trailing empty lines, but keeps
  // each later line's indentation. Every line ends in CR LF. A directive that is present is
  // replaced where it stands, and missing ones are appended in name order. A value is cut at its
  // first line break, so "3\r\nallow_user_rules 1" becomes "3".
  const Case cases[] = {
      {"missing: appended after the trimmed text", "  score X 1\r\n\r\n\r\n", Values(V("3.00")),
       "score X 1\r\nrequired_hits 3.00\r\n"},
      {"present: replaced where it stands", "a 1\r\nrequired_hits\t5\r\nb 2\r\n", Values(V("6.5")),
       "a 1\r\nrequired_hits 6.5\r\nb 2\r\n"},
      {"indentation kept, LF line made CR LF", "x\n  use_spf 0\ny\n", Values({}, V("1")), "x\n  use_spf 1\r\ny\r\n"},
      {"several, in the order of the names", "report_safe 0\r\n", Values(V("4"), V("1"), V("0"), V("1"), V("2")),
       "report_safe 2\r\nrequired_hits 4\r\nuse_spf 1\r\nuse_surbl 0\r\nuse_domainkeys 1\r\n"},
      {"a commented directive stays a comment", "# use_surbl 1\r\n", Values({}, {}, V("0")),
       "# use_surbl 1\r\nuse_surbl 0\r\n"},
      {"an empty file gets only the directives", "", Values(V("3")), "required_hits 3\r\n"},
      {"a line break in a value cannot add a line", "", Values(V("3\r\nallow_user_rules 1")), "required_hits 3\r\n"},
      {"nothing to write leaves the text normalised", " a\r\n", Values(), "a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = WriteLocalCfDirectives(c.text, c.values);
    EXPECT_EQ(written, c.want);
    // What was written reads back as written.
    const TLocalCfValues back = ReadLocalCfDirectives(written);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // Values with a line break are skipped, because only their first line was written and the
      // read-back value differs.
      if (!c.values[i] || c.values[i]->find('\n') != std::string::npos) continue;
      EXPECT_EQ(back[i], c.values[i]);
    }
  }
}

}  // namespace
