#pragma once
// One find step in a memo, shared by the text editor's find dialog and F3
// and by the other memos of the console.
//
// The dialog's text is searched plainly, or, when it begins with "regex:" in
// any letter case, the rest is a regular expression (PCRE2, with the match
// limits of the binding; an expression that does not compile finds
// nothing). Options: "Match case" (otherwise ASCII letters compare without
// case), "Match whole word only" (plain text only: the characters around the
// found text are not ASCII letters or digits) and the direction.
// Down finds the first occurrence from the end of the selection; Up the last
// occurrence that ends at or before the start of the selection (occurrences
// counted from the start of the text, each after the end of the previous;
// for a pattern the last match that starts before the selection).
//
// Positions here are byte offsets into the text; FindInMemo converts them to
// the memo's character positions. Nothing here blocks or throws.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ui {
class TFindDialog;
class TMemo;
}  // namespace ui

struct TTextSpan {
  std::size_t Start = 0;
  std::size_t Length = 0;
};

struct TFindRequest {
  std::string Text;  // as typed in the find dialog, "regex:" prefix included
  bool MatchCase = false;
  bool WholeWord = false;
  bool Down = true;
};

// The occurrence to select, given the current selection; nullopt: none.
std::optional<TTextSpan> FindInText(std::string_view text, std::size_t selStart, std::size_t selLength,
                                    const TFindRequest& request);

// The find step on a memo with the dialog's text and options: selects what
// was found (true), or shows "Cannot find "%s"" with the caption
// "Information" in a box owned by the dialog (false).
bool FindInMemo(ui::TMemo& memo, ui::TFindDialog& dialog);
