#pragma once
// Dialog components of a form: file open and save, folder browse and find.
// Execute() goes through the application's dialog service (Services.h), so
// tests script the answer.
#include <string>

#include "ui/Component.h"
#include "ui/Services.h"

namespace ui {

class TOpenDialog : public TComponent {
 public:
  using TComponent::TComponent;
  UI_CLASS(TOpenDialog)
  std::string Title;
  std::string Filter;  // "All files (*.*)|*.*"
  int FilterIndex = 1;
  std::string FileName;  // in: proposed name; out: the chosen file
  std::string InitialDir;
  std::string DefaultExt;
  // True (and FileName set) when the user chose a file.
  virtual bool Execute();

 protected:
  TFileDialogRequest Request() const;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  UI_CLASS(TSaveDialog)
  bool Execute() override;
};

// Folder choice; Execute() returns the folder without a trailing separator.
bool BrowseForFolder(TComponent* owner, const std::string& title, std::string& folder);

// The one-line question: a modal form "InputQueryForm" with the caption, the
// prompt above the edit "ValueEdit" (which starts with `value`), "&OK" and
// "&Cancel". True on OK, with the edit's text in `value`; on Cancel `value`
// stays. The form is made for the question and freed after it.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

enum TFindOption { frDown = 1, frMatchCase = 2, frWholeWord = 4 };

// The modeless find dialog: Execute() shows it; the user's "Find Next" (or a
// test) calls Find(), which fires OnFind.
class TFindDialog : public TComponent {
 public:
  using TComponent::TComponent;
  UI_CLASS(TFindDialog)
  std::string FindText;
  unsigned Options = frDown;
  TNotifyEvent OnFind;
  void Execute();
  void Find() {
    if (OnFind) OnFind(this);
  }
};

}  // namespace ui
