#include "foundation/RegexLiterals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LiteralSet.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"

namespace {

using TList = std::vector<std::string>;

struct TLiteralCase {
  const char* Pattern;
  std::uint32_t Flags;
  TList Literals;  // empty: none known, the pattern always runs
};

TEST(RegexRequiredLiterals, WhatEveryMatchMustHold) {
  const TLiteralCase cases[] = {
      {"viagra", 0, {"viagra"}},
      // Letters fold whatever the case options: the text is folded too.
      {"Cheap Pills", 0, {"cheap pills"}},
      {"(?i)FREE money", 0, {"free money"}},
      // The longest run wins over a weaker one.
      {"\\bab\\s+lottery\\b", 0, {"lottery"}},
      // Zero-width assertions keep a run together.
      {"^foo\\bbar$", 0, {"foobar"}},
      {"casino|lottery", 0, {"casino", "lottery"}},
      {"(?:click|tap) here", 0, {"click here", "tap here"}},
      {"colou?r chart", 0, {"color chart", "colour chart"}},
      {"v[i1]agra", 0, {"v1agra", "viagra"}},
      {"[Vv]iagra", 0, {"viagra"}},
      {"\\$\\d+ bonus\\.", 0, {" bonus."}},
      {"\\x41BC\\x{44}", 0, {"abcd"}},
      {"free(?= money)", 0, {"free"}},
      {"(?<name>winner)+ now", 0, {"winner"}},
      {"(?#a note)prize", 0, {"prize"}},
      {"x{2}abc{1,3}def", 0, {"def"}},
      // An alternative that needs nothing, a run too short, a pattern of
      // classes only: nothing known.
      {"casino|", 0, {}},
      {"(?:casino)?", 0, {}},
      {"ab.cd", 0, {}},
      {"[a-z]+\\d{3}", 0, {}},
      {"(casino)*", 0, {}},
      {"[^x]lottery|", 0, {}},
      // Syntax read differently elsewhere, or not read here: the pattern runs.
      {"(\\w+) \\1 lottery", 0, {}},
      {"\\Qlottery\\E", 0, {}},
      {"lottery(?#note)?", 0, {}},
      {"lot{tery", 0, {}},
      {"\\p{L}lottery", 0, {}},
      {"lottery(?(1)a|b)", 0, {}},
      {"(*UTF)lottery", 0, {}},
      {"(?x) l o t t e r y", 0, {}},
      {"lottery", kRegexExtended, {}},
      {"lottery\\x{100}", kRegexUtf, {}},
      {"lottery(", 0, {}},
      {"lottery[abc", 0, {}},
      {"lottery\\", 0, {}},
  };
  for (const TLiteralCase& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(RegexRequiredLiterals(c.Pattern, c.Flags), c.Literals);
  }
}

// The promise itself, against the regular-expression engine: wherever a
// pattern matches, one of its literals occurs in the folded text.
TEST(RegexRequiredLiterals, AMatchAlwaysHoldsALiteral) {
  const struct {
    const char* Pattern;
    std::uint32_t Flags;
    const char* Text;
  } cases[] = {
      {"lottery winner", kRegexIgnoreCase, "Dear LOTTERY Winner!"},
      {"Lottery", kRegexMatchCase, "the Lottery"},
      {"colou?r chart", kRegexMatchCase, "a color chart"},
      {"aab(?#c)?cde", kRegexMatchCase, "aacde"},
      {"fr[e3]{2} gift", kRegexIgnoreCase, "FR3E GIFT"},
      {"^click here$", kRegexMultiLine, "first\nclick here\nlast"},
      {"win\\s*ner|prize money", kRegexMatchCase, "claim your prize money"},
      {"[]x]yz abc", kRegexMatchCase, "]yz abc"},
      {"a[b-]cdef", kRegexMatchCase, "a-cdef"},
      {"\\x41BC\\x{44}", kRegexIgnoreCase, "xabcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pattern);
    ASSERT_TRUE(RegexMatch(c.Pattern, c.Text, c.Flags));
    const TList literals = RegexRequiredLiterals(c.Pattern, c.Flags);
    const std::string folded = LowerCase(std::string(c.Text));
    bool found = literals.empty();
    for (const std::string& literal : literals) found = found || folded.find(literal) != std::string::npos;
    EXPECT_TRUE(found);
  }
}

TEST(LiteralSet, FindsEveryOccurrenceOfOverlappingPatternsFolded) {
  TLiteralSet set(true);
  set.Add("he", 0);
  set.Add("she", 1);
  set.Add("hers", 2);
  set.Add("", 3);  // ignored
  set.Add("his", 4);
  set.Build();
  std::vector<int> counts(5, 0);
  set.Scan("uSHErs and HIS", [&](std::size_t id) { ++counts[id]; });
  EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 0, 1}));

  TLiteralSet exact(false);
  exact.Add("He", 0);
  exact.Build();
  int found = 0;
  exact.Scan("he HE He", [&](std::size_t) { ++found; });
  EXPECT_EQ(found, 1);
}

}  // namespace
