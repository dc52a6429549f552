/*
 * Tests how a scored message is marked: template tokens in reports and headers, add_header by
 * verdict, the report_safe wrapper, and that marked text cannot forge header lines. The fixture's
 * Mark writes a message to a temporary file, turns on header marking through the engine services,
 * scores and marks the file in place, then turns the services off again so later calls score
 * without marking. Expand scores without marking, keeps the record, and expands a template against
 * it. Most cases use kTwoRules, where CHEAP (2.5) and BUY (1.2) both hit the sample body for 3.70
 * against a threshold of 5.
 */
#include "antispam/SpamEngineServices.h"
#include "antispam/SpamMarking.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/StringUnit.h"
#include "support/TempDir.h"

namespace {

// Prepends use_surbl 0 and use_bayes 0; the test's own text is parsed after them, so a later line
// in it can still change a setting.
std::shared_ptr<TSARuleSet> SpamMarkingRules(const std::string& text) {
  auto rules = std::make_shared<TSARuleSet>();
  ParseSpamAssassinText(*rules, "use_surbl 0\nuse_bayes 0\n" + text);
  ApplyLoadDefaults(*rules);
  return rules;
}

const char* const kSpamMarkingMessage =
    "From: Sender <s@example.org>\r\n"
    "To: you@example.com\r\n"
    "Subject: cheap offer\r\n"
    "Message-Id: <m1@example.org>\r\n"
    "Date: Mon, 14 Dec 2026 18:30:15 +0200\r\n"
    "\r\n"
    "Buy cheap things now.\r\n"
    "Second line\twith  tab.\r\n";

class SpamMarking : public ::testing::Test {
 protected:
  // Scores the message with the rules and marks it; returns the file.
  std::string Mark(const std::string& rules, const std::string& message, double prior = 0,
                   TSAMessageRecord* keep = nullptr) {
    const std::string file = dir.write("msg.tmp", message);
    TSAScoreContext context;
    context.PriorScore = prior;
    // MarkHeaders is set only around the scoring call and cleared straight after, so the service
    // does not stay on for other tests.
    SetSpamEngineServices({.SettingsRead = {}, .MarkHeaders = AddSpamHeaders});
    total = ScoreSpamAssassinWith(SpamMarkingRules(rules), file, context, true, keep);
    SetSpamEngineServices({});
    return testsupport::TempDir::read(file);
  }
  // Expands a template for a record that hit the rules.
  std::string Expand(const std::string& rules, const std::string& text, double prior = 0) {
    TSAMessageRecord record;
    TSAScoreContext context;
    context.PriorScore = prior;
    const double score = ScoreSpamAssassinWith(SpamMarkingRules(rules), dir.write("msg.tmp", kSpamMarkingMessage), context, false, &record);
    // The verdict adds the prior to the score before comparing with required_hits: with prior 2,
    // 3.7 + 2 = 5.7 >= 5 gives Yes.
    TSAMarkState state{score, score + prior >= record.Rules->Settings.RequiredHits, &record};
    return ExpandReportTemplate(text, true, state);
  }
  testsupport::TempDir dir;
  double total = 0;
};

const char* const kTwoRules = "body CHEAP /cheap/\nscore CHEAP 2.5\ndescribe CHEAP Cheap words\n"
                              "body BUY /Buy/\nscore BUY 1.2\nrequired_hits 5\n";

TEST_F(SpamMarking, TemplateTokens) {
  // Each row expands one template with the given prior. _STARS(x)_ repeats x once per whole point
  // (3.7 gives xxx), a prior appears as an extra test named OTHER, an unknown token is left as
  // written, and _SUMMARY_ prints each score in four characters, so 100.5 is cut to 100.
  struct Case {
    const char* text;
    double prior;
    const char* expected;
  } cases[] = {
      {"_YESNO_ _YESNOCAPS_ _HITS_ _REQD_", 2, "Yes YES 5.70 5.00"},
      {"_YESNO_ _HITS_", 0, "No 3.70"},
      {"_STARS(x)_|_STARS_|_STARS(x)_", 0, "xxx|_STARS_|xxx"},
      {"_TESTS(; )_", 0, "CHEAP; BUY"},
      {"_TESTS_", 1.5, "CHEAP,BUY,OTHER"},
      {"_TESTSSCORES(,)_", 0, "CHEAP=2.50,BUY=1.20"},
      {"_TESTSSCORES_", 1.5, "CHEAP=2.50,BUY=1.20,OTHER=1.5"},
      {"_VERSION_/_SUBVERSION_ _UNKNOWN_ _BAYES_", 0, "3.1/1.5 _UNKNOWN_ 0.00"},
      {"_SUMMARY_", 0, " 2.5 CHEAP                  Cheap words\r\n 1.2 BUY                    \r\n"},
      {"_SUMMARY_", 12.5, " 2.5 CHEAP                  Cheap words\r\n 1.2 BUY                    \r\n"
                          "12.5 OTHER                 \r\n"},
      {"_SUMMARY_", 100.5, " 2.5 CHEAP                  Cheap words\r\n 1.2 BUY                    \r\n"
                           "100. OTHER                 \r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(kTwoRules, c.text, c.prior), c.expected) << c.text;
  // With prior 80 the score is 83.7, yet the stars stop at 50.
  EXPECT_EQ(Expand(kTwoRules, "_STARS_", 80), std::string(50, '*'));
  // With no rule hit, both the test list and the stars expand to nothing.
  EXPECT_EQ(Expand("body N /nothing/\n", "[_TESTS_][_STARS_]"), "[][]");
}

TEST_F(SpamMarking, HeadersByVerdictAndMaximumScore) {
  // add_header spam appears only on a spam verdict, ham only on ham, and all on both; each header
  // name gets the X-Spam- prefix.
  const std::string rules = std::string(kTwoRules) +
                            "add_header spam Flag _YESNOCAPS_\nadd_header ham Ham yes\n"
                            "add_header all Status _YESNO_, hits=_HITS_ tests=_TESTS_\n";
  std::string marked = Mark(rules, kSpamMarkingMessage);
  EXPECT_EQ(marked.find("X-Spam-Flag"), std::string::npos);
  // The new headers go after the last original header and before the blank line that starts the
  // body.
  EXPECT_NE(marked.find("Date: Mon, 14 Dec 2026 18:30:15 +0200\r\nX-Spam-Ham: yes\r\n"
                        "X-Spam-Status: No, hits=3.70 tests=CHEAP,BUY\r\n\r\nBuy cheap"),
            std::string::npos)
      << marked;

  // Appending required_hits 1 replaces the earlier 5 from kTwoRules, so 3.70 is now spam.
  marked = Mark(rules + "required_hits 1\n", kSpamMarkingMessage);
  EXPECT_NE(marked.find("X-Spam-Flag: YES\r\nX-Spam-Status: Yes, hits=3.70"), std::string::npos) << marked;
  EXPECT_EQ(marked.find("X-Spam-Ham"), std::string::npos);

  // A maximum score limits what the headers show, not what the caller gets.
  auto limited = SpamMarkingRules(std::string(kTwoRules) + "add_header all Status _HITS_\n");
  // The rule set is built by hand here so MaxScore can be set after loading and before scoring.
  limited->Settings.MaxScore = 2;
  const std::string file = dir.write("msg.tmp", kSpamMarkingMessage);
  SetSpamEngineServices({.SettingsRead = {}, .MarkHeaders = AddSpamHeaders});
  EXPECT_DOUBLE_EQ(ScoreSpamAssassinWith(limited, file, {}, true), 3.7);
  SetSpamEngineServices({});
  EXPECT_NE(testsupport::TempDir::read(file).find("X-Spam-Status: 2.00\r\n"), std::string::npos);

  // Marking again replaces the earlier headers rather than adding to them.
  const std::string again = Mark(rules, marked);
  EXPECT_EQ(again.find("X-Spam-Flag"), std::string::npos);
  // find and rfind agree only when the header occurs once.
  EXPECT_EQ(again.find("X-Spam-Status"), again.rfind("X-Spam-Status"));
}

TEST_F(SpamMarking, SafeReportKeepsTheOriginalByteForByte) {
  // report_safe 1 puts the spam inside a new message whose body is built from the report lines.
  const std::string rules = std::string(kTwoRules) +
                            "required_hits 1\nreport_safe 1\nreport Spam detected: _HITS_ points\n"
                            "report _SUMMARY_\nadd_header all Flag _YESNOCAPS_\n";
  for (const bool finalDot : {false, true}) {
    // The second pass ends the message with a line holding only a dot, to check it is neither
    // copied into the attachment nor lost from the end.
    const std::string original = std::string(kSpamMarkingMessage) + (finalDot ? ".\r\n" : "");
    const std::string wrapped = Mark(rules, original);
    EXPECT_EQ(wrapped.rfind("From: Sender <s@example.org>\r\nTo: you@example.com\r\nSubject: cheap offer\r\n", 0), 0u)
        << wrapped;
    EXPECT_NE(wrapped.find("X-Spam-Flag: YES\r\n\r\n--"), std::string::npos);
    EXPECT_NE(wrapped.find("Spam detected: 3.70 points\r\n 2.5 CHEAP"), std::string::npos);
    const std::size_t type = wrapped.find("Content-Type: message/rfc822; x-spam-type=original\r\n");
    ASSERT_NE(type, std::string::npos);
    // The boundary line runs from the last line starting with -- before the Content-Type header up
    // to that header; trimming drops its CR LF so the closing --boundary-- can be searched for.
    const std::string boundaryLine = wrapped.substr(wrapped.rfind("\r\n--", type) + 2, type - wrapped.rfind("\r\n--", type) - 2);
    const std::size_t start = wrapped.find("\r\n\r\n", type) + 4;
    const std::size_t end = wrapped.find("\r\n" + Trim(boundaryLine) + "--", start);
    ASSERT_NE(end, std::string::npos);
    // end + 2 keeps the CR LF before the closing boundary, so the attached part must equal the
    // unmarked message exactly, without the dot line even when the original had one.
    EXPECT_EQ(wrapped.substr(start, end + 2 - start), kSpamMarkingMessage);
    // Exactly one final "." line, and only when the original had one.
    const bool endsWithDot = wrapped.size() >= 5 && wrapped.compare(wrapped.size() - 5, 5, "\r\n.\r\n") == 0;
    EXPECT_EQ(endsWithDot, finalDot);
    // The first CR LF dot CR LF must be the one at the very end, so no dot line sits inside the
    // wrapper.
    EXPECT_EQ(wrapped.find("\r\n.\r\n"), finalDot ? wrapped.size() - 5 : std::string::npos);
  }
  // report_safe 2 wraps as plain text.
  EXPECT_NE(Mark(std::string(kTwoRules) + "required_hits 1\nreport_safe 2\n", kSpamMarkingMessage)
                .find("Content-Type: text/plain; x-spam-type=original"),
            std::string::npos);
}

TEST_F(SpamMarking, SafeReportThatCannotBeWrittenLeavesTheMessageUnwrapped) {
  const std::string file = dir.write("msg.tmp", kSpamMarkingMessage);
  // A folder in the way of the wrapper's file.
  ASSERT_TRUE(std::filesystem::create_directory(file + ".tmp"));
  SetSpamEngineServices({.SettingsRead = {}, .MarkHeaders = AddSpamHeaders});
  ScoreSpamAssassinWith(
      SpamMarkingRules(std::string(kTwoRules) + "required_hits 1\nreport_safe 1\nadd_header all Flag _YESNOCAPS_\n"
                                     "rewrite_subject 1\n"),
      file, {}, true);
  SetSpamEngineServices({});
  const std::string marked = testsupport::TempDir::read(file);
  // Though wrapping failed, the header changes still happen: the subject gets the *****SPAM*****
  // tag, the flag is added and the body is untouched.
  EXPECT_EQ(marked.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(marked.find("Subject: *****SPAM***** cheap offer\r\n"), std::string::npos) << marked;
  EXPECT_NE(marked.find("X-Spam-Flag: YES\r\n"), std::string::npos);
  EXPECT_NE(marked.find("\r\n\r\nBuy cheap things now.\r\n"), std::string::npos);
}

TEST_F(SpamMarking, MessageTextNeverStartsAHeaderLine) {
  // An encoded subject with line breaks, and a body whose preview is folded.
  const std::string message =
      "From: s@example.org\r\nSubject: =?utf-8?Q?cheap=0D=0ABcc:_victim@example.net?=\r\n\r\n"
      "Buy cheap\r\nX-Injected: yes\r\n" + std::string(300, 'a') + " tail\r\n";
  // BIG adds 12.5, giving _SUMMARY_ a four-character score line, and _PREVIEW_ carries the
  // 300-character body line that has to be folded.
  const std::string marked = Mark(std::string(kTwoRules) +
                                      "required_hits 1\nrewrite_subject 1\nsubject_tag [SPAM]\nbody BIG /tail/\nscore BIG 12.5\n"
                                      "add_header all Preview _PREVIEW_\nadd_header all Report _SUMMARY_\n",
                                  message);
  // head ends with the CR LF of the last header, so the loop below sees only whole lines.
  const std::string head = marked.substr(0, marked.find("\r\n\r\n") + 2);
  EXPECT_EQ(head.find("\r\nBcc"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nX-Injected"), std::string::npos) << head;
  // The line break decoded from the subject ends up as a single space inside the rewritten
  // subject.
  EXPECT_NE(head.find("Subject: [SPAM] cheap Bcc: victim@example.net\r\n"), std::string::npos) << head;
  // Every line of the header block is a header or a fold.
  for (std::size_t at = 0; at < head.size();) {
    const std::size_t end = head.find("\r\n", at);
    const std::string line = head.substr(at, end - at);
    // A line passes if it holds a colon, as a header does, or starts with a space or tab, as a
    // fold does.
    EXPECT_TRUE(line.find(':') != std::string::npos || line[0] == ' ' || line[0] == '\t') << line;
    at = end + 2;
  }
}

TEST(SpamPreview, CleansFoldsAndCuts) {
  // CR LF and tab each become a space, and the four spaces come out as two.
  EXPECT_EQ(SpamPreview("a\r\nb\tc    d"), "a b c  d");
  const std::string preview = SpamPreview(std::string(100, 'x') + " " + std::string(400, 'y') + " z");
  // A long text is folded at a space with CR LF and a leading space, and the whole preview is cut
  // to 256 characters.
  EXPECT_EQ(preview.substr(0, 103), std::string(100, 'x') + "\r\n ");
  EXPECT_EQ(preview.size(), 256u);
}

}  // namespace
