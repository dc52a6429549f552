#pragma once
// IPageHost: what a page, a dialog or the accounts frame may ask of the main
// window. Pages and frames above the console reach the window only through
// this interface (the window's own form header stays inside the console), so
// a page can be built and tested with no window at all.
//
// PageHost() gives the host registered now: the main window while it exists
// (it registers itself when it is made and unregisters when it goes), or a
// fake a test registered with SetPageHost. With none registered it gives the
// null host: every operation does nothing, a check answers "go on"
// (CheckConfigFileChanged true), a query answers "nothing" (false, nullptr,
// empty), and HostServices() is an empty set of services whose
// registrations are forgotten at once. A page that registers itself with a
// host (HostServices().SetPage) does so only while HasPageHost() is true,
// and unregisters from the same host when it goes.
//
// Ownership: the host owns nothing it is handed; what it returns belongs to
// it. Everything runs on the user-interface thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "console/ShellServices.h"
#include "console/TConsolePreferences.h"
#include "store/data/DataAccess.h"
#include "store/services/TServiceStatistics.h"
#include "ui/Types.h"

namespace ui {
class TComponent;
class TControl;
class TForm;
class TImageList;
class TListView;
class TMenuItem;
class TPanel;
}  // namespace ui

// What a background work (IPageHost::RunBackgroundWork) shares with the
// window: Cancel is set by the progress window's "Stop"; Text, under Lock,
// is what the progress window shows.
struct TWorkProgress {
  std::atomic<bool> Cancel{false};
  std::mutex Lock;
  std::string Text;  // under Lock
};

class IPageHost {
 public:
  virtual ~IPageHost() = default;

  // The window as a form: the owner of a page's message boxes and of the
  // tabs a page adds to a content panel, where a page finds the window's
  // settings controls by name. nullptr for the null host.
  virtual ui::TForm* HostForm() { return nullptr; }
  // The parts the window reaches (ShellServices.h): pages register here and
  // find the editor, the account picker and the tool dialogs.
  virtual TShellServices& HostServices();

  // Loading state: true while the window fills the settings controls, so that
  // their change events mark nothing. A page that fills its own controls sets
  // it for that time and puts back what it found.
  virtual bool SettingsLoading() const { return false; }
  virtual void SetSettingsLoading(bool loading) { (void)loading; }

  // Content panels: the one of that name, the one shown now (nullptr none),
  // the panel, list or browser panel shown now, and showing one (`panel`, or
  // the component `name` names when panel is null).
  virtual ui::TPanel* ContentPanelNamed(const std::string& name) const {
    (void)name;
    return nullptr;
  }
  virtual ui::TPanel* CurrentContentPanel() const { return nullptr; }
  virtual ui::TControl* CurrentContentControl() const { return nullptr; }
  virtual void ShowPanel(const std::string& name, ui::TControl* panel, bool keepNode) {
    (void)name, (void)panel, (void)keepNode;
  }

  // Settings change: the one change handler (unless loading, marks the
  // settings changed and re-evaluates the enabling rules); the focus change
  // of a page's tabs; storing the settings (DataAccess()->OperationFailed
  // tells the outcome); whether "settings.cfg" may be overwritten; "Reload
  // Config" (also with no sender); telling the services to reload.
  virtual void ConfigChange(ui::TComponent* Sender) { (void)Sender; }
  virtual void PageControlFocusChange(ui::TComponent* Sender) { (void)Sender; }
  virtual void ApplySettings(bool enableFirst, bool forceReload) { (void)enableFirst, (void)forceReload; }
  virtual bool CheckConfigFileChanged() { return true; }
  virtual void RefreshItemClick(ui::TComponent* Sender) { (void)Sender; }
  virtual void ReloadServices() {}

  // The list-file view: the list-file buttons open what the sender's Tag
  // selects (console/ListFileTags.h); the "..." of a file field fills it from
  // a file dialog; "..." of a folder field and of the monitor's report
  // address.
  virtual void ListFileViewClick(ui::TComponent* Sender) { (void)Sender; }
  virtual void ListFileButtonClick(ui::TComponent* Sender) { (void)Sender; }
  virtual void PathFolderAClick(ui::TComponent* Sender) { (void)Sender; }
  virtual void ToButtonClick(ui::TComponent* Sender) { (void)Sender; }
  // Opens the product web address the sender's Tag selects.
  virtual void WWWLabelClick(ui::TComponent* Sender) { (void)Sender; }

