/*
 * Per-test folders and file helpers. TempDir makes a unique folder through mkdtemp under TMPDIR,
 * or under /tmp when TMPDIR is unset or empty. Its destructor removes the whole tree and ignores
 * errors. ScopedTempRoot owns such a folder and points TMPDIR at it for its lifetime, restoring or
 * unsetting the old value afterwards.
 */
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // E.g. with TMPDIR set to "" the pattern is "/tmp/corvane-test-XXXXXX"; mkdtemp replaces the six
  // X characters.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvane-test-XXXXXX";
  // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string TempDir::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// dir_ is built before this body runs, so the private folder is made under the previous TMPDIR,
// not inside itself.
ScopedTempRoot::ScopedTempRoot() {
  const char* old = std::getenv("TMPDIR");
  hadOld_ = old != nullptr;
  if (hadOld_) old_ = old;
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

// This body runs before dir_ is destroyed: TMPDIR is restored first, then the folder is removed.
ScopedTempRoot::~ScopedTempRoot() {
  if (hadOld_) {
    ::setenv("TMPDIR", old_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

std::string DataPath(const std::string& relative) {
#ifdef CORVANE_TEST_DATA
  return std::string(CORVANE_TEST_DATA) + "/" + relative;
#else
  return "tests/data/" + relative;
#endif
}

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Name ends in suffix, e.g. "a.eml" with ".eml"; names shorter than the suffix are skipped.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(entry.path().string());
  }
  // directory_iterator order is unspecified, so the result is sorted to give the same order on
  // every run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
