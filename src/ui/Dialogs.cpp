#include "ui/Dialogs.h"

#include "ui/Application.h"

namespace ui {

TFileDialogRequest TOpenDialog::Request() const {
  TFileDialogRequest r;
  r.Owner = Owner();
  r.Title = Title;
  r.Filter = Filter;
  r.FilterIndex = FilterIndex;
  r.FileName = FileName;
  r.InitialDir = InitialDir;
  r.DefaultExt = DefaultExt;
  return r;
}

bool TOpenDialog::Execute() {
  auto chosen = Application().Dialogs().OpenFile(Request());
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

bool TSaveDialog::Execute() {
  auto chosen = Application().Dialogs().SaveFile(Request());
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

bool BrowseForFolder(TComponent* owner, const std::string& title, std::string& folder) {
  TFolderDialogRequest r;
  r.Owner = owner;
  r.Title = title;
  r.InitialDir = folder;
  auto chosen = Application().Dialogs().BrowseFolder(r);
  if (!chosen) return false;
  folder = *chosen;
  return true;
}

void TFindDialog::Execute() { Application().Dialogs().ShowFind(*this); }

}  // namespace ui
