/*
 * Tests the SIP rule store's file round trip. Rules saved by TSIPRulesObject::SaveToFile must load
 * back field for field and save again to identical bytes. Hand-written XML then shows how loading
 * cuts long texts, keeps only a byte of each number and treats every child as a rule. Missing,
 * empty, wrongly rooted and truncated files are checked for the returned flag, the TFetchResult
 * outcome and how many rules survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/services/SIPRules.h"
#include "support/TempDir.h"

namespace {

// Builds two rules. The first sets every rule and condition field, uses a title with < and > that
// must be escaped, and holds a second all-default condition. The second rule has only a title, so
// it writes an empty CONDITIONS element and leaves out its empty texts.
TSIPRules SampleRules() {
  TSIPRules rules(2);
  TSIPRule& r = rules[0];
  r.Active = true;
  r.Title = "Out <through> gateway";
  TSIPCondition c;
  c.All = false;
  c.Comment = "calls to 00";
  c.Or = true;
  c.Location = true;
  c.Source = 3;
  c.Domain = true;
  c.DomainLocal = true;
  c.IP = true;
  c.Reg = true;
  c.Registered = true;
  c.Equal = true;
  c.Equals = "sip:00*";
  c.URI = true;
  c.Filter = "^00(.*)$";
  c.Replace = "+\\1";
  c.Redirect = true;
  r.Conditions = {c, TSIPCondition{}};
  r.Action = 2;
  r.Next = true;
  r.UseGW = true;
  r.Gateway = "Provider";
  r.Respond = true;
  r.Response = "403 Forbidden";
  r.UseTarget = true;
  r.Target = "sip:desk@example.com";
  rules[1].Title = "no conditions";
  return rules;
}

TEST(SIPRulesTest, ReadsBackWhatItWroteAndRewritesTheFileByteForByte) {
  testsupport::TempDir dir;
  const std::string path = dir.file("siprules.dat");
  const TSIPRules rules = SampleRules();
  ASSERT_TRUE(TSIPRulesObject::SaveToFile(path, rules));
  const std::string written = testsupport::TempDir::read(path);
  // A rule without conditions keeps an empty CONDITIONS element; empty texts are left out.
  EXPECT_NE(written.find("<TITLE>no conditions</TITLE>\r\n<CONDITIONS/>"), std::string::npos) << written;
  EXPECT_EQ(written.find("<GATEWAY/>"), std::string::npos);

  TSIPRules read;
  // Starts as Failed so that the Ok check below proves LoadFromFile set it.
  TFetchResult outcome = TFetchResult::Failed;
  ASSERT_TRUE(TSIPRulesObject::LoadFromFile(path, read, &outcome));
  EXPECT_EQ(outcome, TFetchResult::Ok);
  ASSERT_EQ(read.size(), 2u);
  const TSIPRule& r = read[0];
  EXPECT_TRUE(r.Active);
  EXPECT_EQ(r.Title, "Out <through> gateway");
  ASSERT_EQ(r.Conditions.size(), 2u);
  const TSIPCondition& c = r.Conditions[0];
  EXPECT_EQ(c.Comment, "calls to 00");
  EXPECT_TRUE(c.Or && c.Location && c.Domain && c.DomainLocal && c.IP && c.Reg && c.Registered && c.Equal);
  // IPLocal was never set and All was set false, so both must read back false.
  EXPECT_FALSE(c.IPLocal || c.All);
  EXPECT_EQ(c.Source, 3);
  EXPECT_EQ(c.Equals, "sip:00*");
  EXPECT_TRUE(c.URI && c.Redirect);
  EXPECT_EQ(c.Filter, "^00(.*)$");
  EXPECT_EQ(c.Replace, "+\\1");
  EXPECT_EQ(r.Action, 2);
  EXPECT_TRUE(r.Next && r.UseGW && r.Respond && r.UseTarget);
  EXPECT_EQ(r.Gateway, "Provider");
  EXPECT_EQ(r.Response, "403 Forbidden");
  EXPECT_EQ(r.Target, "sip:desk@example.com");
  EXPECT_TRUE(read[1].Conditions.empty());

  // Saving what was read must reproduce the first file exactly, so a read-write cycle loses and
  // reorders nothing.
  ASSERT_TRUE(TSIPRulesObject::SaveToFile(path, read));
  EXPECT_EQ(testsupport::TempDir::read(path), written);
}

TEST(SIPRulesTest, LoadCutsTextsAndHoldsNumbersInAByte) {
  testsupport::TempDir dir;
  const std::string longTitle(130, 't');
  // "é" is two bytes: a cut inside it moves before it.
  const std::string longReplace = std::string(126, 'r') + "\xC3\xA9";
  // Rule and condition elements are named X, RULE and Y to show names are not checked; the outer
  // ACTION holds a nested ACTION with text true beside a NEXT flag.
  const std::string text = "<RULES><X><TITLE>" + longTitle +
                           "</TITLE><CONDITIONS><Y><SOURCE>260</SOURCE><REPLACE>" + longReplace +
                           "</REPLACE></Y></CONDITIONS><ACTION><ACTION>true</ACTION><NEXT>true</NEXT></ACTION>"
                           "</X><RULE><ACTIVE>1</ACTIVE></RULE></RULES>";
  TSIPRules rules;
  ASSERT_TRUE(TSIPRulesObject::LoadFromFile(dir.write("r.dat", text), rules));
  ASSERT_EQ(rules.size(), 2u);  // every child is a rule, whatever its name
  // Texts keep at most 127 bytes. The replace text is 128 bytes, 126 'r' plus the two bytes of é;
  // a cut at 127 would split é, so only the 126 'r' remain.
  EXPECT_EQ(rules[0].Title, longTitle.substr(0, 127));
  ASSERT_EQ(rules[0].Conditions.size(), 1u);
  EXPECT_EQ(rules[0].Conditions[0].Source, 4);  // the byte of 260
  EXPECT_EQ(rules[0].Conditions[0].Replace, std::string(126, 'r'));
  EXPECT_EQ(rules[0].Action, 0);  // "true" is no number
  EXPECT_TRUE(rules[0].Next);     // but a flag
  // A rule without ACTION keeps a zeroed action.
  EXPECT_TRUE(rules[1].Active);
  EXPECT_EQ(rules[1].Action, 0);
  EXPECT_FALSE(rules[1].Next || rules[1].UseGW || rules[1].Respond || rules[1].UseTarget);
}

TEST(SIPRulesTest, MissingOddOrCutFilesGiveNoRulesAndSayWhy) {
  testsupport::TempDir dir;
  const std::string whole = TSIPRulesObject::ToXML(SampleRules());
  struct Case {
    const char* name;
    std::string file;  // empty: no file
    TFetchResult outcome;
    std::size_t rules;
  };
  // An empty file string means no file is written. The return is expected true exactly when rules
  // were read, so the cut-short case returns true with 2 rules yet reports Failed.
  const std::vector<Case> cases = {
      {"missing", "", TFetchResult::Missing, 0},
      {"empty", "\r\n", TFetchResult::Missing, 0},
      {"without RULES", "<GATEWAYS/>", TFetchResult::Failed, 0},
      {"cut short", whole.substr(0, whole.size() - 12), TFetchResult::Failed, 2},
      {"no rules", "<RULES/>", TFetchResult::Ok, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file.empty() ? dir.file("none.dat") : dir.write("case.dat", c.file);
    // Three rules and an Ok outcome beforehand show that every case replaces both, even when
    // nothing is read.
    TSIPRules rules(3);
    TFetchResult outcome = TFetchResult::Ok;
    EXPECT_EQ(TSIPRulesObject::LoadFromFile(path, rules, &outcome), c.rules > 0);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(rules.size(), c.rules);
  }
  // plain is a file, so plain/siprules.dat cannot be created and SaveToFile must return false.
  dir.write("plain", "x");
  EXPECT_FALSE(TSIPRulesObject::SaveToFile(dir.file("plain/siprules.dat"), SampleRules()));
}

}  // namespace
