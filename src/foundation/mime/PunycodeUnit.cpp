/*
 * Converts host names between UTF-8 and their ASCII "xn--" form using the Punycode bootstring
 * coder. The label functions turn UTF-8 into code points with CodePointsOf and run PunycodeEncode,
 * or run PunycodeDecode and turn the code points back with Utf8Of. The host functions split a host
 * at dots, convert each label that needs it and rejoin the results. The encoder and decoder share
 * the digit, threshold and bias-adaptation helpers, so both sides walk the same sequence of
 * thresholds for a given text.
 */
#include "foundation/StringUnit.h"
#include "foundation/mime/PunycodeUnit.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr char kDelimiter = '-';
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

bool IsBasic(uint32_t cp) { return cp < 0x80; }

// Value of a digit character, or kBase when it is none.
uint32_t DecodeDigit(unsigned char c) {
  // Digits run 'a'..'z' as 0..25, then '0'..'9' as 26..35, so 'z' gives 25 and '9' gives 35;
  // upper-case letters give the same values.
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return kBase;
}

char EncodeDigit(uint32_t d, bool upper) {
  if (d < 26) return static_cast<char>((upper ? 'A' : 'a') + d);
  return static_cast<char>('0' + (d - 26));
}

// A basic code point with its letter case forced by the flag.
char EncodeBasic(uint32_t cp, bool upper) {
  char c = static_cast<char>(cp);
  if (c >= 'a' && c <= 'z' && upper) return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z' && !upper) return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool IsUpperLetter(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// Clamps k - bias to [kTMin, kTMax]. With bias 72: k 36 gives 1, k 90 gives 18, k 108 (at least
// 98) gives 26.
uint32_t Threshold(uint32_t k, uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

// Scales delta down so the thresholds follow the spacing of recent insertions. Example: delta 700,
// one point, first time: 700/700 = 1, plus 1/1 gives 2, which is not above 455, so the result is
// 36*2/(2+38) = 1.
uint32_t Adapt(uint32_t delta, uint32_t numPoints, bool firstTime) {
  delta = firstTime ? delta / kDamp : delta / 2;
  delta += delta / numPoints;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Strict UTF-8 to code points: no overlong forms, no surrogates, nothing
// above U+10FFFF.
std::optional<punycode_array> CodePointsOf(std::string_view text) {
  punycode_array out;
  std::size_t i = 0;
  uint32_t cp = 0;
  while (i < text.size()) {
    if (!NextUtf8CodePoint(text, i, cp)) return std::nullopt;
    out.push_back(cp);
  }
  return out;
}

// Code points to UTF-8. Labels written by coders that worked on UTF-16 units
// carry a character outside the Basic Multilingual Plane as its two surrogate
// halves; such a pair is joined back into the character. A lone half or a
// value beyond U+10FFFF cannot be written.
std::optional<std::string> Utf8Of(const punycode_array& cps) {
  std::string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    // A high half directly followed by a low half is joined: 0xD800 then 0xDC00 gives 0x10000, and
    // the low half is skipped.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < cps.size() && cps[i + 1] >= 0xDC00 && cps[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (cps[i + 1] - 0xDC00);
      ++i;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return std::nullopt;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

int PunycodeEncode(const punycode_array& input, const std::vector<bool>* caseFlags, std::string& output,
                   std::size_t& outputLength) {
  output.clear();
  if (input.empty()) return kPunycodeEmptyInput;
  if (caseFlags && caseFlags->size() != input.size()) return kPunycodeBadInput;
  // The counters below are 32-bit, as the overflow checks assume.
  if (input.size() >= kMaxInt) return kPunycodeOverflow;
  const std::size_t maxOut = outputLength;
  const auto flag = [&](std::size_t j) { return caseFlags && (*caseFlags)[j]; };

  std::string out;
  for (std::size_t j = 0; j < input.size(); ++j) {
    if (!IsBasic(input[j])) continue;
    // Keeps at least one byte free after each basic code point, so the delimiter that follows them
    // always fits.
    if (maxOut - out.size() < 2) return kPunycodeBigOutput;
    out += caseFlags ? EncodeBasic(input[j], flag(j)) : static_cast<char>(input[j]);
  }
  const auto inputLength = static_cast<uint32_t>(input.size());
  uint32_t h = static_cast<uint32_t>(out.size());
  // b is the number of basic code points. h counts the code points handled so far.
  const uint32_t b = h;
  if (b > 0) out += kDelimiter;

  uint32_t n = kInitialN;
  uint32_t delta = 0;
  uint32_t bias = kInitialBias;
  while (h < inputLength) {
    // The smallest code point not handled yet.
    uint32_t m = kMaxInt;
    for (uint32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    // Rejects the step when (m - n) * (h + 1) would not fit in what remains below 2^32 - 1 above
    // delta.
    if (m - n > (kMaxInt - delta) / (h + 1)) return kPunycodeOverflow;
    delta += (m - n) * (h + 1);
    n = m;
    for (std::size_t j = 0; j < input.size(); ++j) {
      if (input[j] < n) {
        // Every smaller code point before position j moves the insertion state one step. A wrap to
        // zero means the count passed 2^32 - 1.
        if (++delta == 0) return kPunycodeOverflow;
      }
      if (input[j] != n) continue;
      uint32_t q = delta;
      // Writes delta as a variable-length number. Example: q 745, bias 72: at k 36 t is 1, giving
      // digit 10 ('k') and q 21; at k 72 t is 1, giving digit 21 ('v') and q 0; at k 108 t is 26,
      // so 0 ends the number as 'a'.
      for (uint32_t k = kBase;; k += kBase) {
        if (out.size() >= maxOut) return kPunycodeBigOutput;
        const uint32_t t = Threshold(k, bias);
        if (q < t) break;
        out += EncodeDigit(t + (q - t) % (kBase - t), false);
        q = (q - t) / (kBase - t);
      }
      out += EncodeDigit(q, flag(j));
      // The first non-basic insertion (h equal to b) adapts with the large damping, and each later
      // one halves.
      bias = Adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
    }
    // Moves past the code point just handled, so the next pass starts its delta after all of its
    // occurrences.
    ++delta;
    ++n;
  }
  output = std::move(out);
  outputLength = output.size();
  return kPunycodeSuccess;
}

int PunycodeDecode(std::string_view input, std::size_t& outputLength, std::vector<bool>* caseFlags,
                   punycode_array& output) {
  output.clear();
  if (caseFlags) caseFlags->clear();
  if (input.empty()) return kPunycodeEmptyInput;
  if (input.size() >= kMaxInt) return kPunycodeOverflow;
  const std::size_t maxOut = outputLength;

  // The basic code points are those before the last delimiter.
  std::size_t b = 0;
  // Only the last delimiter counts, because earlier ones belong to the basic code points. With no
  // delimiter, b stays 0 and the whole text is digits.
  for (std::size_t j = 0; j < input.size(); ++j) {
    if (input[j] == kDelimiter) b = j;
  }
  if (b > maxOut) return kPunycodeBigOutput;

  punycode_array out;
  std::vector<bool> flags;
  for (std::size_t j = 0; j < b; ++j) {
    const auto c = static_cast<unsigned char>(input[j]);
    if (!IsBasic(c)) return kPunycodeBadInput;
    out.push_back(c);
    flags.push_back(IsUpperLetter(c));
  }

  uint32_t n = kInitialN;
  uint32_t i = 0;
  uint32_t bias = kInitialBias;
  // With b 0 decoding starts at the first byte; otherwise it starts after the delimiter.
  for (std::size_t in = b > 0 ? b + 1 : 0; in < input.size();) {
    // One generalised variable-length integer: the distance to the next insertion.
    const uint32_t oldi = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return kPunycodeBadInput;
      const uint32_t digit = DecodeDigit(static_cast<unsigned char>(input[in++]));
      if (digit >= kBase) return kPunycodeBadInput;
      // Each digit adds digit * w to i, checked first so that i never passes 2^32 - 1. The weight
      // w grows by kBase - t after each digit that does not end the number.
      if (digit > (kMaxInt - i) / w) return kPunycodeOverflow;
      i += digit * w;
      const uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return kPunycodeOverflow;
      w *= kBase - t;
    }
    // Count is the number of insertion positions in the text so far. The quotient of i advances n,
    // and the remainder is the position: i 745 with an empty text gives n 128 + 745 = 873 at
    // position 0.
    const auto count = static_cast<uint32_t>(out.size()) + 1;
    bias = Adapt(i - oldi, count, oldi == 0);
    if (i / count > kMaxInt - n) return kPunycodeOverflow;
    n += i / count;
    i %= count;
    if (out.size() >= maxOut) return kPunycodeBigOutput;
    out.insert(out.begin() + i, n);
    // The case of the last digit read annotates the inserted code point.
    flags.insert(flags.begin() + i, IsUpperLetter(static_cast<unsigned char>(input[in - 1])));
    // The next number counts on from just after the inserted code point.
    ++i;
  }
  output = std::move(out);
  if (caseFlags) *caseFlags = std::move(flags);
  outputLength = output.size();
  return kPunycodeSuccess;
}

std::string PunycodeEncodeLabel(std::string_view label) {
  const auto cps = CodePointsOf(label);
  if (!cps) return {};
  // Four output bytes per UTF-16 unit: a character beyond the Basic
  // Multilingual Plane counts twice.
  std::size_t units = 0;
  for (uint32_t cp : *cps) units += cp > 0xFFFF ? 2 : 1;
  // For example, three code points inside the Basic Multilingual Plane allow 12 bytes.
  std::size_t capacity = 4 * units;
  std::string out;
  if (PunycodeEncode(*cps, nullptr, out, capacity) != kPunycodeSuccess) return {};
  return out;
}

std::string PunycodeDecodeLabel(std::string_view label) {
  // Each code point needs at least one input byte, so the label length bounds the count.
  std::size_t capacity = label.size();
  punycode_array cps;
  if (PunycodeDecode(label, capacity, nullptr, cps) != kPunycodeSuccess) return {};
  return Utf8Of(cps).value_or(std::string());
}

std::string IDNToASCII(std::string_view host) {
  if (!HasHighByte(host)) return std::string(host);
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (start > 0) result += '.';
    if (HasHighByte(label)) {
      const std::string encoded = PunycodeEncodeLabel(label);
      // A label that cannot be encoded adds nothing, but the dots around it are still written,
      // which leaves an empty label.
      if (!encoded.empty()) result += "xn--" + encoded;
    } else {
      result += label;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return result;
}

std::string IDNToUnicode(std::string_view host) {
  if (host.find("xn--") == std::string_view::npos) return std::string(host);
  // A trailing "." ends the last label and adds no empty one after it.
  if (host.back() == '.') host.remove_suffix(1);
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (start > 0) result += '.';
    // The prefix test is case sensitive, so "XN--" labels are copied unchanged.
    if (label.starts_with("xn--")) {
      result += PunycodeDecodeLabel(label.substr(4));
    } else {
      result += label;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return result;
}
