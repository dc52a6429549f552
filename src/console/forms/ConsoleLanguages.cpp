#include "console/forms/ConsoleLanguages.h"

#include <cstdio>
#include <cstdlib>

#include "console/ConsoleStartup.h"
#include "console/LanguageFiles.h"
#include "console/MessageTexts.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/SystemUnit.h"
#include "store/settings/ServerPaths.h"

using namespace ui;

namespace {

constexpr std::size_t kLanguageFileMax = 255;
// The language items form one radio group of their own.
constexpr int kLanguageGroup = 2;

std::string ConsoleLanguagesCut255(std::string text) {
  text.resize(Utf8CutLength(text, kLanguageFileMax));
  return text;
}

// The installation's language folder as a native path; empty without an
// installation folder.
std::string LanguageFolder() {
  const std::string install = InstallFolder();
  return install.empty() ? std::string() : NativePath(install + "xml\\lang\\");
}

// The file the product information names, a relative name taken in the
// language folder.
std::string ProductDefaultLanguage() {
  std::string name;
  if (!ReadProductInfoKey("DEFAULTLANGUAGE", name)) return {};
  name = Trim(name);
  if (name.empty() || IsAbsolutePath(name)) return name.empty() ? name : NativePath(name);
  return LanguageFolder().empty() ? std::string() : LanguageFolder() + NativePath(name);
}

bool ExportSwitch(std::string& exportFile) {
  std::string unused;
  if (!GetCmdSwitch("exportlanguage", unused)) return false;
  exportFile = CommandLineParameter(2);
  if (IsConsoleSwitch(exportFile)) exportFile.clear();
  if (exportFile.empty()) exportFile = CommandLineParameter(0) + ".lng";
  exportFile = ConsoleLanguagesCut255(exportFile);
  return true;
}

}  // namespace

void TConsoleLanguages::LoadLanguageList() {
  languages_.clear();
  // Items of an earlier list go (the list is normally built once).
  TMenuItem* menu = form_.LanguageMenu;
  while (menu->Count() > 2) menu->Delete(menu->Count() - 1);
  chosen_ = form_.Prefs.Record.LanguageFile();
  chosenRead_ = !chosen_.empty();
  AddLanguageItem(MessageTexts::cMenuLangDefault, "");
  const std::string folder = LanguageFolder();
  if (!folder.empty())
    for (const TLanguageFile& file : ScanLanguageFiles(folder)) AddLanguageItem(file.Caption, file.FileName);
}

void TConsoleLanguages::AddLanguageItem(const std::string& caption, const std::string& fileName) {
  auto* item = form_.MainMenu->Make<TMenuItem>("");
  item->SetCaption(caption);
  item->Tag = static_cast<int>(languages_.size());
  item->RadioItem = true;
  item->GroupIndex = kLanguageGroup;
  item->OnClick = [this](TComponent* sender) { DefaultLanguageClick(sender); };
  form_.LanguageMenu->Add(item);
  languages_.push_back({fileName, caption, item});
  if (fileName == form_.Prefs.Record.LanguageFile()) item->SetChecked(true);
}

void TConsoleLanguages::ApplyLanguage(bool reload) {
  // At the first show, a console without a stored choice takes the one the
  // product information names.
  if (!chosenRead_ && !reload) {
    chosenRead_ = true;
    if (chosen_.empty()) chosen_ = ConsoleLanguagesCut255(ProductDefaultLanguage());
  }
  std::string exportFile;
  const bool exporting = ExportSwitch(exportFile);

  static bool consoleStringsRegistered = false;  // the table is the program's
  if ((!chosen_.empty() || exporting) && !consoleStringsRegistered) {
    RegisterConsoleStrings();
    consoleStringsRegistered = true;
  }

  if (!chosen_.empty() && ImportLanguageFile(chosen_, Application(), true)) {
    std::string text = LoadFileToString(chosen_);
    form_.ApplyLanguageXml(true, text);
    form_.RepaintStatusBar();
  }

  if (!reload && exporting) {
    std::string menuItems;
    form_.ApplyLanguageXml(false, menuItems);
    if (!ExportLanguageFile(exportFile, Application(), true, menuItems))
      std::fprintf(stderr, "console: the language file could not be written to %s\n", exportFile.c_str());
    if (ExitProcess) {
      ExitProcess(0);
    } else {
      // Ends at once: the preferences are not saved and no window shows.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
}

void TConsoleLanguages::LoadChosenLanguage() {
  ApplyLanguage(true);
  form_.Prefs.Record.SetLanguageFile(chosen_);
}

void TConsoleLanguages::Choose(const std::string& fileName) {
  chosen_ = ConsoleLanguagesCut255(fileName);
  chosenRead_ = true;
  LoadChosenLanguage();
}

void TConsoleLanguages::LoadlanguageItemClick() {
  TOpenDialog dialog(nullptr);
  dialog.Filter = "All files (*.*)|*.*";
  dialog.InitialDir = LanguageFolder();
  if (!dialog.Execute()) return;
  Choose(dialog.FileName);
  // A file picked by hand is in no list entry: no item stays checked.
  for (const TLanguage& language : languages_) language.MenuItem->SetChecked(false);
}

void TConsoleLanguages::DefaultLanguageClick(TComponent* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item || item->Tag < 0 || item->Tag >= static_cast<int>(languages_.size())) return;
  item->SetChecked(true);
  Choose(languages_[static_cast<std::size_t>(item->Tag)].FileName);
}
