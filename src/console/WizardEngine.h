#pragma once
// The wizards: scripted step-by-step dialogs whose every page a PHP program
// produces. This unit holds everything of them but the window: reading the
// description files of the wizard folder, and the run of one wizard (the
// steps, Back, Next and Cancel, the page variables, the form fields carried
// from page to page, the console functions a page asks for). It needs no
// display; TWizardForm (console/forms/WizardForm.h) is its view.
//
// Description files: every "*.xml" of the wizard folder, in name order. The
// first top-level element holds groups (attribute "NAME"), each group its
// wizards ("ID", "NAME", "ICON", "PATH", "DEBUG", "SCRIPT" and an optional
// child "CODE" holding the program). Attribute values are decoded and cut to
// 255 bytes. A file that cannot be read adds nothing. "PATH", "SCRIPT" and an
// "ICON" that is a file name are names below the folder of the description
// file (the wizard root) and must stay there: one that is absolute, holds a
// ".." or a NUL, or leads out through a link counts as not given (the wizard
// then runs in its root, has no script file, or has icon 0). The program is
// the SCRIPT file's text when that file has text, else the text of CODE.
//
// Paths here are native; folders end with "/".
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ScriptEngine.h"

struct TWizard {
  std::string ID;
  std::string Name;
  std::string IconFile;   // native path of an icon file; empty: IconIndex
  std::int32_t IconIndex = 0;
  std::string Code;
  std::string WizardPath;  // root + PATH
  std::string WizardRoot;  // the description file's folder
  std::string Uri;         // PATH as written
  bool Debug = false;
};

struct TWizardGroup {
  std::string Name;
  std::vector<TWizard> Wizards;
};

// The wizard folder: the "WizardDir" preference, or "wizards/" of the
// install folder (both native) when it is empty. The same rule gives the
// PHP folder from "PHPDir" and "php/".
std::string WizardFolder(const std::string& preference, const std::string& installFolder);
std::string PhpFolder(const std::string& preference, const std::string& installFolder);

// Appends the groups of one description file; false when it cannot be read.
bool LoadWizardFile(const std::string& fileName, std::vector<TWizardGroup>& groups);
// Appends the groups of every description file of `folder`.
void LoadWizardFolder(const std::string& folder, std::vector<TWizardGroup>& groups);
// The first wizard whose ID equals `id` exactly; nullptr when none.
const TWizard* FindWizard(const std::vector<TWizardGroup>& groups, const std::string& id);

// What a page may ask of the console through wizard_function.
enum class TWizardAction { None, ReloadAccounts, ReloadConfig, ConfigChanged };
// The action named by `action`, compared without letter case.
TWizardAction ParseWizardAction(const std::string& action);

// One field of a page's form, as read when the page is left.
struct TWizardField {
  std::string Name;
  std::string Value;
};
using TWizardForms = std::vector<std::vector<TWizardField>>;

// What the window shows after a step.
struct TWizardPage {
  std::string Html;  // empty: a blank page
  std::vector<TWizardAction> Actions;
  bool FocusNext = false;  // the page reported that it is the last one
};

// The run of one wizard. A step is made in three moves so that the program
// can run on another thread: Begin... builds the request (and changes the
// state the way the step does before its run), the caller runs it with an
// IScriptEngine, EndStep reads the result back. Run... do all three at once.
//
// Steps: StartWizard clears the history and runs the first page with step
// counter 0. Next reads the forms of the page being left into the history
// entry of its step and into the variables (a non-empty value under its
// field's name), then runs the next page; after a page that reported step
// -1 (Finished) the window closes instead. Back (only with a step counter
// above 1) goes two steps back and runs that page again with the values
// saved for it. After every run the step counter is the page's
// "wizard_step" (a number, 0 otherwise) plus one.
class TWizardSession {
 public:
  void Open(const TWizard& wizard);
  const std::string& Code() const { return code_; }

  TScriptRequest BeginStart(const std::string& code);
  TScriptRequest BeginNext(const TWizardForms& forms);
  // nullopt when Back does nothing (step counter 1 or below).
  std::optional<TScriptRequest> BeginBack();
  TWizardPage EndStep(const TScriptResult& result);

  TWizardPage RunStart(IScriptEngine& engine, const std::string& code);
  TWizardPage RunNext(IScriptEngine& engine, const TWizardForms& forms);
  std::optional<TWizardPage> RunBack(IScriptEngine& engine);

  int Step() const { return step_; }
  bool Finished() const { return finished_; }
  bool CanGoBack() const { return step_ > 1; }
  const std::vector<std::vector<TWizardField>>& History() const { return history_; }

  bool NextEnabled = true;
  bool BackEnabled = true;
  bool CancelEnabled = true;
  std::string NextCaption = "Next >";
  std::string BackCaption = "< Back";
  std::string CancelCaption = "Cancel";

 private:
  TScriptRequest Request() const;

  std::string code_;
  std::string path_;
  std::string root_;
  std::string uri_;
  int step_ = 0;
  bool finished_ = false;
  std::vector<std::vector<TWizardField>> history_;
  // The page variables as set before the run, read back over after it.
  std::vector<std::pair<std::string, std::string>> sent_;
};
