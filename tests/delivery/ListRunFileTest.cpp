// The file that keeps a mailing-list run: written and read back whole,
// refused when it cannot describe a run, and its failed ranges kept
// ordered and joined.
#include "delivery/ListRunFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TListRun SampleRun() {
  TListRun run;
  run.List.SetU_Type(1);
  run.List.SetAliases("news;announce");
  run.Domain = "example.com";
  run.MemberSource = "DSN,user,secret,SELECT email FROM t WHERE a='x|y';server,1";
  run.Sender = "Poster \"x\" <poster@remote.example>\r\nBcc: no";
  run.DeadBase = "/srv/config/news.txt";
  run.Nesting = 7;
  run.Spam = true;
  run.AllMembers = true;
  run.Next = 251;
  run.Failed = {{0, 100}, {200, 201}};
  run.Attempts = 3;
  run.FirstFailure = 1700000000;
  run.LastAttempt = 99999999999;
  return run;
}

TEST(ListRunFile, ARunReadsBackAsItWasWritten) {
  const TListRun run = SampleRun();
  const std::string text = FormatListRun(run);
  EXPECT_EQ(text.find("secret"), std::string::npos) << "values are encoded, not written as they are";
  TListRun read;
  ASSERT_TRUE(ParseListRun(text, read));
  EXPECT_EQ(read.List.Bytes(), run.List.Bytes());
  EXPECT_EQ(read.Domain, run.Domain);
  EXPECT_EQ(read.MemberSource, run.MemberSource);
  EXPECT_EQ(read.Sender, run.Sender);
  EXPECT_EQ(read.DeadBase, run.DeadBase);
  EXPECT_EQ(read.Nesting, 7);
  EXPECT_TRUE(read.Spam);
  EXPECT_FALSE(read.Digest);
  EXPECT_TRUE(read.AllMembers);
  EXPECT_EQ(read.Next, 251u);
  EXPECT_EQ(read.Failed, run.Failed);
  EXPECT_EQ(read.Attempts, 3u);
  EXPECT_EQ(read.FirstFailure, 1700000000);
  EXPECT_EQ(read.LastAttempt, 99999999999);
  // A file written before the retry keys existed: no attempt yet.
  std::string older = text.substr(0, text.find("Attempts="));
  TListRun old;
  ASSERT_TRUE(ParseListRun(older, old));
  EXPECT_EQ(old.Failed, run.Failed);
  EXPECT_EQ(old.Attempts, 0u);
  EXPECT_EQ(old.FirstFailure, 0);
  EXPECT_EQ(old.LastAttempt, 0);
  // Unknown keys and lines without "=" are passed over; LF lines read too.
  TListRun tolerant;
  std::string lf = "# a note\nLater=1\n" + text;
  for (std::size_t at = 0; (at = lf.find("\r\n", at)) != std::string::npos;) lf.erase(at, 1);
  ASSERT_TRUE(ParseListRun(lf, tolerant));
  EXPECT_EQ(FormatListRun(tolerant), text);
}

TEST(ListRunFile, ATextThatDescribesNoRunIsRefused) {
  const std::string good = FormatListRun(SampleRun());
  auto with = [&good](const std::string& key, const std::string& value) {
    const std::size_t at = good.find(key + "=");
    const std::size_t end = good.find("\r\n", at);
    return good.substr(0, at) + key + "=" + value + good.substr(end);
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no account", good.substr(good.find("\r\n") + 2)},
      {"short account", with("Account", "AAAA")},
      {"next not a number", with("Next", "1x")},
      {"next negative", with("Next", "-1")},
      {"next too large", with("Next", "999999999")},
      {"nesting too large", with("Nesting", "70000")},
      {"flag not 0 or 1", with("Spam", "2")},
      {"range backwards", with("Failed", "9-3")},
      {"range empty", with("Failed", "4-4")},
      {"range without end", with("Failed", "4-")},
      {"range without dash", with("Failed", "4")},
      {"attempts not a number", with("Attempts", "x")},
      {"attempts too many", with("Attempts", "1000001")},
      {"time negative", with("FirstFailure", "-5")},
      {"time too long", with("LastAttempt", "1234567890123")},
  };
  for (const Case& c : cases) {
    TListRun run;
    EXPECT_FALSE(ParseListRun(c.text, run)) << c.name;
  }
}

TEST(ListRunFile, RangesStayOrderedAndJoined) {
  struct Case {
    const char* name;
    std::vector<TListRunRange> added;
    std::vector<TListRunRange> ranges;
  } cases[] = {
      {"apart", {{10, 20}, {0, 5}, {30, 31}}, {{0, 5}, {10, 20}, {30, 31}}},
      {"touching", {{0, 5}, {5, 10}}, {{0, 10}}},
      {"one member after another", {{3, 4}, {4, 5}, {5, 6}}, {{3, 6}}},
      {"overlapping", {{0, 10}, {5, 15}}, {{0, 15}}},
      {"bridging", {{0, 2}, {8, 10}, {2, 8}}, {{0, 10}}},
      {"inside", {{0, 10}, {3, 4}}, {{0, 10}}},
      {"swallowing", {{3, 4}, {6, 7}, {0, 10}}, {{0, 10}}},
      {"empty", {{5, 5}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<TListRunRange> ranges;
    for (const TListRunRange& range : c.added) AddListRunRange(ranges, range);
    EXPECT_EQ(ranges, c.ranges) << c.name;
    std::vector<TListRunRange> joined = c.added;
    JoinListRunRanges(joined);
    EXPECT_EQ(joined, c.ranges) << c.name << ", joined at once";
  }
}

// A run file may hold its ranges in any order (another hand, or a planted
// file): the members it names are the same, and reading it costs about as
// much as reading the ordered one, not a move of every range read so far
// for each range.
TEST(ListRunFile, FallingRangesReadAsTheRisingOnes) {
  // The reader gathers, sorts once and joins; what it costs in each order is
  // the benchmark's to show (bench/ListRunBench.cpp), not a test's.
  constexpr std::size_t kRanges = 200000;
  const std::string head = FormatListRun(SampleRun());
  auto textWith = [&head](bool falling) {
    std::string failed;
    for (std::size_t n = 0; n < kRanges; ++n) {
      const std::size_t i = falling ? kRanges - 1 - n : n;
      if (!failed.empty()) failed += ';';
      failed += std::to_string(3 * i) + "-" + std::to_string(3 * i + 2);
    }
    const std::size_t at = head.find("Failed=") + 7;
    return head.substr(0, at) + failed + head.substr(head.find("\r\n", at));
  };
  TListRun fromRising, fromFalling;
  ASSERT_TRUE(ParseListRun(textWith(false), fromRising));
  ASSERT_TRUE(ParseListRun(textWith(true), fromFalling));
  ASSERT_EQ(fromRising.Failed.size(), kRanges);
  EXPECT_EQ(fromRising.Failed.front(), (TListRunRange{0, 2}));
  EXPECT_EQ(fromFalling.Failed, fromRising.Failed);
  EXPECT_EQ(FormatListRun(fromFalling), FormatListRun(fromRising));
}

}  // namespace
