/*
 * Exercises the regular-expression unit along two paths. One path uses one-shot calls that
 * compile, run and discard a pattern. The other uses numbered handles from RegexCompile, which
 * RegexExecute runs, returning 1 for a match and 0 otherwise, until RegexFree releases them.
 * Handle 0 means the pattern failed to compile, and a freed or zero handle executes as no match.
 * Flags choose case folding, line anchors, what dot and line ends match, UTF-8 mode, extended
 * syntax and compiled code. A match limit turns runaway backtracking into no match.
 */
#include "foundation/RegexUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct TMatchCase {
  const char* pattern;
  const char* text;
  std::uint32_t flags;
  bool matches;
};

TEST(RegexUnit, MatchHonoursTheCaseFlagAndRefusesBadPatterns) {
  // The first test requires the library to load before any case runs.
  ASSERT_TRUE(LoadRegexLibrary());
  // "b.d" is found on the second line because matching searches the whole text. A pattern that
  // does not compile counts as no match.
  const TMatchCase cases[] = {
      {"^abc", "ABCdef", kRegexIgnoreCase, true},
      {"^abc", "ABCdef", kRegexMatchCase, false},
      {"^abc", "abcdef", kRegexMatchCase, true},
      {"viagra|cialis", "buy CIALIS now", kRegexIgnoreCase, true},
      {"b.d", "a\nbxd", kRegexMatchCase, true},
      {"([a-z", "anything", kRegexMatchCase, false},  // does not compile
      {"", "", kRegexMatchCase, true},
      {"x$", "abc", kRegexMatchCase, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RegexMatch(c.pattern, c.text, c.flags), c.matches) << c.pattern << " on " << c.text;
}

TEST(RegexUnit, LineAndDotFlagsAndCompiledCode) {
  const std::uint32_t jit = kRegexJit;
  // Without the multi-line flag, ^ and $ hold only at the ends of the text. With that flag alone,
  // the CR before LF stays part of the line, so two$ fails on CRLF text until any line end is
  // accepted. Dot then matches neither CR nor LF, and only dot-all lets one..two step over both.
  const TMatchCase cases[] = {
      {"^two$", "one\ntwo\nthree", kRegexMatchCase, false},
      {"^two$", "one\ntwo\nthree", kRegexMatchCase | kRegexMultiLine, true},
      {"^two$", "one\r\ntwo\r\nthree", kRegexMatchCase | kRegexMultiLine, false},
      {"^two$", "one\r\ntwo\r\nthree", kRegexMatchCase | kRegexMultiLine | kRegexAnyLineEnd, true},
      {"one.two", "one\ntwo", kRegexMatchCase, false},
      {"one.two", "one\ntwo", kRegexMatchCase | kRegexDotAll, true},
      {"one.two", "one\r\ntwo", kRegexMatchCase | kRegexAnyLineEnd, false},
      {"one..two", "one\r\ntwo", kRegexMatchCase | kRegexAnyLineEnd | kRegexDotAll, true},
      {"^(a|aa)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", kRegexMatchCase | jit, false},
      {"sp[a4]m", "SP4M", kRegexIgnoreCase | jit, true},
  };
  for (const auto& c : cases) {
    // Each case compiles its own handle because the flags differ per case, and frees it before the
    // next.
    const std::uint32_t handle = RegexCompile(c.pattern, c.flags);
    ASSERT_NE(handle, 0u) << c.pattern;
    EXPECT_EQ(RegexExecute(handle, c.text) == 1, c.matches) << c.pattern << " flags " << c.flags;
    RegexFree(handle);
  }
  // The catastrophic case ends under the match limit with compiled code too.
  const std::uint32_t handle = RegexCompile("^(a|aa)+$", kRegexMatchCase | jit);
  // With 5000 a's and then b, (a|aa)+ can split the run in exponentially many ways before failing
  // at b, so only the limit ends the search.
  EXPECT_EQ(RegexExecute(handle, std::string(5000, 'a') + "b"), 0);
  RegexFree(handle);
}

TEST(RegexUnit, HandlesAreOpaqueAndFreedOnce) {
  EXPECT_EQ(RegexCompile("(", kRegexMatchCase), 0u);
  const std::uint32_t handle = RegexCompile("needle", kRegexIgnoreCase);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(RegexExecute(handle, "hay NEEDLE hay"), 1);
  EXPECT_EQ(RegexExecute(handle, "hay"), 0);
  RegexFree(handle);
  // After RegexFree the number no longer names a program, so executing it reports no match.
  EXPECT_EQ(RegexExecute(handle, "needle"), 0) << "a freed handle must not match";
  RegexFree(handle);  // a second free is harmless
  EXPECT_EQ(RegexExecute(0, "needle"), 0);
}

TEST(RegexUnit, TextsAreBytesWithEmbeddedZerosAndHighCharacters) {
  // The length 5 is given explicitly so that the NUL at 1 stays in the string.
  const std::string text("a\0b\xE9z", 5);
  EXPECT_TRUE(RegexMatch("b\\xE9z", text, kRegexMatchCase));
  EXPECT_TRUE(RegexMatch("a\\x00b", text, kRegexMatchCase));
}

TEST(RegexUnit, CatastrophicBacktrackingEndsAsNoMatch) {
  // (a+)+ fails on the final '!' only after trying the splits of the 40 a's, and the limit turns
  // that search into no match.
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_FALSE(RegexMatch("^(a+)+$", text, kRegexMatchCase));
  const std::uint32_t handle = RegexCompile("^(a|aa)+$", kRegexMatchCase);
  EXPECT_EQ(RegexExecute(handle, std::string(5000, 'a') + "b"), 0);
  RegexFree(handle);
}

TEST(RegexUnit, FindGivesPositionsForwardAndBackward) {
  // Positions: the T of Two is at 4, three at 8, and lower-case two at 14.
  const std::string text = "one Two three two";
  struct TFindCase {
    const char* pattern;
    std::uint32_t flags;
    std::size_t from;
    bool found;
    std::size_t start;
    std::size_t length;
  };
  const TFindCase forward[] = {
      {"two", kRegexIgnoreCase, 0, true, 4, 3},
      {"two", kRegexMatchCase, 0, true, 14, 3},
      {"two", kRegexIgnoreCase, 5, true, 14, 3},
      {"t[a-z]+", kRegexMatchCase, 0, true, 8, 5},
      {"four", kRegexIgnoreCase, 0, false, 0, 0},
      {"two", kRegexIgnoreCase, 99, false, 0, 0},  // past the end
      {"(", kRegexIgnoreCase, 0, false, 0, 0},
  };
  for (const auto& c : forward) {
    // From sets where the search starts. A start past the end, like 99, finds nothing.
    auto span = RegexFind(c.pattern, text, c.flags, c.from);
    ASSERT_EQ(span.has_value(), c.found) << c.pattern << " from " << c.from;
    if (span) {
      EXPECT_EQ((std::pair{span->Start, span->Length}), (std::pair{c.start, c.length})) << c.pattern;
    }
  }
  auto last = RegexFindLast("two", text, kRegexIgnoreCase, text.size());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Start, 14u);
  // The limit excludes a match that starts at it: with 14 the last start before it is 4, and with
  // 4 none remains.
  last = RegexFindLast("two", text, kRegexIgnoreCase, 14);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Start, 4u);
  EXPECT_FALSE(RegexFindLast("two", text, kRegexIgnoreCase, 4));
  // Overlapping matches: the last start wins, not the last non-overlapping one.
  last = RegexFindLast("aa", "aaa", kRegexMatchCase, 3);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Start, 1u);
  // An empty match does not make the backward search stand still.
  EXPECT_TRUE(RegexFindLast("x*", "abc", kRegexMatchCase, 3));
}

