/*
 * Implements the byte-wise text helpers: trimming, fields, lines, searching, splitting, wildcard
 * matching, UTF-8 reading and writing, ASCII case folding, padding and comment handling. Private
 * helpers do the shared work. TokenOf serves both token functions, LineContents and JoinCrLf serve
 * the line editors, and SplitText serves both split functions and ListsIntersect. GlobMatch serves
 * WildcardMatch through MatchWildcards. Inside, indexes are 0-based; each public position function
 * adds 1 to report 1-based positions, with 0 for none.
 */
#include "foundation/StringUnit.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

// Bytes are compared as unsigned: UTF-8 lead and continuation bytes are
// above 127 and must never count as blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

// Only these four bytes count, so TrimWhite keeps NUL and other control bytes that Trim would
// remove.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into s without copying, so s must outlive the result. A text made only of blanks
// gives an empty view.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Takes the text by value so GetTokenCollapsed can move its collapsed copy in. Example: for
// "a,b,c" and index 1, the first comma sets fieldStart to 2 and counter to 1, and the second comma
// at 3 sets stop, giving "b"; with rest the result is "b,c". A negative index never equals
// counter.
std::string TokenOf(std::string text, int index, char separator, bool rest, bool noTrim) {
  if (!noTrim) text = Trim(text);
  if (text.empty()) return std::string();
  int counter = 0;
  size_t fieldStart = 0;
  size_t stop = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != separator) continue;
    if (counter == index) {
      stop = i;
      break;
    }
    fieldStart = i + 1;
    ++counter;
  }
  // Fewer separators than index means the field does not exist.
  if (counter != index) return std::string();
  // When no separator follows the field, the field runs to the end of the text.
  const size_t fieldEnd = (rest || stop == std::string::npos) ? text.size() : stop;
  // The field itself is always trimmed; noTrim only skips trimming the whole text before the
  // separators are counted.
  return Trim(std::string_view(text).substr(fieldStart, fieldEnd - fieldStart));
}

// The contents of the LF-terminated lines; what follows the last LF is not a line.
std::vector<std::string> LineContents(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each piece is taken with its LF, so trimming removes the LF and any CR before it. Example:
  // "a\r\nb" gives only "a", because "b" has no LF.
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(Trim(std::string_view(text).substr(start, lf + 1 - start)));
    start = lf + 1;
  }
  return lines;
}

// Every line, the last included, gets CR LF, so an empty list gives an empty text.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// An item is stored only at a separator or at the last byte, so a trailing separator adds nothing
// and an empty text gives no items. Example: "a,,b," gives "a", "", "b".
void SplitText(std::string_view text, char separator, std::vector<std::string>& items, bool trimAndSkip) {
  items.clear();
  auto store = [&](std::string_view item) {
    if (!trimAndSkip) {
      items.emplace_back(item);
      return;
    }
    // The trimmed view is copied into a new string by emplace_back.
    const std::string_view trimmed = TrimView(item);
    if (!trimmed.empty()) items.emplace_back(trimmed);
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == separator) {
      store(text.substr(start, i - start));
      start = i + 1;
    } else if (i + 1 == text.size()) {
      store(text.substr(start));
    }
  }
}

// Longest text and pattern the wildcard matcher compares; longer ones are cut.
constexpr size_t kWildcardLimit = 255;

// Classic glob matching of '*' (any run, also empty) and '?' (one byte):
// the pattern advances greedily and, on a mismatch, falls back to the last
// star, which then takes one byte more. A star that is passed over is never
// needed again, so the cost is at most text length times pattern length, and
// near linear in practice, however many stars there are.
bool GlobMatch(std::string_view t, std::string_view p) {
  // star is the pattern index of the last '*' seen, and mark is the text index where that star's
  // run currently ends. Example: "abc" against "a*c" fails at 'b'. Backtracking gives the star 'b'
  // (i becomes 2), and then 'c' matches.
  size_t i = 0, j = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (i < t.size()) {
    if (j < p.size() && p[j] == '*') {
      star = j++;
      mark = i;
    } else if (j < p.size() && (p[j] == '?' || p[j] == t[i])) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '*') ++j;
  return j == p.size();
}

