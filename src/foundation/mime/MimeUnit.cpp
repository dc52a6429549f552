#include "foundation/StringUnit.h"
#include "foundation/mime/MimeUnit.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "foundation/mime/Base64.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Stand-in for the shared hexadecimal digit helper: 0 for a non-digit.
unsigned MimeHexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Decodes one character at text[i] and advances i. Malformed input gives
// U+FFFD and consumes the longest prefix that could have begun a valid
// sequence (at least one byte), the usual practice for replacement.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  std::size_t extra;
  char32_t cp;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // UTF-16 surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return kReplacement;
  }
  for (std::size_t k = 0; k < extra; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::uint8_t lo = k == 0 ? low : 0x80;
    const std::uint8_t hi = k == 0 ? high : 0xBF;
    if (b < lo || b > hi) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Converts the bytes of one encoded word to UTF-8. Returns false when the
// charset is not one the C library knows; the caller then keeps the bytes.
bool ConvertWithIconv(std::string_view charset, std::string_view bytes, std::string& out) {
  // Charset names are letters, digits and a few punctuation marks; anything
  // else never reaches the library's module lookup.
  if (charset.empty() || charset.size() > 64) return false;
  for (const char c : charset) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':' || c == '+';
    if (!ok) return false;
  }
  const std::string from(charset);
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const std::unique_ptr<void, int (*)(iconv_t)> guard(cd, ::iconv_close);

  std::string result;
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    result.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // An undefined or cut-off sequence: mark it and go on after its first
    // byte.
    AppendUtf8(result, kReplacement);
    if (errno != EILSEQ) break;
    ++in;
    --inLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush a stateful encoding's pending shift sequence.
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  result.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  out.append(result);
  return true;
}

void AppendInCharset(std::string_view charset, std::string_view bytes, std::string& out) {
  if (SameText(charset, "utf-8") || SameText(charset, "utf8") || SameText(charset, "us-ascii") ||
      SameText(charset, "ascii")) {
    out.append(bytes);
  } else if (SameText(charset, "iso-8859-1") || SameText(charset, "latin1")) {
    for (const char c : bytes) AppendUtf8(out, static_cast<std::uint8_t>(c));
  } else if (!ConvertWithIconv(charset, bytes, out)) {
    out.append(bytes);
  }
}

// Finds the encoded word that begins at start ("=?"); on success sets the
// parts and end (one past its final "?=").
bool ParseEncodedWord(std::string_view text, std::size_t start, std::string_view& charset, char& encoding,
                      std::string_view& encoded, std::size_t& end) {
  const std::size_t charsetEnd = text.find('?', start + 2);
  if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size()) return false;
  if (text[charsetEnd + 2] != '?') return false;
  const std::size_t close = text.find("?=", charsetEnd + 3);
  if (close == std::string_view::npos) return false;
  charset = text.substr(start + 2, charsetEnd - start - 2);
  encoding = text[charsetEnd + 1];
  encoded = text.substr(charsetEnd + 3, close - charsetEnd - 3);
  end = close + 2;
  return true;
}

}  // namespace

std::string QPEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (c == '=' || code < 32 || code >= 128) {
      out.push_back('=');
      out.push_back(kHex[code >> 4]);
      out.push_back(kHex[code & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string QPDecode(std::string_view line) {
  bool softBreak = false;
  std::size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  if (end > 0 && line[end - 1] == '=') {
    softBreak = true;
    line = line.substr(0, end - 1);
  }
  std::string out;
  out.reserve(line.size() + 2);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '=' && i + 2 < line.size() && !IsBlank(line[i + 1]) && !IsBlank(line[i + 2])) {
      out.push_back(static_cast<char>(MimeHexDigitValue(line[i + 1]) * 16 + MimeHexDigitValue(line[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  if (!softBreak) out.append("\r\n");
  return out;
}

std::string QDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out.push_back(text[i]);
      continue;
    }
    // An "=" too near the end for two digits is not an escape: it stays as
    // written, rather than becoming a byte 0 that would cut the text short.
    if (text.size() - i < 3) {
      out.append(text.substr(i));
      break;
    }
    const unsigned value = MimeHexDigitValue(text[i + 1]) * 16 + MimeHexDigitValue(text[i + 2]);
    out.push_back(static_cast<char>(value & 0xFF));
    i += 2;
  }
  return out;
}

void DecodeTransferLineTo(int code, std::string_view line, std::string& out) {
  switch (code) {
    case tcBase64:
      Base64DecodeTo(line, out, false);
      return;
    case tcQuotedPrintable:
      out = QPDecode(line);
      return;
    case tcUUEncode: {
      if (line.empty()) {
        out.clear();
        return;
      }
      // The first character counts the bytes the line carries. A line that
      // is shorter than that lost its trailing blanks (zero digits) on the
      // way, as mail transports strip them: the missing digits are zeros.
      const auto first = static_cast<std::uint8_t>(line[0]);
      const std::size_t count = first == '`' ? 0 : (first >= 33 && first <= 95 ? first - 32u : 0);
      std::string digits(line.substr(1));
      digits.append((count + 2) / 3 * 4, '`');
      Base64DecodeTo(digits, out, true);
      out.resize(count, '\0');
      return;
    }
    default:
      out.assign(line);
      return;
  }
}

std::string DecodeTransferLine(int code, std::string_view line) {
  std::string out;
  DecodeTransferLineTo(code, line, out);
  return out;
}

std::string EncodeTransferText(int code, std::string_view text) {
  if (code == tcBase64) return Base64Encode(text);
  if (code == tcQuotedPrintable) return QPEncode(text);
  return std::string(text);
}

std::string DecodeEncodedWords(std::string_view text, bool keepUnderscores) {
  std::size_t length = text.size();
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\r' ||
                        text[length - 1] == '\n'))
    --length;
  std::string_view work = text.substr(0, length);
  std::string result;
  result.reserve(work.size());
  while (work.find("?=") != std::string_view::npos) {
    const std::size_t start = work.find("=?");
    if (start == std::string_view::npos) break;
    std::string_view charset, encoded;
    char encoding = 0;
    std::size_t end = 0;
    if (!ParseEncodedWord(work, start, charset, encoding, encoded, end)) {
      // Not a word: its "=?" is plain text; look for a word behind it.
      result.append(work.substr(0, start + 2));
      work.remove_prefix(start + 2);
      continue;
    }
    result.append(work.substr(0, start));
    if (encoding == 'Q' || encoding == 'q') {
      std::string q(encoded);
      if (!keepUnderscores)
        for (char& c : q)
          if (c == '_') c = ' ';
      AppendInCharset(charset, QDecode(q), result);
    } else if (encoding == 'B' || encoding == 'b') {
      AppendInCharset(charset, DecodeTransferLine(tcBase64, encoded), result);
    } else {
      result.append(encoded);
    }
    work.remove_prefix(end);
  }
  result.append(work);
  return result;
}

std::u16string UTF8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t cp = NextCodePoint(text, i);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

std::string WideToUTF8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}
