#include "FuzzInstallation.h"

#include <filesystem>

#include "FuzzSupport.h"
#include "store/settings/ServerSettingsState.h"
#include "support/TestInstallation.h"

namespace fuzz {

namespace {
// The installation of the input being run; the next input's replaces it.
// The last one is never ended: at exit the server state its end would reset
// may be gone already. Its folder lies in the scratch folder (the scratch
// folder is the temporary folder), which goes at exit.
testsupport::TestInstallation*& Current() {
  static testsupport::TestInstallation* current = nullptr;
  return current;
}
}  // namespace

std::string FreshInstallation() {
  ScratchFolder();
  delete Current();
  Current() = new testsupport::TestInstallation();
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
