#pragma once
// Private stand-ins for the shared text helpers (field split, number read,
// trim) used by the file and system units, with the same contracts. They are
// meant to be replaced by the shared ones; nothing outside this library
// includes this header.
#include <cstdint>
#include <string>

namespace textstandin {

// Without every character of code 32 or less at both ends.
inline std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The index-th field (0-based) of the trimmed text split at sep, trimmed;
// empty when there is no such field.
inline std::string GetToken(const std::string& text, int index, char sep) {
  std::string t = Trim(text);
  if (t.empty() || index < 0) return "";
  std::size_t start = 0;
  for (int field = 0; field < index; ++field) {
    std::size_t at = t.find(sep, start);
    if (at == std::string::npos) return "";
    start = at + 1;
  }
  std::size_t end = t.find(sep, start);
  return Trim(t.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X", with optional
// blanks and sign in front; reading stops at the first character that does
// not belong; 0 when no digit was read. Wraps at 32 bits.
inline int32_t StrToNum(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * (hex ? 16u : 10u) + digit;
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace textstandin
