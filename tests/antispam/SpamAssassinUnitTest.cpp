/*
 * Tests the rule-file parser and the folder loader. Text goes through ParseSpamAssassinText into a
 * TSARuleSet. ApplyLoadDefaults then settles scores, flags and testing defaults that depend on the
 * whole set, so tests that check those call it after parsing. The loader tests write rule files
 * into a temporary folder. They read the result back through SpamAssassinRules, a process-wide set
 * that the fixture resets before and after each test. The last test loads the system rule set when
 * one is installed and reparses each of its m-delimited patterns on its own.
 */
#include "antispam/SpamAssassinUnit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/RegexUnit.h"
#include "support/TempDir.h"

namespace {

// Returns nullptr when FindSpamAssassinRule gives a negative index, so a test can assert a rule's
// absence with EXPECT_EQ against nullptr instead of handling an index.
const TSAFilter* Rule(const TSARuleSet& rules, const std::string& name) {
  const int at = FindSpamAssassinRule(rules, name);
  return at < 0 ? nullptr : &rules.Rules[static_cast<std::size_t>(at)];
}

// Parses into a fresh set without ApplyLoadDefaults, so the values a test sees are only those the
// parser itself writes.
TSARuleSet Parse(const std::string& text) {
  TSARuleSet rules;
  ParseSpamAssassinText(rules, text);
  return rules;
}

TEST(SpamAssassinRules, RuleDefinitionsTakeTheirMethodOptionsAndFields) {
  struct Case {
    const char* Line;
    const char* Name;
    int Kind, Method;
    std::uint32_t Options;
    const char* Text, *HeaderName, *Arguments;
    int Negate;
  };
  // Each row is one rule line and the fields it must produce. Text is always rewritten to slash
  // delimiters with spaces inside the delimiters trimmed, so "/  x\\/y  /" becomes "/x\\/y/" and a
  // bracketing delimiter keeps nested pairs, as "m(a(b)c)" becomes "/a(b)c/". For eval rules
  // HeaderName holds the function and Arguments the text inside its parentheses; in V3 the
  // trailing ":more" reaches neither.
  const Case cases[] = {
      {"body B1 /abc/i", "B1", rkBody, rmRegex, 261, "/abc/i", "", "", 0},
      {"body B2 m{abc}", "B2", rkBody, rmRegex, 260, "/abc/", "", "", 0},
      {"body B3 /a b/sm", "B3", rkBody, rmRegex, 256 + 8 + 4, "/a b/sm", "", "", 0},
      {"rawbody R1 /  x\\/y  /", "R1", rkRawBody, rmRegex, 256, "/x\\/y/", "", "", 0},
      {"uri U1 /example\\.com/", "U1", rkUri, rmRegex, 260, "/example\\.com/", "", "", 0},
      {"full F1 /^Received/m", "F1", rkFull, rmRegex, 260, "/^Received/m", "", "", 0},
      {"header H1 Subject =~ /free/i", "H1", rkHeader, rmRegex, 257, "/free/i", "Subject", "", 0},
      {"header H2 From:addr !~ /@example\\.com$/", "H2", rkHeader, rmRegex, 256, "/@example\\.com$/", "From:addr", "",
       1},
      {"header H3 MESSAGEID =~ /^<x/", "H3", rkHeader, rmRegex, 260, "/^<x/", "MESSAGEID", "", 0},
      {"header H4 X-Mailer =~ /none/ [if-unset: none ]", "H4", rkHeader, rmRegex, 256, "/none/", "X-Mailer", "none",
       0},
      {"header E1 exists:X-Foo", "E1", rkHeader, rmExists, 0, "exists:X-Foo", "X-Foo", "", 0},
      {"header V1 eval:check_for_x('a', 'b')", "V1", rkHeader, rmEval, 0, "eval:check_for_x('a', 'b')",
       "check_for_x", "'a', 'b'", 0},
      {"body V2 eval:check_y", "V2", rkBody, rmEval, 0, "eval:check_y", "check_y", "", 0},
      {"body V3 eval:check_z(1):more", "V3", rkBody, rmEval, 0, "eval:check_z(1):more", "check_z", "1", 0},
      {"meta M1 (B1 && !B2) || B3", "M1", rkMeta, rmNone, 0, "(B1 && !B2) || B3", "", "", 0},
      {"meta M2", "M2", rkMeta, rmNone, 0, "", "", "", 0},
      {"\tbody\tT1\t/tab/", "T1", rkBody, rmRegex, 260, "/tab/", "", "", 0},
      // "m" with any delimiter the rule files use.
      {"body D1 m;a;b;i", "D1", rkBody, rmRegex, 261, "/a;b/i", "", "", 0},
      {"rawbody D2 m,x\\,y,", "D2", rkRawBody, rmRegex, 256, "/x\\,y/", "", "", 0},
      {"header D3 Subject =~ m|free|i", "D3", rkHeader, rmRegex, 257, "/free/i", "Subject", "", 0},
      {"uri D4 m%^https?://%", "D4", rkUri, rmRegex, 260, "/^https?:///", "", "", 0},
      {"rawbody D5 m!a\\!b!", "D5", rkRawBody, rmRegex, 256, "/a\\!b/", "", "", 0},
      {"rawbody D6 m~x~s", "D6", rkRawBody, rmRegex, 256 + 8, "/x/s", "", "", 0},
      {"header D7 From =~ m'x@y'", "D7", rkHeader, rmRegex, 256, "/x@y/", "From", "", 0},
      {"rawbody D8 m(a(b)c)", "D8", rkRawBody, rmRegex, 256, "/a(b)c/", "", "", 0},
      {"rawbody D9 m[ab]", "D9", rkRawBody, rmRegex, 256, "/ab/", "", "", 0},
      {"header X1 From:raw =~ /^ [^<]* > /xm", "X1", rkHeader, rmRegex, 256 + 4 + kRegexExtended, "/^ [^<]* >/xm",
       "From:raw", "", 0},
      // A character past 255 needs UTF-8 mode; a byte escape does not.
      {"body U1 /[i\\x{0456}]t/i", "U1", rkBody, rmRegex, 261 + kRegexUtf, "/[i\\x{0456}]t/i", "", "", 0},
      {"body U2 /\\x{e9}/", "U2", rkBody, rmRegex, 260, "/\\x{e9}/", "", "", 0},
  };
  // Each line is parsed into its own set so that a name reused across rows, such as U1, never
  // meets an earlier definition.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    const TSARuleSet rules = Parse(c.Line);
    const TSAFilter* rule = Rule(rules, c.Name);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->Kind, c.Kind);
    EXPECT_EQ(rule->Method, c.Method);
    EXPECT_EQ(rule->CompileOptions, c.Options);
    EXPECT_EQ(rule->Text, c.Text);
    EXPECT_EQ(rule->HeaderName, c.HeaderName);
    EXPECT_EQ(rule->Arguments, c.Arguments);
    EXPECT_EQ(rule->Negate, c.Negate);
    // No score line is present, so every rule keeps the parser's starting scores of 1 in all four
    // slots.
    EXPECT_EQ(rule->Scores, (std::array<double, 4>{1, 1, 1, 1}));
    // Only regex rules get a compiled pattern; exists, eval and meta rules keep Compiled null.
    EXPECT_EQ(rule->Compiled != nullptr, c.Method == rmRegex);
  }
}

