#pragma once
// Text helpers on 8-bit texts (UTF-8 bytes, counted and compared as bytes):
// fields, lines, searches, splitting, wildcards, padding and comments.
//
// Positions are 1-based (position 1 is the first byte) and 0 means "not
// found"; field and line indexes are 0-based. "Trimmed" means every byte with
// a code of 32 or less removed at both ends, unless a function says otherwise.
// Letter case is folded for ASCII letters only. Nothing here fails: an index
// or range outside the text gives an empty text, 0 or false.
// No function keeps state; results and filled containers belong to the caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TStringArray = std::vector<std::string>;

// The index-th field (0-based) of the text split at the separator, trimmed.
// Unless noTrim is set the whole text is trimmed first, so leading blanks
// never make an empty first field when the separator is a blank. With rest
// the field runs to the end of the text, later separators included. A
// negative index or one beyond the last field gives an empty text.
std::string GetToken(const std::string& text, int index, char separator, bool rest = false,
                     bool noTrim = false);

// GetToken after every run of adjacent separators has been collapsed to one,
// so empty fields vanish.
std::string GetTokenCollapsed(const std::string& text, int index, char separator, bool rest = false,
                              bool noTrim = false);

// Replaces the first occurrence of oldText, or every one with replaceAll, by
// newText (empty newText deletes). Case is ignored unless caseSensitive is
// set. Replaced text is not searched again. An empty oldText changes nothing.
void StrReplace(std::string& text, const std::string& oldText, const std::string& newText,
                bool caseSensitive, bool replaceAll);

// A line is a piece of text up to and including an LF; its content is that
// piece trimmed. Text after the last LF is not a line.
// GetLine: the content of the index-th line, empty when there is none.
std::string GetLine(const std::string& text, int index);
// DeleteLine: the text becomes every other line's content, each ending in
// CR LF; text after the last LF is dropped.
void DeleteLine(std::string& text, int index);
// SetLine: the text becomes every line's content, the index-th replaced by
// newLine as given, each ending in CR LF; text after the last LF is dropped.
// A text without any LF counts as one empty line.
void SetLine(std::string& text, const std::string& newLine, int index);

// Position of the last occurrence of c, 0 when absent.
int64_t LastCharPos(char c, const std::string& text);

// Position of the occurrence of c numbered n (0-based); the last occurrence
// when there are fewer (or n is negative); 0 when there is none.
int64_t NthCharPos(char c, const std::string& text, int n);

// First position from start to end (both 1-based; start below 1 means 1, end
// below 1 or past the text means its end) where needle begins; the hit itself
// may run past end. Case-sensitive. With wholeWord a hit counts only when the
// byte before it (unless the hit begins at start) and the byte after it
// (unless the hit ends at or after end) are not ASCII letters or digits.
// 0 when not found or when needle or haystack is empty.
int64_t StrPosEx(const std::string& needle, const std::string& haystack, int64_t start, int64_t end,
                 bool wholeWord = false);

// Position of the last occurrence; overlapping occurrences count. 0 when absent.
int64_t LastStrPos(const std::string& needle, const std::string& haystack);

// The bytes from position from to position to, both included, as far as
// they lie inside the text; empty when to < from.
std::string CopyRange(const std::string& text, int64_t from, int64_t to);

// Splits the text at the separator into list, which is emptied first. Each
// separator ends an item; a separator at the very end adds no empty item,
// one at the very start gives an empty first item. With trimAndSkip every
// item is trimmed and empty ones are left out. True when the text was not
// empty.
bool SplitToList(const std::string& text, char separator, std::vector<std::string>& list,
                 bool trimAndSkip = false);
bool SplitToArray(const std::string& text, char separator, TStringArray& items, bool trimAndSkip = false);

// Case-sensitive match of text against a pattern where '*' stands for any
// run of bytes and '?' for one byte. A pattern without wildcards must equal
// the text. Otherwise only the first 255 bytes of each take part; an empty
// (remaining) text is matched only by an empty pattern or a lone "*".
// Runs in time proportional to pattern length times text length.
bool WildcardMatch(const std::string& text, const std::string& pattern);

