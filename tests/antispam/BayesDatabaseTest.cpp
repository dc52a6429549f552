#include "antispam/BayesDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "antispam/BayesWordList.h"
#include "antispam/SpamSettingsUnit.h"
#include "foundation/SystemUnit.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Words = std::vector<std::string>;

class BayesDatabase : public testing::Test {
 protected:
  void SetUp() override { old_ = *SpamSettings(); }
  void TearDown() override { SetSpamSettings(old_); }
  void SetIgnoreMissing(bool on) {
    TSpamSettings settings = old_;
    settings.SpamBayesianIgnoreMissing = on;
    SetSpamSettings(settings);
  }
  testsupport::TempDir dir_;
  TSpamSettings old_;
};

TEST_F(BayesDatabase, LoadsTheWordFile) {
  const std::string file = dir_.write("spam.db",
                                      "4\t5\t7\t2026/12/01\t 1.2 beta \r\n"
                                      "viagra\t46000\t0\t12\r\n"
                                      "\r\n"
                                      "  \t \r\n"
                                      "meeting \t 46001\t9\t1\n"
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn\t1\t2\t3\r\n"
                                      "VIAGRA\t46002\t1\t20\r\n"
                                      "never\t1\t1\t1\r\n");
  TDBWordList db;
  ASSERT_TRUE(db.LoadFromFile(file, false));
  EXPECT_EQ(db.DateText(), "2026/12/01");
  EXPECT_EQ(db.VersionText(), "1.2 beta");
  EXPECT_EQ(db.GenuineMessages(), 5u);
  EXPECT_EQ(db.SpamMessages(), 7u);
  // Four word lines: the blank ones do not count, the fifth is not read.
  EXPECT_EQ(db.WordCount(), 3);
  EXPECT_FALSE(db.Find("never"));
  // A later line of the same word replaces the earlier one.
  const auto viagra = db.Find("Viagra");
  ASSERT_TRUE(viagra);
  EXPECT_EQ(viagra->LastDay, 46002);
  EXPECT_EQ(viagra->GenuineCount, 1u);
  EXPECT_EQ(viagra->SpamCount, 20u);
  const auto meeting = db.Find("meeting");
  ASSERT_TRUE(meeting);
  EXPECT_EQ(meeting->GenuineCount, 9u);
  const auto cut = db.Find("abcdefghijklmnopqrstuvwxyzabcdef");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Word, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
  // The totals are those of the words held.
  EXPECT_EQ(db.SpamWordTotal(), 20u + 1 + 3);
  EXPECT_EQ(db.GenuineWordTotal(), 1u + 9 + 2);
  const TWordFileLoad load = db.LastLoad();
  EXPECT_FALSE(load.Short());
  EXPECT_FALSE(load.BadHeader);
  EXPECT_EQ(load.OddLines, 0);
}

TEST_F(BayesDatabase, HeaderAnnouncingFewerWordsStopsThere) {
  TDBWordList db;
  ASSERT_TRUE(db.LoadFromFile(dir_.write("spam.db", "2\t5\t7\t2026/1/2\tv\r\none\t1\t1\t1\r\ntwo\t1\t1\t1\r\n"
                                                    "three\t1\t1\t1\r\n"),
                              false));
  EXPECT_EQ(db.WordCount(), 2);
  EXPECT_EQ(db.GenuineMessages(), 5u);
  EXPECT_EQ(db.SpamMessages(), 7u);
  EXPECT_FALSE(db.Find("three"));
}

