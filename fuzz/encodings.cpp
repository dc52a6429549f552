// The mail encodings: Base64 and uuencode, quoted-printable, the Q encoding
// and encoded words, URL escapes, and the transfer decoding of body lines.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// Base64 and uuencode decoding a character at a time, to hold the decoder's
// faster path of whole groups to.
std::string EncodingsSlowDecode(std::string_view text, bool uuencode) {
  const std::string_view alphabet = uuencode ? UUEncodeAlphabet : Base64Alphabet.substr(0, 64);
  std::string out;
  std::uint32_t group = 0;
  int pending = 0;
  for (const char c : text) {
    // uuencode reads the blank as 0, as the grave accent.
    const std::size_t value = uuencode && c == ' ' ? 0 : alphabet.find(c);
    if (c == '\0' || value == std::string_view::npos) continue;
    group = (group << 6) | std::uint32_t(value);
    if (++pending == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      pending = 0;
    }
  }
  if (pending == 3) {
    out += static_cast<char>((group >> 10) & 0xFF);
    out += static_cast<char>((group >> 2) & 0xFF);
  } else if (pending == 2) {
    out += static_cast<char>((group >> 4) & 0xFF);
  }
  return out;
}

// One uuencoded line as the classic encoders write it: the count, then the
// bytes three at a time with the blank for 0.
std::string EncodingsUULine(std::string_view bytes) {
  std::string line(1, static_cast<char>(32 + bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (i + k < bytes.size() ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    for (int shift = 18; shift >= 0; shift -= 6) line += static_cast<char>(32 + ((group >> shift) & 63));
  }
  return line;
}

}  // namespace

CORVANE_FUZZ_TARGET(encodings) {
  const std::string_view text = fuzz::AsText(data, size);
  for (const bool uuencode : {false, true}) {
    const std::string slow = EncodingsSlowDecode(text, uuencode);
    CORVANE_FUZZ_CHECK(Base64Decode(text, uuencode) == slow);
    std::string reused(text.size() % 97, '#');
    Base64DecodeTo(text, reused, uuencode);
    CORVANE_FUZZ_CHECK(reused == slow);
  }
  (void)QPDecode(text);
  (void)QDecode(text);
  (void)DecodeEncodedWords(text, false);
  (void)DecodeEncodedWords(text, true);
  (void)UrlDecode(text, false);
  for (int code = 0; code <= 4; ++code) (void)DecodeTransferLine(code, text);
  // A uuencoded line gives as many bytes as its first character counts.
  if (!text.empty()) {
    const auto first = static_cast<std::uint8_t>(text[0]);
    const std::size_t count = first >= 33 && first <= 95 ? first - 32u : 0;
    CORVANE_FUZZ_CHECK(DecodeTransferLine(tcUUEncode, text).size() == count);
  }
  (void)WideToUTF8(UTF8ToWide(text));

  // What the encoders write decodes back to the bytes they were given.
  CORVANE_FUZZ_CHECK(Base64Decode(Base64Encode(text)) == text);
  // Up to 45 bytes make one uuencoded line; it decodes back, also without
  // the trailing blanks a mail transport may strip.
  const std::string_view chunk = text.substr(0, 45);
  std::string uuLine = EncodingsUULine(chunk);
  CORVANE_FUZZ_CHECK(DecodeTransferLine(tcUUEncode, uuLine) == chunk);
  while (uuLine.size() > 1 && uuLine.back() == ' ') uuLine.pop_back();
  CORVANE_FUZZ_CHECK(DecodeTransferLine(tcUUEncode, uuLine) == chunk);
  // QPDecode reads one body line: it ends it with CR LF and, as a line's
  // trailing blanks are padding, drops them.
  if (text.empty() || (text.back() != ' ' && text.back() != '\t'))
    CORVANE_FUZZ_CHECK(QPDecode(QPEncode(text)) == std::string(text) + "\r\n");
  // No NUL byte comes out of a URL: "%00" decodes to "%".
  if (text.find('\0') == std::string_view::npos) CORVANE_FUZZ_CHECK(UrlDecode(UrlEncode(text)) == text);
  return 0;
}
