/*
 * Small text helpers for the IM files. JIDs are cut at their resource and lower-cased for
 * comparison, and store fields are percent-escaped byte by byte and decoded back. Roster
 * subscription bits become their names, and message text is flattened to one line for the log. The
 * functions share no state.
 */
#include "store/services/IMJid.h"

#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/mime/MimeWeb.h"

namespace {

bool KeptAsIs(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
         c == '.' || c == '/' || c == '@' || c == '_';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string StripResource(std::string_view jid) {
  const std::size_t slash = jid.find('/');
  return std::string(slash == std::string_view::npos ? jid : jid.substr(0, slash));
}

std::string BareJIDKey(std::string_view jid) { return LowerCase(StripResource(jid)); }

std::string PercentEncodeField(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptAsIs(c)) {
      out += ch;
    } else {
      out += '%';
      // The high nibble comes first, then the low one. A blank (0x20) becomes "%20" and a byte
      // 0xE9 becomes "%e9".
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

std::string PercentDecodeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%". In "a%4" the "%" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Skips both digits. The decoded byte is appended and never scanned again, so "%2541"
        // gives "%41".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string SubscriptionText(std::int32_t flags) {
  // The removed bit wins over the other two, so flags 7 give "remove".
  if (flags & kSubscriptionRemoved) return "remove";
  const bool to = (flags & kSubscriptionTo) != 0;
  const bool from = (flags & kSubscriptionFrom) != 0;
  if (to && from) return "both";
  if (from) return "from";
  if (to) return "to";
  return "none";
}

std::string IMTextForLog(std::string_view text) {
  std::string plain = text.find('<') != std::string_view::npos ? HtmlToText(text) : XMLUnescape(text);
  std::string out;
  out.reserve(plain.size());
  // This is decided once for the whole text. With any LF present, a CR LF pair becomes one blank
  // instead of two.
  const bool lineFeeds = plain.find('\n') != std::string::npos;
  for (char c : plain) {
    if (c == '\n') out += ' ';
    else if (c == '\r') {
      if (!lineFeeds) out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}
