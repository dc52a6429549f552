/*
 * Checks how the Bayesian filter splits text into words. A TWordList splits text by the rules
 * shown and reports 8-bit bytes for each call. It drops stop-list words, compared in lower case,
 * and in links-only mode keeps only the first link's words. SplitLastWord separates a trailing
 * partial word. The fixture saves the spam settings in SetUp. TearDown restores them and clears
 * the scan word-list factory, so a test that changes the stop list or installs MakeBayesWordList
 * leaves the next test with its starting settings and a null factory.
 */
#include "antispam/BayesWordList.h"

#include <gtest/gtest.h>

#include "antispam/SpamSettingsUnit.h"

namespace {

class BayesWordList : public testing::Test {
 protected:
  void SetUp() override { old_ = *SpamSettings(); }
  // Clearing the factory matters: HeaderNamesAndTheScanFactory expects MakeScanWordList to return
  // null before it installs one.
  void TearDown() override {
    SetSpamSettings(old_);
    SetScanWordListFactory(nullptr);
  }
  // The list goes through the settings text reader as one WordStopList line ending in CR LF. It
  // starts from the saved settings, so changes made earlier in a test do not pile up.
  void SetStopList(const std::string& list) {
    TSpamSettings settings = old_;
    ReadSpamSettingsText("WordStopList=" + list + "\r\n", settings);
    SetSpamSettings(settings);
  }
  TSpamSettings old_;
};

using BayesWordListWords = std::vector<std::string>;

TEST_F(BayesWordList, Tokenises) {
  // Forty bytes of one letter: the expected word is cut to its first 32 bytes.
  const std::string forty(40, 'x');
  struct Case {
    const char* name;
    std::string text;
    BayesWordListWords expected;
  } cases[] = {
      {"separators and short words", "The price is $1000.00, call now!", {"The", "price", "$1000.00", "call", "now"}},
      {"a price with a comma", "$1,000", {}},
      {"numbers only", "1.000 2,50 3.14.15 12345", {}},
      {"a long word is cut", forty, {std::string(32, 'x')}},
      {"stripped ends", "--hello-- ...x.. .net- 1.5-", {"hello", "net", "1.5"}},
      {"word characters", "user@example.com c:\\path\\to $5 a-b-c", {"user@example.com", "\\path\\to", "a-b-c"}},
      {"repeats and letter case", "FREE free Free", {"FREE", "free", "Free"}},
      {"8-bit bytes belong to words", "caf\xc3\xa9 cr\xc3\xa8me \xe4\xbd\xa0\xe5\xa5\xbd", {"caf\xc3\xa9", "cr\xc3\xa8me", "\xe4\xbd\xa0\xe5\xa5\xbd"}},
      {"control characters separate", std::string("one\x01two\0three", 13), {"one", "two", "three"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWordList list;
    // AddWords returns how many words this call added, which for a fresh list equals the number of
    // words expected.
    EXPECT_EQ(list.AddWords(c.text), static_cast<int>(c.expected.size()));
    EXPECT_EQ(list.Words(), c.expected);
  }
}

TEST_F(BayesWordList, AppendsAndReportsEightBitPerCall) {
  TWordList list;
  list.AddWords("caf\xc3\xa9 ole");
  // SeenEightBit reflects only the latest AddWords call, while the words keep piling up across
  // calls.
  EXPECT_TRUE(list.SeenEightBit());
  list.AddWords("plain text");
  EXPECT_FALSE(list.SeenEightBit());
  EXPECT_EQ(list.Words(), (BayesWordListWords{"caf\xc3\xa9", "ole", "plain", "text"}));
}

TEST_F(BayesWordList, StopListComparesInLowerCase) {
  // Blanks around entries and mixed case in the list are accepted: both "Spam" and "SPAM" are
  // removed from the text.
  SetStopList("fw; RE ;spam");
  TWordList list;
  list.AddWords("Spam offer for SPAM lovers");
  EXPECT_EQ(list.Words(), (BayesWordListWords{"offer", "for", "lovers"}));
  // The default list's words are too short to reach the test at all.
  SetSpamSettings(old_);
  TWordList open;
  open.AddWords("Spam offer");
  EXPECT_EQ(open.Words(), (BayesWordListWords{"Spam", "offer"}));
}

TEST_F(BayesWordList, LinksOnlyModeTakesTheFirstLink) {
  TWordList list;
  list.SetLinksOnly();
  EXPECT_TRUE(list.LinksOnly());
  // In links-only mode, text without a link adds no words at all, even when it has 8-bit bytes.
  EXPECT_EQ(list.AddWords("\xe4\xbd\xa0\xe5\xa5\xbd no link here"), 0);
  EXPECT_TRUE(list.Words().empty());
  // Only the first link's words are kept. The plain word before it and the second link's host must
  // not appear, and the first link's host keeps its letter case.
  EXPECT_GT(list.AddWords("buy at HTTP://Cheap-Pills.example/now and http://second.example"), 0);
  for (const std::string& word : list.Words()) {
    EXPECT_NE(word, "buy");
    EXPECT_NE(word, "second.example");
  }
  EXPECT_NE(std::find(list.Words().begin(), list.Words().end(), "Cheap-Pills.example"), list.Words().end());
}

TEST_F(BayesWordList, SplitLastWord) {
  struct Case {
    std::string text, text_after, tail;
  } cases[] = {
      {"hello wor", "hello", "wor"},
      {"hello, wor", "hello,", "wor"},
      {"hello ", "hello ", ""},
      {"hello", "hello", ""},
      {"", "", ""},
      {" x", "", "x"},
      {"caf\xc3", "caf\xc3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The tail starts as "stale" to show that each call overwrites it, leaving it empty when there
    // is no trailing partial word.
    std::string text = c.text, tail = "stale";
    SplitLastWord(text, tail);
    EXPECT_EQ(text, c.text_after);
    EXPECT_EQ(tail, c.tail);
  }
}

TEST_F(BayesWordList, HeaderNamesAndTheScanFactory) {
  TWordList list;
  // The header names a word list scans are Subject: and From:, each with its colon.
  EXPECT_EQ(list.HeaderNames(), (BayesWordListWords{"Subject:", "From:"}));
  // With no factory installed MakeScanWordList yields null. Once MakeBayesWordList is installed,
  // it builds a TWordList behind the IScanWordList interface.
  EXPECT_EQ(MakeScanWordList(), nullptr);
  SetScanWordListFactory(MakeBayesWordList);
  const std::unique_ptr<IScanWordList> made = MakeScanWordList();
  ASSERT_NE(dynamic_cast<TWordList*>(made.get()), nullptr);
  made->SetMissingCharset();
  EXPECT_TRUE(made->MissingCharset());
  EXPECT_FALSE(made->LinksOnly());
}

}  // namespace