TEST(SpamAssassinRules, FaultyAndUnknownLinesAreDroppedOrCountedNeverFatal) {
  // Seven of these lines are faulty definitions: NODELIM through NOHDR. The bare "body" line,
  // blank and comment lines, and score or describe lines for an undefined rule neither create a
  // rule nor count as faulty.
  const TSARuleSet rules = Parse(
      "body NODELIM abc\n"
      "body EMPTY\n"
      "body LONE /abc\n"
      "body BADRE /a(b/\n"
      "body MWORD mabc\n"
      "body MTRAIL m!abc!x y\n"
      "header NOHDR\n"
      "priority B1 5\n"
      "lang de describe B1 Beschreibung\n"
      "Body UPPER /x/\n"
      "score UNDEFINED 5\n"
      "describe UNDEFINED text\n"
      "body\n"
      "\n   \n# only a comment\n");
  // UNDEFINED checks that score and describe lines alone never create a rule.
  for (const char* name : {"NODELIM", "EMPTY", "LONE", "BADRE", "MWORD", "MTRAIL", "NOHDR", "UNDEFINED"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Rule(rules, name), nullptr);
  }
  // "Body" is matched in lower case.
  EXPECT_NE(Rule(rules, "UPPER"), nullptr);
  // UPPER is the only rule left, so each faulty line was dropped rather than kept half-built.
  EXPECT_EQ(rules.Rules.size(), 1u);
  // Seven matches the seven faulty definitions listed above, one count for each.
  EXPECT_EQ(rules.Faulty, 7);
  // Unknown directives are counted in Skipped under their first word, one per line, and the rest
  // of the line is ignored.
  EXPECT_EQ(rules.Skipped.at("priority"), 1);
  EXPECT_EQ(rules.Skipped.at("lang"), 1);
  // tflags is a handled directive, so it never reaches Skipped.
  EXPECT_EQ(rules.Skipped.count("tflags"), 0u);
}