// The text cut into pieces of width bytes (the last one shorter), each
// written as prefix + piece + suffix, all joined. A width below 1 counts as 1.
std::string ChunkText(const std::string& text, const std::string& prefix, const std::string& suffix,
                      int width);

// True when two separator-separated lists share an item, compared trimmed
// and without regard to ASCII case; empty items are no members. False when
// either list is empty.
bool ListsIntersect(const std::string& listA, const std::string& listB, char separator);

// True when the last bytes of buffer[0..length) equal text exactly; false
// when the buffer is shorter than the text.
bool BufEndsWith(const std::string& text, const char* buffer, size_t length);

// A text shorter than width is padded to exactly width bytes with pad, on the
// left (PadLeft, right-aligned) or on the right (PadRight). A longer text is
// cut to its first width bytes when cut is set, else returned as it is.
std::string PadLeft(const std::string& text, uint16_t width, char pad, bool cut);
std::string PadRight(const std::string& text, uint16_t width, char pad, bool cut);

// Appends the UTF-8 form of a code point (callers pass valid code points).
void AppendUtf8(std::string& out, std::uint32_t code);
// Strict UTF-8: reads the code point that starts at `at` into `code` and
// moves `at` behind it. False, with `at` unchanged, for a byte that starts no
// character, a sequence cut short, an overlong form, a surrogate or a value
// past U+10FFFF.
bool NextUtf8CodePoint(std::string_view text, std::size_t& at, std::uint32_t& code);
// Whether the whole text is strict UTF-8 (NUL bytes included).
bool IsValidUtf8(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without case.
bool SameText(std::string_view a, std::string_view b);
// Orders two texts byte by byte (as unsigned bytes) with ASCII letters
// folded to lower case, a shorter text before a longer one it starts: -1
// when a comes first, 0 when they are the same text, 1 when b comes first.
int CompareText(std::string_view a, std::string_view b);

// The text, or the one byte, with its ASCII letters in upper case (UpperCase)
// or lower case (LowerCase); every other byte stays as it is, whatever the
// locale, so UTF-8 sequences and byte positions are kept.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
char LowerCase(char c);

// The lines of a text, split at LF, without their line ends: a CR before the
// LF, or at the very end of the text, is dropped. The last line counts also
// without an LF; a text that ends with an LF has no empty line after it, and
// an empty text has no lines. Lines are not trimmed and empty lines inside
// the text are kept. (GetLine and its kin above keep their own older rule.)
std::vector<std::string> SplitLines(std::string_view text);

// A name in square brackets ("[example.com]", as the account picker gives a
// domain) without them; any other text unchanged.
std::string StripBrackets(const std::string& text);

// The text without any byte of code 32 or less at both ends: the standard trim.
std::string Trim(std::string_view text);

// The text without blanks, TABs, CRs and LFs at both ends (TrimWhite) or at
// the right end (TrimRightWhite); other control characters stay.
std::string TrimWhite(const std::string& text);
std::string TrimRightWhite(const std::string& text);

// kind 0: a character with a code of 128 or more; kind 1: one below 32;
// kind 2: either. Any other kind gives false.
bool HasNonAscii(const std::string& text, int kind);
bool HasNonAsciiWide(const std::u16string& text, int kind);

// Cuts a configuration line at a comment marker: the text becomes the part
// before the first marker, trimmed. A doubled marker ("##" for "#") is not a
// comment: one copy is removed and the search goes on behind the other.
// Without a marker, or with an empty one, the text stays as it is.
void CutAtComment(std::string& text, const std::string& marker);

// Removes "#" and "// " comments as CutAtComment does, then the first
// "/* ... */" block, trimming the result. A "/*" without a "*/" behind it is
// left alone, as such lines are more often values ("text/*") than comments.
std::string StripComments(const std::string& text);

// The text to write where a reader applies StripComments and the value must
// come back as it is: every "#" and every "// " doubled, and, when the text
// holds a "/* ... */" block, an empty block and a blank in front, which the
// reader removes instead. StripComments(ProtectComments(t)) == t for every
// t that StripComments can give (no blanks around a text with a block).
std::string ProtectComments(const std::string& text);
