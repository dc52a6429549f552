#pragma once
// The five directives of the local rule file "local.cf" that the anti-spam
// page edits: required_hits, use_spf, use_surbl, use_domainkeys and
// report_safe. The rest of the file is the administrator's own and is kept
// byte for byte.
//
// Reading (ReadLocalCfDirectives): the text is trimmed and ended with CR LF
// (an empty text stays empty). A directive's line is the first line whose
// first blank-separated word is exactly the directive's name (letter case
// counts; TABs count as blanks); a name inside a comment or inside another
// word does not count, so a commented-out directive is never taken for the
// live one. The value is the rest of that line after the name, trimmed,
// with every run of blanks made one blank; a CR before the line feed is no
// part of it.
//
// Writing (WriteLocalCfDirectives): each directive that has a value is
// written as the name, a blank, the value and CR LF: in place of its line
// (from the name through the line feed, leading blanks kept) when the text
// has one, else appended at the end, in the order of the names. A value
// holding a line break is cut at it, so a value can never add a line.
//
// Limits: none besides memory; every position is checked before use; NUL
// and 8-bit bytes are ordinary bytes. Nothing here throws or touches files.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::array<std::string_view, 5> kLocalCfDirectiveNames = {
    "required_hits", "use_spf", "use_surbl", "use_domainkeys", "report_safe"};
inline constexpr std::size_t kRequiredHits = 0;
inline constexpr std::size_t kUseSPF = 1;
inline constexpr std::size_t kUseSURBL = 2;
inline constexpr std::size_t kUseDomainKeys = 3;
inline constexpr std::size_t kReportSafe = 4;

// One value per name of kLocalCfDirectiveNames; none when the file lacks it.
using TLocalCfValues = std::array<std::optional<std::string>, kLocalCfDirectiveNames.size()>;

// The text as the page handles it: trimmed and ended with CR LF.
std::string NormalizeLocalCfText(const std::string& text);
TLocalCfValues ReadLocalCfDirectives(const std::string& text);
// The normalised text with the values given written in (see above).
std::string WriteLocalCfDirectives(const std::string& text, const TLocalCfValues& values);
