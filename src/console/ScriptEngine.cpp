/*
 * Decides whether a name may be set as a script variable.
 */
#include "console/ScriptEngine.h"

#include <array>
#include <string_view>

bool IsSafeScriptVariableName(const std::string& name) {
  if (name.empty()) return false;
  // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z', so letters match in either case; bytes of 0x80
  // and above count as letters, so multi-byte UTF-8 names pass.
  const auto letter = [](unsigned char c) { return c == '_' || c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
  if (!letter(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  // The reserved names are compared case-sensitively, so "globals" or "This" passes.
  static constexpr std::array<std::string_view, 10> kReserved = {
      "GLOBALS", "_SERVER", "_GET", "_POST", "_COOKIE", "_FILES", "_ENV", "_REQUEST", "_SESSION", "this"};
  for (std::string_view reserved : kReserved)
    if (name == reserved) return false;
  return true;
}