TEST_F(BayesDatabase, ShortAndOddFilesLoadWhatTheyCan) {
  const std::string longLine = "long\t1\t2\t" + std::string(300, '9');
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
    std::int64_t words;
    std::uint32_t spamMessages;
    const char* logged;  // part of the log line; empty: no line
  } cases[] = {
      {"announces more words than it holds", "10\t1\t2\t\t\r\nalpha\t1\t1\t1\r\nbeta\t1\t1\t1\r\n", true, 2, 2,
       "the header announces 10 words, the file holds 2"},
      {"cut inside the last line", "3\t1\t2\r\nalpha\t1\t1\t1\r\nbeta\t1\t1", true, 2, 2, "odd word lines"},
      {"empty", "", true, 0, 0, "header line is missing"},
      {"text instead of numbers", "x\ty\tz\r\nalpha\t1\t1\t1\r\n", true, 0, 0, "not numeric"},
      {"odd numbers read as 0", "2\t1\t4294967296\r\nalpha\tday\t-1\t7\r\nbeta\t1\r\n", true, 2, 0,
       "2 odd word lines"},
      {"a line past 255 bytes is cut", "1\t1\t1\r\n" + longLine + "\r\n", true, 1, 1, "1 lines cut"},
      {"a word line without a word", "2\t1\t1\r\n\t1\t1\t1\r\nalpha\t1\t1\t1\r\n", true, 1, 1, "1 odd word lines"},
      {"binary bytes", std::string("1\t\0\t1\r\n\xff\xfe\0\t\t\t\r\n", 15), true, 1, 1, "not numeric"},
      {"a negative word count", "-5\t1\t1\r\nalpha\t1\t1\t1\r\n", true, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    TLogConfig config;
    config.NoLogFiles = true;
    config.DebugOutput = true;
    config.Levels[LogAntiSpam] = 3;
    SetLogConfig(config);
    TDBWordList db;
    EXPECT_EQ(db.LoadFromFile(dir_.write("odd.db", c.bytes), false), c.read);
    EXPECT_EQ(db.WordCount(), c.words);
    EXPECT_EQ(db.SpamMessages(), c.spamMessages);
    if (*c.logged) EXPECT_TRUE(log.Contains(c.logged)) << testing::PrintToString(log.Lines());
    else EXPECT_FALSE(log.Contains("Word database"));
  }
  TDBWordList db;
  db.LoadFromFile(dir_.write("long.db", "1\t1\t1\r\n" + longLine + "\r\n"), false);
  const auto cut = db.Find("long");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->GenuineCount, 2u);
  EXPECT_EQ(cut->SpamCount, 0u) << "a number cut short is not a number";
}

TEST_F(BayesDatabase, LinesAcrossReadChunks) {
  // Past the reader's 1 MiB chunks, with lines of changing length so that
  // chunk ends fall inside words, numbers, CR LF pairs and overlong lines.
  std::string bytes = "70000\t1\t1\r\n";
  for (int i = 0; i < 70000; ++i) {
    bytes += "w" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), 'x') + "\t5\t" +
             std::to_string(i) + "\t" + std::to_string(i % 7);
    if (i % 997 == 0) bytes += std::string(300, ' ');
    bytes += "\r\n";
  }
  ASSERT_GT(bytes.size(), 1u << 20);
  TDBWordList db;
  ASSERT_TRUE(db.LoadFromFile(dir_.write("big.db", bytes), false));
  EXPECT_EQ(db.WordCount(), 70000);
  EXPECT_EQ(db.LastLoad().CutLines, 71);
  EXPECT_EQ(db.LastLoad().OddLines, 0);
  for (int i = 0; i < 70000; ++i) {
    const auto record = db.Find("w" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 13), 'x'));
    ASSERT_TRUE(record) << i;
    ASSERT_EQ(record->GenuineCount, static_cast<std::uint32_t>(i)) << i;
    ASSERT_EQ(record->SpamCount, static_cast<std::uint32_t>(i % 7)) << i;
  }
}

TEST_F(BayesDatabase, MissingFileAndHeaderOnly) {
  TDBWordList db;
  EXPECT_FALSE(db.LoadFromFile(dir_.file("absent.db"), false));
  EXPECT_EQ(db.WordCount(), 0);
  EXPECT_FALSE(db.LastLoad().Opened);
  EXPECT_NE(db.Custom(), nullptr);

  const std::string file = dir_.write("spam.db", "2\t3\t4\t2025/6/30\tweekly\r\nalpha\t1\t1\t1\r\nbeta\t1\t1\t1\r\n");
  ASSERT_TRUE(db.LoadFromFile(file, true));
  EXPECT_TRUE(db.HeaderOnly());
  EXPECT_EQ(db.WordCount(), 0);
  EXPECT_EQ(db.DateText(), "2025/6/30");
  EXPECT_EQ(db.VersionText(), "weekly");
  EXPECT_EQ(db.SpamMessages(), 4u);
  EXPECT_EQ(db.FileName(), file);
}

