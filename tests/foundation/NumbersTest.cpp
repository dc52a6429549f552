/*
 * Checks the number helpers: hex digits and hex text, decimal and hex parsing, float text,
 * wrapping integer arithmetic, bit rotation and size texts. Each test is a table of inputs and
 * expected results, run in a loop. The stream message after each expectation names the failing
 * row.
 */
#include "foundation/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// HexDigitValue maps 0-9, a-f and A-F. Every other character returns 0, including bytes above 127
// such as '\xff'. So the result alone can't tell a bad character from '0'.
TEST(HexDigits, ValueOfEachCharacterKind) {
  const struct {
    char c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15}, {'g', 0}, {'G', 0}, {' ', 0}, {'\xff', 0}};
  for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << "char " << int(c.c);
}

// HexToInt shifts a 32-bit value four bits per character. A non-digit adds 0 but still shifts, so
// "1Z" is 1*16+0 = 16. Only the last eight digits survive, so "FFFFFFFF" comes back as -1.
TEST(HexDigits, HexToIntWrapsAndCountsNonDigitsAsZero) {
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"", 0},
      {"ff", 255},
      {"1Z", 16},  // Z is no digit and counts as 0
      {"7fffffff", 0x7fffffff},
      {"FFFFFFFF", -1},
      {"100000000", 0},  // the ninth digit pushes the first one out
      {std::string(300, '0') + "2a", 42},  // beyond 255 characters still reads every digit
  };
  for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
}

// Unless noPad is set, IntToHexStr adds a leading zero to reach an even digit count: 256 is "100",
// padded to "0100". Negative values print their 32-bit pattern.
TEST(HexDigits, IntToHexStrPadsToWholeBytes) {
  const struct {
    int32_t value;
    bool noPad;
    std::string text;
  } cases[] = {
      {5, false, "05"},      {255, false, "ff"},         {256, false, "0100"},
      {256, true, "100"},    {0, false, "00"},           {0, true, "0"},
      {-1, false, "ffffffff"}, {std::numeric_limits<int32_t>::min(), true, "80000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToHexStr(c.value, c.noPad), c.text) << c.value << " noPad " << c.noPad;
}

TEST(HexDigits, BinToHexWritesEveryByteAsTwoLowerCaseDigits) {
  EXPECT_EQ(BinToHex(std::string("\x00\xff\x10" "a", 4)), "00ff1061");
  EXPECT_EQ(BinToHex(""), "");
}

// ParseWholeNumber accepts one optional sign followed by decimal digits and nothing else. It
// returns false for blanks on either side, a doubled sign, or a value past INT64_MAX.
TEST(NumberTexts, ParseWholeNumberTakesOnlyTextsThatAreANumberThroughout) {
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"12", true, 12},   {"+7", true, 7},        {"-3", true, -3},    {"", false, 0},  {"+", false, 0},
      {" 1", false, 0},   {"1 ", false, 0},       {"1x", false, 0},    {"--1", false, 0},
      {"9223372036854775807", true, INT64_MAX}, {"9223372036854775808", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = -99;
    EXPECT_EQ(ParseWholeNumber(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -99);  // a refused text leaves the value alone
  }
}

// StrToNum skips leading spaces and takes a sign. After "$", "x", "X", "0x" or "0X" it reads hex,
// otherwise decimal; a leading zero still means decimal. It stops at the first character that
// doesn't fit and gives 0 when no digit came. is64 picks 64-bit instead of 32-bit width.
TEST(NumberTexts, StrToNumReadsUpToTheFirstCharacterThatDoesNotBelong) {
  const struct {
    std::string text;
    bool is64;
    int64_t value;
  } cases[] = {
      {"12abc", false, 12},
      {"", false, 0},
      {"abc", false, 0},
      {" 7", false, 7},
      {"\t7", false, 0},  // only blanks are skipped
      {"12 34", false, 12},
      {"-5", false, -5},
      {"+5", false, 5},
      {"- 5", false, 0},
      {"$1F", false, 31},
      {"x1f", false, 31},
      {"X1F", false, 31},
      {"0x10", false, 16},
      {"0X10", false, 16},
      {"-$10", false, -16},
      {"0x", false, 0},
      {"0123", false, 123},
      // Too large for the width: the value wraps, which lets unsigned and
      // mask values written in full come back as their bit pattern.
      {"4294967295", false, -1},
      {"$FFFFFFFF", false, -1},
      {"2147483648", false, std::numeric_limits<int32_t>::min()},
      {"-2147483648", false, std::numeric_limits<int32_t>::min()},
      {"4294967295", true, 4294967295LL},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"$FFFFFFFFFFFFFFFF", true, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToNum(c.text, c.is64), c.value) << "'" << c.text << "' 64-bit " << c.is64;
}

// Either '.' or ',' can separate the fraction, so "-3,25" reads as -3.25. Reading stops at the
// first character that is neither a digit nor the chosen separator.
TEST(NumberTexts, StrToFloatNumSplitsAtPointOrComma) {
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"", 0},
      {"7", 7},
      {"-3,25", -3.25},
      {"1.5", 1.5},
      {"1.05", 1.05},
      {"0.001", 0.001},
      {"1,5.2", 1.2},  // the point wins; the whole part "1,5" reads as 1
      {"abc", 0},
      {"4294967295.5", 4294967295.5},
      {"1.5 ", 1.5},   // a trailing blank does not change the fraction's scale
      {"2.5x9", 2.5},
      // Past nine fraction digits the value stays the correctly rounded one.
      {"0.1234567890123", 0.1234567890123},
      {"12.0000000001", 12.0000000001},
      {"3.14159265358979323846", 3.14159265358979323846},
      {"-0.00000000000000000001", -0.00000000000000000001},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloatNum(c.text), c.value) << "'" << c.text << "'";
}

