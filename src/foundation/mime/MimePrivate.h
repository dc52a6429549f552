#pragma once
// Internals shared by the mail message files (MimeHeaders, MimeParts,
// MimeDates, MimeWeb). Not part of the unit's interface.
//
// Letter case is folded for ASCII letters only, so 8-bit bytes never match a
// header name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/StringUnit.h"

namespace mime_detail {

inline bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Position of the first case-insensitive occurrence of needle at or after
// from; npos when there is none. An empty needle is never found.
inline std::size_t FindNoCase(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i)
    if (StartsWithNoCase(haystack.substr(i), needle)) return i;
  return std::string_view::npos;
}

}  // namespace mime_detail
