#pragma once
// Number helpers: hexadecimal and decimal conversions, small integer
// arithmetic and the size texts the console and the logs show.
//
// None of these functions fails: text that is not a number reads as 0, or as
// the value of the digits read before the first character that does not
// belong. Integer arithmetic marked "wrapping" is two's complement modulo
// 2^32 (or 2^64), never undefined behaviour. Number texts always use "." as
// the decimal separator, whatever the process locale, because they end up in
// files and log lines that other programs read back.
// No function keeps state; all results are owned by the caller.
#include <cstdint>
#include <string>
#include <string_view>

// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 0 for any other character.
int HexDigitValue(char c);

// Reads every character as a hexadecimal digit (non-digits count as 0),
// result = result * 16 + digit, wrapping at 32 bits. Any length is accepted;
// only the last eight digits can show in the result.
int32_t HexToInt(const std::string& text);

// Lower-case hexadecimal without leading zeros; a negative value gives its
// eight-digit two's complement. Unless noPad is set, a '0' goes in front of
// an odd number of digits, so bytes always come out as two digits.
std::string IntToHexStr(int32_t value, bool noPad = false);

// decimals <= 0: the value truncated toward zero as a 64-bit integer text
// (NaN gives "0"; values beyond the 64-bit range give its nearest end).
// Otherwise fixed-point with that many decimals ("nan"/"inf" for those).
std::string FloatToText(int decimals, double value);

// Skips leading blanks, takes an optional '-' or '+', then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". Reading stops at the
// first character that does not belong; the result is the value read so far,
// 0 when no digit was read. A number too large for the width wraps: without
// is64 the result is a 32-bit value (so "4294967295" and "$FFFFFFFF" give
// -1), with it a 64-bit one.
int64_t StrToNum(const std::string& text, bool is64 = false);

// A whole decimal number that is all of `text`: an optional "+" or "-" and
// digits, no blanks, within 64 bits. False (value unchanged) otherwise. For
// texts that must be a number exactly, unlike StrToNum's lenient reading.
bool ParseWholeNumber(std::string_view text, int64_t& value);

// A decimal number with "." or, when the text has no ".", "," as separator.
// The whole part reads as StrToNum (32 bits, unsigned); the fraction part
// reads the same way and is divided by 10 to the count of its characters up
// to the end of its digits (what follows them is ignored, as in StrToNum).
// A fraction of plain digits gives the correctly rounded double of the
// decimal text, however many digits it has. A leading '-' negates.
double StrToFloatNum(const std::string& text);

// 1 for an exponent of 0 or below, else base to that power, wrapping at 32 bits.
int32_t IntPow(int32_t base, int32_t exponent);

int IntMin(int a, int b);
int IntMax(int a, int b);

// The value rotated left by shift mod 32 (a negative shift rotates right).
uint32_t RotateLeft32(uint32_t value, int shift);

// The four bytes in reverse order.
uint32_t SwapBytes32(uint32_t value);

// y1 + (x - x1) * (y2 - y1) / (x2 - x1); x2 must differ from x1.
double LinearInterpolate(double x1, double x2, double y1, double y2, double x);

// Every byte as two lower-case hexadecimal digits, in order.
std::string BinToHex(const std::string& bytes);

// The size in "MB" when it is greater than threshold (0 means 1,048,576),
// else in "kB", with two decimals and the unit right behind: "1.50MB".
std::string SizeToText(int64_t size, int64_t threshold);

// Two decimals and the unit right behind: "kB" up to and including 524,288
// bytes, "MB" up to and including 536,870,912 bytes, "GB" above.
std::string SizeToTextAuto(int64_t size);
