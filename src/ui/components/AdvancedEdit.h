#pragma once
// TAdvancedEdit: an edit box that filters typed characters and checks an
// integer range when the focus leaves it.
//
// Typing filter (typed characters only; text set in code is not filtered):
// control characters (codes 0-31) and the blank always pass; otherwise, with
// the character in upper case, ctNumber passes "-" and "0"-"9", ctHex "0"-"9"
// and "A"-"F" (a-f as typed too), ctFilter a character whose upper-case form
// occurs in EditFilter, ctNormal everything. A refused character is dropped.
//
// Range check (EditRangeEnabled, on leaving the edit): ctNumber reads the text
// as a decimal number, ctHex as hexadecimal; other modes are not checked. A
// value outside EditRangeStart..EditRangeEnd shows an error box
// "'<text>' is not in the valid integer range of (<start>..<end>)." (bounds
// in lower-case hexadecimal with an even number of digits for ctHex) and puts
// the focus back; the text is kept.
//
// OnChange fires only when the text differs from the text at the previous
// notification.
#include <string>

#include "ui/StdCtrls.h"

enum TCharType { ctNormal, ctNumber, ctHex, ctFilter };

class TAdvancedEdit : public ui::TEdit {
 public:
  using ui::TEdit::TEdit;
  UI_CLASS(TAdvancedEdit)
  TCharType EditMode = ctNormal;
  bool EditRangeEnabled = false;
  int EditRangeStart = 0;
  int EditRangeEnd = 0;
  std::string EditFilter;

  // The text as a number (leading blanks, sign, decimal or $/0x hexadecimal);
  // 0 when it is not one.
  int GetValue() const;
  // The text becomes the number in decimal.
  void SetValue(int value);

  static bool AcceptsChar(TCharType mode, const std::string& filter, char32_t ch);
  // The range error message for the current text; empty when the text is in
  // range or the edit does not check its range.
  std::string RangeError() const;

  void KeyPress(char32_t& key) override;

 protected:
  void DoExit() override;
  void Change() override;

 private:
  std::string lastNotified_;
};
