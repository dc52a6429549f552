#include "ui/Application.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"

namespace ui {
namespace {

TApplication* g_current = nullptr;

class NullShell : public IShell {
 public:
  bool Open(const std::string&) override { return false; }
};
class NullHelp : public IHelp {
 public:
  void ShowContext(const std::string&, int) override {}
  void ShowKeyword(const std::string&, const std::string&) override {}
};
class NullCursor : public ICursor {
 public:
  void SetBusy(bool) override {}
};
class AloneGuard : public IInstanceGuard {
 public:
  int Register(const std::string&) override { return 1; }
  bool RaiseOther(const std::string&) override { return false; }
};

NullShell g_nullShell;
NullHelp g_nullHelp;
NullCursor g_nullCursor;
AloneGuard g_aloneGuard;

// The icon and buttons of a box asked for by platform type flags: the low
// four bits the buttons (0 OK, 1 OK and Cancel, 3 Yes, No and Cancel, 4 Yes
// and No; any other set shows OK), the next four the icon (1 error,
// 2 question, 3 warning, 4 information).
TMsgKind MsgBoxFlagsKind(std::uint32_t flags) {
  switch ((flags >> 4) & 0xF) {
    case 1: return TMsgKind::Error;
    case 2: return TMsgKind::Question;
    case 3: return TMsgKind::Warning;
    case 4: return TMsgKind::Information;
    default: return TMsgKind::None;
  }
}

TMsgButtons MsgBoxFlagsButtons(std::uint32_t flags) {
  switch (flags & 0xF) {
    case 1: return mbOKCancel;
    case 3: return mbYesNoCancel;
    case 4: return mbYesNo;
    default: return mbOK;
  }
}

// The shared code's message boxes (MsgBox) and shell requests (RunShell) go
// to the current application: a box without an owner window (the button
// numbers are the modal results), and the desktop's "open" action, the only
// one it has (parameters and folder have no meaning there).
void InstallSystemHandlers() {
  SetMsgBoxHandler([](const std::string& text, const std::string& caption, std::uint32_t flags) {
    if (!HasApplication()) return 0;
    return static_cast<int>(MessageBox(nullptr, text, caption, MsgBoxFlagsKind(flags), MsgBoxFlagsButtons(flags)));
  });
  SetShellHandler([](void*, const std::string& operation, const std::string& file, const std::string&,
                     const std::string&, int) {
    if (HasApplication() && (operation.empty() || SameText(operation, "open"))) Application().Shell().Open(file);
  });
}

}  // namespace

TApplication::TApplication()
    : TComponent(nullptr), shell_(&g_nullShell), help_(&g_nullHelp), cursor_(&g_nullCursor), guard_(&g_aloneGuard) {
  previous_ = g_current;
  g_current = this;
  if (previous_ == nullptr) InstallSystemHandlers();
}

TApplication::~TApplication() {
  // Forms are freed here, while this is still the current application, in
  // reverse creation order; each runs its OnDestroy first.
  while (ComponentCount() > 0) Components(ComponentCount() - 1)->Free();
  g_current = previous_;
  if (g_current == nullptr) {
    SetMsgBoxHandler(nullptr);
    SetShellHandler(nullptr);
  }
}

TApplication& Application() {
  assert(g_current && "no application");
  return *g_current;
}

bool HasApplication() { return g_current != nullptr; }

IWidgetFactory* CurrentWidgetFactory() { return g_current ? g_current->WidgetFactory() : nullptr; }

void TApplication::SetWidgetFactory(IWidgetFactory* f) { factory_ = f ? f : &nullFactory_; }

void TApplication::SetClock(IClock* c, ITimerService* t) {
  clock_ = c ? c : &manualClock_;
  timers_ = t ? t : &manualClock_;
}

void TApplication::SetShell(IShell* s) { shell_ = s ? s : &g_nullShell; }
void TApplication::SetHelp(IHelp* h) { help_ = h ? h : &g_nullHelp; }
void TApplication::SetCursorService(ICursor* c) { cursor_ = c ? c : &g_nullCursor; }
void TApplication::SetInstanceGuard(IInstanceGuard* g) { guard_ = g ? g : &g_aloneGuard; }

void TApplication::UnregisterForm(TForm* f) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
  if (main_ == f) main_ = nullptr;
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [f](const Posted& p) { return p.target == f; }),
               queue_.end());
}