// The matcher's rules differ from plain glob in one place: once the text is
// used up, the rest of the pattern must be empty or a single "*". So a
// pattern ending in two or more stars needs at least one byte left for that
// run, which is glob matching with the run written as "?*".
bool MatchWildcards(std::string_view t, std::string_view p) {
  // Example: "ab" against "ab**" is rewritten to "ab?*" and fails, "abc" matches, and "ab*" keeps
  // plain glob rules and matches "ab".
  size_t body = p.size();
  while (body > 0 && p[body - 1] == '*') --body;
  if (p.size() - body < 2) return GlobMatch(t, p);
  std::string rewritten(p.substr(0, body));
  rewritten += "?*";
  return GlobMatch(t, rewritten);
}

}  // namespace

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// Nothing is checked, so a surrogate or a value past U+10FFFF is written as given. Example: 0xE9
// gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool NextUtf8CodePoint(std::string_view text, std::size_t& at, std::uint32_t& code) {
  if (at >= text.size()) return false;
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) {
    code = b0;
    ++at;
    return true;
  }
  std::size_t extra;
  std::uint32_t cp;
  std::uint32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // Since at < size, the subtraction cannot wrap. For example, a three-byte lead with only two
  // bytes left from at gives 2 <= 2, and the sequence counts as cut short.
  if (text.size() - at <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms, such as C0 80 decoding to 0. code and at are written only
  // after every check passes.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  code = cp;
  at += extra + 1;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t at = 0;
  std::uint32_t code = 0;
  while (at < text.size()) {
    // ASCII bytes are skipped here without the call; code is never read.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
    } else if (!NextUtf8CodePoint(text, at, code)) {
      return false;
    }
  }
  return true;
}

bool SameText(std::string_view a, std::string_view b) {
  // The lengths must match, because ASCII folding maps each byte to exactly one byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  }
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Bytes are compared as unsigned, so every byte above 127 sorts after all ASCII bytes.
    const auto x = static_cast<unsigned char>(LowerCase(a[i]));
    const auto y = static_cast<unsigned char>(LowerCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerCase(c);
  return lower;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // When the last LF is the final byte, start becomes size and the loop ends, so no empty last
  // line appears. Example: "a\n\nb" gives "a", "", "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string GetToken(const std::string& text, int index, char separator, bool rest, bool noTrim) {
  return TokenOf(text, index, separator, rest, noTrim);
}

std::string GetTokenCollapsed(const std::string& text, int index, char separator, bool rest, bool noTrim) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (char c : text) {
    // Only a separator that directly follows another one is dropped. Example: "a,,,b" becomes
    // "a,b".
    if (c == separator && !collapsed.empty() && collapsed.back() == separator) continue;
    collapsed.push_back(c);
  }
  return TokenOf(std::move(collapsed), index, separator, rest, noTrim);
}

void StrReplace(std::string& text, const std::string& oldText, const std::string& newText, bool caseSensitive,
                bool replaceAll) {
  if (oldText.empty()) return;
  // ASCII folding keeps byte positions, so a folded copy can be searched.
  const std::string hay = caseSensitive ? text : LowerCase(text);
  const std::string needle = caseSensitive ? oldText : LowerCase(oldText);
  size_t hit = hay.find(needle);
  if (hit == std::string::npos) return;
  std::string out;
  size_t from = 0;
  // The search goes on in hay from the end of the last hit, so inserted text is never searched.
  // Bytes are copied from the original text, so unreplaced parts keep their case. Example: "aXa"
  // with "x" and "y", ignoring case, gives "aya".
  for (; hit != std::string::npos; hit = hay.find(needle, from)) {
    out.append(text, from, hit - from);
    out += newText;
    from = hit + needle.size();
    if (!replaceAll) break;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

std::string GetLine(const std::string& text, int index) {
  if (index < 0) return std::string();
  // Example: in "one\r\ntwo", index 1 gives an empty text, because "two" has no LF.
  std::vector<std::string> lines = LineContents(text);
  if (static_cast<size_t>(index) >= lines.size()) return std::string();
  return std::move(lines[index]);
}

void DeleteLine(std::string& text, int index) {
  std::vector<std::string> lines = LineContents(text);
  // The text is rebuilt even when the index is out of range, so the trailing text is dropped and
  // line ends become CR LF.
  if (index >= 0 && static_cast<size_t>(index) < lines.size()) lines.erase(lines.begin() + index);
  text = JoinCrLf(lines);
}

void SetLine(std::string& text, const std::string& newLine, int index) {
  std::vector<std::string> lines = LineContents(text);
  // With no LF, LineContents gives no lines. One empty line stands in, so index 0 can be set:
  // "abc" with index 0 and "x" becomes "x\r\n".
  if (text.find('\n') == std::string::npos) lines.assign(1, std::string());
  if (index >= 0 && static_cast<size_t>(index) < lines.size()) lines[index] = newLine;
  text = JoinCrLf(lines);
}

int64_t LastCharPos(char c, const std::string& text) {
  const size_t pos = text.rfind(c);
  // rfind gives a 0-based index; adding 1 makes it a 1-based position.
  return pos == std::string::npos ? 0 : static_cast<int64_t>(pos) + 1;
}

int64_t NthCharPos(char c, const std::string& text, int n) {
  int64_t last = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != c) continue;
    // last keeps the latest hit, so running out of occurrences returns the last one; a negative n
    // never equals count.
    last = static_cast<int64_t>(i) + 1;
    if (count == n) return last;
    ++count;
  }
  return last;
}

