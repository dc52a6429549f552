/*
 * Table-driven tests fix the behaviour of the string helpers. Most tests loop over a const array
 * of cases and tag each check with SCOPED_TRACE or a streamed message, so a failure names its row.
 * The expected values show that text positions are 1-based and that 0 means not found. Wildcard
 * matching is also checked against a small reference recursion on every short text and pattern
 * over a tiny alphabet.
 */
#include "foundation/StringUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Index counts fields from 0, so in "a; b ;c" field 1 is " b ", which is trimmed to "b". With
// rest, the result runs from that field to the end of the text. A negative index or one past the
// last field gives an empty field.
TEST(Tokens, FieldsByIndexWithTrimRestAndCollapse) {
  const struct {
    std::string text;
    int index;
    char sep;
    bool rest, noTrim, collapsed;
    std::string field;
  } cases[] = {
      {"a; b ;c", 1, ';', false, false, false, "b"},
      {"a; b ;c", 1, ';', true, false, false, "b ;c"},
      {"a; b ;c", 0, ';', true, false, false, "a; b ;c"},
      {"a;;c", 1, ';', false, false, false, ""},
      {"a;;c", 1, ';', false, false, true, "c"},
      {";;a;b", 0, ';', false, false, true, ""},  // a leading run becomes one leading separator
      {";;a;b", 1, ';', false, false, true, "a"},
      {"a;b;c", 2, ';', false, false, false, "c"},
      {"a;b;c", 3, ';', false, false, false, ""},
      {"a;b;", 2, ';', false, false, false, ""},
      {"a;b;c", -1, ';', false, false, false, ""},
      {"", 0, ';', false, false, false, ""},
      {"   ", 0, ';', false, false, false, ""},
      {"\tsolo\r\n", 0, ';', false, false, false, "solo"},
      // The whole text is trimmed first unless told not to.
      {" x", 0, ' ', false, false, false, "x"},
      {" x", 0, ' ', false, true, false, ""},
      {" x", 1, ' ', false, true, false, "x"},
      {"a  b", 1, ' ', false, false, false, ""},
      {"a  b", 1, ' ', false, false, true, "b"},
      // Bytes of UTF-8 characters are above 127 and are never trimmed.
      {"\xc3\xa9;\xe2\x82\xac", 0, ';', false, false, false, "\xc3\xa9"},
      {"\xc3\xa9;\xe2\x82\xac", 1, ';', false, false, false, "\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "' index " + std::to_string(c.index) + (c.rest ? " rest" : "") +
                 (c.noTrim ? " noTrim" : "") + (c.collapsed ? " collapsed" : ""));
    // With collapsed, a run of separators counts as one. So in "a  b" with a blank separator,
    // GetTokenCollapsed finds "b" at index 1, while GetToken sees an empty field between the two
    // blanks.
    const std::string field = c.collapsed ? GetTokenCollapsed(c.text, c.index, c.sep, c.rest, c.noTrim)
                                          : GetToken(c.text, c.index, c.sep, c.rest, c.noTrim);
    EXPECT_EQ(field, c.field);
  }
}

// With caseSensitive false, only ASCII letters fold. With all false, replacement stops after the
// first hit. An empty oldText leaves the text as it is. In the "aaa" row, each of the three a's
// becomes "aa" once, which gives six.
TEST(Replace, FirstOrAllWithOrWithoutCase) {
  const struct {
    std::string text, oldText, newText;
    bool caseSensitive, all;
    std::string result;
  } cases[] = {
      {"Hello hello", "hello", "bye", false, true, "bye bye"},
      {"Hello hello", "hello", "bye", false, false, "bye hello"},
      {"Hello hello", "hello", "bye", true, true, "Hello bye"},
      {"Hello hello", "HELLO", "bye", true, true, "Hello hello"},
      {"a-b-c", "-", "", true, true, "abc"},
      {"a-b-c", "x", "y", true, true, "a-b-c"},
      {"abc", "", "y", true, true, "abc"},
      {"aaa", "a", "aa", true, true, "aaaaaa"},  // inserted text is not searched again
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", "e", false, true, "\xc3\x89te"},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.oldText + (c.caseSensitive ? " cs" : "") + (c.all ? " all" : ""));
    // StrReplace changes the string it is given, and the case table is const, so a copy is edited.
    std::string text = c.text;
    StrReplace(text, c.oldText, c.newText, c.caseSensitive, c.all);
    EXPECT_EQ(text, c.result);
  }
}

