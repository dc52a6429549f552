#pragma once
// The frame of every harness in this folder. A harness file holds one parser
// of outside input behind CORVANE_FUZZ_TARGET(name) { ... }, whose body sees
// the input as `data` and `size` and returns 0.
//
// The same file is built two ways:
// - for libFuzzer (CORVANE_LIBFUZZER defined, clang, scripts/fuzz): the body
//   is the program's LLVMFuzzerTestOneInput, one program per harness;
// - into the replay program (fuzz_replay, the normal compiler): the body
//   registers itself under its name, and the replay runs the inputs of
//   fuzz/corpus/<name>/ through it, so that an input that crashed once stays
//   in the suite.
// A harness checks what its parser promises with CORVANE_FUZZ_CHECK: a
// broken promise aborts, which both builds report as a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

using TFuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Adds a harness to the replay program's table; true, so that it can start
// a static initialiser.
bool RegisterTarget(std::string_view name, TFuzzEntry entry);
// The harness of that name in the replay program; nullptr when none.
TFuzzEntry FindTarget(std::string_view name);

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace fuzz

#define CORVANE_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::CheckFailed(#condition, __FILE__, __LINE__))

#ifdef CORVANE_LIBFUZZER
#define CORVANE_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#else
#define CORVANE_FUZZ_TARGET(name)                                                   \
  static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size);        \
  [[maybe_unused]] static const bool kFuzzRegistered_##name =                      \
      ::fuzz::RegisterTarget(#name, FuzzTarget_##name);                            \
  static int FuzzTarget_##name(const std::uint8_t* data, std::size_t size)
#endif
