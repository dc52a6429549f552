#pragma once
// A fresh installation folder for one test: the folder state and the settings
// record start as at program start, the install folder is a private temporary
// folder, and everything is reset again when the test ends.
#include <filesystem>
#include <string>

#include "foundation/FileUnit.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "support/TempDir.h"

namespace storetest {

class TInstallation {
 public:
  TInstallation() { Restart(); }
  ~TInstallation() { Reset(); }
  TInstallation(const TInstallation&) = delete;
  TInstallation& operator=(const TInstallation&) = delete;

  // Back to program start with this folder as the install folder, e.g. to
  // resolve the folders again after writing "path.dat".
  void Restart() const {
    Reset();
    SetInstallFolder(Install());
  }

  // The install folder as the server stores it (a native folder is a valid
  // server path) and native paths inside it.
  std::string Install() const { return dir_.path().string() + "/"; }
  std::string Native(const std::string& relative) const { return dir_.file(relative); }
  std::string Write(const std::string& relative, const std::string& bytes) const { return dir_.write(relative, bytes); }
  std::string Read(const std::string& relative) const { return testsupport::TempDir::read(Native(relative)); }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Native(relative)); }
  // Copies a fixture under tests/data into the folder.
  void CopyFixture(const std::string& fixture, const std::string& relative) const {
    Write(relative, testsupport::TempDir::read(testsupport::DataPath(fixture)));
  }

 private:
  static void Reset() {
    ResetServerPaths();
    ResetServerSettingsState();
  }
  testsupport::TempDir dir_;
};

}  // namespace storetest
