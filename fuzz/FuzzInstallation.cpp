#include "FuzzInstallation.h"

#include <filesystem>
#include <memory>

#include "store/ServerSettingsState.h"
#include "support/TestInstallation.h"

namespace fuzz {

namespace {
// The installation of the input being run; the next input's replaces it.
std::unique_ptr<testsupport::TestInstallation>& Current() {
  static std::unique_ptr<testsupport::TestInstallation> current;
  return current;
}
}  // namespace

std::string FreshInstallation() {
  Current().reset();
  Current() = std::make_unique<testsupport::TestInstallation>();
  std::filesystem::create_directories(Current()->path() / "config");
  // A record may ask for database storage with any connection text: the
  // harnesses read files only, so the database library stays unloaded.
  TSettingsLoadHooks hooks;
  hooks.LoadDatabaseLibrary = [] { return false; };
  hooks.DBSetConnection = [](const std::string&) {};
  hooks.DBReloadConfig = [] {};
  SetSettingsLoadHooks(hooks);
  return Current()->Install();
}

std::string WriteInstallFile(const std::string& relative, std::string_view bytes) {
  if (!Current()) FreshInstallation();
  return Current()->Write(relative, std::string(bytes));
}

}  // namespace fuzz