int64_t StrPosEx(const std::string& needle, const std::string& haystack, int64_t start, int64_t end,
                 bool wholeWord) {
  if (needle.empty() || haystack.empty()) return 0;
  const int64_t len = static_cast<int64_t>(haystack.size());
  const int64_t nlen = static_cast<int64_t>(needle.size());
  if (start < 1) start = 1;
  if (end < 1 || end > len) end = len;
  if (end < start) return 0;
  for (int64_t pos = start; pos <= end; ++pos) {
    // Once the needle would run past the end of the haystack, no later position can match.
    if (pos + nlen - 1 > len) return 0;
    if (haystack.compare(static_cast<size_t>(pos - 1), needle.size(), needle) != 0) continue;
    if (!wholeWord) return pos;
    const int64_t hitEnd = pos + nlen - 1;
    // pos is 1-based, so pos - 2 is the byte before the hit and hitEnd is the byte after it.
    // Example: "cat" in "concat cat" rejects 4 ('n' before it) and returns 8.
    if (pos != start && IsAsciiAlnum(haystack[pos - 2])) continue;
    if (hitEnd < end && IsAsciiAlnum(haystack[hitEnd])) continue;
    return pos;
  }
  return 0;
}

int64_t LastStrPos(const std::string& needle, const std::string& haystack) {
  int64_t last = 0;
  // Restarting at hit + 1 counts overlapping hits: "aa" in "aaa" hits 1 and 2, so the result is 2.
  for (int64_t hit = StrPosEx(needle, haystack, 1, 0); hit != 0; hit = StrPosEx(needle, haystack, hit + 1, 0))
    last = hit;
  return last;
}

