#pragma once
// The text rules every data-file page shares: how a line file splits into
// lines and how long a row field may be.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Row fields hold at most this many bytes; a longer text is cut on a UTF-8
// character boundary.
inline constexpr std::size_t kRowFieldCapacity = 255;
std::string CutField(std::string_view text, std::size_t capacity = kRowFieldCapacity);

// The lines of a line file as the pages read them: split at every LF, each
// piece trimmed of blanks and control characters (so CR LF and LF both end a
// line), empty pieces dropped. Nothing else is interpreted: a line that
// starts with "#" is a line like any other.
std::vector<std::string> DataFileLines(const std::string& text);
