/*
 * Implements the edit box's typing filter, its range check on exit and its change notice without
 * repeats. KeyPress asks AcceptsChar about each typed character, DoExit asks RangeError about the
 * whole text, and Change compares the text with the text last notified.
 */
#include "foundation/StringUnit.h"
#include "ui/components/AdvancedEdit.h"

#include <cstdint>

#include "foundation/Numbers.h"
#include "ui/Application.h"

int TAdvancedEdit::GetValue() const { return StrToNum(Text()); }

void TAdvancedEdit::SetValue(int value) { SetText(std::to_string(value)); }

bool TAdvancedEdit::AcceptsChar(TCharType mode, const std::string& filter, char32_t ch) {
  if (ch <= 32) return true;
  // Only ASCII a-z are raised to upper case, so a lower-case letter in EditFilter never matches.
  char32_t up = (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
  switch (mode) {
    case ctNumber: return up == '-' || (up >= '0' && up <= '9');
    case ctHex: return (up >= '0' && up <= '9') || (up >= 'A' && up <= 'F');
    case ctFilter: {
      std::string enc;
      AppendUtf8(enc, up);
      // The character is searched as UTF-8 bytes, so non-ASCII characters can match too.
      return filter.find(enc) != std::string::npos;
    }
    default: return true;
  }
}

std::string TAdvancedEdit::RangeError() const {
  if (!EditRangeEnabled || (EditMode != ctNumber && EditMode != ctHex)) return std::string();
  int32_t value = EditMode == ctNumber ? StrToNum(Text()) : HexToInt(Text());
  if (value >= EditRangeStart && value <= EditRangeEnd) return std::string();
  std::string lo = EditMode == ctHex ? IntToHexStr(EditRangeStart) : std::to_string(EditRangeStart);
  std::string hi = EditMode == ctHex ? IntToHexStr(EditRangeEnd) : std::to_string(EditRangeEnd);
  // Start 1, end 10 and text "12" give "'12' is not in the valid integer range of (1..10)."
  return "'" + Text() + "' " + "is not in the valid integer range of" + " (" + lo + ".." + hi + ").";
}

void TAdvancedEdit::KeyPress(char32_t& key) {
  if (!AcceptsChar(EditMode, EditFilter, key)) {
    // Zeroing the key drops it, and the base class never sees it.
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
  SetFocus();
}

void TAdvancedEdit::Change() {
  // lastNotified_ starts empty, so a change that leaves the text empty is not passed on.
  if (Text() == lastNotified_) return;
  lastNotified_ = Text();
  TEdit::Change();
}
