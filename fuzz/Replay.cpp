// The replay program: runs stored inputs through the harnesses built into it
// (the normal compiler, no libFuzzer), so that every input of the corpus, and
// every crash once found and fixed, is checked by the test suite.
//
//   fuzz_replay [--timeout SECONDS] TARGET PATH...
//                                every regular file under each PATH (or PATH
//                                itself) through harness TARGET; an input that
//                                takes longer than SECONDS (2 unless given, as
//                                the fuzzers allow) is a finding
//   fuzz_replay --list           the names of the harnesses
//   fuzz_replay --dictionaries DIR
//                                reads every DIR/NAME.dict the way libFuzzer
//                                does; fails on one it would refuse (libFuzzer
//                                then exits before its first run) and on one
//                                that names no harness
//
// Exit status 0 when every input ran in time; 1 for a dictionary libFuzzer
// cannot read or an input that took too long (every input still runs, and
// each slow one is named); 2 for a usage error, an unknown harness or a path
// without inputs. A harness that finds a fault aborts.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// One entry of a libFuzzer dictionary: optional name, then a value between
// double quotes ending the line, with \\, \" and \xAB as its only escapes
// and printable or blank bytes only. An empty value is refused as well.
// Follows libFuzzer's own reader, which rejects the whole file on one bad line.
bool DictionaryEntryReadable(std::string_view line) {
  std::size_t left = 0;
  std::size_t right = line.size() - 1;
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (left < right && blank(line[left])) ++left;
  while (right > left && blank(line[right])) --right;
  if (right - left < 2 || line[right] != '"') return false;
  --right;
  while (left < right && line[left] != '"') ++left;
  if (left >= right) return false;
  ++left;
  for (std::size_t pos = left; pos <= right; ++pos) {
    const auto byte = static_cast<unsigned char>(line[pos]);
    if (std::isprint(byte) == 0 && std::isspace(byte) == 0) return false;
    if (byte != '\\') continue;
    if (pos + 1 <= right && (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
      ++pos;
    } else if (pos + 3 <= right && line[pos + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(line[pos + 2])) != 0 &&
               std::isxdigit(static_cast<unsigned char>(line[pos + 3])) != 0) {
      pos += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The lines of the dictionary libFuzzer would refuse, as "file:line: text";
// an empty file is refused whole.
std::vector<std::string> UnreadableDictionaryLines(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.empty()) return {path.string() + ": empty or unreadable"};
  std::vector<std::string> faults;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r\v\f");
    if (first == std::string_view::npos || line[first] == '#') continue;
    if (!DictionaryEntryReadable(line))
      faults.push_back(path.string() + ":" + std::to_string(number) + ": " + std::string(line));
  }
  return faults;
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
  if (argc == 3 && std::string_view(argv[1]) == "--dictionaries") {
    int checked = 0;
    bool readable = true;
    for (const std::filesystem::path& path : fuzz::InputsOf(argv[2])) {
      if (path.extension() != ".dict") continue;
      ++checked;
      for (const std::string& fault : fuzz::UnreadableDictionaryLines(path)) {
        std::fprintf(stderr, "%s: libFuzzer refuses this entry\n", fault.c_str());
        readable = false;
      }
      if (fuzz::FindTarget(path.stem().string()) == nullptr) {
        std::fprintf(stderr, "%s: no harness of that name uses it\n", path.c_str());
        readable = false;
      }
    }
    if (checked == 0) {
      std::fprintf(stderr, "%s: no dictionaries in %s\n", argv[0], argv[2]);
      return 2;
    }
    std::printf("%d dictionaries checked\n", checked);
    return readable ? 0 : 1;
  }
  // The time one input may take, as libFuzzer's -timeout holds the fuzzers
  // to it.
  double limitSeconds = 2.0;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--timeout") {
    char* end = nullptr;
    limitSeconds = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || !(limitSeconds > 0)) {
      std::fprintf(stderr, "%s: --timeout wants a number of seconds above 0\n", argv[0]);
      return 2;
    }
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--timeout SECONDS] TARGET PATH... | --list | --dictionaries DIR\n", argv[0]);
    return 2;
  }
  const char* const name = argv[first];
  const fuzz::TFuzzEntry entry = fuzz::FindTarget(name);
  if (entry == nullptr) {
    std::fprintf(stderr, "%s: no harness named %s\n", argv[0], name);
    return 2;
  }
  int total = 0;
  int slow = 0;
  for (int i = first + 1; i < argc; ++i) {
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
      const auto start = std::chrono::steady_clock::now();
      entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > limitSeconds) {
        std::fprintf(stderr, "%s: %s took %.3f s, more than the %g s an input may take\n", argv[0], input.c_str(),
                     seconds, limitSeconds);
        ++slow;
      }
      ++total;
    }
  }
  std::printf("%s: %d inputs replayed\n", name, total);
  if (slow > 0) {
    std::fprintf(stderr, "%s: %d inputs of %s took too long\n", argv[0], slow, name);
    return 1;
  }
  return 0;
}
