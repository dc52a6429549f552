#pragma once
// A private temporary folder for one test, removed with everything in it
// when the object goes out of scope.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Full native path of a name inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes bytes to a file inside the folder (creating sub-folders) and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  // Reads a whole file; empty when it does not exist.
  static std::string read(const std::string& path);

 private:
  std::filesystem::path path_;
};

// Points TMPDIR at a private folder while it lives, so that code using the
// per-user temporary folder sees only its own files even while other test
// programs run beside it. The old value comes back at the end.
class ScopedTempRoot {
 public:
  ScopedTempRoot();
  ~ScopedTempRoot();
  ScopedTempRoot(const ScopedTempRoot&) = delete;
  ScopedTempRoot& operator=(const ScopedTempRoot&) = delete;

 private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

// Path of a fixture under tests/data.
std::string DataPath(const std::string& relative);

// The paths of the files in `folder` whose names end in `suffix`, sorted;
// none when the folder cannot be read.
std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix);

}  // namespace testsupport