// With zero or fewer decimals the fraction is cut toward zero, so -3.9 gives "-3". With positive
// decimals the text has a point and exactly that many digits.
TEST(NumberTexts, FloatToTextTruncatesOrFormatsWithAPoint) {
  const struct {
    int decimals;
    double value;
    std::string text;
  } cases[] = {
      {0, 3.9, "3"},
      {0, -3.9, "-3"},
      {-2, 1e10, "10000000000"},
      {2, 2.5, "2.50"},
      {3, -0.125, "-0.125"},
      // Doubles beyond the 64-bit range and NaN have no integer; they settle
      // at the range's ends and 0 instead of undefined behaviour.
      {0, 1e300, "9223372036854775807"},
      {0, -1e300, "-9223372036854775808"},
      {0, std::nan(""), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.decimals, c.value), c.text) << c.value << " / " << c.decimals;
  EXPECT_EQ(FloatToText(2, 1e300).size(), 304u);  // all 301 integer digits, the point and two decimals
}

// Any exponent below 1 gives 1, so 5^-1 is 1. Products wrap modulo 2^32, so 2^31 is INT32_MIN and
// 2^32 is 0. A base of 1 with the largest exponent must still give 1.
TEST(IntegerArithmetic, IntPowWrapsAtThirtyTwoBits) {
  const struct {
    int32_t base, exponent, value;
  } cases[] = {
      {2, 10, 1024}, {3, 0, 1},   {5, -1, 1}, {-2, 3, -8}, {2, 31, std::numeric_limits<int32_t>::min()},
      {2, 32, 0},    {10, 10, 1410065408},  // 10^10 mod 2^32
      {1, std::numeric_limits<int32_t>::max(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(IntPow(c.base, c.exponent), c.value) << c.base << "^" << c.exponent;
}

// The shift is taken modulo 32, so 33 acts as 1 and 32 as 0. A shift of -1 rotates right by one:
// 0x00000003 becomes 0x80000001.
TEST(IntegerArithmetic, BitHelpers) {
  const struct {
    uint32_t value;
    int shift;
    uint32_t rotated;
  } rotations[] = {
      {0x80000001u, 1, 0x00000003u}, {0x12345678u, 0, 0x12345678u}, {0x12345678u, 32, 0x12345678u},
      {0x80000001u, 33, 0x00000003u}, {0x00000003u, -1, 0x80000001u}, {0x12345678u, 8, 0x34567812u},
  };
  for (const auto& r : rotations) EXPECT_EQ(RotateLeft32(r.value, r.shift), r.rotated) << r.shift;
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(IntMin(-3, 2), -3);
  EXPECT_EQ(IntMax(-3, 2), 2);
}

// The arguments read as x1, x2, y1, y2, x. Points (1,10) and (3,20) have slope 5, so x=5 gives
// 10+4*5 = 30, beyond both points. The third case shows the points may come in falling order.
TEST(IntegerArithmetic, LinearInterpolateInsideAndBeyondThePoints) {
  EXPECT_DOUBLE_EQ(LinearInterpolate(0, 10, 0, 100, 5), 50);
  EXPECT_DOUBLE_EQ(LinearInterpolate(1, 3, 10, 20, 5), 30);
  EXPECT_DOUBLE_EQ(LinearInterpolate(10, 0, 100, 0, 2.5), 25);
}

// A threshold of 0 acts like 1048576 bytes. Sizes up to the threshold print as size/1024 in kB,
// larger ones as size/1048576 in MB, both with two decimals: 1572864 is "1.50MB".
TEST(SizeTexts, SizeToTextSwitchesToMegabytesAboveTheThreshold) {
  const struct {
    int64_t size, threshold;
    std::string text;
  } cases[] = {
      {1572864, 0, "1.50MB"},
      {1048576, 0, "1024.00kB"},  // equal to the threshold stays in kB
      {1048577, 0, "1.00MB"},
      {512, 1048576, "0.50kB"},
      {3145728, 2097152, "3.00MB"},
      {2097152, 2097152, "2048.00kB"},
      {0, 0, "0.00kB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeToText(c.size, c.threshold), c.text) << c.size << " / " << c.threshold;
}

// SizeToTextAuto moves to MB above 524288 bytes and to GB above 536870912 bytes. A unit therefore
// shows values up to 512, and 524289 bytes already print as "0.50MB".
TEST(SizeTexts, SizeToTextAutoPicksTheUnitByThreshold) {
  const struct {
    int64_t size;
    std::string text;
  } cases[] = {
      {0, "0.00kB"},
      {524288, "512.00kB"},
      {524289, "0.50MB"},
      {536870912, "512.00MB"},
      {536870913, "0.50GB"},
      {5368709120LL, "5.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeToTextAuto(c.size), c.text) << c.size;
}

}  // namespace