TEST(SpamAssassinRules, RedefinitionKeepsPlaceAndScoreAndAFaultyOneNeverHits) {
  // A is defined twice and B's second definition has an unbalanced pattern. The score and describe
  // lines are given before the redefinitions.
  TSARuleSet rules = Parse(
      "body A /a/\nbody B /b/\nscore A 4\ndescribe A first\n"
      "body A /c/\n"
      "score B 2\nbody B /((/\n");
  ApplyLoadDefaults(rules);
  ASSERT_EQ(rules.Rules.size(), 2u);
  // The redefinition replaces A at its first position instead of appending, so the order stays A,
  // B.
  EXPECT_EQ(rules.Rules[0].Name, "A");
  EXPECT_EQ(rules.Rules[0].Text, "/c/");
  // The score line still holds for the rule of that name.
  EXPECT_EQ(rules.Rules[0].Scores[0], 4.0);
  EXPECT_EQ(rules.Rules[0].Description, "first");
  EXPECT_EQ(rules.Rules[1].Name, "B");
  // A faulty redefinition is not dropped like a faulty first definition. It leaves B in place with
  // no method and no compiled pattern, so the rule can never hit.
  EXPECT_EQ(rules.Rules[1].Method, rmNone);
  EXPECT_EQ(rules.Rules[1].Compiled, nullptr);
}

TEST(SpamAssassinRules, ScoreLines) {
  struct Case {
    const char* Lines;
    const char* Name;
    std::array<double, 4> Scores;
    int Several;
  };
  // A bare score line leaves the default, which is 1, or 0.01 for a name starting with T_. A
  // single value fills all four slots, and a comma is read as a decimal point. Several values fill
  // the slots in order and set SeveralScores. Missing slots and unreadable words such as "x"
  // become 0, and a # comment ends the list.
  const Case cases[] = {
      {"body R /r/\nscore R", "R", {1, 1, 1, 1}, 0},
      {"body T_R /r/\nscore T_R", "T_R", {0.01, 0.01, 0.01, 0.01}, 0},
      {"body R /r/\nscore R 2.5", "R", {2.5, 2.5, 2.5, 2.5}, 0},
      {"body R /r/\nscore R 1,5", "R", {1.5, 1.5, 1.5, 1.5}, 0},
      {"body R /r/\nscore R -1", "R", {-1, -1, -1, -1}, 0},
      {"body R /r/\nscore R 1 2", "R", {1, 2, 0, 0}, 1},
      {"body R /r/\nscore R 1 2 3 4 # tail", "R", {1, 2, 3, 4}, 1},
      {"body R /r/\nscore R 0 0.5 x 4", "R", {0, 0.5, 0, 4}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lines);
    const TSARuleSet rules = Parse(c.Lines);
    const TSAFilter* rule = Rule(rules, c.Name);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->Scores, c.Scores);
    EXPECT_EQ(rule->SeveralScores, c.Several);
    // Indices 4 and -1 fall outside the four score slots and give 0 rather than reading past the
    // array.
    EXPECT_EQ(GetRuleScore(*rule, 4), 0);
    EXPECT_EQ(GetRuleScore(*rule, -1), 0);
  }
}

TEST(SpamAssassinRules, ScoreDescribeAndTFlagsApplyOnceTheSetIsComplete) {
  // Score, describe and tflags lines come both before and after the rules they name.
  // ApplyLoadDefaults must resolve them once the set is complete.
  TSARuleSet rules = Parse(
      "score LATER 2.5\nscore OFF 0\nscore NEG -1.0\nscore TWICE 3\ndescribe LATER Scored early\n"
      "score T_SCORED 0.7\ntflags EMPTYISH nosubject\n"
      "body LATER /a/\nbody OFF /b/\nbody NEG /c/\nbody TWICE /d/\nbody PLAIN /e/\n"
      "body T_TESTING /f/\nbody T_SCORED /g/\nbody EMPTYISH /\\S/\nbody FLAGGED /h/\n"
      "score TWICE 4\ntflags FLAGGED net nosubject\ntflags FLAGGED net\n"
      "tflags NICE nice\nbody NICE /i/\nbody NICE_SCORED /j/\ntflags NICE_SCORED nice\nscore NICE_SCORED 0.5\n"
      "body T_NICE /k/\ntflags T_NICE nice\n");
  ApplyLoadDefaults(rules);
  struct Case {
    const char* Name;
    double Score;
    const char* Description;
    int NoSubject;
  };
  // The last score line wins, so TWICE ends at 4. A later tflags line replaces an earlier one, so
  // FLAGGED loses nosubject. A "nice" rule without a score gets -1, and -0.01 for a T_ name. An
  // explicit score, even 0, is kept as written.
  const Case cases[] = {
      {"LATER", 2.5, "Scored early", 0}, {"OFF", 0, "", 0},        {"NEG", -1, "", 0},
      {"TWICE", 4, "", 0},               {"PLAIN", 1, "", 0},      {"T_TESTING", 0.01, "", 0},
      {"T_SCORED", 0.7, "", 0},          {"EMPTYISH", 1, "", 1},   {"FLAGGED", 1, "", 0},
      {"NICE", -1, "", 0},               {"NICE_SCORED", 0.5, "", 0},  {"T_NICE", -0.01, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSAFilter* rule = Rule(rules, c.Name);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->Scores, (std::array<double, 4>{c.Score, c.Score, c.Score, c.Score}));
    EXPECT_EQ(rule->Description, c.Description);
    EXPECT_EQ(rule->NoSubject, c.NoSubject);
  }
  // Applying again changes nothing.
  ApplyLoadDefaults(rules);
  EXPECT_EQ(Rule(rules, "T_TESTING")->Scores[0], 0.01);
  EXPECT_EQ(Rule(rules, "TWICE")->Scores[0], 4);
}