// Only LF-ended lines count, and each line is trimmed, so the CR after "one" and the blanks around
// "two" disappear. A negative index or an empty text gives an empty string.
TEST(Lines, GetLineReadsOnlyLfTerminatedLinesTrimmed) {
  const std::string text = "one\r\n  two \nthree";
  EXPECT_EQ(GetLine(text, 0), "one");
  EXPECT_EQ(GetLine(text, 1), "two");
  EXPECT_EQ(GetLine(text, 2), "");  // "three" has no LF
  EXPECT_EQ(GetLine(text, -1), "");
  EXPECT_EQ(GetLine("", 0), "");
}

// Unlike GetLine, SplitLines keeps a last line that has no break and does not trim. A lone
// trailing CR also ends the last line. "a\n\r" has a second line that is empty once its CR is
// dropped.
TEST(Lines, SplitLinesDropsLineEndsAndNoEmptyLineFollowsTheLastBreak) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"\n\na", {"", "", "a"}},
      {"a\n\r", {"a", ""}},
      // Only a CR right before the break goes; other CRs and blanks stay.
      {" a\r\r\n\tb ", {" a\r", "\tb "}},
      {"x\ry\n", {"x\ry"}},
      {"\xc3\xa9\r\n\xe2\x82\xac", {"\xc3\xa9", "\xe2\x82\xac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text), c.lines);
  }
}

// Both functions rebuild the text from its LF-ended lines, trimmed as GetLine reads them, and join
// them with CRLF. Any unended tail such as "three" is lost. For the first text the lines are "one"
// and "two", so deleting index 0 leaves "two\r\n". An index out of range changes no line, but the
// text is still rewritten, so index 5 gives "one\r\ntwo\r\n". SetLine keeps the blanks of the new
// line.
TEST(Lines, DeleteAndSetRewriteEveryLineWithCrLf) {
  const struct {
    std::string text;
    bool set;
    std::string newLine;
    int index;
    std::string result;
  } cases[] = {
      {"one\r\n  two \nthree", false, "", 0, "two\r\n"},
      {"one\r\n  two \nthree", false, "", 1, "one\r\n"},
      {"one\r\n  two \nthree", false, "", 5, "one\r\ntwo\r\n"},
      {"one\r\n  two \nthree", true, " X ", 1, "one\r\n X \r\n"},
      {"one\r\n  two \nthree", true, "X", 2, "one\r\ntwo\r\n"},
      {"one\n", true, "X", -1, "one\r\n"},
      // Without any LF the text is one empty line.
      {"", true, "new", 0, "new\r\n"},
      {"", true, "new", 1, "\r\n"},
      {"abc", true, "new", 0, "new\r\n"},
      {"abc", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.set ? "SetLine " : "DeleteLine ") + std::to_string(c.index) + " of '" + c.text + "'");
    std::string text = c.text;
    if (c.set)
      SetLine(text, c.newLine, c.index);
    else
      DeleteLine(text, c.index);
    EXPECT_EQ(text, c.result);
  }
}

