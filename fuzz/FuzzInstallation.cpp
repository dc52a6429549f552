#include "FuzzInstallation.h"

#include <filesystem>
#include <system_error>

#include "FuzzSupport.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"

namespace fuzz {

std::string FreshInstallation() {
  const std::string install = ScratchFolder() + "install/";
  std::error_code error;
  std::filesystem::remove_all(install, error);
  std::filesystem::create_directories(install + "config", error);
  ResetServerPaths();
  ResetServerSettingsState();
  // A record may ask for database storage with any connection text: the
  // harnesses read files only, so the database library stays unloaded.
  TSettingsLoadHooks hooks;
  hooks.LoadDatabaseLibrary = [] { return false; };
  hooks.DBSetConnection = [](const std::string&) {};
  hooks.DBReloadConfig = [] {};
  SetSettingsLoadHooks(hooks);
  SetInstallFolder(install);
  return install;
}

std::string WriteInstallFile(const std::string& relative, std::string_view bytes) {
  return WriteScratchFile("install/" + relative, bytes);
}

}  // namespace fuzz
