#pragma once
// Services the forms reach through the application: message boxes, file and
// folder dialogs, modal form loops, the find dialog, the clock and timers, the
// busy cursor, shell "open", help and the single-instance guard. The toolkit
// renderer installs real ones; tests install scripted ones (a queue of
// expected prompts). The defaults here render nothing and never block.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/Types.h"

namespace ui {

class TApplication;
class TComponent;
class TForm;
class TFindDialog;
class TPopupMenu;

// The four kinds of the console's boxes; the kind chooses the icon only, the
// caption is given separately (usually the kind's name).
enum class TMsgKind { None, Error, Warning, Information, Question };

using TMsgButtons = unsigned;
inline constexpr TMsgButtons mbOK = 1;
inline constexpr TMsgButtons mbCancel = 2;
inline constexpr TMsgButtons mbYes = 4;
inline constexpr TMsgButtons mbNo = 8;
inline constexpr TMsgButtons mbYesToAll = 16;
inline constexpr TMsgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr TMsgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

struct TMessageBoxRequest {
  TComponent* Owner = nullptr;  // the form (or dialog) that owns the box
  std::string Text;
  std::string Caption;
  TMsgKind Kind = TMsgKind::None;
  TMsgButtons Buttons = mbOK;
  TModalResult Default = mrNone;  // mrNone: the first button
};

struct TFileDialogRequest {
  TComponent* Owner = nullptr;
  std::string Title;
  std::string Filter;  // "Text files (*.txt)|*.txt|All files (*.*)|*.*"
  int FilterIndex = 1;
  std::string FileName;
  std::string InitialDir;
  std::string DefaultExt;
};

struct TFolderDialogRequest {
  TComponent* Owner = nullptr;
  std::string Title;  // "Browse for Folder"
  std::string InitialDir;
};

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // The modal result of the button chosen (mrYes, mrNo, mrCancel, mrOk,
  // mrYesToAll); closing the box counts as Cancel (or OK for an OK-only box).
  virtual TModalResult MessageBox(const TMessageBoxRequest& r) = 0;
  // The chosen file, nullopt when cancelled.
  virtual std::optional<std::string> OpenFile(const TFileDialogRequest& r) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogRequest& r) = 0;
  // The chosen folder as the toolkit gives it (no trailing separator added).
  virtual std::optional<std::string> BrowseFolder(const TFolderDialogRequest& r) = 0;
  // Runs the modal loop of a shown form; returns once the form's ModalResult
  // is not mrNone or the application is terminating.
  virtual void RunModal(TForm& form) = 0;
  // Shows the (modeless) find dialog.
  virtual void ShowFind(TFindDialog& dialog) = 0;
  // A pop-up menu is about to show at the screen point: true when these
  // dialogs played it (a test chose an item, or none), so the toolkit shows
  // nothing; false (the default) lets the toolkit show it.
  virtual bool PopupMenu(TPopupMenu& menu, int x, int y) {
    (void)menu, (void)x, (void)y;
    return false;
  }
};

// Answers every box with its default button, every file dialog with Cancel and
// closes modal forms with Cancel at once; used when nothing else is installed.
class NullDialogs : public IDialogs {
 public:
  TModalResult MessageBox(const TMessageBoxRequest& r) override;
  std::optional<std::string> OpenFile(const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> SaveFile(const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const TFolderDialogRequest&) override { return std::nullopt; }
  void RunModal(TForm& form) override;
  void ShowFind(TFindDialog&) override {}
};

// The button a box answers with when the user just presses Enter.
TModalResult DefaultAnswer(const TMessageBoxRequest& r);

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
};

class ITimerService {
 public:
  virtual ~ITimerService() = default;
  // Calls `tick` every `intervalMs` milliseconds on the user-interface thread
  // until stopped; returns the timer's id (never 0).
  virtual int Start(int intervalMs, std::function<void()> tick) = 0;
  virtual void Stop(int id) = 0;
};

// A clock and timer service that only moves when told to: the default of a
// new application and the one tests drive. Advance() moves the clock and runs
// every timer that falls due on the way, in time order, each followed by the
// application's posted messages.
class TManualClock : public IClock, public ITimerService {
 public:
  TManualClock();
  std::chrono::system_clock::time_point Now() const override { return now_; }
  void SetNow(std::chrono::system_clock::time_point t) { now_ = t; }
  void Advance(std::chrono::milliseconds d);
  int Start(int intervalMs, std::function<void()> tick) override;
  void Stop(int id) override;
  int ActiveTimers() const { return static_cast<int>(timers_.size()); }

 private:
  struct Timer {
    int interval;
    std::chrono::system_clock::time_point due;
    std::function<void()> tick;
  };
  std::chrono::system_clock::time_point now_;
  std::map<int, Timer> timers_;
  int next_ = 1;
};

class IShell {
 public:
  virtual ~IShell() = default;
  // Opens a web address or a file or folder with the desktop's "open" action.
  virtual bool Open(const std::string& target) = 0;
};

class IHelp {
 public:
  virtual ~IHelp() = default;
  virtual void ShowContext(const std::string& helpFile, int context) = 0;
  virtual void ShowKeyword(const std::string& helpFile, const std::string& keyword) = 0;
};

class ICursor {
 public:
  virtual ~ICursor() = default;
  virtual void SetBusy(bool busy) = 0;
};

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  // Handles the toolkit's pending events once, without waiting.
  virtual void ProcessEvents() {}
  // Runs until the application terminates.
  virtual void Run(TApplication& app);
  // A message was posted or the application is terminating.
  virtual void Wake() {}
};

// Keeps a program to a number of running copies (see TAdvancedInstance).
class IInstanceGuard {
 public:
  virtual ~IInstanceGuard() = default;
  // Registers this process under `key` and gives the number of copies now
  // running with that key, this one included.
  virtual int Register(const std::string& key) = 0;
  // Asks another copy to bring its window to the front; false when none answered.
  virtual bool RaiseOther(const std::string& key) = 0;
};

}  // namespace ui
