// The account helpers: number-like alias items, splitting a user's alias
// list into aliases and SIP numbers, and generated passwords against the
// settings' password policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "store/AccountChecks.h"
#include "store/ServerSettingsState.h"

namespace {

TEST(AccountChecksTest, AliasListsSplitIntoAliasesAndNumbers) {
  struct Case {
    const char* list;
    const char* aliases;
    const char* numbers;
  };
  const Case cases[] = {
      {"", "", ""},
      {"alice", "alice", ""},
      // The first item is the account's name even when it looks like a number.
      {"123;alice", "123;alice", ""},
      {"alice;al;1001;*55", "alice;al", "1001;*55"},
      {"alice;+420-123;#9;bob", "alice;bob", "+420-123;#9"},
      // Items are trimmed, empty items dropped, no trailing ";".
      {" alice ; ;1001 ;al;", "alice;al", "1001"},
      // Anything else in an item makes it an alias.
      {"alice;100a;1 2", "alice;100a;1 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string aliases = "old", numbers = "old";
    SplitAliasesAndNumbers(c.list, aliases, numbers);
    EXPECT_EQ(aliases, c.aliases);
    EXPECT_EQ(numbers, c.numbers);
  }
  EXPECT_TRUE(IsNumberLike(""));
  EXPECT_TRUE(IsNumberLike("#*+-0123456789"));
  EXPECT_FALSE(IsNumberLike("12.3"));
}

int CountOf(const std::string& text, bool (*kind)(char)) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), kind));
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Other(char c) { return std::string_view("~!@#$%&*-_:?.").find(c) != std::string_view::npos; }
bool Lower(char c) { return c >= 'a' && c <= 'z'; }

TEST(AccountChecksTest, GeneratedPasswordsFollowThePolicy) {
  struct Case {
    TPasswordPolicyCounts policy;
    int length;
  };
  const Case cases[] = {
      {{0, 0, 0}, 8},    // no length: eight letters
      {{12, 3, 2}, 12},  //
      {{4, 3, 3}, 4},    // more than fits: it still ends, at the length
      {{6, 3, 3}, 6},    // exactly fits: every digit and other character survives
      {{200, 0, 0}, 63}, // at most 63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    for (int i = 0; i < 200; ++i) {
      const std::string p = GeneratePassword(c.policy);
      ASSERT_EQ(static_cast<int>(p.size()), c.length) << p;
      EXPECT_EQ(CountOf(p, Lower) + CountOf(p, Digit) + CountOf(p, Other), c.length) << p;
      const int digits = CountOf(p, Digit), others = CountOf(p, Other);
      if (c.policy.Digits + c.policy.Others <= c.length) {
        EXPECT_EQ(digits, c.policy.Digits) << p;
        EXPECT_EQ(others, c.policy.Others) << p;
      } else {
        EXPECT_LE(digits + others, c.length) << p;
        EXPECT_GE(others, std::min(c.policy.Others, c.length)) << p;
      }
    }
  }
  // Random, not a fixed text.
  EXPECT_NE(GeneratePassword({16, 0, 0}), GeneratePassword({16, 0, 0}));
}

TEST(AccountChecksTest, TheSettingsRecordGivesThePolicyCounts) {
  TServerSettings& s = ServerSettings();
  const TServerSettings saved = s;
  s.SetPassLength(10);
  s.SetPassSpecialCount(4);  // digits
  s.SetPassNonAlphaCount(1);
  const std::string p = GeneratePassword();
  s = saved;
  EXPECT_EQ(p.size(), 10u);
  EXPECT_EQ(CountOf(p, Digit), 4) << p;
  EXPECT_EQ(CountOf(p, Other), 1) << p;
}

}  // namespace
