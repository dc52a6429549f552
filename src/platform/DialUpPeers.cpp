/*
 * Lists the regular files of a folder by name, sorted, skipping hidden and back-up names.
 */
#include "platform/DialUpPeers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

std::vector<std::string> ListDialUpConnections(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error), end;
  // An error on opening or advancing ends the loop, keeping the names gathered so far.
  for (; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.' || name.back() == '~') continue;
    std::error_code statError;
    if (!it->is_regular_file(statError) || statError) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