// Each thread writes only its own results slot. A count of 200 per thread means every compile in
// the race gave a working handle.
TEST(RegexUnit, HandlesMayBeUsedFromSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<int> results(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i, &results] {
      for (int n = 0; n < 200; ++n) {
        const std::uint32_t handle = RegexCompile("w" + std::to_string(i), kRegexMatchCase);
        results[i] += RegexExecute(handle, "xw" + std::to_string(i));
        RegexFree(handle);
      }
    });
  for (auto& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, 200);
}

}  // namespace

TEST(RegexUnit, UtfAndExtendedFlags) {
  const std::string cyrillicI = "\xD1\x96";  // U+0456
  // A character past 255 compiles in UTF-8 mode only.
  EXPECT_EQ(RegexCompile("b[i\\x{0456}]t", kRegexMatchCase), 0u);
  EXPECT_TRUE(RegexMatch("b[i\\x{0456}]t", "b" + cyrillicI + "tcoin", kRegexMatchCase | kRegexUtf));
  EXPECT_TRUE(RegexMatch("b[i\\x{0456}]t", "bitcoin", kRegexMatchCase | kRegexUtf));
  // A text that is no valid UTF-8 still matches where it can.
  EXPECT_TRUE(RegexMatch("b[i\\x{0456}]t", "\xFF\xFE bit \xC3", kRegexMatchCase | kRegexUtf));
  EXPECT_FALSE(RegexMatch("b[i\\x{0456}]t", "\xFF\xFE bat \xC3", kRegexMatchCase | kRegexUtf));
  // Extended: blanks and comments in the pattern are ignored.
  EXPECT_TRUE(RegexMatch("^ a b  c # comment", "abc", kRegexMatchCase | kRegexExtended));
  // Without the extended flag the blanks are literal, so "abc" does not match.
  EXPECT_FALSE(RegexMatch("^ a b  c", "abc", kRegexMatchCase));
}

TEST(RegexUnit, AHeldProgramRunsWithoutItsHandle) {
  const std::uint32_t handle = RegexCompile("b.t", kRegexMatchCase | kRegexJit);
  // The shared pointer keeps the program usable after RegexFree. The handle itself stops working,
  // and RegexProgramOf then returns null for it.
  const std::shared_ptr<const TRegexProgram> program = RegexProgramOf(handle);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(RegexExecuteProgram(*program, "a bit"), 1);
  RegexFree(handle);
  EXPECT_EQ(RegexExecute(handle, "a bit"), 0);
  EXPECT_EQ(RegexExecuteProgram(*program, "a bat"), 1);
  // Dot needs exactly one character between b and t.
  EXPECT_EQ(RegexExecuteProgram(*program, "a bt"), 0);
  EXPECT_EQ(RegexProgramOf(handle), nullptr);
}
