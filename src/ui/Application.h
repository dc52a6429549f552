#pragma once
// TApplication: the title, the forms in creation order, the posted-message
// queue, the event loop, and the services (Services.h).
//
// Exactly one application is current at a time: the one constructed last and
// not yet destroyed; Application() returns it (asserting that one exists).
// Tests construct their own on the stack. Forms and components owned by the
// application are freed with it, in reverse creation order.
//
// While any application exists, the shared code's message boxes and shell
// requests (MsgBox and RunShell, foundation/SystemUnit.h) go to the current
// one: a box without an owner through its dialogs, the "open" action (or
// the default one) through its shell; another operation does nothing.
//
// Posted messages go to a form and run in posting order from
// ProcessMessages() and the event loop; a form that is freed loses its
// pending messages. PostMessage may be called from any thread; everything
// else belongs to the user-interface thread.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/Component.h"
#include "ui/Form.h"
#include "ui/Services.h"

namespace ui {

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  const char* ClassName() const override { return "TApplication"; }

  const std::string& Title() const { return title_; }
  void SetTitle(std::string t) { title_ = std::move(t); }
  std::string HelpFile;
  std::string Icon;  // encoded image of the program's icon

  // Creates a form owned by the application; the first one becomes the main form.
  template <class T>
  T* CreateForm() {
    T* f = Make<T>(std::string());
    if (!main_) main_ = f;
    return f;
  }
  TForm* MainForm() const { return main_; }
  void SetMainForm(TForm* f) { main_ = f; }
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TForm* Forms(int i) const { return forms_.at(static_cast<size_t>(i)); }

  // Shows the main form and runs the event loop until Terminate().
  int Run();
  // Handles pending toolkit events, then the posted messages in order
  // (including those posted meanwhile).
  void ProcessMessages();
  // Only the posted messages (the toolkit calls this from its own loop).
  void DispatchPostedMessages();
  void Terminate(int exitCode = 0);
  bool Terminated() const { return terminated_; }
  int ExitCode() const { return exitCode_; }

  // The whole program minimized to the task bar, and back.
  void Minimize();
  void Restore();
  bool Minimized() const { return minimized_; }
  // The toolkit minimized or restored the main window.
  void MinimizedFromUser(bool minimized);
  // Listeners of minimize (true) and restore (false); returns an id for removal.
  int AddMinimizeListener(std::function<void(bool minimized)> f);
  void RemoveMinimizeListener(int id);
  void BringToFront();

  // What the old program did with an exception that reached the message loop:
  // OnException when set, else an error box with the text.
  std::function<void(const std::string&)> OnException;
  void HandleException(const std::string& text);

  // The modifier keys held at this moment (Shift, Ctrl, Alt), for handlers
  // whose action depends on them; the toolkit sets the source, tests may
  // set their own. 0 without one.
  std::function<TShiftState()> KeyboardShift;
  TShiftState KeyboardShiftState() const { return KeyboardShift ? KeyboardShift() : 0; }

  // Busy cursor, nested: shown from the first Begin to the last End.
  void BeginBusy();
  void EndBusy();
  int BusyDepth() const { return busy_; }

  void PostMessage(TForm* target, uint32_t msg, intptr_t wparam, intptr_t lparam);
  bool HasPostedMessages() const;

  // Services; a null pointer restores the default. The application does not
  // own what it is given.
  IWidgetFactory* WidgetFactory() const { return factory_; }
  void SetWidgetFactory(IWidgetFactory* f);
  IDialogs& Dialogs() const { return *dialogs_; }
  void SetDialogs(IDialogs* d) { dialogs_ = d ? d : &nullDialogs_; }
  IClock& Clock() const { return *clock_; }
  ITimerService& Timers() const { return *timers_; }
  void SetClock(IClock* c, ITimerService* t);
  TManualClock& ManualClock() { return manualClock_; }
  IShell& Shell() const { return *shell_; }
  void SetShell(IShell* s);
  IHelp& Help() const { return *help_; }
  void SetHelp(IHelp* h);
  ICursor& Cursor() const { return *cursor_; }
  void SetCursorService(ICursor* c);
  IEventLoop& Loop() const { return *loop_; }
  void SetLoop(IEventLoop* l) { loop_ = l ? l : &nullLoop_; }
  IInstanceGuard& InstanceGuard() const { return *guard_; }
  void SetInstanceGuard(IInstanceGuard* g);

 private:
  friend class TForm;
  void RegisterForm(TForm* f) { forms_.push_back(f); }
  void UnregisterForm(TForm* f);

  struct Posted {
    TForm* target;
    uint32_t msg;
    intptr_t wparam, lparam;
  };

  std::string title_;
  TForm* main_ = nullptr;
  std::vector<TForm*> forms_;
  bool terminated_ = false;
  int exitCode_ = 0;
  bool minimized_ = false;
  std::vector<std::pair<int, std::function<void(bool)>>> minimizeListeners_;
  int nextListener_ = 1;
  int busy_ = 0;
  mutable std::mutex queueMutex_;
  std::deque<Posted> queue_;

  NullWidgetFactory nullFactory_;
  NullDialogs nullDialogs_;
  TManualClock manualClock_;
  IEventLoop nullLoop_;
  IWidgetFactory* factory_ = &nullFactory_;
  IDialogs* dialogs_ = &nullDialogs_;
  IClock* clock_ = &manualClock_;
  ITimerService* timers_ = &manualClock_;
  IShell* shell_;
  IHelp* help_;
  ICursor* cursor_;
  IEventLoop* loop_ = &nullLoop_;
  IInstanceGuard* guard_;
  TApplication* previous_ = nullptr;
};

// The current application.
TApplication& Application();
bool HasApplication();
// The current application's widget factory; nullptr without an application.
IWidgetFactory* CurrentWidgetFactory();

// A component by path: "Name" among `root`'s components, or "Form.Name": the
// application's component (form or frame) named Form, then Name among its
// components. Names are compared without regard to ASCII case; nullptr when
// nothing matches.
TComponent* FindComponentByPath(const std::string& path, const TComponent* root);

// Shows the busy cursor for its lifetime.
class TBusyCursor {
 public:
  TBusyCursor() { Application().BeginBusy(); }
  ~TBusyCursor() { Application().EndBusy(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Message boxes with the console's captions. `owner` may be null.
TModalResult MessageBox(TComponent* owner, const std::string& text, const std::string& caption, TMsgKind kind,
                        TMsgButtons buttons, TModalResult defaultButton = mrNone);
void ShowError(TComponent* owner, const std::string& text);        // "Error", OK
void ShowWarning(TComponent* owner, const std::string& text);      // "Warning", OK
void ShowInformation(TComponent* owner, const std::string& text);  // "Information", OK
// "Question" with Yes/No (or the buttons given); the answer.
TModalResult AskQuestion(TComponent* owner, const std::string& text, TMsgButtons buttons = mbYesNo,
                         TModalResult defaultButton = mrNone);
// The title a box shows: its caption, or for a box with none the
// application's title, as the system gives such a box.
std::string MessageBoxTitle(const TApplication& app, const TMessageBoxRequest& r);

}  // namespace ui
