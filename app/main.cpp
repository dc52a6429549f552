#include <cstdio>

#include "antispam/SpamSettingsUnit.h"
#include "foundation/Product.h"
#include "foundation/SystemUnit.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"

namespace {

// The settings load reads the anti-spam settings through hooks, since the
// anti-spam library sits above the store.
void ConnectSettingsLoadHooks() {
  TSettingsLoadHooks hooks = SettingsLoadHooks();
  hooks.LoadSpamSettings = [] { LoadSaveSpamSettings("", 0); };
  hooks.SpamMaxThreads = [] { return SpamSettings()->SpamMaxThreads; };
  SetSettingsLoadHooks(hooks);
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  std::puts(product::kTitle);

  LoadServerPaths();
  SetSpamFolderSources(InstallFolder(), SpamFolderOverride());
  ConnectSettingsLoadHooks();
  if (!LoadServerSettings(false, false)) {
    std::fputs("The server settings could not be read.\n", stderr);
    return 1;
  }
  return 0;
}