int TApplication::Run() {
  if (main_ && !terminated_) main_->Show();
  if (!terminated_) loop_->Run(*this);
  return exitCode_;
}

void TApplication::PostMessage(TForm* target, uint32_t msg, intptr_t wparam, intptr_t lparam) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(Posted{target, msg, wparam, lparam});
  }
  loop_->Wake();
}

bool TApplication::HasPostedMessages() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return !queue_.empty();
}

void TApplication::ProcessMessages() {
  loop_->ProcessEvents();
  DispatchPostedMessages();
}

void TApplication::DispatchPostedMessages() {
  // Called again from inside a handler (a remote exchange waiting), the
  // nested call carries on with the same queue in the same order.
  // Bounded so that a handler that always re-posts itself cannot hang us.
  for (int n = 0; n < 100000; ++n) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) break;
      p = queue_.front();
      queue_.pop_front();
    }
    TMessage m{p.msg, p.wparam, p.lparam, 0};
    p.target->Dispatch(m);
  }
}

void TApplication::Terminate(int exitCode) {
  terminated_ = true;
  exitCode_ = exitCode;
  loop_->Wake();
}

void TApplication::Minimize() {
  if (main_) main_->SetWindowState(wsMinimized);
  MinimizedFromUser(true);
}

void TApplication::Restore() {
  if (main_) main_->SetWindowState(wsNormal);
  MinimizedFromUser(false);
}

void TApplication::MinimizedFromUser(bool minimized) {
  if (minimized == minimized_) return;
  minimized_ = minimized;
  auto listeners = minimizeListeners_;  // a listener may remove itself
  for (auto& [id, f] : listeners) f(minimized);
}

int TApplication::AddMinimizeListener(std::function<void(bool)> f) {
  int id = nextListener_++;
  minimizeListeners_.emplace_back(id, std::move(f));
  return id;
}

void TApplication::RemoveMinimizeListener(int id) {
  minimizeListeners_.erase(std::remove_if(minimizeListeners_.begin(), minimizeListeners_.end(),
                                          [id](const auto& p) { return p.first == id; }),
                           minimizeListeners_.end());
}

void TApplication::BringToFront() {
  if (main_) main_->BringToFront();
}

void TApplication::HandleException(const std::string& text) {
  if (OnException) {
    OnException(text);
    return;
  }
  MessageBox(main_, text, title_, TMsgKind::Error, mbOK);
}

void TApplication::BeginBusy() {
  if (busy_++ == 0) cursor_->SetBusy(true);
}

void TApplication::EndBusy() {
  if (busy_ > 0 && --busy_ == 0) cursor_->SetBusy(false);
}

TComponent* FindComponentByPath(const std::string& path, const TComponent* root) {
  size_t dot = path.find('.');
  if (dot == std::string::npos) return root ? root->FindComponent(path) : nullptr;
  TComponent* form = Application().FindComponent(path.substr(0, dot));
  return form ? form->FindComponent(path.substr(dot + 1)) : nullptr;
}

TModalResult MessageBox(TComponent* owner, const std::string& text, const std::string& caption, TMsgKind kind,
                        TMsgButtons buttons, TModalResult defaultButton) {
  TMessageBoxRequest r;
  r.Owner = owner;
  r.Text = text;
  r.Caption = caption;
  r.Kind = kind;
  r.Buttons = buttons;
  r.Default = defaultButton;
  return Application().Dialogs().MessageBox(r);
}

std::string MessageBoxTitle(const TApplication& app, const TMessageBoxRequest& r) {
  return r.Caption.empty() ? app.Title() : r.Caption;
}

void ShowError(TComponent* owner, const std::string& text) {
  MessageBox(owner, text, "Error", TMsgKind::Error, mbOK);
}

void ShowWarning(TComponent* owner, const std::string& text) {
  MessageBox(owner, text, "Warning", TMsgKind::Warning, mbOK);
}

void ShowInformation(TComponent* owner, const std::string& text) {
  MessageBox(owner, text, "Information", TMsgKind::Information, mbOK);
}

TModalResult AskQuestion(TComponent* owner, const std::string& text, TMsgButtons buttons, TModalResult defaultButton) {
  return MessageBox(owner, text, "Question", TMsgKind::Question, buttons, defaultButton);
}

}  // namespace ui
