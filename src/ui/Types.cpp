/*
 * Converts between key codes with shift states, packed shortcut values and their text. KeyName is
 * the one name table for both text directions: ShortCutToText looks the key up in it, and
 * TextToShortCut tries every code below 256 until a name matches.
 */
#include "ui/Types.h"

#include <cctype>
#include <string>

namespace ui {
namespace {

std::string KeyName(uint16_t key) {
  if (key >= VK_F1 && key < VK_F1 + 12) return "F" + std::to_string(key - VK_F1 + 1);
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case VK_PRIOR: return "PgUp";
    case VK_NEXT: return "PgDn";
    case VK_END: return "End";
    case VK_HOME: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case VK_INSERT: return "Ins";
    case VK_DELETE: return "Del";
    default: return std::string();
  }
}

}  // namespace

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // Masking to 12 bits keeps the key clear of the modifier bits; 'S' (0x53) with ssCtrl gives
  // 0x4053.
  TShortCut sc = key & 0x0FFF;
  if (shift & ssShift) sc |= scShift;
  if (shift & ssCtrl) sc |= scCtrl;
  if (shift & ssAlt) sc |= scAlt;
  return sc;
}

std::string ShortCutToText(TShortCut sc) {
  std::string name = KeyName(sc & 0x0FFF);
  // A key with no name gives empty text even when modifier bits are set.
  if (name.empty()) return std::string();
  std::string out;
  if (sc & scShift) out += "Shift+";
  if (sc & scCtrl) out += "Ctrl+";
  if (sc & scAlt) out += "Alt+";
  return out + name;
}

TShortCut TextToShortCut(const std::string& text) {
  std::string rest = text;
  TShortCut mods = 0;
  for (;;) {
    size_t plus = rest.find('+');
    // A trailing '+' is not taken as a separator, so it stays in the key name.
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string m = rest.substr(0, plus);
    if (SameText(m, "Shift")) mods |= scShift;
    else if (SameText(m, "Ctrl")) mods |= scCtrl;
    else if (SameText(m, "Alt")) mods |= scAlt;
    else return scNone;
    rest = rest.substr(plus + 1);
  }
  for (uint16_t key = 1; key < 0x100; ++key) {
    std::string name = KeyName(key);
    // "shift+del" gives scShift | 46 = 0x202E, since SameText ignores case.
    if (!name.empty() && SameText(name, rest)) return static_cast<TShortCut>(key | mods);
  }
  return scNone;
}

}  // namespace ui
