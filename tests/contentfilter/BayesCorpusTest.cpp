// The Bayesian classifier fed by the one-pass content scan, as the spam
// check runs it: a small corpus of spam and genuine messages (plain,
// base64 and multipart HTML bodies), learned on one half and classified on
// the other.
#include <gtest/gtest.h>

#include "ContentFilterFixture.h"
#include "antispam/BayesDatabase.h"
#include "antispam/BayesWordList.h"
#include "antispam/SpamSettingsUnit.h"
#include "contentfilter/ContentScan.h"

namespace {

using contentfiltertest::ContentFilterTest;

class BayesCorpus : public ContentFilterTest {
 protected:
  void SetUp() override {
    ContentFilterTest::SetUp();
    oldSpam_ = *SpamSettings();
    SetScanWordListFactory(MakeBayesWordList);
  }
  void TearDown() override {
    SetScanWordListFactory(nullptr);
    SetSpamSettings(oldSpam_);
    ContentFilterTest::TearDown();
  }

  // The words the scan collects from a fixture message.
  std::vector<std::string> ScanWords(const std::string& name) {
    Message(testsupport::TempDir::read(testsupport::DataPath("bayes/" + name)));
    TContentFilterRecord state;
    state.CollectWords = 1;
    EnsureContentScan(connection, state);
    EXPECT_NE(state.WordList, nullptr) << name;
    return state.WordList ? state.WordList->Words() : std::vector<std::string>{};
  }

  static std::string Name(const char* kind, int i) {
    return std::string(kind) + (i < 10 ? "0" : "") + std::to_string(i) + ".eml";
  }

  TSpamSettings oldSpam_;
};

TEST_F(BayesCorpus, TheScanFeedsTheTokeniser) {
  const std::vector<std::string> words = ScanWords("spam02.eml");
  auto has = [&](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  // Subject and sender first, then the decoded base64 body.
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[0], "Cheap");
  EXPECT_TRUE(has("pharmacy@cheap-pills.example"));
  EXPECT_TRUE(has("prescription"));
  EXPECT_TRUE(has("viagra"));
  EXPECT_FALSE(has("QnV5IGNoZWFwIHBpbGxzIG9ubGluZSB3"));
}

TEST_F(BayesCorpus, LearnsOneHalfAndClassifiesTheOther) {
  TDBWordList db;
  for (int i = 1; i <= 8; i += 2) {
    db.Index(ScanWords(Name("spam", i)), 1, true);
    db.Index(ScanWords(Name("genuine", i)), 1, false);
  }
  EXPECT_EQ(db.SpamMessages(), 4u);
  EXPECT_EQ(db.GenuineMessages(), 4u);
  for (int i = 2; i <= 8; i += 2) {
    const double spam = ClassifyWords(ScanWords(Name("spam", i)), db);
    const double genuine = ClassifyWords(ScanWords(Name("genuine", i)), db);
    EXPECT_GT(spam, 0.5) << Name("spam", i);
    EXPECT_LT(genuine, 0.5) << Name("genuine", i);
  }
}

}  // namespace