std::string CopyRange(const std::string& text, int64_t from, int64_t to) {
  const int64_t len = static_cast<int64_t>(text.size());
  if (from < 1) from = 1;
  // Example: "hello" from 2 to 10 clips to to 5 and gives "ello"; from 7 gives an empty text,
  // since to is then 5.
  if (to > len) to = len;
  if (to < from) return std::string();
  return text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

bool SplitToList(const std::string& text, char separator, std::vector<std::string>& list, bool trimAndSkip) {
  SplitText(text, separator, list, trimAndSkip);
  // The result depends on the input only, so a text of blanks with trimAndSkip gives true with an
  // empty list.
  return !text.empty();
}

bool SplitToArray(const std::string& text, char separator, TStringArray& items, bool trimAndSkip) {
  SplitText(text, separator, items, trimAndSkip);
  return !text.empty();
}

bool WildcardMatch(const std::string& text, const std::string& pattern) {
  // Without wildcards the whole texts are compared, with no 255-byte cut.
  if (pattern.find_first_of("*?") == std::string::npos) return text == pattern;
  const std::string_view t = std::string_view(text).substr(0, kWildcardLimit);
  const std::string_view p = std::string_view(pattern).substr(0, kWildcardLimit);
  return MatchWildcards(t, p);
}

std::string ChunkText(const std::string& text, const std::string& prefix, const std::string& suffix, int width) {
  const size_t step = width < 1 ? 1 : static_cast<size_t>(width);
  std::string out;
  // An empty text gives an empty result with no prefix or suffix; append takes whatever bytes
  // remain for the last piece.
  for (size_t pos = 0; pos < text.size(); pos += step) {
    out += prefix;
    out.append(text, pos, step);
    out += suffix;
  }
  return out;
}

bool ListsIntersect(const std::string& listA, const std::string& listB, char separator) {
  const std::string a = LowerCase(TrimView(listA));
  const std::string b = LowerCase(TrimView(listB));
  if (a.empty() || b.empty()) return false;
  // When neither list has a separator, the trimmed, lowered texts are compared whole. Example: "A;
  // b" and "b" with ';' share "b".
  if (a.find(separator) == std::string::npos && b.find(separator) == std::string::npos) return a == b;
  std::vector<std::string> itemsA, itemsB;
  SplitText(a, separator, itemsA, true);
  SplitText(b, separator, itemsB, true);
  const std::unordered_set<std::string> setB(itemsB.begin(), itemsB.end());
  return std::any_of(itemsA.begin(), itemsA.end(), [&](const std::string& item) { return setB.count(item) != 0; });
}

bool BufEndsWith(const std::string& text, const char* buffer, size_t length) {
  if (length < text.size()) return false;
  // An empty text matches any buffer, and memcmp is not reached.
  if (text.empty()) return true;
  return std::memcmp(buffer + (length - text.size()), text.data(), text.size()) == 0;
}

std::string PadLeft(const std::string& text, uint16_t width, char pad, bool cut) {
  // Example: "7" with width 3 and pad '0' gives "007".
  if (text.size() < width) return std::string(width - text.size(), pad) + text;
  if (cut) return text.substr(0, width);
  return text;
}

std::string PadRight(const std::string& text, uint16_t width, char pad, bool cut) {
  if (text.size() < width) return text + std::string(width - text.size(), pad);
  if (cut) return text.substr(0, width);
  return text;
}

std::string TrimWhite(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsWhite(text[b])) ++b;
  while (e > b && IsWhite(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string TrimRightWhite(const std::string& text) {
  size_t e = text.size();
  while (e > 0 && IsWhite(text[e - 1])) --e;
  return text.substr(0, e);
}

namespace {

// The byte goes through unsigned char, so bytes above 127 read as 128 to 255 rather than as
// negative values.
unsigned CodeOf(char c) { return static_cast<unsigned char>(c); }
unsigned CodeOf(char16_t c) { return c; }

template <typename Text>
bool HasCodesOfKind(const Text& text, int kind) {
  // A kind outside 0 to 2 sets neither flag, so the loop finds nothing.
  const bool high = kind == 0 || kind == 2;
  const bool low = kind == 1 || kind == 2;
  for (auto c : text) {
    const unsigned code = CodeOf(c);
    if ((high && code >= 128) || (low && code < 32)) return true;
  }
  return false;
}

}  // namespace

bool HasNonAscii(const std::string& text, int kind) { return HasCodesOfKind(text, kind); }

bool HasNonAsciiWide(const std::u16string& text, int kind) { return HasCodesOfKind(text, kind); }

void CutAtComment(std::string& text, const std::string& marker) {
  if (marker.empty()) return;
  size_t from = 0;
  for (size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, from)) {
    const size_t after = pos + marker.size();
    // A marker not followed by its own first byte starts a real comment. Example: with "#", "a ##
    // b # c" turns its "##" into "#", then cuts at the next "#" and gives "a # b".
    if (after >= text.size() || text[after] != marker[0]) {
      text = Trim(std::string_view(text).substr(0, pos));
      return;
    }
    // A doubled marker stands for the marker itself: drop one copy and go on
    // behind the one that stays.
    text.erase(pos, marker.size());
    from = pos + marker.size();
  }
}

std::string StripComments(const std::string& text) {
  std::string s = text;
  // The "#" comments are cut first, then "// ", then the first block. The result is trimmed only
  // by these cuts, never on its own.
  if (s.find('#') != std::string::npos) CutAtComment(s, "#");
  if (s.find("// ") != std::string::npos) CutAtComment(s, "// ");
  const size_t open = s.find("/*");
  if (open != std::string::npos) {
    const size_t close = s.find("*/", open + 2);
    if (close != std::string::npos) {
      s.erase(open, close + 2 - open);
      s = Trim(s);
    }
  }
  return s;
}

std::string ProtectComments(const std::string& text) {
  std::string slashes;
  for (std::size_t at = 0; at < text.size();) {
    // First pass: each "// " becomes "// // ". The second pass below doubles every "#", so "a#b"
    // becomes "a##b".
    if (text.compare(at, 3, "// ") == 0) {
      slashes += "// // ";
      at += 3;
    } else {
      slashes += text[at++];
    }
  }
  std::string out;
  if (const std::size_t open = text.find("/*"); open != std::string::npos && text.find("*/", open + 2) != std::string::npos)
    out = "/**/ ";
  for (char c : slashes) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

std::string StripBrackets(const std::string& text) {
  // "[]" gives an empty text; a single "[" stays as it is.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}
