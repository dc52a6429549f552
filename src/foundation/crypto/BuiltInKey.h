#pragma once
// The program's built-in key text. It is only ever the default of the two key
// settings that both ends must share: the remote-administration channel key
// and the key of stored account passwords. Change the settings, not this.
#include <string_view>

inline constexpr std::string_view kBuiltInKeyText = "Corvane DezaZizuvi remote administration channel key 4Rq7Zx";
static_assert(kBuiltInKeyText.size() == 59);
