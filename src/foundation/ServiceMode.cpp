#include "foundation/ServiceMode.h"
#include "foundation/StringUnit.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

// True when a parameter names the switch `name` ("=" form, letter case
// ignored). A stand-in until the shared command-line reader exists.
bool HasCmdSwitch(const std::vector<std::string>& parameters, const std::string& name) {
  for (const std::string& parameter : parameters) {
    if (parameter.size() <= 1) continue;
    if (parameter[0] != '-' && parameter[0] != '/') continue;
    std::size_t start = 1;
    if (parameter[1] == '-' || parameter[1] == '/') start = 2;
    const std::string_view body = std::string_view(parameter).substr(start);
    if (SameText(body.substr(0, body.find('=')), name)) return true;
  }
  return false;
}

// The program parameters after the program name, as the kernel passed them.
std::vector<std::string> OwnParameters() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    parts.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!parts.empty()) parts.erase(parts.begin());
  return parts;
}

}  // namespace

bool ServiceModeFromParameters(const std::vector<std::string>& parameters) {
  return !HasCmdSwitch(parameters, "systray") && !HasCmdSwitch(parameters, "nodaemon");
}

bool ServiceMode() {
  static const bool flag = [] {
    try {
      return ServiceModeFromParameters(OwnParameters());
    } catch (const std::exception&) {
      return true;
    }
  }();
  return flag;
}
