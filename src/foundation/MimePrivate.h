#pragma once
// Internals shared by the mail message files (MimeHeaders, MimeParts,
// MimeDates, MimeWeb). Not part of the unit's interface.
//
// The small text helpers here stand in for the shared text and number
// helpers until those are available to this unit; they keep the same
// contracts (ASCII-only letter case, a "trim" that removes every character of
// code 32 or less at both ends).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace mime_detail {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Removes every character of code 32 or less at both ends.
inline std::string_view Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<std::uint8_t>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<std::uint8_t>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

// Removes blanks, TABs, CRs and LFs at both ends (other control characters
// stay).
inline std::string_view TrimWhite(std::string_view text) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && white(text[begin])) ++begin;
  while (end > begin && white(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  return true;
}

// Position of the first case-insensitive occurrence of needle at or after
// from; npos when there is none. An empty needle is never found.
inline std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
    if (StartsWithNoCase(haystack.substr(i), needle)) return i;
  return std::string_view::npos;
}

// Replaces every case-insensitive occurrence of from by to, scanning forward
// once (a replacement is never searched again).
inline std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = FindNoCase(text, from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Field 0 of a separated text, as the shared token splitter gives it: the
// text is trimmed, cut at the first separator, and the field trimmed.
inline std::string_view FirstField(std::string_view text, char separator) {
  text = Trim(text);
  return Trim(text.substr(0, text.find(separator)));
}

// The index-th field at separator (0-based) of the trimmed text, trimmed;
// empty when there are fewer fields.
inline std::string_view Field(std::string_view text, std::size_t index, char separator) {
  text = Trim(text);
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t sep = text.find(separator);
    if (sep == std::string_view::npos) return {};
    text.remove_prefix(sep + 1);
  }
  return Trim(text.substr(0, text.find(separator)));
}

inline unsigned HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

// Every character counts as a hexadecimal digit, a non-digit as 0; 32-bit
// wrapping arithmetic.
inline std::uint32_t HexToInt(std::string_view text) {
  std::uint32_t value = 0;
  for (const char c : text) value = value * 16 + HexDigitValue(c);
  return value;
}

// Leading blanks, an optional sign, then decimal digits, or hexadecimal ones
// after "$", "x" or "0x"; stops at the first character that does not belong;
// 0 when no digit was read. 32-bit wrapping arithmetic.
inline std::int32_t StrToNum(std::string_view text) {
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
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(c - '0');
    } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      value = value * 16 + HexDigitValue(c);
    } else {
      break;
    }
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Character references ("&#" number ";", decimal or "x" hexadecimal), found
// from the end of the text towards its start, each replaced by the byte of
// its number modulo 256. A "&#" with no ";" behind it stays.
inline std::string DecodeCharacterReferences(std::string text) {
  std::size_t searchEnd = text.size();
  while (searchEnd >= 2) {
    const std::size_t amp = text.rfind("&#", searchEnd - 2);
    if (amp == std::string::npos) break;
    const std::size_t semi = text.find(';', amp + 2);
    if (semi != std::string::npos) {
      const auto code = static_cast<std::uint32_t>(StrToNum(std::string_view(text).substr(amp + 2, semi - amp - 2)));
      text.replace(amp, semi - amp + 1, 1, static_cast<char>(code & 0xFF));
    }
    searchEnd = amp;
  }
  return text;
}

// Entity decoding without any character-set conversion: the four named
// entities, then character references, then "&amp;" last so that an escaped
// entity comes back as its text.
inline std::string XMLUnescapeBytes(std::string_view text) {
  std::string out = ReplaceAllNoCase(text, "&quot;", "\"");
  out = ReplaceAllNoCase(out, "&apos;", "'");
  out = ReplaceAllNoCase(out, "&lt;", "<");
  out = ReplaceAllNoCase(out, "&gt;", ">");
  out = DecodeCharacterReferences(std::move(out));
  return ReplaceAllNoCase(out, "&amp;", "&");
}

}  // namespace mime_detail
