// The main window's handlers of the language and toolbar commands; the work
// is done by its TConsoleLanguages and TConsoleToolbar.
#include "console/LanguageFiles.h"
#include "console/forms/ConfigForm.h"

using namespace ui;

void TConfigForm::ApplyLanguageXml(bool apply, std::string& text) {
  if (!apply) {
    text = CollectNavigationTitles(*NodeMenu);
    return;
  }
  if (ApplyNavigationTitles(text, *NodeMenu) == 0) return;
  ReinitNavigationTree();
  ShowNodeTitle();
}

void TConfigForm::LoadlanguageItemClick(TComponent* /*Sender*/) { LanguageFiles.LoadlanguageItemClick(); }

void TConfigForm::DefaultLanguageClick(TComponent* Sender) { LanguageFiles.DefaultLanguageClick(Sender); }

void TConfigForm::ReloadLangExecute(TComponent* /*Sender*/) { LanguageFiles.ReloadLangExecute(); }

void TConfigForm::ToolBarClick(TComponent* Sender) { Toolbar.ToolBarClick(Sender); }

void TConfigForm::CustomizeToolbarItemClick(TComponent* /*Sender*/) { Toolbar.CustomizeToolbarItemClick(); }
