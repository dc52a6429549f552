#pragma once
// One registration row per form of the console: what the shell needs to
// make the form and, for a settings page with server files of its own, to
// reach it from the main window (the panel that shows it, the reload's step,
// Apply's store).
//
// How to add a page or a dialog that lives from start to exit:
// 1. Beside its code, in the form's own .cpp, define its row and declare the
//    function in the form's header:
//      const TPageRow& BackupFormRow() {
//        static const TPageRow row{.FormName = "TBackupForm", .CreationRank = 9,
//                                  .Factory = MakeConsoleForm<TBackupForm>,
//                                  .Page = TSettingsPageKind::Backup, .Panel = "BackupPanel",
//                                  .Reload = TReloadStep::ResetShow, .ReloadRank = 6, .ApplyRank = 2};
//        return row;
//      }
//    A dialog fills the first three fields only. The function is named after
//    the class without its T.
// 2. Add one line to its subsystem's register function (e.g.
//    RegisterPageForms in src/pages/PageForms.cpp): table.Register(BackupFormRow());
//    That function only lists rows: a static library drops an object file
//    that nothing calls into, so a row cannot register itself.
// 3. A settings page implements ISettingsPage (ShellServices.h) and, when its
//    form is made, places its controls into its row's Panel and calls
//    PageHost().HostServices().SetPage(kind, this); SetPage(kind, nullptr)
//    when it goes. Its kind is its value of TSettingsPageKind.
// Entering the panel, a reload and Apply then reach the page in the orders
// the ranks give; nothing else is wired by hand. A row naming a content panel
// that does not exist (kContentPanelNames of the main window), a row the
// table refused (a page kind taken by two forms, no factory) and a page
// whose form was made but did not register stop a debug build at start-up
// and fail PagesFit.EveryRowNamesWhatExistsAndEveryMadePageRegisters.
// A page of settings-record controls is a builder row in kSettingsPanels
// instead (SettingsPanels.h); a new content panel is a name in
// kContentPanelNames and a node of the navigation tree (data/xml/menu.xml).
//
// Ranks order what several rows take part in; rows of equal rank keep the
// order they were registered in. They need not be consecutive.
//
// Nothing here is thread-safe: the user-interface thread registers and reads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/ShellServices.h"
#include "ui/UI.h"

// Makes one form, owned by the application, and returns it.
using TFormFactory = std::function<ui::TForm*(ui::TApplication&)>;

template <class Form>
ui::TForm* MakeConsoleForm(ui::TApplication& app) {
  return app.Make<Form>("");
}
// The same; the first form an application makes this way becomes its main form.
template <class Form>
ui::TForm* CreateConsoleForm(ui::TApplication& app) {
  return app.CreateForm<Form>();
}

// What a reload does with a page: nothing, reset it (it reads its files again
// at its next show), and then, when the page's panel is the one shown now,
// show the page again or run the panel's enter step (every page it holds).
enum class TReloadStep : std::uint8_t { None, Reset, ResetShow, ResetEnter };

struct TPageRow {
  std::string_view FormName{};  // the form's class name
  int CreationRank = 0;       // forms are made in rising rank; the main window is 0
  TFormFactory Factory{};
  // A settings page with server files of its own; the rest is read only then.
  std::optional<TSettingsPageKind> Page{};
  std::string_view Panel{};  // the content panel that shows it
  int PanelRank = 0;       // its place among the pages that panel's enter step shows
  // A second content panel whose enter step shows the page too, at PanelRank
  // among that panel's pages (the patterns page also shows on the advanced node).
  std::string_view AlsoPanel{};
  TReloadStep Reload = TReloadStep::None;
  int ReloadRank = 0;  // its place among the reload's steps
  int ApplyRank = 0;   // 0: Apply does not ask it; else its place among Apply's stores
};

// The rows of a program (or of a test). Rows are copied in.
class TPageRowTable {
 public:
  // False, and nothing registered, for a row without a name or factory, for
  // a page kind another form has already, or for a form registered already
  // under another kind; its name is kept in Refused(), which the start-up
  // check reports. The same form and kind again replaces the row.
  bool Register(TPageRow row);
  const std::vector<std::string>& Refused() const { return refused_; }
  bool IsRegistered(std::string_view formName) const;
  // Every row, in creation order.
  const std::vector<TPageRow>& Rows() const { return rows_; }

  // The settings pages the enter step of `panel` shows, in order.
  std::vector<TSettingsPageKind> PanelPages(std::string_view panel) const;
  // The settings pages a reload reaches, in the order of their steps.
  std::vector<const TPageRow*> ReloadSteps() const;
  // The settings pages that store on Apply, in Apply's order.
  std::vector<TSettingsPageKind> ApplyOrder() const;
  // The row of the page of `kind`; nullptr when none is registered.
  const TPageRow* PageRow(TSettingsPageKind kind) const;

 private:
  std::vector<TPageRow> rows_;
  std::vector<std::string> refused_;
};
