/*
 * Tests the rule engine's scoring path. Rules parses rule text into a fresh rule set with SURBL
 * and Bayes off and load defaults applied. The fixture writes each message to one temp file and
 * scores it with ScoreSpamAssassinWith, which can fill a TSAMessageRecord. The tests then check
 * its hit flags, hit report, body texts, URI list and header cache. Tests that change process-wide
 * eval registrations or engine services restore them before they finish. Rule-date parsing is
 * tested at the end.
 */
#include "antispam/SpamAssassinProcessUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "antispam/SpamEngineServices.h"
#include "support/TempDir.h"

namespace {

std::shared_ptr<const TSARuleSet> Rules(const std::string& text) {
  auto rules = std::make_shared<TSARuleSet>();
  // Score set 0 unless a test asks for another: no RBL, no SURBL, no Bayes.
  ParseSpamAssassinText(*rules, "use_surbl 0\nuse_bayes 0\n" + text);
  ApplyLoadDefaults(*rules);
  return rules;
}

// Several tests below rely on the parts of this message: the bracketed relay in Received, the
// encoded-word Subject, the folded X-Folded header with trailing blanks, the mixed-case From
// address and the percent-escaped URL.
const char* const kPlain =
    "Received: from relay.example.net ([198.51.100.7]) by mx.example.com\r\n"
    "From: \"Sales Team\" <Sales@Shop.Example.org>\r\n"
    "To: you@example.com\r\n"
    "Cc: other@example.com\r\n"
    "Subject: =?utf-8?Q?Fr=C3=A9e_offer?=\r\n"
    "X-Folded: first\r\n"
    "\tsecond  \r\n"
    "Message-Id: <abc@shop.example.org>\r\n"
    "Date: Mon, 14 Dec 2026 18:30:15 +0200\r\n"
    "\r\n"
    "Buy cheap things now at https://shop.example.org/a%20b?x=1 today.\r\n"
    "Write to mailto:sales@shop.example.org\r\n";

// A multipart message with one plain part and one HTML part, used for the rawbody, body and uri
// tests.
const char* const kHtml =
    "From: a@example.org\r\n"
    "Subject: html\r\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain words\r\n"
    "--b1\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<html><body><b>bold</b> words <a href=\"http://link.example.net/x\">here</a></body></html>\r\n"
    "--b1--\r\n";

class SpamAssassinScore : public ::testing::Test {
 protected:
  // Every call overwrites the same msg.tmp file.
  std::string Message(const std::string& text) { return dir.write("msg.tmp", text); }
  double Score(const std::string& rules, const std::string& message, TSAMessageRecord* record = nullptr,
               const TSAScoreContext& context = {}) {
    return ScoreSpamAssassinWith(Rules(rules), Message(message), context, false, record);
  }
  // A name missing from the rule set counts as no hit.
  bool Hits(const TSAMessageRecord& record, const std::string& name) {
    const int at = FindSpamAssassinRule(*record.Rules, name);
    return at >= 0 && record.HitFlags[static_cast<std::size_t>(at)] != 0;
  }
  testsupport::TempDir dir;
};

TEST_F(SpamAssassinScore, HitsAddUpAndReportExceptUnderscoreRules) {
  TSAMessageRecord record;
  const double total = Score(
      "body CHEAP /cheap things/\nscore CHEAP 2.5\n"
      "header FROMSHOP From =~ /shop\\.example/i\nscore FROMSHOP 0.7\n"
      "body _HIDDEN /now/\nscore _HIDDEN 5\n"
      "body MISS /nothing like this/\nscore MISS 9\n"
      "body ZERO /cheap/\nscore ZERO 0\n",
      kPlain, &record);
  // 3.2 is CHEAP 2.5 plus FROMSHOP 0.7. _HIDDEN hits, yet its 5 is not added, and MISS does not
  // hit.
  EXPECT_NEAR(total, 3.2, 1e-9);
  // One line per reported rule, as name=score with two decimals and a CR LF, leaving out the
  // underscore rule.
  EXPECT_EQ(record.HitReport, "CHEAP=2.50\r\nFROMSHOP=0.70\r\n");
  EXPECT_TRUE(Hits(record, "_HIDDEN"));
  EXPECT_FALSE(Hits(record, "MISS"));
  // A rule whose score is 0 is not evaluated at all.
  EXPECT_FALSE(Hits(record, "ZERO"));
}

TEST_F(SpamAssassinScore, TheScoreSetFollowsTheSettings) {
  const std::string rules = "body R /cheap/\nscore R 1 2 3 4\n";
  struct Case {
    const char* Settings;
    double Total;
  };
  // Rules() puts use_surbl 0 and use_bayes 0 first, and these settings come after them. Neither
  // RBL nor Bayes picks the first score (1), RBL alone the second (2), Bayes the third (3), and
  // SURBL with Bayes the fourth (4).
  const Case cases[] = {{"", 1}, {"use_rbl 1\n", 2}, {"use_bayes 1\n", 3}, {"use_surbl 1\nuse_bayes 1\n", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Settings);
    EXPECT_EQ(Score(rules + c.Settings, kPlain), c.Total);
  }
}

TEST_F(SpamAssassinScore, HeaderSpecifications) {
  TSAMessageRecord record;
  Score("header ADDR From:addr =~ /^Sales@Shop\\.Example\\.org$/\n"
        "header DECODED Subject =~ /^Fr\\xC3\\xA9e offer$/\n"
        "header RAW Subject:raw =~ /=\\?utf-8\\?Q\\?/\n"
        "header RAWNOT Subject:raw =~ /Fr\\xC3\\xA9e/\n"
        "header FOLDED X-Folded =~ /^first second$/\n"
        "header TOCC ToCc =~ /you@example\\.com\\r\\nother@example\\.com/\n"
        "header MSGID MESSAGEID =~ /^<abc@shop/\n"
        "header ALLH ALL =~ /^Date: Mon/m\n"
        "header NEG From !~ /nobody/\n"
        "header NEGMISS X-Missing !~ /x/\n"
        "header UNSET X-Missing =~ /^fallback$/ [if-unset: fallback]\n"
        "header EXISTS exists:X-Folded\n"
        "header NOTEXISTS exists:X-Absent\n",
        kPlain, &record);
  // Per these rules, ":addr" gives the bare address and a plain name decodes the encoded word.
  // Folded lines join with one blank, and trailing blanks go. ToCc joins To and Cc with CR LF, ALL
  // is the whole header block, and [if-unset:] stands in for a missing header.
  for (const char* name : {"ADDR", "DECODED", "RAW", "FOLDED", "TOCC", "MSGID", "ALLH", "NEG", "UNSET", "EXISTS"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Hits(record, name));
  }
  // An empty text never hits, negated or not.
  for (const char* name : {"RAWNOT", "NEGMISS", "NOTEXISTS"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Hits(record, name));
  }
  // The lookup ignores case, since "from:addr" finds the value cached for the ADDR rule.
  EXPECT_EQ(GetRuleHeader(record, "from:addr"), "Sales@Shop.Example.org");
  // A header looked up and found missing is still cached, once.
  EXPECT_EQ(record.HeaderCache.count("X-Missing"), 1u);
}

TEST_F(SpamAssassinScore, BodyTextsAndUris) {
  TSAMessageRecord record;
  Score("body SUBJ /^Fr\\xC3\\xA9e offer$/\n"
        "rawbody HTMLRAW /<b>bold<\\/b>/\n"
        "body HTMLTAG /<b>/\n"
        "uri LINK /^http:\\/\\/link\\.example\\.net\\/x$/\n"
        "full FULL /^Cc: other/m\n",
        kHtml, &record);
  EXPECT_TRUE(Hits(record, "HTMLRAW"));
  EXPECT_FALSE(Hits(record, "HTMLTAG"));  // body rules see the HTML as text
  EXPECT_TRUE(Hits(record, "LINK"));
  // kHtml has no Cc header, so FULL misses here. With kPlain below it hits.
  EXPECT_FALSE(Hits(record, "FULL"));
  EXPECT_NE(record.BodyText.find("plain words"), std::string::npos);
  EXPECT_NE(record.BodyText.find("bold"), std::string::npos);

  Score("body SUBJ /^Fr\\xC3\\xA9e offer$/\nfull FULL /^Cc: other/m\n", kPlain, &record);
  EXPECT_TRUE(Hits(record, "SUBJ"));
  EXPECT_TRUE(Hits(record, "FULL"));
  // "%20" is decoded to a blank. Each URI, mailto included, ends with CR LF.
  EXPECT_EQ(record.UriList, "https://shop.example.org/a b?x=1\r\nmailto:sales@shop.example.org\r\n");
  EXPECT_EQ(record.RelayAddress, "");  // never taken from the header block

  struct Case {
    const char* Body;
    const char* Uris;
  };
  const Case cases[] = {
      {"see www.example.com/page now\r\n", "http://www.example.com\r\n"},
      {"see www.example.c here\r\n", ""},
      {"wwwnodot\r\n", ""},
      {"nothing at all\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    Score("", std::string("Subject: x\r\n\r\n") + c.Body, &record);
    EXPECT_EQ(record.UriList, c.Uris);
  }
}

TEST_F(SpamAssassinScore, BodyRulesSeeParagraphsWithLineAnchors) {
  const char* const message =
      "Subject: Quarterly news\r\n\r\n"
      "Dear friend,\r\n\r\n"
      "this offer  is\r\n"
      "\tonly for you\r\n"
      "  \r\n"
      "Regards\r\n";
  TSAMessageRecord record;
  Score("body SUBJECT_LINE /^Quarterly news$/\n"
        "body GREETING /^Dear friend,$/\n"
        "body JOINED /^this offer is only for you$/\n"
        "body LAST /^Regards$/\n"
        "body ACROSS /friend,.this/\n"
        "body ACROSS_DOTALL /friend,.this/s\n",
        message, &record);
  // Blank lines split paragraphs, and "^" and "$" anchor at each paragraph's ends. The Subject is
  // the first paragraph.
  for (const char* name : {"SUBJECT_LINE", "GREETING", "JOINED", "LAST", "ACROSS_DOTALL"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Hits(record, name));
  }
  EXPECT_FALSE(Hits(record, "ACROSS"));  // "." stops at a paragraph's end
  // Runs of blanks and single line breaks are one blank.
  EXPECT_EQ(record.BodyText, "Quarterly news\nDear friend,\nthis offer is only for you\nRegards\n");
  // Joining only removes characters, so the body text is never longer than the raw message.
  EXPECT_LE(record.BodyText.size(), std::string(message).size());
}

// A rule flagged "nosubject" tests the body alone: a message whose only
// text is its Subject has an empty body.
TEST_F(SpamAssassinScore, NoSubjectBodyRulesDoNotSeeTheSubject) {
  const std::string rules =
      "body __NONEMPTY /\\S/\ntflags __NONEMPTY nosubject\nmeta EMPTY_BODY !__NONEMPTY\n"
      "body WITH_SUBJECT /\\S/\nbody SUBJECT_WORD /Quarterly/\nbody FLAGGED_WORD /Quarterly/\n"
      "tflags FLAGGED_WORD nosubject\n";
  struct Case {
    const char* Body;
    bool Empty, FlaggedWord;
  };
  // For an empty or blank-only body, EMPTY_BODY hits and FLAGGED_WORD misses, because "Quarterly"
  // is only in the Subject. A body containing the word makes FLAGGED_WORD hit. The unflagged rules
  // see the Subject, so they hit in every case.
  const Case cases[] = {{"", true, false}, {"\r\n  \r\n", true, false}, {"Quarterly report\r\n", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    TSAMessageRecord record;
    Score(rules, std::string("From: a@example.org\r\nSubject: Quarterly figures\r\n\r\n") + c.Body, &record);
    EXPECT_EQ(Hits(record, "EMPTY_BODY"), c.Empty);
    EXPECT_TRUE(Hits(record, "WITH_SUBJECT"));
    EXPECT_TRUE(Hits(record, "SUBJECT_WORD"));
    EXPECT_EQ(Hits(record, "FLAGGED_WORD"), c.FlaggedWord);
  }
}

TEST_F(SpamAssassinScore, ExistsTestsAHeaderLineOrAPseudoHeaderValue) {
  TSAMessageRecord record;
  Score("header E_TOCC exists:ToCc\nheader E_ALL exists:ALL\nheader E_MSGID exists:MESSAGEID\n"
        "header E_CC exists:Cc\nheader E_PART exists:Fold\nheader E_VALUE exists:offer\n",
        kPlain, &record);
  // The pseudo-headers ToCc, ALL and MESSAGEID count as existing when they have a value in this
  // message.
  for (const char* name : {"E_TOCC", "E_ALL", "E_MSGID", "E_CC"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Hits(record, name));
  }
  // A name is a whole header name, not any text of the header block.
  EXPECT_FALSE(Hits(record, "E_PART"));
  EXPECT_FALSE(Hits(record, "E_VALUE"));
  Score("header E_TOCC exists:ToCc\nheader E_MSGID exists:MESSAGEID\nmeta NO_ID !E_MSGID\n",
        "From: a@example.org\r\nSubject: s\r\n\r\nbody\r\n", &record);
  // This message has no To, Cc or Message-Id, so the pseudo-headers do not exist. The meta rule
  // sees that as a count of 0, and "!" turns it into a hit.
  EXPECT_FALSE(Hits(record, "E_TOCC"));
  EXPECT_FALSE(Hits(record, "E_MSGID"));
  EXPECT_TRUE(Hits(record, "NO_ID"));
}

TEST_F(SpamAssassinScore, TheBodyLimitCutsEachPart) {
  TSAMessageRecord record;
  TSAScoreContext context;
  context.MaxBodyBytes = 10;
  // The limit keeps the first 10 body bytes, so " tail" is never seen.
  Score("body LATE /tail/\n", "Subject: s\r\n\r\n0123456789 tail\r\n", &record, context);
  EXPECT_EQ(record.TextBody, "0123456789");
  EXPECT_FALSE(Hits(record, "LATE"));
}

TEST_F(SpamAssassinScore, MetaRulesCountHitsAndNegateTruth) {
  // A hit counts 1 whatever the sub-rule's score (HALF scores 0.5, TWO 2.9,
  // NEG -1.5); "!" is true for a count of 0.
  const std::string subs = "body A /cheap/\nbody B /things/\nbody HALF /now/\nscore HALF 0.5\nbody NO /absent/\n"
      "body TWO /Buy/\nscore TWO 2.9\nbody NEG /today/\nscore NEG -1.5\nbody T_LOW /Write/\n";
  struct Case {
    const char* Meta;
    bool Hit;
  };
  // An expression that does not parse never hits: an unbalanced bracket, a dangling operator, an
  // unknown sign, or nothing at all. An unknown rule counts 0, so "!UNKNOWN_RULE" hits. "NO || A
  // && B" hits, so "&&" binds tighter. "(TWO + A) > 2" is 1 + 1, and "A - NEG > 0" is 1 - 1, so
  // both miss.
  const Case cases[] = {
      {"A && B", true},          {"A && HALF", true},       {"A || NO", true},          {"A && !NO", true},
      {"A && !B", false},        {"(A + B) > 1", true},     {"A + B + NO > 2", false},  {"UNKNOWN_RULE || NO", false},
      {"A == 1", true},          {"A &&", false},           {"", false},                {"  ", false},
      {"3 > 2", true},           {"(TWO + A) > 2", false},  {"TWO == 1", true},         {"NEG > 0", true},
      {"NEG && A", true},        {"A - NEG > 0", false},    {"T_LOW", true},            {"!NO", true},
      {"!A", false},             {"!!A", true},             {"!(A && NO)", true},       {"!A || !NO", true},
      {"!(A || NO)", false},     {"A + B == 2 && !NO", true}, {"NO || A && B", true},   {"(NO || A) && NO", false},
      {"-A < 0", true},          {"A != 1", false},         {"A >= 1 && B <= 1", true}, {"!UNKNOWN_RULE", true},
      {"(A", false},             {"A)", false},             {"A $ B", false},           {"A * 2 > 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Meta);
    TSAMessageRecord record;
    Score(subs + "meta M " + c.Meta + "\n", kPlain, &record);
    EXPECT_EQ(Hits(record, "M"), c.Hit);
  }
  // A meta rule sees the meta rules before it, not those after.
  TSAMessageRecord record;
  // FIRST is evaluated before SECOND has hit, so it sees 0. THIRD comes after SECOND and sees 1.
  Score(subs + "meta FIRST SECOND\nmeta SECOND A\nmeta THIRD SECOND\n", kPlain, &record);
  EXPECT_FALSE(Hits(record, "FIRST"));
  EXPECT_TRUE(Hits(record, "SECOND"));
  EXPECT_TRUE(Hits(record, "THIRD"));
}

TEST_F(SpamAssassinScore, LimitsAndTrustedRelays) {
  // A positive total is capped at 1000, while a negative total is not capped.
  EXPECT_EQ(Score("body A /cheap/\nscore A 1500\n", kPlain), 1000);
  EXPECT_EQ(Score("body A /cheap/\nscore A -1500\n", kPlain), -1500);

  const std::string rules = "body A /cheap/\nscore A 4\ntrusted_networks 10/8\n";
  TSAScoreContext context;
  context.RelayAddress = "10.1.2.3";
  EXPECT_EQ(Score(rules, kPlain, nullptr, context), 0);
  // With required_hits 5, a total of 4 stays. Adding PriorScore 1 reaches 5, and the total drops
  // to 0.
  EXPECT_EQ(Score(rules + "required_hits 5\n", kPlain, nullptr, context), 4);
  context.PriorScore = 1;
  EXPECT_EQ(Score(rules + "required_hits 5\n", kPlain, nullptr, context), 0);
  context.RelayAddress = "11.1.2.3";
  EXPECT_EQ(Score(rules, kPlain, nullptr, context), 4);
  // The "[...]" of a Received header a sender wrote is not the relay.
  context.RelayAddress.clear();
  EXPECT_EQ(Score("body A /cheap/\nscore A 4\ntrusted_networks 198.51.100.7\n", kPlain, nullptr, context), 4);
}

TEST_F(SpamAssassinScore, EvalRulesCallTheTableAndCountUnknownTests) {
  std::string seenArguments;
  RegisterSpamEvalTest("check_test_hit", [&](TSAMessageRecord& record, const TSAFilter& rule) {
    seenArguments = rule.Arguments;
    return record.Context.Sender == "s@example.org";
  });
  TSAMessageRecord record;
  TSAScoreContext context;
  context.Sender = "s@example.org";
  // EV adds 1.5, and only check_not_there counts as unknown. The uridnsbl rule is not counted.
  // ZERO scores 0 and is never evaluated, so seenArguments keeps "'x', 2".
  const double total = Score(
      "header EV eval:check_test_hit('x', 2)\nscore EV 1.5\nbody UNK eval:check_not_there()\n"
      "uridnsbl URIBL_X multi.example. A\nbody ZERO eval:check_test_hit()\nscore ZERO 0\n",
      kPlain, &record, context);
  // Registering an empty function removes the test, which is what FindSpamEvalTest checks below.
  RegisterSpamEvalTest("check_test_hit", {});
  EXPECT_EQ(total, 1.5);
  EXPECT_EQ(seenArguments, "'x', 2");
  EXPECT_EQ(record.UnknownEvalTests, 1);
  EXPECT_FALSE(FindSpamEvalTest("check_test_hit"));
}

TEST_F(SpamAssassinScore, MessageFileFailuresAndOldMarking) {
  // A missing file and an empty message both score 0.
  EXPECT_EQ(ScoreSpamAssassinWith(Rules("body A /x/\n"), dir.file("missing.tmp"), {}, false), 0);
  EXPECT_EQ(Score("body A /x/\n", ""), 0);

  const std::string file = Message(
      "X-Spam-Status: Yes, score=9\r\nFrom: a@example.org\r\nX-Spam-Flag: YES\r\nx-spam-level: ***\r\n"
      "Subject: hi\r\n\r\nbody\r\n");
  TSAMessageRecord record;
  ScoreSpamAssassinWith(Rules("header OLD X-Spam-Flag =~ /YES/\n"), file, {}, false, &record);
  // The rules still see the headers as they came in; the file loses them.
  EXPECT_TRUE(Hits(record, "OLD"));
  // Every X-Spam- header, whatever its case, is removed from the file.
  EXPECT_EQ(testsupport::TempDir::read(file), "From: a@example.org\r\nSubject: hi\r\n\r\nbody\r\n");
}

TEST_F(SpamAssassinScore, HeaderMarkerRunsOnlyWhenAsked) {
  double marked = -1;
  SetSpamEngineServices(
      {.SettingsRead = {}, .MarkHeaders = [&](TSAMessageRecord&, double total) { marked = total; }});
  // With false as the last argument, MarkHeaders is not called.
  ScoreSpamAssassinWith(Rules("body A /cheap/\nscore A 2\n"), Message(kPlain), {}, false);
  EXPECT_EQ(marked, -1);
  ScoreSpamAssassinWith(Rules("body A /cheap/\nscore A 2\n"), Message(kPlain), {}, true);
  // Cleared before the check so the marker set here does not outlive the test.
  SetSpamEngineServices({});
  EXPECT_EQ(marked, 2);
}

TEST(SpamAssassinDate, DateHeaders) {
  struct Case {
    const char* Value;
    std::int64_t Seconds;
  };
  // Per these cases, a date needs a weekday, seconds and a numeric zone. Month names ignore case,
  // an impossible day such as 30 Feb gives 0, and a zone of more than four digits gives 0.
  const Case cases[] = {
      {"Mon, 14 Dec 2026 18:30:15 +0200", 1797265815},
      {"Mon, 14 DEC 2026 18:30:15 -0530", 1797291015},
      {"Mon, 14 Xyz 2026 18:30:15 +0000", 1768415415},
      {"14 Dec 2026 18:30:15 +0200", 0},
      {"Mon, 14 Dec 2026 18:30 +0200", 0},
      {"Mon, 14 Dec 2026 18:30:15 GMT", 0},
      {"Mon, 30 Feb 2026 18:30:15 +0000", 0},
      {"Mon, 14 Dec 2026 18:30:15 +9999", 1797273015 - 99 * 3600},
      // A zone wider than hhmm is no date (it used to overflow).
      {"Mon, 14 Dec 2026 18:30:15 +10000", 0},
      {"Mon, 14 Dec 2026 18:30:15 -9223372036854775807", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(ParseRuleDate(c.Value), c.Seconds);
  }
}

}  // namespace
