#include "foundation/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What the number reader found in a text: the sign, the base and the run of
// digits, plus how many characters it used up to the end of that run.
struct NumberScan {
  bool negative = false;
  bool hex = false;
  std::string_view digits;
  size_t consumed = 0;
};

NumberScan ScanNumber(std::string_view text) {
  NumberScan scan;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    scan.negative = text[i] == '-';
    ++i;
  }
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    scan.hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    scan.hex = true;
    i += 2;
  }
  const size_t start = i;
  while (i < n && (scan.hex ? IsHexDigit(text[i]) : IsDecimalDigit(text[i]))) ++i;
  scan.digits = text.substr(start, i - start);
  scan.consumed = i;
  return scan;
}

// Value of the scanned digits modulo 2^64, sign applied.
uint64_t ScanValue(const NumberScan& scan) {
  uint64_t value = 0;
  const uint64_t base = scan.hex ? 16 : 10;
  for (char c : scan.digits) value = value * base + static_cast<uint64_t>(HexDigitValue(c));
  return scan.negative ? 0 - value : value;
}

// Fixed-point text with "." whatever the locale; std::to_chars ignores it.
std::string FixedText(double value, int decimals) {
  // Integer digits of a double need at most 309 characters; add the sign,
  // the point and the decimals.
  std::vector<char> buffer(static_cast<size_t>(decimals) + 320);
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer.data(), result.ptr);
}

// Correctly rounded double of a plain decimal text such as "12.0034".
double NumbersParseDecimal(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int32_t HexToInt(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) value = value * 16u + static_cast<uint32_t>(HexDigitValue(c));
  return static_cast<int32_t>(value);
}

std::string IntToHexStr(int32_t value, bool noPad) {
  static const char kDigits[] = "0123456789abcdef";
  uint32_t u = static_cast<uint32_t>(value);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  if (!noPad && out.size() % 2 != 0) out.insert(out.begin(), '0');
  return out;
}

std::string FloatToText(int decimals, double value) {
  if (decimals > 0) return FixedText(value, decimals);
  // Converting an out-of-range double to an integer is undefined, so the
  // ends of the range and NaN are settled first.
  if (std::isnan(value)) return "0";
  const double truncated = std::trunc(value);
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (truncated >= kTwoTo63) return std::to_string(std::numeric_limits<int64_t>::max());
  if (truncated < -kTwoTo63) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(truncated));
}

bool ParseWholeNumber(std::string_view text, int64_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  int64_t parsed = 0;
  auto [end, error] = std::from_chars(first, last, parsed);
  if (first == last || error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

int64_t StrToNum(const std::string& text, bool is64) {
  const uint64_t value = ScanValue(ScanNumber(text));
  if (is64) return static_cast<int64_t>(value);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

double StrToFloatNum(const std::string& text) {
  if (text.empty()) return 0;
  const bool negative = text[0] == '-';
  const std::string_view rest = std::string_view(text).substr(negative ? 1 : 0);
  size_t sep = rest.find('.');
  if (sep == std::string_view::npos) sep = rest.find(',');
  const std::string_view wholeText = rest.substr(0, sep);
  const std::string_view fracText =
      sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);

  const uint32_t whole = static_cast<uint32_t>(StrToNum(std::string(wholeText), false));
  double value = whole;
  const NumberScan frac = ScanNumber(fracText);
  if (!frac.digits.empty()) {
    // The fraction's scale counts the characters read up to the end of its
    // digits, so "1.05" is 1.05 while a trailing blank in "1.5 " changes nothing.
    const size_t scale = frac.consumed;
    if (!frac.hex) {
      // Going through one decimal text keeps every digit: dividing a 32-bit
      // reading by a 32-bit power of ten would lose them past nine.
      const std::string fracDigits = std::string(scale - frac.digits.size(), '0') + std::string(frac.digits);
      if (!frac.negative)
        value = NumbersParseDecimal(std::to_string(whole) + "." + fracDigits);
      else
        value = whole - NumbersParseDecimal("0." + fracDigits);
    } else {
      const int32_t digits = static_cast<int32_t>(static_cast<uint32_t>(ScanValue(frac)));
      value = whole + digits / std::pow(10.0, static_cast<double>(scale));
    }
  }
  return negative ? -value : value;
}

int32_t IntPow(int32_t base, int32_t exponent) {
  // Squaring keeps large exponents cheap; unsigned arithmetic wraps as intended.
  uint32_t result = 1;
  uint32_t b = static_cast<uint32_t>(base);
  for (uint32_t e = exponent > 0 ? static_cast<uint32_t>(exponent) : 0; e != 0; e >>= 1) {
    if (e & 1u) result *= b;
    b *= b;
  }
  return static_cast<int32_t>(result);
}

int IntMin(int a, int b) { return a < b ? a : b; }
int IntMax(int a, int b) { return a > b ? a : b; }

uint32_t RotateLeft32(uint32_t value, int shift) {
  const unsigned s = static_cast<unsigned>(shift) & 31u;
  if (s == 0) return value;
  return (value << s) | (value >> (32u - s));
}

uint32_t SwapBytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

double LinearInterpolate(double x1, double x2, double y1, double y2, double x) {
  return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

std::string BinToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string SizeToText(int64_t size, int64_t threshold) {
  if (threshold == 0) threshold = 1048576;
  if (size > threshold) return FixedText(static_cast<double>(size) / 1048576.0, 2) + "MB";
  return FixedText(static_cast<double>(size) / 1024.0, 2) + "kB";
}

std::string SizeToTextAuto(int64_t size) {
  if (size <= 524288) return FixedText(static_cast<double>(size) / 1024.0, 2) + "kB";
  if (size <= 536870912) return FixedText(static_cast<double>(size) / 1048576.0, 2) + "MB";
  return FixedText(static_cast<double>(size) / 1073741824.0, 2) + "GB";
}
