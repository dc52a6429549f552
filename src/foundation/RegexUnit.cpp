#include "RegexUnit.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Enough for any sensible filter pattern; a catastrophic backtrack stops here.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

struct TCodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using TCode = std::shared_ptr<pcre2_code>;

struct THandles {
  std::mutex lock;
  std::unordered_map<std::uint32_t, TCode> codes;
  std::uint32_t next = 1;
};

THandles& Handles() {
  static THandles handles;
  return handles;
}

TCode Compile(const std::string& pattern, std::uint32_t flags) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::uint32_t options = (flags & 1u) ? PCRE2_CASELESS : 0;
  if (flags & kRegexMultiLine) options |= PCRE2_MULTILINE;
  if (flags & kRegexDotAll) options |= PCRE2_DOTALL;
  // Texts stay bytes: a subject that is no valid UTF-8 still matches where
  // it can.
  if (flags & kRegexUtf) options |= PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (flags & kRegexExtended) options |= PCRE2_EXTENDED;
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      (flags & kRegexAnyLineEnd) ? pcre2_compile_context_create(nullptr) : nullptr, &pcre2_compile_context_free);
  if (context) pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                   &offset, context.get());
  // A failed JIT compile leaves the interpreted code, which still works.
  if (code && (flags & kRegexJit)) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code ? TCode(code, TCodeDeleter{}) : TCode();
}

// Runs one match from `from`; the span of the whole match, or nothing.
std::optional<TRegexSpan> MatchAt(const TCode& code, std::string_view text, std::size_t from) {
  if (!code || from > text.size()) return std::nullopt;
  // One match context (with the limits) and one match block per thread:
  // the spam rules run about a thousand patterns per message. Only the
  // whole match's span is read, so one pair of offsets is enough (a match
  // with more groups than that still reports its span).
  thread_local const std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context = [] {
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> made(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (made) {
      pcre2_set_match_limit(made.get(), kMatchLimit);
      pcre2_set_depth_limit(made.get(), kDepthLimit);
    }
    return made;
  }();
  thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
  if (!context || !data) return std::nullopt;
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0,
                             data.get(), context.get());
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  if (vector[1] < vector[0]) return std::nullopt;  // \K tricks can give an inverted span
  return TRegexSpan{vector[0], vector[1] - vector[0]};
}

TCode Lookup(std::uint32_t handle) {
  auto& handles = Handles();
  std::lock_guard guard(handles.lock);
  auto found = handles.codes.find(handle);
  return found == handles.codes.end() ? TCode() : found->second;
}

}  // namespace

bool LoadRegexLibrary(const std::string& /*folder*/) { return true; }

std::uint32_t RegexCompile(const std::string& pattern, std::uint32_t flags) {
  TCode code = Compile(pattern, flags);
  if (!code) return 0;
  auto& handles = Handles();
  std::lock_guard guard(handles.lock);
  std::uint32_t handle = handles.next;
  while (handle == 0 || handles.codes.count(handle)) ++handle;
  handles.next = handle + 1;
  handles.codes.emplace(handle, std::move(code));
  return handle;
}

int RegexExecute(std::uint32_t handle, std::string_view text) {
  return MatchAt(Lookup(handle), text, 0) ? 1 : 0;
}

class TRegexProgram {
 public:
  explicit TRegexProgram(TCode code) : Code(std::move(code)) {}
  TCode Code;
};

std::shared_ptr<const TRegexProgram> RegexProgramOf(std::uint32_t handle) {
  TCode code = Lookup(handle);
  return code ? std::make_shared<const TRegexProgram>(std::move(code)) : nullptr;
}

int RegexExecuteProgram(const TRegexProgram& program, std::string_view text) {
  return MatchAt(program.Code, text, 0) ? 1 : 0;
}

void RegexFree(std::uint32_t handle) {
  auto& handles = Handles();
  std::lock_guard guard(handles.lock);
  handles.codes.erase(handle);
}

bool RegexMatch(const std::string& pattern, std::string_view text, std::uint32_t flags) {
  const std::uint32_t handle = RegexCompile(pattern, flags);
  if (handle == 0) return false;
  const int result = RegexExecute(handle, text);
  RegexFree(handle);
  return result == 1;
}

std::optional<TRegexSpan> RegexFind(const std::string& pattern, std::string_view text, std::uint32_t flags,
                                    std::size_t from) {
  return MatchAt(Compile(pattern, flags), text, from);
}

std::optional<TRegexSpan> RegexFindLast(const std::string& pattern, std::string_view text, std::uint32_t flags,
                                        std::size_t before) {
  TCode code = Compile(pattern, flags);
  std::optional<TRegexSpan> last;
  std::size_t from = 0;
  while (auto span = MatchAt(code, text, from)) {
    if (span->Start >= before) break;
    last = span;
    // Every start position counts: "aa" in "aaa" last starts at 1, not 0.
    from = span->Start + 1;
  }
  return last;
}