TEST(SpamAssassinRules, ConditionalBlocksApplyOnlyTheirTrueBranch) {
  struct Case {
    const char* Condition;
    bool Holds;
  };
  // Only listed plugin names hold, and they are matched with case, so "headereval" fails. Version
  // conditions compare decimal numbers; these rows place the engine's version at or above 4.000000
  // and below 4.001000. A dotted version, an unbalanced parenthesis or trailing words make a
  // condition false, as does an unknown word. The keyword itself is matched without case, and a #
  // comment is stripped first.
  const Case cases[] = {
      {"ifplugin Mail::SpamAssassin::Plugin::HeaderEval", true},
      {"ifplugin\tMail::SpamAssassin::Plugin::URIDNSBL  # {", true},
      {"ifplugin Mail::SpamAssassin::Plugin::DKIM", false},
      {"ifplugin Mail::SpamAssassin::Plugin::headereval", false},
      {"ifplugin", false},
      {"if plugin(Mail::SpamAssassin::Plugin::MIMEEval)", true},
      {"if !plugin(Mail::SpamAssassin::Plugin::ReplaceTags)", true},
      {"if ! plugin ( Mail::SpamAssassin::Plugin::Bayes )", false},
      {"if (version >= 3.004002)", true},
      {"if version>=4.000000", true},
      {"if (version >= 4.001000)", false},
      {"if !((version >= 3.004000))", false},
      {"if (version < 3.004000) || plugin(Mail::SpamAssassin::Plugin::SPF)", true},
      {"if plugin(Mail::SpamAssassin::Plugin::DNSEval) && !(version >= 3.004000)", false},
      {"if (perl_version >= 5.010000)", true},
      {"if can(Mail::SpamAssassin::Conf::feature_bug6558_free)", false},
      {"if !can(Mail::SpamAssassin::Conf::feature_welcomelist_blocklist)", true},
      {"if can(Mail::SpamAssassin::Plugin::BodyEval::has_check_body_length)", false},
      {"if can(Mail::SpamAssassin::Conf::compat_welcomelist_blocklist)", false},
      {"IF (version >= 3.004002)", true},
      {"if (version >= 3.004002", false},
      {"if version >= 3.4.2", false},
      {"if 1", true},
      {"if 0", false},
      {"if something_else", false},
      {"if plugin(Mail::SpamAssassin::Plugin::HeaderEval) extra", false},
      {"if", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Condition);
    // IN sits in the true branch together with a score line, and OUT sits in the else branch.
    // AFTER follows endif, so it loads whatever the condition gives.
    TSARuleSet rules =
        Parse(std::string(c.Condition) + "\nbody IN /x/\nscore IN 2\nelse\nbody OUT /y/\nendif\nbody AFTER /z/\n");
    ApplyLoadDefaults(rules);
    EXPECT_EQ(Rule(rules, "IN") != nullptr, c.Holds);
    EXPECT_EQ(Rule(rules, "OUT") != nullptr, !c.Holds);
    ASSERT_NE(Rule(rules, "AFTER"), nullptr);
    // if, ifplugin, else and endif are handled directives, so none of them lands in Skipped.
    EXPECT_EQ(rules.Skipped.size(), 0u);
  }
}

