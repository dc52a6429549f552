/*
 * Holds one scratch folder per process, created by Scratch() on first use and pointing TMPDIR at
 * its tmp subfolder. ScratchFolder and WriteScratchFile both go through it, so whichever is called
 * first creates the folder. TakeSelector removes one leading byte from the input.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "support/TempDir.h"

namespace fuzz {
namespace {

// Lives until exit, so the folder is removed with everything in it.
const testsupport::TempDir& Scratch() {
  static const std::unique_ptr<testsupport::TempDir> scratch = [] {
    auto dir = std::make_unique<testsupport::TempDir>();
    std::filesystem::create_directories(dir->path() / "tmp");
    // The overwrite flag 1 replaces any TMPDIR the process inherited.
    setenv("TMPDIR", (dir->path() / "tmp").c_str(), 1);
    return dir;
  }();
  return *scratch;
}

}  // namespace

std::uint8_t TakeSelector(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  return selector;
}

const std::string& ScratchFolder() {
  static const std::string folder = Scratch().path().string() + "/";
  return folder;
}

std::string WriteScratchFile(const std::string& relative, std::string_view bytes) {
  return Scratch().write(relative, std::string(bytes));
}

}  // namespace fuzz
