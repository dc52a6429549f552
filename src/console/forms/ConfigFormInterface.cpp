// The main window's interface files and modes: applying a file to the
// window's components, menu items, tab sheets and navigation nodes,
// switching between files, the Options menu's mode items and the status
// bar's mode text. The file name is a field of the server's settings record.
#include <memory>
#include <string>

#include "console/InterfaceFiles.h"
#include "console/NavigationTree.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "foundation/LogUnit.h"
#include "foundation/XMLUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

using namespace ui;

namespace {

// The product information's LOADINTERFACE text; empty when none.
std::string ProductInterfaceFile() {
  std::string name;
  ReadProductInfoKey("LOADINTERFACE", name);
  return name;
}

}  // namespace

void TConfigForm::ApplyInterfaceFile(const std::string& fileName, bool force, bool visible) {
  TInterfaceTargets targets;
  targets.FindComponent = [this](const std::string& path) { return ui::FindComponentByPath(path, this); };
  targets.SetNodeVisible = [this](const std::string& id, bool shown) { SetNodeShown(FindNodeById(id), shown); };
  ApplyInterfaceFileAt(InterfaceFilePath(InstallFolder(), fileName), force, visible, targets);
  if (!force) AppliedInterfaceFile = fileName;
}

void TConfigForm::ApplyStoredInterfaceFiles() {
  ApplyInterfaceFile(ServerSettings().InterfaceFile(), false, true);
  const std::string extra = ProductInterfaceFile();
  if (!extra.empty()) {
    const std::string applied = AppliedInterfaceFile;
    ApplyInterfaceFile(extra, false, true);
    AppliedInterfaceFile = applied;  // the mode follows the settings' file
  }
}

void TConfigForm::SwitchInterface(const std::string& oldName, const std::string& newName) {
  NodeMenu->BeginUpdate();
  try {
    // Whatever the old file listed shows again before the new one applies.
    if (!oldName.empty()) ApplyInterfaceFile(oldName, true, true);
    ApplyInterfaceFile(newName, false, true);
  } catch (...) {
    LogCaughtException("Switching the interface file to " + newName);
    // A failed switch leaves what was applied so far.
  }
  NodeMenu->EndUpdate();
}

void TConfigForm::SetInterfaceMode(int mode) {
  // The interface on screen, which may differ from the stored name after the
  // settings were (re)loaded.
  const std::string current = AppliedInterfaceFile;
  std::string name = ServerSettings().InterfaceFile();
  if (mode < 0) {
    TMenuItem* items[] = {AdvancedMode, BasicMode, CustomMode};
    items[InterfaceModeOfFileName(name)]->SetChecked(true);
  } else {
    const std::string file = InterfaceModeFileName(mode);
    if (file.empty()) return;
    TMenuItem* items[] = {AdvancedMode, BasicMode, CustomMode};
    items[mode]->SetChecked(true);
    ServerSettings().SetInterfaceFile(file);
    name = file;
    ConfigChange(this);
  }
  if (name != current) {
    SwitchInterface(current, name);
    RepaintStatusBar();
  }
}

void TConfigForm::AdvancedModeClick(TComponent* Sender) {
  if (Sender) SetInterfaceMode(Sender->Tag);
}

std::string TConfigForm::InterfaceModeCaption() const {
  if (BasicMode->Checked()) return MessageTexts::cBasicInterface;
  if (CustomMode->Checked()) return MessageTexts::cCustomInterface;
  return MessageTexts::cAdvancedInterface;
}

void TConfigForm::ReloadInterfaceExecute(TComponent* /*Sender*/) {
  BuildNavigationTree();
  const std::string name = ServerSettings().InterfaceFile();
  SwitchInterface(name, name);
  RepaintStatusBar();
}