TEST(SpamAssassinRules, NestedBlocksCompatSwitchesAndBlocksEndWithTheirFile) {
  // The outer ifplugin is false, so its whole branch is dropped, including the true nested block.
  // Its else branch runs, with a true nested block. The extra endif and else then have no open
  // block. The final block stays open until the end of the text.
  TSARuleSet rules = Parse(
      "ifplugin Mail::SpamAssassin::Plugin::DKIM\n"
      "  if (version >= 3.004000)\n  body INNER_TRUE /a/\n  else\n  body INNER_ELSE /b/\n  endif\n"
      "body OUTER_FALSE /c/\n"
      "else\n"
      "  ifplugin Mail::SpamAssassin::Plugin::HeaderEval\n  body BOTH_TRUE /d/\n  endif\n"
      "endif\n"
      "endif\nelse\nbody STRAY /e/\n"
      "if can(Mail::SpamAssassin::Conf::feature_capture_rules)\nbody UNCLOSED /f/\n");
  for (const char* name : {"INNER_TRUE", "INNER_ELSE", "OUTER_FALSE", "UNCLOSED"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Rule(rules, name), nullptr);
  }
  EXPECT_NE(Rule(rules, "BOTH_TRUE"), nullptr);
  // An "else" or "endif" without its "if" changes nothing.
  EXPECT_NE(Rule(rules, "STRAY"), nullptr);
  // The block left open ends with its text.
  ParseSpamAssassinText(rules, "body NEXT_FILE /g/\n");
  EXPECT_NE(Rule(rules, "NEXT_FILE"), nullptr);

  // enable_compat makes the can() test hold only for the compat switch it names.
  ParseSpamAssassinText(rules, "enable_compat welcomelist_blocklist\n");
  EXPECT_TRUE(RuleConditionHolds(rules, "can(Mail::SpamAssassin::Conf::compat_welcomelist_blocklist)"));
  EXPECT_FALSE(RuleConditionHolds(rules, "can(Mail::SpamAssassin::Conf::compat_other)"));
}

