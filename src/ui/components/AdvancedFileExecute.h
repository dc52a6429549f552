/*
 * Declares shell-execution settings as plain fields, with enums for the verb style and the window
 * state; no code here reads or acts on them.
 */
#pragma once
// TAdvancedFileExecute: shell-execution settings that the main window keeps;
// nothing runs them.
#include <string>

#include "ui/Component.h"

enum TExeStyle { esConfigure, esDefault, esEdit, esExplore, esFind, esInstall, esNew, esOpen, esPlay, esPrint, esTest };
enum TExeWindowState { ewsNormal, ewsMinimized, ewsMaximized, ewsHidden };

class TAdvancedFileExecute : public ui::TComponent {
 public:
  using ui::TComponent::TComponent;
  UI_CLASS(TAdvancedFileExecute)
  std::string ExeParameters;
  std::string ExePath;
  std::string FileName;
  TExeStyle ExeStyle = esDefault;
  TExeWindowState WindowState = ewsNormal;
};
