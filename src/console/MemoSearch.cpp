/*
 * Runs one find step in a memo. FindInMemo turns the memo's character selection into byte offsets,
 * builds a request from the find dialog's options and calls FindInText. FindInText clamps the
 * selection and, depending on the "regex:" prefix, hands off to the plain search or the pattern
 * search. The span found comes back in bytes and is turned into character positions by measuring
 * the text before it and the match itself. When nothing is found, a message box names the text
 * searched for.
 */
#include "console/MemoSearch.h"

#include <algorithm>
#include <cctype>

#include "console/MessageTexts.h"
#include "foundation/RegexUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/TextFormat.h"
#include "ui/UI.h"

namespace {

constexpr std::string_view kRegexPrefix = "regex:";

// The cast to unsigned char keeps bytes of 0x80 and above from reaching isalnum as negative
// values.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The start or end of the text counts as a word boundary.
bool IsWholeWord(std::string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && IsWordChar(text[at - 1])) return false;
  const std::size_t end = at + length;
  return end >= text.size() || !IsWordChar(text[end]);
}

// The first occurrence at or after `from` that passes the whole-word test.
std::size_t NextOccurrence(std::string_view text, std::string_view what, std::size_t from, bool wholeWord) {
  // After a failed whole-word test the search resumes one byte later, so overlapping candidates
  // are still tried. Looking for "cat" in "concat cat", the hit at 3 follows "n" and is skipped,
  // and the retry from 4 finds 7.
  while (from <= text.size()) {
    const std::size_t at = text.find(what, from);
    if (at == std::string_view::npos) return at;
    if (!wholeWord || IsWholeWord(text, at, what.size())) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

std::optional<TTextSpan> FindPlain(std::string_view text, std::size_t selStart, std::size_t selLength,
                                   const TFindRequest& request) {
  // An empty search text finds nothing, rather than matching at every position.
  if (request.Text.empty()) return std::nullopt;
  std::string foldedText;
  std::string foldedWhat;
  std::string_view haystack = text;
  std::string_view what = request.Text;
  // Without Match case, both texts are lowered and the folded copies are searched; the offsets
  // found there are then used on the original text.
  if (!request.MatchCase) {
    foldedText = LowerCase(text);
    foldedWhat = LowerCase(request.Text);
    haystack = foldedText;
    what = foldedWhat;
  }
  if (request.Down) {
    const std::size_t at = NextOccurrence(haystack, what, std::min(selStart + selLength, haystack.size()),
                                          request.WholeWord);
    if (at == std::string_view::npos) return std::nullopt;
    return TTextSpan{at, what.size()};
  }
  // Up scans forward from the start and keeps the last occurrence that ends at or before selStart.
  // Each step resumes after the previous occurrence, so for "aa" in "aaaa" with selStart 4 the
  // occurrences are at 0 and 2, and 2 is chosen.
  std::optional<TTextSpan> last;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = NextOccurrence(haystack, what, from, request.WholeWord);
    if (at == std::string_view::npos || at + what.size() > selStart) break;
    last = TTextSpan{at, what.size()};
    from = at + what.size();
  }
  return last;
}

bool HasRegexPrefix(std::string_view text) {
  // Only the first six bytes are lowered before the comparison, so "Regex:" and "REGEX:" also
  // switch to pattern mode.
  return text.size() >= kRegexPrefix.size() && LowerCase(text.substr(0, kRegexPrefix.size())) == kRegexPrefix;
}

// A pattern search: Down the first match from the end of the selection (past
// an empty match at the caret, so that a repeated step moves on), Up the last
// match that starts before the selection.
std::optional<TTextSpan> FindPattern(std::string_view text, std::size_t selStart, std::size_t selLength,
                                     const TFindRequest& request) {
  const std::string pattern = request.Text.substr(kRegexPrefix.size());
  if (pattern.empty()) return std::nullopt;
  LoadRegexLibrary();
  const std::uint32_t flags = request.MatchCase ? kRegexMatchCase : kRegexIgnoreCase;
  std::optional<TRegexSpan> match;
  if (request.Down) {
    const std::size_t from = selStart + selLength;
    match = RegexFind(pattern, text, flags, from);
    // With no selection, an empty match right at the caret would be found again on every step, so
    // the search restarts one byte later; at the end of the text there is nothing more to find.
    if (match && match->Length == 0 && match->Start == from && selLength == 0) {
      match = from < text.size() ? RegexFind(pattern, text, flags, from + 1) : std::nullopt;
    }
  } else {
    match = RegexFindLast(pattern, text, flags, selStart);
  }
  if (!match) return std::nullopt;
  return TTextSpan{match->Start, match->Length};
}

}  // namespace

std::optional<TTextSpan> FindInText(std::string_view text, std::size_t selStart, std::size_t selLength,
                                    const TFindRequest& request) {
  // Clamps the selection into the text so that selStart + selLength never passes its end, whatever
  // the caller passed.
  selStart = std::min(selStart, text.size());
  selLength = std::min(selLength, text.size() - selStart);
  if (HasRegexPrefix(request.Text)) return FindPattern(text, selStart, selLength, request);
  return FindPlain(text, selStart, selLength, request);
}

bool FindInMemo(ui::TMemo& memo, ui::TFindDialog& dialog) {
  const std::string text = memo.Text();
  // The memo reports character positions; both ends become byte offsets before the search.
  const std::size_t start = ui::Utf8Offset(text, memo.SelStart());
  const std::size_t end = ui::Utf8Offset(text, memo.SelStart() + memo.SelLength());
  TFindRequest request;
  request.Text = dialog.FindText;
  request.MatchCase = (dialog.Options & ui::frMatchCase) != 0;
  request.WholeWord = (dialog.Options & ui::frWholeWord) != 0;
  request.Down = (dialog.Options & ui::frDown) != 0;
  if (const auto found = FindInText(text, start, end - start, request)) {
    const std::string before = text.substr(0, found->Start);
    const std::string match = text.substr(found->Start, found->Length);
    // Back to character positions: the start is the character length of the text before the match,
    // and the length is that of the match.
    memo.SetSelection(ui::Utf8Length(before), ui::Utf8Length(match));
    return true;
  }
  ui::ShowInformation(&dialog, FormatText(MessageTexts::cNoFind, {dialog.FindText}));
  return false;
}