TEST(SpamAssassinRules, CommentsAndLongNames) {
  // A # preceded by whitespace starts a comment, while an escaped \# stays in the pattern as a
  // plain #. Lines starting with # after optional spaces are skipped whole.
  const TSARuleSet rules = Parse(
      "body HASH /a\\#b/ # a comment\n"
      "#body OFF /x/\n"
      "  # body OFF2 /x/\n"
      "body ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 /long/\n"
      "describe HASH  The  rule's text, which is far longer than fifty characters in all\n");
  const TSAFilter* hash = Rule(rules, "HASH");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->Text, "/a#b/");
  // describe drops the leading spaces, keeps the inner double space and cuts the text to its first
  // 50 characters.
  EXPECT_EQ(hash->Description, "The  rule's text, which is far longer than fifty c");
  EXPECT_EQ(Rule(rules, "OFF"), nullptr);
  EXPECT_EQ(Rule(rules, "OFF2"), nullptr);
  const TSAFilter* longName = Rule(rules, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  ASSERT_NE(longName, nullptr);
  // Names are cut to 32 characters, yet the lookup above with the full name still finds the rule.
  EXPECT_EQ(longName->Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
}

TEST(SpamAssassinRules, SettingDirectives) {
  // Numbers accept a comma as a decimal point, as in required_hits 5,5. A switch is on only for
  // the integer 1, so "use_spf yes" stays off. report_contact keeps its first word only. Each
  // report line is appended with CRLF and loses its enclosing double quotes.
  const TSARuleSet rules = Parse(
      "required_hits 5,5\nuse_bayes 0\nfold_headers 1\nsubject_tag [SPAM]  _SCORE_\nrewrite_subject 1\n"
      "report_safe 2\nbayes_auto_learn 1\nbayes_auto_learn_threshold_nonspam 0.5\n"
      "bayes_auto_learn_threshold_spam 12\nuse_rbl 1\nuse_spf yes\nuse_surbl 0\nuse_domainkeys 1\n"
      "report_contact postmaster@example.com extra\n"
      "report \"Quoted line\"\nreport plain line\n");
  const TSASettings& s = rules.Settings;
  EXPECT_EQ(s.RequiredHits, 5.5);
  EXPECT_EQ(s.UseBayes, 0);
  EXPECT_EQ(s.FoldHeaders, 1);
  EXPECT_EQ(s.SubjectTag, "[SPAM]  _SCORE_");
  EXPECT_EQ(s.RewriteSubject, 1);
  EXPECT_EQ(s.ReportSafe, 2);
  EXPECT_EQ(s.AutoLearn, 1);
  EXPECT_EQ(s.AutoLearnThresholdNonSpam, 0.5);
  EXPECT_EQ(s.AutoLearnThresholdSpam, 12);
  EXPECT_EQ(s.UseRBL, 1);
  EXPECT_EQ(s.UseSPF, 0);  // only the integer 1 is true
  EXPECT_EQ(s.UseSURBL, 0);
  EXPECT_EQ(s.UseDomainKeys, 1);
  EXPECT_EQ(s.ReportContact, "postmaster@example.com");
  EXPECT_EQ(rules.ReportTemplate, "Quoted line\r\nplain line\r\n");
  // clear_report_template empties what was gathered so far, so only the later line remains.
  const TSARuleSet cleared = Parse("report a\nclear_report_template\nreport b\n");
  EXPECT_EQ(cleared.ReportTemplate, "b\r\n");
}

TEST(SpamAssassinRules, ListsNetworksLocalesAndHeaders) {
  // The entries come out as: two whitelist_from addresses, blacklist_from, whitelist_to,
  // more_spam_to, all_spam_to and blacklist_to. unwhitelist_from adds no entry; it marks the
  // matching one Removed, comparing without case.
  const TSARuleSet rules = Parse(
      "whitelist_from *@Example.COM friend@x.org\nblacklist_from bad@x.org\nwhitelist_to me@x.org\n"
      "more_spam_to a@x.org\nall_spam_to b@x.org\nblacklist_to c@x.org\nunwhitelist_from FRIEND@x.org\n"
      "trusted_networks 10/8 192.168. 1.2.3.4/24 172.16/12 5.6.7.8\n"
      "add_header spam Flag _YESNOCAPS_\nadd_header all Level _STARS(*)_\nadd_header other Status x y\n"
      "remove_header all Level\n");
  ASSERT_EQ(rules.ListEntries.size(), 7u);
  // Patterns are stored in lower case.
  EXPECT_EQ(rules.ListEntries[0].Pattern, "*@example.com");
  EXPECT_EQ(rules.ListEntries[0].Kind, lsWhitelist);
  EXPECT_EQ(rules.ListEntries[0].From, 1);
  EXPECT_EQ(rules.ListEntries[1].Removed, 1);
  EXPECT_EQ(rules.ListEntries[2].Kind, lsBlacklist);
  EXPECT_EQ(rules.ListEntries[3].From, 0);
  EXPECT_EQ(rules.ListEntries[4].Kind, lsMoreSpam);
  EXPECT_EQ(rules.ListEntries[5].Kind, lsAllSpam);
  EXPECT_EQ(rules.ListEntries[6].Kind, lsBlacklist);
  // Short network forms are padded with wildcards, so 10/8 becomes 10.*.*.* and 192.168. becomes
  // 192.168.*.*. A full four-part address, with or without a prefix length, is kept as written.
  EXPECT_EQ(rules.TrustedNetworks,
            (std::vector<std::string>{"10.*.*.*", "192.168.*.*", "1.2.3.4/24", "172.16.*.*", "5.6.7.8"}));
  ASSERT_EQ(rules.AddHeaders.size(), 3u);
  EXPECT_EQ(rules.AddHeaders[0].Kind, 0);
  EXPECT_EQ(rules.AddHeaders[0].HeaderName, "Flag");
  EXPECT_EQ(rules.AddHeaders[0].Template, "_YESNOCAPS_");
  // remove_header marks the matching entry Removed rather than erasing it, so three entries
  // remain.
  EXPECT_EQ(rules.AddHeaders[1].Removed, 1);
  EXPECT_EQ(rules.AddHeaders[2].Kind, 2);
  // The template is the rest of the line, inner spaces included.
  EXPECT_EQ(rules.AddHeaders[2].Template, "x y");
  EXPECT_TRUE(Parse("add_header spam A b\nclear_headers\n").AddHeaders.empty());
  EXPECT_TRUE(Parse("trusted_networks 1.2.3.4\nclear_trusted_networks\n").TrustedNetworks.empty());

  // "all" anywhere in the list leaves the accepted set empty. "en" gives a single empty name. Each
  // Asian locale adds its charsets and an unknown one adds none. A later ok_locales line replaces
  // the earlier one rather than adding to it.
  EXPECT_TRUE(Parse("ok_locales ja all ko").AcceptedCharsets.empty());
  EXPECT_EQ(Parse("ok_locales en").AcceptedCharsets, std::vector<std::string>{""});
  const auto asian = Parse("ok_locales ja ko xx").AcceptedCharsets;
  EXPECT_EQ(asian.size(), 18u);
  EXPECT_EQ(asian.front(), "eucjp");
  EXPECT_EQ(asian.back(), "ksc56011987");
  EXPECT_EQ(Parse("ok_locales ko\nok_locales th").AcceptedCharsets, std::vector<std::string>{"tis620"});
}

class SpamAssassinLoad : public ::testing::Test {
 protected:
  // The loaded set is process-wide, so it is reset on both sides of each test to keep loads from
  // leaking between tests.
  void SetUp() override { ResetSpamAssassinRules(); }
  void TearDown() override { ResetSpamAssassinRules(); }
  testsupport::TempDir dir;
};

TEST_F(SpamAssassinLoad, FilesLoadInOrderAndLaterDefinitionsWin) {
  // Files are written out of order. The set includes a non-.cf file, a file whose name starts with
  // 0, a custom file in a subfolder, local.cf and a folder named like a rule file.
  dir.write("20_b.cf", "body B /b/\nscore A 2\n");
  dir.write("10_a.cf", "body A /a/\nbody C /c/\n");
  dir.write("9_late.cf", "score C 9\n");
  dir.write("readme.txt", "body IGNORED /x/\n");
  dir.write("0_zero.cf", "body ZERO /x/\n");
  dir.write("custom/extra", "body CUSTOM /c/\nscore B 3\n");
  dir.write("local.cf", "score B 4\nrequired_hits 6\n");
  std::filesystem::create_directory(dir.path() / "3_folder.cf");
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), false, false));
  const auto rules = SpamAssassinRules();
  std::vector<std::string> names;
  for (const TSAFilter& rule : rules->Rules) names.push_back(rule.Name);
  // ZERO, IGNORED and the folder add nothing. A, C and B keep the order of their numbered files,
  // and CUSTOM comes after them.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B", "CUSTOM"}));
  EXPECT_EQ(Rule(*rules, "A")->Scores[0], 2);
  EXPECT_EQ(Rule(*rules, "C")->Scores[0], 9);
  // local.cf is read after the custom file, so its score of 4 beats the custom file's 3.
  EXPECT_EQ(Rule(*rules, "B")->Scores[0], 4);
  EXPECT_EQ(rules->Settings.RequiredHits, 6);
  EXPECT_EQ(rules->Settings.SubjectTag, "*****SPAM*****");

  // With the third argument true, the custom file is not read; a trailing slash on the folder
  // makes no difference.
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string() + "/", false, true));
  EXPECT_EQ(Rule(*SpamAssassinRules(), "CUSTOM"), nullptr);
  EXPECT_EQ(Rule(*SpamAssassinRules(), "B")->Scores[0], 4);
}

