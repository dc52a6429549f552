// The account helpers: number-like alias items, splitting a user's alias
// list into aliases and SIP numbers, and generated passwords against the
// settings' password policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "store/accounts/AccountChecks.h"
#include "store/settings/ServerSettingsState.h"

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

TEST(AccountChecksTest, ThePasswordPolicyAsATableOfPasswords) {
  struct Case {
    const char* password;
    TPasswordPolicy policy;
    bool passes;
  };
  const TPasswordPolicy alias{{0, 0, 0}, true};
  const TPasswordPolicy lengthOnly{{6, 0, 0}, false};
  const TPasswordPolicy full{{8, 2, 1}, false};
  const TPasswordPolicy digitsAboveLength{{2, 5, 0}, false};  // not checked: digits above the length
  const Case cases[] = {
      {"John", alias, false},            // the alias cut at "@", other case
      {"SALES", alias, false},           // an item of the alias list
      {"info", alias, false},            // the last item, trimmed
      {"john@example.com", alias, true}, // only the part before "@" counts
      {"sales;info", alias, true},       // a password is not a list
      {"John", {{0, 0, 0}, false}, true},
      {"abcde", lengthOnly, false},
      {"abcdef", lengthOnly, true},
      {"abcdefg1", full, false},         // one digit short
      {"abcdef12", full, false},         // no other character
      {"abcde12!", full, true},
      {"abcde12\xc3\xa9", full, true},     // a non-ASCII byte counts as other
      {"x", digitsAboveLength, true},
      {"", {{0, 0, 0}, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(CheckPasswordPolicy(c.password, "john@example.com", "john; sales ;;info", c.policy), c.passes);
  }
}

TEST(AccountChecksTest, EveryGeneratedPasswordPassesThePolicyItWasMadeFor) {
  const TPasswordPolicyCounts policies[] = {{0, 0, 0}, {8, 2, 1}, {6, 3, 3}, {12, 0, 5}, {5, 5, 0}, {63, 20, 20}};
  for (const TPasswordPolicyCounts& counts : policies) {
    SCOPED_TRACE(counts.Length);
    for (int i = 0; i < 300; ++i) {
      const std::string p = GeneratePassword(counts);
      ASSERT_TRUE(CheckPasswordPolicy(p, "someone", "", {counts, true})) << p;
    }
  }
}

TEST(AccountChecksTest, ValidAliasCharactersByMode) {
  struct Case {
    const char* text;
    bool mailbox;
    bool list;
  };
  const Case cases[] = {
      {"", true, true},
      {"john.doe+tag", true, true},
      {"A-Z_a-z0-9!#$%&'*/=?^`{|}~", true, true},
      {"john@example.com", true, false},
      {"john;jd", false, true},
      {"[group]", false, true},
      {"john doe", false, false},
      {"a,b", false, false},
      {"a:b", false, false},
      {"a\\b", false, false},
      {"\"q\"", false, false},
      {"<a>", false, false},
      {"(a)", false, false},
      {"caf\xc3\xa9", false, false},
      {"tab\there", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidAlias(c.text, kAliasMailboxMode), c.mailbox);
    EXPECT_EQ(IsValidAlias(c.text, kAliasListMode), c.list);
  }
}

TEST(AccountChecksTest, ThePolicyCheckReadsTheSettings) {
  TServerSettings& s = ServerSettings();
  const TServerSettings saved = s;
  s.SetPassLength(6);
  s.SetPassSpecialCount(1);
  s.SetPassNonAlphaCount(0);
  s.SetPassUserAlias(true);
  const bool shortOne = CheckPasswordPolicy("ab1", "bob", "");
  const bool alias = CheckPasswordPolicy("bob123", "bob", "bob123");
  const bool good = CheckPasswordPolicy("abcde1", "bob", "");
  s = saved;
  EXPECT_FALSE(shortOne);
  EXPECT_FALSE(alias);
  EXPECT_TRUE(good);
}

}  // namespace
