#pragma once
// The console's message texts: one string variable per text, starting with
// its English text (MessageTexts.inc), registered in the localisation table
// (TLocalizationStrings.h) so that a language file can replace it. Code that
// shows a message reads the variable at that moment; texts with "%s" or "%d"
// are filled with FormatText (foundation/TextFormat.h), never with a
// printf-style function, since a language file may put anything in them.
//
// The variables live in namespace MessageTexts (their short names, such as
// cDelete or HasSize, would otherwise crowd the global scope of the whole
// program). They are plain globals: assigned by a language file through the
// table, read by everyone, on the user-interface thread only.
//
// Registration:
// - RegisterConsoleStrings: the 251 console keys in their order (the 201
//   CONSOLE_TEXT rows, then ConditionConst0..33, then ActionConst0..15).
//   The caller runs it once, when a language file is first applied or
//   exported; running it again appends the entries again (the first ones
//   keep being found).
// - RegisterAccountDefaultStrings: the 55 account-default keys in their
//   order; run once at program start, before any form exists.
// Both take an optional table; without one they use the global table.
//
// Bind addresses (the IP binding boxes of the service pages):
// - GetBindIPList: the current IPAllAvailable text, CR LF, then the
//   machine's IPv4 addresses, each followed by CR LF. The addresses are read
//   the first time a non-empty list comes back and reused afterwards.
// - BindIPToText: the stored setting, or the current IPAllAvailable text for
//   an empty setting.
// - TextToBindIP: the box text, or the empty text when it equals the current
//   IPAllAvailable text exactly.
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/TLocalizationStrings.h"

namespace MessageTexts {

#define CONSOLE_TEXT(name, ...) extern std::string name;
#define ACCOUNT_DEFAULT_TEXT(name, ...) extern std::string name;
#include "console/MessageTexts.inc"
#undef CONSOLE_TEXT
#undef ACCOUNT_DEFAULT_TEXT

inline constexpr std::size_t kConditionTextCount = 34;
inline constexpr std::size_t kActionTextCount = 16;

// The content-filter sentence templates; "<a>%s</a>" marks the clickable
// value the filter editor fills in. Registered as "ConditionConst" and
// "ActionConst" followed by the index in decimal.
extern std::array<std::string, kConditionTextCount> ConditionConst;
extern std::array<std::string, kActionTextCount> ActionConst;

}  // namespace MessageTexts

inline constexpr std::size_t kConsoleTextCount = 257;
inline constexpr std::size_t kAccountDefaultTextCount = 55;

void RegisterConsoleStrings(TLocalizationStrings* table = nullptr);
void RegisterAccountDefaultStrings(TLocalizationStrings* table = nullptr);

std::string GetBindIPList();
std::string BindIPToText(std::string_view setting);
std::string TextToBindIP(std::string_view text);

// Replaces where GetBindIPList takes the machine's addresses from (a
// ";"-terminated list, "10.0.0.1;10.0.0.2;") and forgets the addresses read
// so far. An empty function restores the network adapters. For tests.
void SetLocalIPAddressSource(std::function<std::string()> source);