TEST_F(SpamAssassinLoad, CheckDateReadsOnlyWhenLocalCfChanged) {
  dir.write("10_a.cf", "body A /a/\n");
  // The second argument asks the loader to reread only when local.cf has changed since the last
  // load.
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), true, false));
  // A folder without local.cf still gets its rules on the first load.
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 1u);
  EXPECT_EQ(SpamAssassinRules()->Settings.RequiredHits, 3.0);
  dir.write("10_a.cf", "body A /a/\nbody B /b/\n");
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), true, false));
  // 10_a.cf changed but local.cf did not, so the earlier set is kept with its single rule.
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 1u);
  dir.write("local.cf", "score A 2\n");
  // Creating local.cf counts as a change, so both the new rule and its score are read.
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), true, false));
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 2u);
  EXPECT_EQ(SpamAssassinRules()->Rules[0].Scores[0], 2);
  // Without the flag every load reads.
  dir.write("10_a.cf", "body A /a/\n");
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), false, false));
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 1u);
}

TEST_F(SpamAssassinLoad, AMissingFolderGivesAnEmptySetWithDefaults) {
  // A missing folder still counts as a successful load and yields the default settings with no
  // rules.
  ASSERT_TRUE(LoadSpamAssassinRules((dir.path() / "none").string(), false, false));
  const auto rules = SpamAssassinRules();
  EXPECT_TRUE(rules->Rules.empty());
  EXPECT_EQ(rules->Settings.RequiredHits, 3.0);
  EXPECT_EQ(rules->Settings.SubjectTag, "*****SPAM*****");
  EXPECT_EQ(rules->Settings.UseBayes, 1);
  EXPECT_EQ(rules->Settings.UseSURBL, 1);
  // The engine values go straight into the loaded set; false turns Bayes off even though the set's
  // default is on.
  SetSpamAssassinEngineValues("mail.example.com", 10, false);
  EXPECT_EQ(SpamAssassinRules()->Settings.HostName, "mail.example.com");
  EXPECT_EQ(SpamAssassinRules()->Settings.MaxScore, 10);
  EXPECT_EQ(SpamAssassinRules()->Settings.UseBayes, 0);
}