  // Preferences: the console's own record (nullptr for the null host).
  virtual TConsolePreferences* ConsolePreferences() { return nullptr; }
  // The tree and status bar icons, and the toolbar's function icons.
  virtual ui::TImageList* SmallImages() const { return nullptr; }
  virtual ui::TImageList* FunctionImages() const { return nullptr; }

  // Server data: the window's data-access layer (nullptr for the null host);
  // the address the test mails go to.
  virtual TDataAccess* DataAccess() { return nullptr; }
  virtual void GetServerAddress(std::string& address) { (void)address; }
  // Whether an anti-virus engine is ready in the mode the console is in now.
  virtual bool AntiVirusReady() const { return false; }
  // Why not, as the last reading of the engine information said; empty when
  // ready or not known.
  virtual std::string AntiVirusProblem() const { return {}; }
  // Whether the window last saw the service of that type running (the
  // remote state query, or the services list's row); false when unknown.
  virtual bool ServiceSeenRunning(int type) const {
    (void)type;
    return false;
  }

  // The monitor's statistics: the counters fetched last (slot 0 to 6;
  // nullptr outside them or for the null host), a fetch now, and the
  // window's "Auto Refresh" check mark.
  virtual const TServiceStatistics* StatisticsRecord(std::size_t slot) const {
    (void)slot;
    return nullptr;
  }
  virtual void RefreshServiceStatistics(bool now) { (void)now; }
  virtual bool AutoRefreshChecked() const { return false; }

  // Background work: runs `work` on a worker thread with a progress window
  // while the window is disabled and keeps handling messages; the null host
  // runs nothing.
  virtual void RunBackgroundWork(const std::string& caption, bool cancellable,
                                 const std::function<void(TWorkProgress&)>& work) {
    (void)caption, (void)cancellable, (void)work;
  }
  // The database library's connection test (messages owned by `owner`), and
  // the storage routine behind a table button (its Tag selects the work).
  virtual bool TestODBCConnection(const std::string& connection, ui::TComponent* owner, bool showSuccess) {
    (void)connection, (void)owner, (void)showSuccess;
    return false;
  }
  virtual void TestButtonClick(ui::TComponent* Sender) { (void)Sender; }

  // The Accounts menu, which follows the accounts frame's selection.
  virtual void EnableDeleteItem(bool flag) { (void)flag; }
  virtual void EnableUserItems(bool flag) { (void)flag; }
  virtual void EnableStatisticsItem(bool flag, int kind) { (void)flag, (void)kind; }
  virtual void EnableCopyCutItems(bool flag) { (void)flag; }
  virtual void EnablePasteItem(bool flag) { (void)flag; }
  virtual void EnableNewAccountItems(bool flag) { (void)flag; }
  virtual void EnableMakePrimaryItem(bool flag) { (void)flag; }
  // The Accounts menu's items as a pop-up menu at the screen point; the
  // item chosen once it closed, nullptr when none was.
  virtual ui::TMenuItem* PopupAccountsMenu(int x, int y) {
    (void)x, (void)y;
    return nullptr;
  }
  // The window's keys in the accounts tree (Delete deletes).
  virtual void UserPanelBoxKeyDown(ui::TComponent* Sender, std::uint16_t& Key, ui::TShiftState Shift) {
    (void)Sender, (void)Key, (void)Shift;
  }
};

// The host registered now, or the null host.
IPageHost& PageHost();
bool HasPageHost();
// Registers `host` (nullptr: none); the caller keeps it alive while it is
// registered.
void SetPageHost(IPageHost* host);

// The account picker pages use: the host's, or before any window exists the
// one registered with ShellServices().
IAccountPicker& PageAccountPicker();

// Gives a list the window's image list (FunctionImages) for the images of
// its rows; nothing changes while no window is registered.
void UseWindowImages(ui::TListView& list);
