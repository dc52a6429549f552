/*
 * Parses and formats 32-bit integers in decimal or hexadecimal for the edit control, and filters
 * typed keys by the control's mode. On leaving the control, it checks the text against the
 * configured range and reports a violation. Change notifications are passed on only when the text
 * differs from the last one notified.
 */
#include "ui/AdvancedEdit.h"

#include <cstdint>

#include "ui/Application.h"

namespace {

// Stand-ins for the shared number helpers of the text layer.

uint32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  // Any other character yields 0, which is why HexToInt treats it as a zero digit.
  return 0;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Leading blanks, an optional sign, then decimal digits or hexadecimal ones
// after "$", "x" or "0x"; stops at the first other character; 32-bit wrapping.
int32_t StrToNum(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  uint32_t v = 0;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X' ||
                       (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')))) {
    // "0x" skips two characters, while "$" or "x" skips one. So "$1F" gives 31, "-0x10" gives -16,
    // and "12ab" stops at "a", giving 12.
    i += s[i] == '0' ? 2 : 1;
    for (; i < s.size() && IsHex(s[i]); ++i) v = v * 16 + DigitValue(s[i]);
  } else {
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + DigitValue(s[i]);
  }
  // The sign is applied in unsigned arithmetic, then cast. "-5" becomes 4294967291 and then -5,
  // and "4294967295" reads as -1.
  return static_cast<int32_t>(neg ? 0u - v : v);
}

// Every character counts, a non-digit as 0; 32-bit wrapping.
int32_t HexToInt(const std::string& s) {
  uint32_t v = 0;
  // HexToInt("1g") gives 1*16+0 = 16.
  for (char c : s) v = v * 16 + DigitValue(c);
  return static_cast<int32_t>(v);
}

// Lower-case, no leading zeros, one "0" in front for an odd digit count.
std::string IntToHexStr(int32_t value) {
  static const char kDigits[] = "0123456789abcdef";
  uint32_t v = static_cast<uint32_t>(value);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v);
  // 255 gives "ff", 256 gives "0100", and -1 gives "ffffffff".
  if (out.size() % 2) out.insert(out.begin(), '0');
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

int TAdvancedEdit::GetValue() const { return StrToNum(Text()); }

void TAdvancedEdit::SetValue(int value) { SetText(std::to_string(value)); }

bool TAdvancedEdit::AcceptsChar(TCharType mode, const std::string& filter, char32_t ch) {
  // Control keys and space pass in every mode.
  if (ch <= 32) return true;
  // Only a..z are folded to upper case, so a filter must list letters in upper case for them to be
  // accepted.
  char32_t up = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  switch (mode) {
    // A '-' is accepted at any position, not only first.
    case ctNumber: return up == '-' || (up >= '0' && up <= '9');
    case ctHex: return (up >= '0' && up <= '9') || (up >= 'A' && up <= 'F');
    case ctFilter: {
      std::string enc;
      // The key is matched as its UTF-8 encoding, anywhere in the filter string.
      AppendUtf8(enc, up);
      return filter.find(enc) != std::string::npos;
    }
    default: return true;
  }
}

std::string TAdvancedEdit::RangeError() const {
  if (!EditRangeEnabled || (EditMode != ctNumber && EditMode != ctHex)) return std::string();
  // In hex mode the text has no prefix, and any non-hex character counts as 0.
  int32_t value = EditMode == ctNumber ? StrToNum(Text()) : HexToInt(Text());
  if (value >= EditRangeStart && value <= EditRangeEnd) return std::string();
  // The bounds are shown in the same base the user types in.
  std::string lo = EditMode == ctHex ? IntToHexStr(EditRangeStart) : std::to_string(EditRangeStart);
  std::string hi = EditMode == ctHex ? IntToHexStr(EditRangeEnd) : std::to_string(EditRangeEnd);
  return "'" + Text() + "' " + "is not in the valid integer range of" + " (" + lo + ".." + hi + ").";
}

void TAdvancedEdit::KeyPress(char32_t& key) {
  if (!AcceptsChar(EditMode, EditFilter, key)) {
    // Setting the key to 0 swallows it before the base edit sees it.
    key = 0;
    return;
  }
  TEdit::KeyPress(key);
}

void TAdvancedEdit::DoExit() {
  TEdit::DoExit();
  std::string error = RangeError();
  if (error.empty()) return;
  ui::ShowError(ParentForm(), error);
  // Focus returns to the control, so the user stays on it until the value is in range.
  SetFocus();
}

void TAdvancedEdit::Change() {
  // Repeated change events with unchanged text do not reach the handlers twice.
  if (Text() == lastNotified_) return;
  lastNotified_ = Text();
  TEdit::Change();
}