TEST_F(SpamAssassinLoad, AnUnreadableFileIsSkipped) {
  // The owner without permissions cannot open the file, but root can, so the check only means
  // something for other users.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  dir.write("10_a.cf", "body A /a/\n");
  const std::string locked = dir.write("20_b.cf", "body B /b/\n");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // The locked file is skipped without failing the load; only A arrives.
  ASSERT_TRUE(LoadSpamAssassinRules(dir.path().string(), false, false));
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 1u);
}

// The rule set a Debian system installs with its spam filter package, when
// it is there: every file loads, most rules survive, nothing is fatal.
TEST_F(SpamAssassinLoad, TheInstalledSystemRuleSetLoads) {
  const std::filesystem::path folder = "/usr/share/spamassassin";
  if (!std::filesystem::exists(folder / "72_active.cf")) GTEST_SKIP() << "no system rule set installed";
  ASSERT_TRUE(LoadSpamAssassinRules(folder.string(), false, true));
  const auto rules = SpamAssassinRules();
  EXPECT_GT(rules->FilesRead, 10);
  EXPECT_GT(rules->Rules.size(), 500u);
  int compiled = 0;
  for (const TSAFilter& rule : rules->Rules) compiled += rule.Compiled != nullptr;
  EXPECT_GT(compiled, 300);
  EXPECT_EQ(rules->Skipped.count("tflags"), 0u);
  EXPECT_EQ(rules->Skipped.count("ifplugin"), 0u);
  // Scored in a file read before the one that defines it; a "nice" rule
  // without a score speaks for the message.
  struct Scored {
    const char* Name;
    double Score;
  };
  for (const Scored& c : {Scored{"APOSTROPHE_FROM", 0.148}, Scored{"MAILING_LIST_MULTI", -1.0}}) {
    SCOPED_TRACE(c.Name);
    const TSAFilter* rule = Rule(*rules, c.Name);
    if (!rule) continue;  // another release of the package
    EXPECT_DOUBLE_EQ(rule->Scores[0], c.Score);
  }

  // Every pattern written with "m" and a delimiter loads.
  int delimited = 0;
  std::vector<std::string> lost;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string file = entry.path().filename().string();
    // Only .cf files whose names start with a digit from 1 to 9 are scanned, the same files the
    // loader reads.
    if (file.empty() || file[0] < '1' || file[0] > '9' || entry.path().extension() != ".cf") continue;
    std::istringstream in(testsupport::TempDir::read(entry.path().string()));
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, name, word;
      // A header rule's pattern is the word after =~ or !~; for other kinds it is the first word
      // after the name.
      words >> kind >> name;
      if (kind != "body" && kind != "rawbody" && kind != "uri" && kind != "full" && kind != "header") continue;
      std::string test;
      while (words >> word) {
        if (kind == "header" && (word == "=~" || word == "!~")) {
          words >> test;
          break;
        }
        if (kind != "header") {
          test = word;
          break;
        }
      }
      // Only patterns written as m followed by a non-alphanumeric delimiter are kept.
      if (test.size() < 2 || test[0] != 'm' || std::isalnum(static_cast<unsigned char>(test[1]))) continue;
      ++delimited;
      // On its own: a rule in a block this engine leaves out still loads.
      TSARuleSet alone;
      // ParseSpamAssassinLine parses one line into a fresh set, outside any conditional block.
      ParseSpamAssassinLine(alone, line);
      const TSAFilter* rule = Rule(alone, name);
      if (!rule || !rule->Compiled) lost.push_back(name + " " + test);
    }
  }
  std::cout << "[          ] " << rules->Rules.size() << " rules loaded, " << rules->Faulty << " dropped as faulty, "
            << delimited << " written with m and a delimiter, " << lost.size() << " of them lost\n";
  EXPECT_GT(delimited, 50);
  // The message is streamed only when the expectation fails, which is when lost has an entry, so
  // front() is never called on an empty vector.
  EXPECT_TRUE(lost.empty()) << lost.front();

  // Every meta rule of the package reads in the expression language.
  int metas = 0;
  std::vector<std::string> unread;
  for (const TSAFilter& rule : rules->Rules) {
    // Only meta rules with no lookup kind are expected to compile as expressions; CompiledMeta
    // stays null when the text does not parse.
    if (rule.Kind != rkMeta || rule.LookupKind != lkNone) continue;
    ++metas;
    if (!rule.CompiledMeta) unread.push_back(rule.Name + " " + rule.Text);
  }
  std::cout << "[          ] " << metas << " meta rules, " << unread.size() << " that do not read\n";
  EXPECT_GT(metas, 500);
  EXPECT_TRUE(unread.empty()) << unread.size() << ", first: " << unread.front();
}

}  // namespace