// NthCharPos counts hits from 0, so n = 1 in "banana" is the second 'a', at 4. An n past the last
// hit, or a negative one, gives the last hit (6) rather than 0.
TEST(Positions, CharacterPositions) {
  EXPECT_EQ(LastCharPos('a', "banana"), 6);
  EXPECT_EQ(LastCharPos('z', "banana"), 0);
  const struct {
    char c;
    int n;
    int64_t pos;
  } cases[] = {{'a', 0, 2}, {'a', 1, 4}, {'a', 2, 6}, {'a', 5, 6}, {'a', -1, 6}, {'b', 0, 1}, {'z', 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(NthCharPos(c.c, "banana", c.n), c.pos) << c.c << " #" << c.n;
}

// A start below 1 acts as 1, and an end of 0 or past the text means no limit. end bounds where a
// hit may begin: in "concat", the hit at 4 is found with end 4 but not with end 3. With wholeWord,
// a hit whose neighbour is an ASCII letter or digit is skipped and the search goes on, so in
// "concat cat" the hit at 4 is passed over for the one at 8.
TEST(Positions, StrPosExRangeAndWholeWords) {
  const struct {
    std::string needle, haystack;
    int64_t start, end;
    bool wholeWord;
    int64_t pos;
  } cases[] = {
      {"cat", "concat cat", 1, 0, true, 8},  // the first hit follows a letter
      {"cat", "concat cat", 1, 0, false, 4},
      {"cat", "concat cat", 5, 0, false, 8},
      {"cat", "concat cat", -3, 0, false, 4},
      {"cat", "concat cat", 1, 99, false, 4},
      {"cat", "concat", 1, 4, false, 4},   // a hit may run past end
      {"cat", "concat", 1, 3, false, 0},
      {"cat", "concat", 5, 4, false, 0},
      {"cat", "concat", 9, 0, false, 0},
      {"Cat", "cat", 1, 0, false, 0},
      {"", "cat", 1, 0, false, 0},
      {"cat", "", 1, 0, false, 0},
      {"cats", "cat", 1, 0, false, 0},
      // The neighbour before a hit at start and after a hit ending at end is not looked at.
      {"cat", "xcat", 2, 0, true, 2},
      {"cat", "catx", 1, 3, true, 1},
      {"cat", "catx", 1, 0, true, 0},
      {"1", "a1b 1", 1, 0, true, 5},
      {"cat", "a-cat_", 1, 0, true, 3},  // only ASCII letters and digits join words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrPosEx(c.needle, c.haystack, c.start, c.end, c.wholeWord), c.pos)
        << c.needle << " in '" << c.haystack << "' " << c.start << ".." << c.end << (c.wholeWord ? " whole" : "");
  }
}

// The result is the 1-based start of the last hit, and overlapping hits count, so "aa" in "aaaa"
// is last found at 3. An empty needle gives 0.
TEST(Positions, LastStrPosCountsOverlappingHits) {
  EXPECT_EQ(LastStrPos("aa", "aaaa"), 3);
  EXPECT_EQ(LastStrPos("ab", "abab"), 3);
  EXPECT_EQ(LastStrPos("x", "abc"), 0);
  EXPECT_EQ(LastStrPos("", "abc"), 0);
}

// from and to are 1-based and inclusive. Whatever lies outside the text is cut off, so 5..10 of
// "abcdef" is "ef" and 0..2 is "ab". A reversed range, or one wholly outside the text, is empty.
TEST(Positions, CopyRangeKeepsThePartInsideTheText) {
  const struct {
    int64_t from, to;
    std::string part;
  } cases[] = {{2, 4, "bcd"}, {3, 3, "c"}, {4, 2, ""}, {0, 2, "ab"}, {5, 10, "ef"}, {7, 9, ""}, {-5, -1, ""}};
  for (const auto& c : cases) EXPECT_EQ(CopyRange("abcdef", c.from, c.to), c.part) << c.from << ".." << c.to;
}

// Each call returns true only for a non-empty text. A separator ends an item, so a trailing ';'
// adds no item but a leading one adds an empty item. With trimAndSkip, items are trimmed and empty
// ones are dropped, which turns " a ; ; b " into two items.
TEST(Split, ItemsEndAtSeparatorsAndOptionallyTrimAndSkip) {
  using Items = std::vector<std::string>;
  const struct {
    std::string text;
    bool trimAndSkip;
    Items items;
  } cases[] = {
      {"a;;b;", false, {"a", "", "b"}},
      {"a;;b;", true, {"a", "b"}},
      {";a", false, {"", "a"}},
      {";", false, {""}},
      {"a", false, {"a"}},
      {" a ; ; b ", false, {" a ", " ", " b "}},
      {" a ; ; b ", true, {"a", "b"}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'" + (c.trimAndSkip ? " trimmed" : ""));
    Items list{"left", "over"};  // must be emptied first
    EXPECT_EQ(SplitToList(c.text, ';', list, c.trimAndSkip), !c.text.empty());
    EXPECT_EQ(list, c.items);
    // SplitToArray must give the same return value and items as SplitToList, and must also clear
    // what the array held before.
    TStringArray array{"left"};
    EXPECT_EQ(SplitToArray(c.text, ';', array, c.trimAndSkip), !c.text.empty());
    EXPECT_EQ(array, c.items);
  }
}

TEST(Wildcards, MatchTable) {
  const std::string a255(255, 'a');
  const struct {
    std::string text, pattern;
    bool match;
  } cases[] = {
      {"abc", "a*", true},
      {"Abc", "a*", false},
      {"abc", "a?c", true},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"abc", "*c", true},
      {"abc", "*b", false},
      {"abc", "?", false},
      {"abc", "???", true},
      {"a*c", "a*c", true},
      {"", "*", true},
      {"", "?", false},
      // An empty remaining text meets only an empty pattern or a lone "*",
      // so a trailing "**" needs at least one more character.
      {"", "**", false},
      {"a", "a**", false},
      {"ab", "a**", true},
      {"mail.example.com", "*.example.???", true},
      {"mail.example.org.uk", "*.example.???", false},
      // Only the first 255 bytes take part once there is a wildcard...
      {a255 + "b", "*a", true},
      {a255 + "y", std::string(255, '?') + "x", true},
      // ...but a plain pattern is compared in full.
      {std::string(300, 'a'), std::string(299, 'a') + "b", false},
      // Many stars that cannot match must not take exponential time.
      {std::string(200, 'a'), [] {
         // The pattern is forty "*a" pairs and then "*b". The text holds no 'b', so no split can
         // succeed.
         std::string p;
         for (int i = 0; i < 40; ++i) p += "*a";
         return p + "*b";
       }(),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// The matching rules written as the straightforward recursion they are
// defined by; the matcher must agree with it everywhere.
bool RecursiveMatch(const char* t, const char* p) {
  // A lone "*" matches whatever remains, including nothing. This check comes before the empty-text
  // test, so that "" matches "*".
  if (p[0] == '*' && p[1] == '\0') return true;
  // Once the text is used up, only an empty pattern matches, so "**" does not match an empty text.
  if (*t == '\0') return *p == '\0';
  // A star either matches nothing, so the pattern moves on, or takes one more text byte and stays
  // in place.
  if (*p == '*') return RecursiveMatch(t, p + 1) || RecursiveMatch(t + 1, p);
  // '?' takes exactly one byte. The text cannot be empty here because of the check above.
  if (*p == '?') return RecursiveMatch(t + 1, p + 1);
  return *p == *t && RecursiveMatch(t + 1, p + 1);
}

// Every text over "ab" of up to six bytes (127 texts) is tried against every pattern over "ab*?"
// of up to six characters (5461 patterns) that contains a wildcard.
TEST(Wildcards, AgreesWithTheRecursiveRulesOnEverySmallInput) {
  // Breadth-first generation: each entry shorter than maxLen adds one longer child per alphabet
  // character, so every string up to maxLen appears once, in order of length. An index walks out
  // because push_back may reallocate it.
  auto all = [](const std::string& alphabet, size_t maxLen) {
    std::vector<std::string> out{""};
    for (size_t start = 0; start < out.size(); ++start)
      if (out[start].size() < maxLen)
        for (char c : alphabet) out.push_back(out[start] + c);
    return out;
  };
  const auto texts = all("ab", 6);
  for (const std::string& pattern : all("ab*?", 6)) {
    if (pattern.find_first_of("*?") == std::string::npos) continue;  // plain patterns compare whole texts
    // ASSERT_EQ ends the test at the first disagreement, so a broken matcher reports one case
    // rather than thousands.
    for (const std::string& text : texts)
      ASSERT_EQ(WildcardMatch(text, pattern), RecursiveMatch(text.c_str(), pattern.c_str()))
          << "'" << text << "' ~ '" << pattern << "'";
  }
}

// Each piece of the given width is wrapped in prefix and suffix, and the last piece may be
// shorter. Width 0 acts as width 1. An empty text gives nothing, not even the prefix.
TEST(Chunks, PiecesOfWidthWrappedInPrefixAndSuffix) {
  EXPECT_EQ(ChunkText("abcdefg", "<", ">", 3), "<abc><def><g>");
  EXPECT_EQ(ChunkText("abc", "<", ">\r\n", 5), "<abc>\r\n");
  EXPECT_EQ(ChunkText("ab", "", "|", 0), "a|b|");
  EXPECT_EQ(ChunkText("", "<", ">", 3), "");
}

// Both lists are split at sep, and their items are trimmed and compared ignoring case. A trailing
// separator adds only an empty item, so "abc" and "abc;" share "abc".
TEST(Lists, IntersectComparesTrimmedItemsIgnoringCase) {
  const struct {
    std::string a, b;
    char sep;
    bool shared;
  } cases[] = {
      {"a;b", "B;c", ';', true},
      {"a;b", "c;d", ';', false},
      {"ABC", " abc ", ';', true},
      {"abc", "abd", ';', false},
      {"abc", "abc;", ';', true},
      {" one ; two ", "two", ';', true},
      {"x y", "y", ' ', true},
      {"", "a", ';', false},
      {"a", "  ", ';', false},
      // Empty items are no members: these lists have nothing in common.
      {";a", ";b", ';', false},
      {"a;;b", "c;;d", ';', false},
      // Items are compared in full, however long.
      {std::string(300, 'x') + "1;z", std::string(300, 'x') + "2;y", ';', false},
  };
  for (const auto& c : cases) EXPECT_EQ(ListsIntersect(c.a, c.b, c.sep), c.shared) << "'" << c.a << "' & '" << c.b << "'";
}

// Only the first len bytes of the buffer are examined. A suffix longer than that never matches,
// and an empty suffix matches even a zero-length buffer.
TEST(Buffers, BufEndsWithComparesTheTailExactly) {
  const char buf[] = "hello";
  EXPECT_TRUE(BufEndsWith("lo", buf, 5));
  EXPECT_FALSE(BufEndsWith("lo", buf, 4));  // only the first four bytes count
  EXPECT_FALSE(BufEndsWith("LO", buf, 5));
  EXPECT_FALSE(BufEndsWith("hello!", buf, 5));
  EXPECT_TRUE(BufEndsWith("hello", buf, 5));
  EXPECT_TRUE(BufEndsWith("", buf, 0));
}

// Both functions fill with the pad character up to width. With cut, a longer text keeps its first
// width bytes in both directions. Without cut, a longer text comes back unchanged. Width 0 with
// cut gives an empty string.
TEST(Padding, PadToWidthAndCutWhenAsked) {
  const struct {
    std::string text;
    uint16_t width;
    bool cut;
    std::string left, right;
  } cases[] = {
      {"7", 3, false, "007", "700"},
      {"12345", 3, true, "123", "123"},
      {"12345", 3, false, "12345", "12345"},
      {"abc", 3, true, "abc", "abc"},
      {"", 2, false, "00", "00"},
      {"x", 0, true, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadLeft(c.text, c.width, '0', c.cut), c.left) << c.text << " to " << c.width;
    EXPECT_EQ(PadRight(c.text, c.width, '0', c.cut), c.right) << c.text << " to " << c.width;
  }
}

// Control bytes such as 0x01 and 0x1F stay at either end. TrimRightWhite leaves the leading blanks
// alone.
TEST(Trimming, WhiteMeansBlankTabCrAndLfOnly) {
  EXPECT_EQ(TrimWhite(" \t\r\nab c\x01 \n"), "ab c\x01");
  EXPECT_EQ(TrimWhite("\x01" "ab\x1f"), "\x01" "ab\x1f");
  EXPECT_EQ(TrimWhite(" \t "), "");
  EXPECT_EQ(TrimRightWhite("  ab \r\n"), "  ab");
}

// As the rows show, kind 0 flags bytes or code units above 127, kind 1 flags a tab but not those,
// kind 2 flags either, and kind 3 flags neither in the mixed text. The narrow and wide forms must
// agree.
TEST(Trimming, HasNonAsciiByKind) {
  const struct {
    std::string text;
    std::u16string wide;
    int kind;
    bool found;
  } cases[] = {
      {"plain", u"plain", 0, false},     {"plain", u"plain", 2, false},
      {"caf\xc3\xa9", u"caf\u00e9", 0, true}, {"caf\xc3\xa9", u"caf\u00e9", 1, false},
      {"caf\xc3\xa9", u"caf\u00e9", 2, true}, {"a\tb", u"a\tb", 0, false},
      {"a\tb", u"a\tb", 1, true},        {"a\tb", u"a\tb", 2, true},
      {"a\tb\xc3\xa9", u"a\tb\u00e9", 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasNonAscii(c.text, c.kind), c.found) << c.text << " kind " << c.kind;
    EXPECT_EQ(HasNonAsciiWide(c.wide, c.kind), c.found) << c.text << " kind " << c.kind << " (wide)";
  }
  EXPECT_TRUE(HasNonAsciiWide(u"\u20ac", 0));
}

// The text is cut at the first single marker, and what remains is trimmed on the right. A doubled
// marker is an escape that becomes one marker and is never a cut point. With no single marker, or
// with an empty marker, the text is left as it is.
TEST(Comments, CutAtCommentKeepsDoubledMarkers) {
  const struct {
    std::string text, marker, result;
  } cases[] = {
      {"value # comment", "#", "value"},
      {"value#", "#", "value"},
      {"value ## x", "#", "value # x"},
      {"a ## b ## c # d", "#", "a # b # c"},
      {"a##", "#", "a#"},
      {"no comment here  ", "#", "no comment here  "},  // untouched, not even trimmed
      {"a // b", "// ", "a"},
      {"a # b", "", "a # b"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    CutAtComment(text, c.marker);
    EXPECT_EQ(text, c.result) << "'" << c.text << "' at '" << c.marker << "'";
  }
}

TEST(Comments, StripCommentsRemovesLineAndOneBlockComment) {
  const struct {
    std::string text, result;
  } cases[] = {
      {"value ## not a comment # comment", "value # not a comment"},
      {"a // b # c", "a"},
      {"http://host/x", "http://host/x"},
      {"x /* c */ y", "x  y"},
      {"/* only */", ""},
      {"a /* 1 */ b /* 2 */", "a  b /* 2 */"},
      {"/*/ x */ y", "y"},  // the closing mark is looked for behind the opening one
      {"text/*", "text/*"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripComments(c.text), c.result) << "'" << c.text << "'";
}

// ProtectComments must escape a text so that StripComments gives it back unchanged. For example,
// "GW#" becomes "GW##", which StripComments reads back as "GW#".
TEST(Comments, ProtectedTextComesBackThroughStripComments) {
  const std::string texts[] = {
      "GW#", "a # b", "##", "#", "x// y", "// //", "/// ", "// /", "a//b", "http://host/x",
      "a  b /* 2 */", "/*b*/ x", "text/*", "mix # and // and /* c */ z", "", "plain",
  };
  for (const std::string& text : texts) EXPECT_EQ(StripComments(ProtectComments(text)), text) << "'" << text << "'";
  EXPECT_EQ(ProtectComments("GW#"), "GW##");
  EXPECT_EQ(ProtectComments("plain"), "plain");
  // Whatever StripComments gives, read again through the protection, stays.
  const std::string raw[] = {"GW##", "a ## b # c", "a /* 1 */ b /* 2 */", "x // // y // z", "q##// // /*r*/"};
  for (const std::string& text : raw) {
    const std::string once = StripComments(text);
    EXPECT_EQ(StripComments(ProtectComments(once)), once) << "'" << text << "'";
  }
}

// Only A-Z and a-z change. Embedded NUL bytes are kept because the strings are built with explicit
// lengths.
TEST(LetterCase, OnlyAsciiLettersChangeWhateverTheLocale) {
  const struct {
    std::string text, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"MiXeD 09 ;-_", "mixed 09 ;-_", "MIXED 09 ;-_"},
      {"@[`{AZaz", "@[`{azaz", "@[`{AZAZ"},  // the bytes around the letter ranges stay
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\xa9"},  // "\xc3\x89" is an upper-case letter outside ASCII
      {std::string("A\0B", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
      {"\xc0\xdf\xff", "\xc0\xdf\xff", "\xc0\xdf\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(LowerCase(c.text), c.lower);
    EXPECT_EQ(UpperCase(c.text), c.upper);
    // The one-character overload must agree with the string overload byte by byte.
    for (std::size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(LowerCase(c.text[i]), c.lower[i]);
    // Equality checks must treat a text as equal to its lower-case and upper-case forms.
    EXPECT_TRUE(SameText(c.text, c.lower));
    EXPECT_EQ(CompareText(c.text, c.upper), 0);
  }
}

// Results are exactly -1, 0 or 1. Letters fold to lower case before bytes are compared, so 'Z'
// becomes 'z' (122) and sorts after '_' (95). A text that is a prefix of the other comes first.
TEST(LetterCase, CompareTextOrdersFoldedBytesAndShorterFirst) {
  const struct {
    std::string a, b;
    int order;
  } cases[] = {
      {"", "", 0},         {"", "a", -1},      {"abc", "ABC", 0},   {"abc", "ABD", -1}, {"ABD", "abc", 1},
      {"ab", "ABC", -1},   {"b", "A", 1},      {"_", "a", -1},      {"Z", "_", 1},      // "_" lies between the two ranges
      {"a", "\xc3\xa9", -1},                                        // 8-bit bytes order as unsigned, after ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(CompareText(c.a, c.b), c.order);
    // Swapping the arguments must negate the result.
    EXPECT_EQ(CompareText(c.b, c.a), -c.order);
  }
}

}  // namespace

// NUL is valid, but malformed, overlong, surrogate, out-of-range and lone 8-bit sequences are all
// rejected.
TEST(Utf8, OnlyStrictUtf8IsValid) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"ASCII with a NUL", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"a continuation byte alone", "\x80", false},
      {"cut short", "\xE2\x82", false},
      {"overlong", "\xC0\xAF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a Latin-1 byte", "caf\xE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.what;
  // at is a 0-based byte index. Starting at 1 skips the 'a' and reads the three-byte sequence,
  // which stores 0x20AC in code and moves at to 4, the end of the text.
  std::size_t at = 1;
  std::uint32_t code = 0;
  EXPECT_TRUE(NextUtf8CodePoint("a\xE2\x82\xAC", at, code));
  EXPECT_EQ(code, 0x20ACu);
  EXPECT_EQ(at, 4u);
  // At the end of the text, no code point is read and false comes back.
  EXPECT_FALSE(NextUtf8CodePoint("a\xE2\x82\xAC", at, code));
}
