// Wildcard matching on patterns built to make a matcher work hard, against a
// long run of "a", once failing (no "b" at the end) and once matching:
// - Stars: k stars between single letters ("*a*a...*a*b"), which makes a
//   backtracking matcher try every way of spreading the text over the stars;
// - Tail: one star and a literal tail of k letters ("*aa...ab"), the worst
//   case of a matcher that falls back to the last star.
// fnmatch(3) runs on the same inputs as a baseline.
#include "foundation/StringUnit.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>

namespace {

// The matcher looks at 255 bytes at most; longer texts would not compare like with like.
constexpr size_t kTextLength = 255;

std::string StarPattern(int stars) {
  std::string pattern;
  for (int i = 0; i < stars; ++i) pattern += "*a";
  return pattern + "*b";
}

std::string Text(bool matching) {
  std::string text(kTextLength, 'a');
  if (matching) text.back() = 'b';
  return text;
}

std::string TailPattern(int letters) {
  std::string pattern(static_cast<size_t>(letters) + 2, 'a');
  pattern.front() = '*';
  pattern.back() = 'b';
  return pattern;
}

void CheckSameAnswer(benchmark::State& state, const std::string& text, const std::string& pattern) {
  const bool ours = WildcardMatch(text, pattern);
  const bool theirs = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
  if (ours != theirs) state.SkipWithError("WildcardMatch and fnmatch disagree");
}

template <std::string (*MakePattern)(int)>
void BM_WildcardMatch(benchmark::State& state) {
  const std::string pattern = MakePattern(static_cast<int>(state.range(0)));
  const std::string text = Text(state.range(1) != 0);
  CheckSameAnswer(state, text, pattern);
  for (auto _ : state) benchmark::DoNotOptimize(WildcardMatch(text, pattern));
}

template <std::string (*MakePattern)(int)>
void BM_Fnmatch(benchmark::State& state) {
  const std::string pattern = MakePattern(static_cast<int>(state.range(0)));
  const std::string text = Text(state.range(1) != 0);
  CheckSameAnswer(state, text, pattern);
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(pattern.c_str(), text.c_str(), 0));
}

// Arguments: the pattern's size parameter, whether the text ends in the final "b".
void SizeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"k", "match"});
  for (int k : {2, 8, 32, 100})
    for (int match : {0, 1}) b->Args({k, match});
}

}  // namespace

BENCHMARK_TEMPLATE(BM_WildcardMatch, StarPattern)->Name("WildcardMatch/Stars")->Apply(SizeArgs);
BENCHMARK_TEMPLATE(BM_Fnmatch, StarPattern)->Name("Fnmatch/Stars")->Apply(SizeArgs);
BENCHMARK_TEMPLATE(BM_WildcardMatch, TailPattern)->Name("WildcardMatch/Tail")->Apply(SizeArgs);
BENCHMARK_TEMPLATE(BM_Fnmatch, TailPattern)->Name("Fnmatch/Tail")->Apply(SizeArgs);
