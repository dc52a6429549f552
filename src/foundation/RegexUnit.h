#pragma once
// Regular expressions for the content filter's conditions, the spam rules'
// patterns and the text editor's "regex:" search.
//
// The engine is PCRE2 with a match limit and a depth limit, so a hostile
// pattern or text ends as "no match" instead of running for minutes. A
// compiled pattern is an opaque non-zero 32-bit handle; 0 means failure.
// Flags: bit 0 set (kRegexIgnoreCase) matches regardless of letter case;
// bit 2 (kRegexMultiLine) lets "^" and "$" match at every line; bit 3
// (kRegexDotAll) lets "." match line breaks too; bit 16 (kRegexJit) compiles
// the pattern to machine code where PCRE2 offers it (worth it for patterns
// compiled once and run many times; a pattern PCRE2 cannot JIT-compile runs
// interpreted); bit 17 (kRegexAnyLineEnd) takes CR, LF and CR LF as line
// ends, so that "$" matches before the CR of a CR LF text; bit 18
// (kRegexUtf) reads the pattern and the text as UTF-8 (for "\x{...}" escapes
// past 255; text that is no valid UTF-8 still matches where it can); bit 19
// (kRegexExtended) ignores blanks and "#" comments in the pattern. The other
// bits are ignored.
// Texts are bytes; no character-set conversion is done.
//
// The engine is linked in, so LoadRegexLibrary has nothing to load: it
// always reports the engine bound and ignores its folder argument. Callers
// that used to load it before a search may keep doing so.
// All calls are safe from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kRegexMatchCase = 256;
inline constexpr std::uint32_t kRegexIgnoreCase = 257;
inline constexpr std::uint32_t kRegexMultiLine = 4;
inline constexpr std::uint32_t kRegexDotAll = 8;
inline constexpr std::uint32_t kRegexJit = 0x10000;
inline constexpr std::uint32_t kRegexAnyLineEnd = 0x20000;
inline constexpr std::uint32_t kRegexUtf = 0x40000;
inline constexpr std::uint32_t kRegexExtended = 0x80000;

bool LoadRegexLibrary(const std::string& folder = {});
std::uint32_t RegexCompile(const std::string& pattern, std::uint32_t flags);
// 1 when the pattern matches somewhere in the text; 0 otherwise, for an
// unknown handle or when a limit stopped the match.
int RegexExecute(std::uint32_t handle, std::string_view text);
void RegexFree(std::uint32_t handle);
// A compiled pattern held directly, for a caller that runs it very often
// (the spam rules): no handle lookup per run. It stays valid after its
// handle is freed, for as long as it is held. Null for an unknown handle.
class TRegexProgram;
std::shared_ptr<const TRegexProgram> RegexProgramOf(std::uint32_t handle);
// As RegexExecute, for a held program.
int RegexExecuteProgram(const TRegexProgram& program, std::string_view text);
bool RegexMatch(const std::string& pattern, std::string_view text, std::uint32_t flags);

struct TRegexSpan {
  std::size_t Start = 0;
  std::size_t Length = 0;
};
// The first match that starts at or after `from`.
std::optional<TRegexSpan> RegexFind(const std::string& pattern, std::string_view text, std::uint32_t flags,
                                    std::size_t from = 0);
// The last match that starts before `before` (a backward search).
std::optional<TRegexSpan> RegexFindLast(const std::string& pattern, std::string_view text, std::uint32_t flags,
                                        std::size_t before);
