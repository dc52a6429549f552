#pragma once
// TConsoleLanguages: the main window's language files. It keeps the language
// list behind the Options > Languages menu, the chosen file, and applies it:
//
// - LoadLanguageList (while the window is created): "Default" (the chosen
//   file empty), then one radio item per file of the installation's
//   "xml\lang\" folder whose first line carries a caption
//   (console/LanguageFiles.h), checked when its file is the one the
//   preferences hold.
// - ApplyLanguage(reload): the chosen file is the preferences' one, or at the
//   first show when none is stored, the product information's
//   DEFAULTLANGUAGE (a relative name is taken in "xml\lang\"). The console's
//   message keys are registered on first need (a file applied or exported).
//   The file's texts go onto every form, the message texts and the navigation
//   titles. Without `reload`, the "exportlanguage" switch writes every text in
//   force to its file (the second command-line parameter, else the program's
//   path followed by ".lng") and ends the program with exit code 0, without
//   saving the preferences.
// - Choose (a menu item, "Load language..." or Ctrl+F9): applies the file at
//   once and keeps its name in the preferences (offset 2322, at most 255
//   bytes). "Default" applies nothing now: the English texts return at the
//   next start.
//
// A missing, unreadable or odd file changes nothing and shows nothing.
// User-interface thread only; the window owns this object.
#include <functional>
#include <string>
#include <vector>

#include "console/ShellServices.h"

class TConfigForm;

namespace ui {
class TComponent;
class TMenuItem;
}  // namespace ui

struct TLanguage {
  std::string FileName;  // native path; empty for "Default"
  std::string Caption;
  ui::TMenuItem* MenuItem = nullptr;
};

class TConsoleLanguages : public ILanguageFiles {
 public:
  explicit TConsoleLanguages(TConfigForm& form) : form_(form) {}

  void LoadLanguageList() override;
  void ApplyLanguage(bool reload) override;

  const std::vector<TLanguage>& Languages() const { return languages_; }
  const std::string& ChosenFile() const { return chosen_; }
  // Makes `fileName` the chosen file (cut to 255 bytes), applies it and
  // keeps it in the preferences.
  void Choose(const std::string& fileName);
  // ApplyLanguage(true), then the chosen name into the preferences.
  void LoadChosenLanguage();
  // Handlers of "Load language...", of a language item and of Ctrl+F9.
  void LoadlanguageItemClick();
  void DefaultLanguageClick(ui::TComponent* Sender);
  void ReloadLangExecute() { LoadChosenLanguage(); }

  // What ends the program after an export; tests replace it.
  std::function<void(int exitCode)> ExitProcess;

 private:
  void AddLanguageItem(const std::string& caption, const std::string& fileName);

  TConfigForm& form_;
  std::vector<TLanguage> languages_;
  std::string chosen_;
  bool chosenRead_ = false;
};