TEST_F(BayesDatabase, WordProbabilityAndCombination) {
  // 3 times in spam, never in genuine mail, 10 messages of each.
  EXPECT_NEAR(WordProbability(3, 0, 10, 10), 3.225 / 3.45, 1e-12);
  EXPECT_EQ(WordProbability(0, 0, 1, 1), 0.5);
  EXPECT_EQ(CombineProbabilities({}), 0.5);
  // One factor: the chi-square with 2 degrees of freedom gives f back.
  EXPECT_NEAR(CombineProbabilities({0.9}), 0.9, 1e-6);
  EXPECT_NEAR(CombineProbabilities({0.2}), 0.2, 1e-6);
  // Only the 150 strongest of 200 count: 50 weak ones change nothing.
  std::vector<double> strong(150, 0.65), mixed = strong;
  mixed.insert(mixed.begin() + 20, 50, 0.55);
  EXPECT_EQ(CombineProbabilities(mixed), CombineProbabilities(strong));
  std::vector<double> weaker = strong;
  weaker.back() = 0.55;
  EXPECT_NE(CombineProbabilities(weaker), CombineProbabilities(strong));
}

TEST_F(BayesDatabase, StrongEvidenceSurvivesTheProductsUnderflow) {
  // Each (1 - f) is about 2.25e-5, as for a word met 10,000 times in spam
  // only: the product of spam factors passes below the smallest double
  // after about 70 words and must not lose the factors it held.
  const double f = WordProbability(10000, 0, 1000, 1000);
  for (std::size_t n : {60u, 75u, 100u, 150u}) {
    SCOPED_TRACE(n);
    EXPECT_GT(CombineProbabilities(std::vector<double>(n, f)), 0.999);
    EXPECT_LT(CombineProbabilities(std::vector<double>(n, 1 - f)), 0.001);
  }
}

TEST_F(BayesDatabase, LearnThenClassify) {
  SetIgnoreMissing(true);
  TDBWordList db;
  EXPECT_EQ(ClassifyWords(Words{}, db), 0.5);
  EXPECT_EQ(ClassifyWords(Words{"unknown"}, db), 0.5);
  // Ten spam messages, three of them with the word; ten genuine ones.
  for (int i = 0; i < 10; ++i) db.Index(i < 3 ? Words{"winner", "hello"} : Words{"hello"}, 1, true);
  for (int i = 0; i < 10; ++i) db.Index(Words{"hello", "agenda"}, 1, false);
  EXPECT_EQ(db.SpamMessages(), 10u);
  EXPECT_EQ(db.GenuineMessages(), 10u);
  EXPECT_EQ(db.SpamWordTotal(), 13u);
  EXPECT_EQ(db.GenuineWordTotal(), 20u);
  const auto winner = db.Find("WINNER");
  ASSERT_TRUE(winner);
  EXPECT_EQ(winner->SpamCount, 3u);
  EXPECT_EQ(winner->GenuineCount, 0u);
  EXPECT_NEAR(winner->LastDay, std::floor(LocalDateTimeNow()), 1);
  EXPECT_NEAR(ClassifyWords(Words{"winner"}, db), 0.935, 0.0005);
  // Words found nowhere are left out, or count 0.5 when they may not be.
  EXPECT_NEAR(ClassifyWords(Words{"winner", "nowhere"}, db), 3.225 / 3.45, 1e-6);
  SetIgnoreMissing(false);
  EXPECT_LT(ClassifyWords(Words{"winner", "nowhere"}, db), 3.225 / 3.45 - 0.01);
  SetIgnoreMissing(true);
  // Every occurrence counts, in learning and in classifying.
  db.Index(Words(5, "prize"), 1, true);
  EXPECT_EQ(db.Find("prize")->SpamCount, 5u);
  EXPECT_GT(ClassifyWords(Words(5, "prize"), db), ClassifyWords(Words{"prize"}, db));
  EXPECT_LT(ClassifyWords(Words{"agenda"}, db), 0.1);
  db.Clear();
  EXPECT_EQ(db.WordCount(), 0);
  EXPECT_EQ(db.SpamMessages(), 0u);
}

