#include "antispam/SpamRulePrefilter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "antispam/SpamAssassinProcessUnit.h"
#include "antispam/SpamAssassinUnit.h"
#include "foundation/StringUnit.h"
#include "support/TempDir.h"

namespace {

const char* const kPackageRules = "/usr/share/spamassassin/";

// The same set the plain way: without its prefilter, so that every pattern
// runs, and with every meta rule evaluated instead of looked up.
std::shared_ptr<const TSARuleSet> Unfiltered(const TSARuleSet& rules) {
  auto copy = std::make_shared<TSARuleSet>(rules);
  copy->Prefilter.reset();
  for (TSAFilter& rule : copy->Rules) rule.MetaTable.clear();
  return copy;
}

// Every fixture message of the tests, stored as the server stores mail
// (CR LF line ends), in the folder.
std::vector<std::string> FixtureMessages(const testsupport::TempDir& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testsupport::DataPath(""))) {
    if (entry.path().extension() != ".eml") continue;
    std::string text;
    for (const std::string& line : SplitLines(testsupport::TempDir::read(entry.path().string()))) text += line + "\r\n";
    files.push_back(dir.write(std::to_string(files.size()) + ".tmp", text));
  }
  return files;
}

TEST(SpamRulePrefilter, PackageRulesHitAsWhenEveryRuleRuns) {
  if (!std::filesystem::exists(std::string(kPackageRules) + "72_active.cf"))
    GTEST_SKIP() << "the spam filter package's rules are not installed";
  auto rules = std::make_shared<TSARuleSet>();
  for (char digit = '1'; digit <= '9'; ++digit) LoadRuleFiles(*rules, kPackageRules + std::string(1, digit) + "*.cf");
  ApplyLoadDefaults(*rules);
  ASSERT_TRUE(rules->Prefilter);
  // Most pattern rules look for a word: they are the ones worth skipping.
  std::size_t patterns = 0;
  for (const TSAFilter& rule : rules->Rules) patterns += rule.Method == rmRegex && rule.Compiled ? 1 : 0;
  EXPECT_GT(rules->Prefilter->FilteredRules(), patterns * 3 / 4);
  std::size_t metas = 0, tables = 0;
  for (const TSAFilter& rule : rules->Rules) {
    metas += rule.CompiledMeta ? 1 : 0;
    tables += rule.MetaTable.empty() ? 0 : 1;
  }
  EXPECT_GT(tables, metas / 2);
  const auto unfiltered = Unfiltered(*rules);

  testsupport::TempDir dir;
  const std::vector<std::string> messages = FixtureMessages(dir);
  ASSERT_GE(messages.size(), 20u);
  int hits = 0;
  for (const std::string& file : messages) {
    SCOPED_TRACE(file);
    TSAMessageRecord filtered, all;
    const double filteredScore = ScoreSpamAssassinWith(rules, file, {}, false, &filtered);
    const double allScore = ScoreSpamAssassinWith(unfiltered, file, {}, false, &all);
    ASSERT_EQ(filtered.HitFlags.size(), all.HitFlags.size());
    for (std::size_t i = 0; i < all.HitFlags.size(); ++i) {
      EXPECT_EQ(filtered.HitFlags[i], all.HitFlags[i]) << rules->Rules[i].Name << " " << rules->Rules[i].Text;
      hits += all.HitFlags[i];
    }
    EXPECT_EQ(filteredScore, allScore);
    EXPECT_EQ(filtered.HitReport, all.HitReport);
  }
  // The comparison means something only where rules hit.
  EXPECT_GT(hits, 100);
}

class SpamRulePrefilterRules : public ::testing::Test {
 protected:
  bool Hits(const std::shared_ptr<const TSARuleSet>& rules, const std::string& name) {
    TSAMessageRecord record;
    ScoreSpamAssassinWith(rules, message, {}, false, &record);
    const int at = FindSpamAssassinRule(*record.Rules, name);
    return at >= 0 && record.HitFlags[static_cast<std::size_t>(at)] != 0;
  }
  testsupport::TempDir dir;
  const std::string message = dir.write("m.tmp",
                                         "From: Sales <sales@shop.example.org>\r\n"
                                         "Subject: Cheap Watches today\r\n"
                                         "\r\n"
                                         "Visit https://shop.example.org/offer for the LOTTERY draw.\r\n");
};

// The cases where the text a rule tests is not what the prefilter scanned,
// or the answer is not the pattern's own.
TEST_F(SpamRulePrefilterRules, RulesWhoseTextOrAnswerDiffers) {
  auto rules = std::make_shared<TSARuleSet>();
  ParseSpamAssassinText(*rules,
                        "use_surbl 0\nuse_bayes 0\n"
                        "body LOTTERY /lottery draw/i\n"
                        "body LOTTERY_CASE /lottery draw/\n"
                        "header SUBJ_NOT Subject !~ /casino night/\n"
                        "header SUBJ_HAS Subject !~ /cheap watches/i\n"
                        "header UNSET_OTHER X-Missing =~ /casino night/ [if-unset: nothing here]\n"
                        "header UNSET X-Missing =~ /casino night/ [if-unset: casino nights]\n"
                        "uri SHOP_URI /shop\\.example\\.org\\/offer/\n"
                        "full FULL_CASINO /casino night/\n"
                        "body LATER /not in this message/\n");
  ApplyLoadDefaults(*rules);
  ASSERT_TRUE(rules->Prefilter);
  EXPECT_EQ(rules->Prefilter->FilteredRules(), 9u);
  EXPECT_TRUE(Hits(rules, "LOTTERY"));
  EXPECT_FALSE(Hits(rules, "LOTTERY_CASE"));
  // A negated pattern whose literal is absent does not match: it hits.
  EXPECT_TRUE(Hits(rules, "SUBJ_NOT"));
  EXPECT_FALSE(Hits(rules, "SUBJ_HAS"));
  // A missing header's rules each test their own default.
  EXPECT_FALSE(Hits(rules, "UNSET_OTHER"));
  EXPECT_TRUE(Hits(rules, "UNSET"));
  EXPECT_TRUE(Hits(rules, "SHOP_URI"));
  EXPECT_FALSE(Hits(rules, "FULL_CASINO"));
  EXPECT_FALSE(Hits(rules, "LATER"));

  // A rule defined again after the prefilter was built runs as it now
  // stands, not as the prefilter knew it.
  auto changed = std::make_shared<TSARuleSet>(*rules);
  ParseSpamAssassinLine(*changed, "body LATER /cheap watches/i");
  EXPECT_TRUE(Hits(changed, "LATER"));
}

}  // namespace
