// Data packages: the input is a package file. The check and the extraction
// must agree, and no entry may land outside the target's parent folder,
// whatever its name says.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/DataPackage.h"
#include "foundation/LogUnit.h"

CORVANE_FUZZ_TARGET(package) {
  static const bool quiet = [] {
    TLogConfig config;
    config.NoLogFiles = true;
    SetLogConfig(config);
    return true;
  }();
  (void)quiet;
  namespace fs = std::filesystem;
  const std::string file = fuzz::WriteScratchFile("package/in.qpkg", fuzz::AsText(data, size));
  const std::string base = fuzz::ScratchFolder() + "package/";
  const std::string root = base + "root/";
  fs::remove_all(root);
  fs::create_directories(root + "target");
  std::string error;
  const bool sound = CheckDataPackage(file, 0, error);
  const bool extracted = ExtractDataPackage(file, root + "target/", false, "", 0, "", true);
  CORVANE_FUZZ_CHECK(sound || !extracted);
  CORVANE_FUZZ_CHECK(sound || error.size() > 0);
  // Everything beside the input lies below root, the target's parent.
  for (const auto& e : fs::directory_iterator(base))
    CORVANE_FUZZ_CHECK(e.path().filename() == "in.qpkg" || e.path().filename() == "root");
  return 0;
}