TEST_F(BayesDatabase, CustomDatabaseTakesTheLearningAndWinsLookups) {
  SetIgnoreMissing(true);
  const std::string mainBytes = "2\t10\t10\t2026/1/1\tshipped\r\ncasino\t1\t0\t8\r\nlunch\t1\t8\t0\r\n";
  const std::string file = dir_.write("spam.db", mainBytes);
  dir_.write("spam.db.usr", "1\t2\t2\t\t\r\ncasino\t1\t6\t0\r\n");
  TDBWordList db;
  db.SetUseCustomDB(true);
  ASSERT_TRUE(db.LoadFromFile(file, false));
  ASSERT_NE(db.Custom(), nullptr);
  EXPECT_EQ(db.Custom()->WordCount(), 1);
  // The custom record replaces the main one; the message counts add up.
  EXPECT_NEAR(ClassifyWords(Words{"casino"}, db), WordProbability(0, 6, 12, 12), 1e-6);
  EXPECT_NEAR(ClassifyWords(Words{"lunch"}, db), WordProbability(0, 8, 12, 12), 1e-6);

  db.Index(Words{"jackpot", "jackpot"}, 1, true);
  EXPECT_FALSE(db.Find("jackpot"));
  EXPECT_EQ(db.SpamMessages(), 10u);
  EXPECT_EQ(db.Custom()->Find("jackpot")->SpamCount, 2u);
  EXPECT_EQ(db.Custom()->SpamMessages(), 3u);
  EXPECT_GT(ClassifyWords(Words{"jackpot"}, db), 0.5);
  // Learning never writes either file.
  EXPECT_EQ(testsupport::TempDir::read(file), mainBytes);
  EXPECT_EQ(testsupport::TempDir::read(file + ".usr"), "1\t2\t2\t\t\r\ncasino\t1\t6\t0\r\n");

  // Without the flag the companion is neither read nor used.
  TDBWordList plain;
  ASSERT_TRUE(plain.LoadFromFile(file, false));
  EXPECT_EQ(plain.Custom()->WordCount(), 0);
  EXPECT_NEAR(ClassifyWords(Words{"casino"}, plain), WordProbability(8, 0, 10, 10), 1e-6);
}

TEST_F(BayesDatabase, ConcurrentClassifySeesMessagesLearnedWhole) {
  SetIgnoreMissing(true);
  TDBWordList db;
  // Message m is spam when m is even; each holds the word 40 times and a
  // new word of its own, so the table keeps growing under the readers.
  constexpr int kMessages = 300, kRepeats = 40;
  std::set<long long> whole;  // f of every whole state, rounded
  for (int m = 0; m <= kMessages; ++m) {
    const double spam = (m + 1) / 2, genuine = m / 2;
    const double f = WordProbability(spam * kRepeats, genuine * kRepeats, std::max(spam, 1.0), std::max(genuine, 1.0));
    whole.insert(std::llround(CombineProbabilities(std::vector<double>(kRepeats, f)) * 1e9));
  }
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, runs{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      const Words message(kRepeats, "token");
      while (!done) {
        const double p = ClassifyWords(message, db);
        if (!whole.count(std::llround(p * 1e9))) ++torn;
        ++runs;
      }
    });
  }
  for (int m = 0; m < kMessages; ++m) {
    Words message(kRepeats, "token");
    message.push_back("new" + std::to_string(m));
    db.Index(message, 1, m % 2 == 0);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn, 0) << "of " << runs << " classifications";
  EXPECT_EQ(db.WordCount(), kMessages + 1);
  EXPECT_EQ(db.Find("token")->SpamCount, 150u * kRepeats);
}

}  // namespace
