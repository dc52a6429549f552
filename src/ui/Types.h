#pragma once
// Small value types shared by the whole form model: alignment, colours,
// modal results, key codes, shift states and keyboard shortcuts.
//
// Key codes are the classic virtual-key numbers (VK_RETURN 13, VK_ESCAPE 27,
// VK_DELETE 46, VK_F1 0x70 ...); letters and digits are their upper-case ASCII
// codes. A shortcut is a key code or-ed with scShift, scCtrl and scAlt.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/StringUnit.h"

namespace ui {

class TComponent;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// 0x00RRGGBB; clDefault leaves the toolkit's own colour.
using TColor = uint32_t;
inline constexpr TColor clDefault = 0xFF000000u;
inline constexpr TColor clBlack = 0x000000u;
inline constexpr TColor clWhite = 0xFFFFFFu;
inline constexpr TColor clGray = 0x808080u;
inline constexpr TColor clRed = 0xFF0000u;
inline constexpr TColor clNavy = 0x000080u;
inline constexpr TColor clSilver = 0xC0C0C0u;

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

struct TFont {
  std::string Name;  // empty: the toolkit's default family
  int Size = 0;      // points; 0: default size
  bool Bold = false;
  bool Italic = false;
  TColor Color = clDefault;
  bool operator==(const TFont&) const = default;
};

// Modal results, numbered as the forms of the old program store them.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// Shift state of a key or mouse event (bit set).
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssLeft = 8;
inline constexpr TShiftState ssRight = 16;
inline constexpr TShiftState ssDouble = 32;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

inline constexpr uint16_t VK_BACK = 8;
inline constexpr uint16_t VK_TAB = 9;
inline constexpr uint16_t VK_RETURN = 13;
inline constexpr uint16_t VK_ESCAPE = 27;
inline constexpr uint16_t VK_SPACE = 32;
inline constexpr uint16_t VK_PRIOR = 33;
inline constexpr uint16_t VK_NEXT = 34;
inline constexpr uint16_t VK_END = 35;
inline constexpr uint16_t VK_HOME = 36;
inline constexpr uint16_t VK_LEFT = 37;
inline constexpr uint16_t VK_UP = 38;
inline constexpr uint16_t VK_RIGHT = 39;
inline constexpr uint16_t VK_DOWN = 40;
inline constexpr uint16_t VK_INSERT = 45;
inline constexpr uint16_t VK_DELETE = 46;
inline constexpr uint16_t VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F12

using TShortCut = uint16_t;
inline constexpr TShortCut scNone = 0;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

TShortCut ShortCut(uint16_t key, TShiftState shift);
// "Ctrl+F8", "Shift+Del", "F2", "Alt+X"; empty for scNone.
std::string ShortCutToText(TShortCut sc);
// The reverse of ShortCutToText, case-insensitive; scNone when not understood.
TShortCut TextToShortCut(const std::string& text);

// Event signatures. Every event gets the component that raised it.
using TNotifyEvent = std::function<void(TComponent* Sender)>;
using TKeyEvent = std::function<void(TComponent* Sender, uint16_t& Key, TShiftState Shift)>;
// Key is a Unicode code point; a handler sets it to 0 to drop the character.
using TKeyPressEvent = std::function<void(TComponent* Sender, char32_t& Key)>;
using TMouseEvent = std::function<void(TComponent* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TComponent* Sender, TShiftState Shift, int X, int Y)>;

// Drag and drop between the controls of the program. A control whose
// DragMode is dmAutomatic starts a drag when the left button is pressed on it
// and the pointer moves; one in dmManual mode when code calls BeginDrag.
enum TDragMode { dmManual, dmAutomatic };
// Where the pointer is, for OnDragOver: it entered the control, moves over
// it, or left it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
// The drag started (on its source).
using TStartDragEvent = std::function<void(TComponent* Sender)>;
// The pointer is over the control with the drag of `Source`; Accept comes in
// true when the control has an OnDragDrop handler and says whether a drop
// here is taken.
using TDragOverEvent =
    std::function<void(TComponent* Sender, TComponent* Source, int X, int Y, TDragState State, bool& Accept)>;
// `Source` was dropped on the control at X, Y.
using TDragDropEvent = std::function<void(TComponent* Sender, TComponent* Source, int X, int Y)>;
// The drag of the control ended: dropped on Target (nullptr: cancelled or
// dropped where it was not taken), at X, Y of the target.
using TEndDragEvent = std::function<void(TComponent* Sender, TComponent* Target, int X, int Y)>;

// ASCII-only case-insensitive comparison, as component names are compared.
using ::SameText;

}  // namespace ui
