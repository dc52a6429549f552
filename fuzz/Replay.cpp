// The replay program: runs stored inputs through the harnesses built into it
// (the normal compiler, no libFuzzer), so that every input of the corpus, and
// every crash once found and fixed, is checked by the test suite.
//
//   fuzz_replay TARGET PATH...   every regular file under each PATH (or PATH
//                                itself) through harness TARGET
//   fuzz_replay --list           the names of the harnesses
//
// Exit status 0 when every input ran; 2 for a usage error, an unknown
// harness or a path without inputs. A harness that finds a fault aborts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzTarget.h"

namespace fuzz {
namespace {

std::map<std::string, TFuzzEntry, std::less<>>& Targets() {
  static std::map<std::string, TFuzzEntry, std::less<>> targets;
  return targets;
}

// The inputs a path stands for, sorted so that a run is repeatable.
std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> inputs;
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    inputs.push_back(path);
    return inputs;
  }
  for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) inputs.push_back(it->path());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

}  // namespace

bool RegisterTarget(std::string_view name, TFuzzEntry entry) {
  Targets().emplace(std::string(name), entry);
  return true;
}

TFuzzEntry FindTarget(std::string_view name) {
  const auto it = Targets().find(name);
  return it == Targets().end() ? nullptr : it->second;
}

}  // namespace fuzz

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& [name, entry] : fuzz::Targets()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET PATH... | --list\n", argv[0]);
    return 2;
  }
  const fuzz::TFuzzEntry entry = fuzz::FindTarget(argv[1]);
  if (entry == nullptr) {
    std::fprintf(stderr, "%s: no harness named %s\n", argv[0], argv[1]);
    return 2;
  }
  int total = 0;
  for (int i = 2; i < argc; ++i) {
    const std::vector<std::filesystem::path> inputs = fuzz::InputsOf(argv[i]);
    if (inputs.empty()) {
      std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[i]);
      return 2;
    }
    for (const std::filesystem::path& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
        return 2;
      }
      std::fprintf(stderr, "%s\n", input.c_str());
      entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++total;
    }
  }
  std::printf("%s: %d inputs replayed\n", argv[1], total);
  return 0;
}
