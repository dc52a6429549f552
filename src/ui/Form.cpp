/*
 * Implements the form's life cycle: registration with the application, the menu link, showing and
 * hiding, the modal loop, closing, message dispatch, dialog keys with shortcuts, and focus moves.
 * Release does not free the form at once. It posts an internal message that Dispatch later turns
 * into Free. Focus moves share active_, focusing_ and redirect_, so a control's OnExit can
 * redirect the move in progress. modal_ makes Close only set a ModalResult while ShowModal's loop
 * decides.
 */
#include "ui/Form.h"

#include "ui/Application.h"
#include "ui/Menus.h"
#include "ui/StdCtrls.h"

namespace ui {
namespace {

// Internal message that frees a form after the messages queued before it.
constexpr uint32_t kReleaseMessage = 0xB0F1;

// True when container is c itself or any of its ancestors.
bool IsInside(const TControl* c, const TControl* container) {
  for (; c; c = c->Parent()) {
    if (c == container) return true;
  }
  return false;
}

TButton* FindButton(TWinControl* root, bool cancel) {
  TButton* found = nullptr;
  ForEachControl(root, [&](TControl* c) {
    auto* b = dynamic_cast<TButton*>(c);
    // The first match in depth-first order wins. The walk still visits the rest but ignores them.
    // Esc looks for Cancel buttons and Enter for the Default one.
    if (!found && b && b->Showing() && b->CanFocus() && (cancel ? b->Cancel : b->Default())) found = b;
  });
  return found;
}

}  // namespace

void ForEachControl(TWinControl* root, const std::function<void(TControl*)>& f) {
  for (int i = 0; i < root->ControlCount(); ++i) {
    TControl* c = root->Controls(i);
    f(c);
    if (auto* w = dynamic_cast<TWinControl*>(c)) ForEachControl(w, f);
  }
}

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  visible_ = false;
  width_ = 400;
  height_ = 300;
  // Registration happens only when an application exists; the destructor mirrors this check.
  if (HasApplication()) Application().RegisterForm(this);
}

TForm::~TForm() {
  // Set first so that focus requests made during teardown are only recorded and touch no widget.
  destroyed_ = true;
  // Clears the menu's back-pointer so it does not refer to the form being destroyed.
  if (menu_) menu_->form_ = nullptr;
  if (HasApplication()) Application().UnregisterForm(this);
}

std::unique_ptr<IControlBackend> TForm::CreateBackend(IWidgetFactory& f) { return f.CreateForm(*this); }

void TForm::AfterConstruction() {
  // Components get Loaded before OnCreate, so the handler sees them fully loaded.
  LoadedTree();
  if (OnCreate) OnCreate(this);
}

void TForm::BeforeDestruction() {
  if (OnDestroy) OnDestroy(this);
}

void TForm::Notification(TComponent* removed) {
  // The main menu was freed elsewhere: drop the pointer so that no later call uses it.
  if (removed == menu_) {
    menu_ = nullptr;
    Changed(TProp::Menu);
  }
}

void TForm::CreateChildHandles() {
  TWinControl::CreateChildHandles();
  if (menu_) {
    menu_->HandleNeeded();
    Changed(TProp::Menu);
  }
}

void TForm::SetBorderStyle(TBorderStyle b) {
  if (b == borderStyle_) return;
  borderStyle_ = b;
  Changed(TProp::BorderStyle);
}

void TForm::SetWindowState(TWindowState s) {
  if (s == windowState_) return;
  windowState_ = s;
  Changed(TProp::WindowState);
}

void TForm::WindowStateFromUser(TWindowState s) {
  if (s == windowState_) return;
  windowState_ = s;
  // Only the main form mirrors its state into the application. Leaving minimized reports false
  // only when the application was minimized.
  if (HasApplication() && Application().MainForm() == this) {
    if (s == wsMinimized) Application().MinimizedFromUser(true);
    else if (Application().Minimized()) Application().MinimizedFromUser(false);
  }
}

void TForm::SetMenu(TMainMenu* m) {
  if (m == menu_) return;
  if (menu_) {
    menu_->form_ = nullptr;
    // The old menu is detached and its handle destroyed before the new one attaches. The new menu
    // gets a handle now only if the form already has one; otherwise CreateChildHandles creates it.
    menu_->DestroyHandle();
  }
  menu_ = m;
  if (menu_) {
    menu_->form_ = this;
    if (HandleAllocated()) menu_->HandleNeeded();
  }
  Changed(TProp::Menu);
  // The form's shortcuts come partly from the menu, so they change with it.
  ShortCutsChanged();
}

void TForm::SetVisible(bool v) {
  if (v == visible_) return;
  if (v) {
    ShowWindow();
  } else {
    visible_ = false;
    if (auto* b = BackendAs<IFormBackend>()) b->Hide();
    DoHide();
  }
}

void TForm::ShowWindow() {
  AllocateHandle();
  DoShow();
  // OnShow may call Show itself, which completes the showing, so this return prevents a second
  // Show on the back-end.
  if (visible_) return;  // OnShow showed it already
  visible_ = true;
  if (auto* b = BackendAs<IFormBackend>()) b->Show();
  // A control chosen while the form was hidden gets the focus now.
  if (active_) FocusControl(active_, false);
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TForm::DoHide() {
  if (OnHide) OnHide(this);
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

TModalResult TForm::ShowModal() {
  modalResult_ = mrNone;
  modal_ = true;
  Show();
  for (;;) {
    Application().Dialogs().RunModal(*this);
    // When the loop returns and the close is refused, ModalResult is reset to mrNone and the loop
    // runs again. The only exits are termination and a close with an action other than caNone.
    if (modalResult_ == mrNone) modalResult_ = mrCancel;  // the loop ended without a result
    if (Application().Terminated()) break;
    // Closing asks the form: OnCloseQuery may refuse, OnClose may keep it open.
    if (CloseQuery()) {
      TCloseAction action = caHide;
      if (OnClose) OnClose(this, action);
      if (action != caNone) break;
    }
    modalResult_ = mrNone;
  }
  modal_ = false;
  TModalResult r = modalResult_;
  Hide();
  return r;
}

void TForm::Close() {
  // A modal form only sets the result here; ShowModal's loop then asks OnCloseQuery and OnClose.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // Any action except caNone on the main form ends the application, even caHide or caMinimize.
  bool isMain = HasApplication() && Application().MainForm() == this;
  switch (action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    default: break;
  }
  if (isMain) Application().Terminate(Application().ExitCode());
}

void TForm::BringToFront() {
  if (auto* b = BackendAs<IFormBackend>()) b->BringToFront();
}

void TForm::SetHiddenToTray(bool hidden) {
  if (hidden == hiddenToTray_) return;
  hiddenToTray_ = hidden;
  if (auto* b = BackendAs<IFormBackend>()) b->SetHiddenToTray(hidden);
}

void TForm::Release() { PostMessage(kReleaseMessage); }

void TForm::OnMessage(uint32_t msg, TMessageHandler handler) { handlers_[msg] = std::move(handler); }

void TForm::PostMessage(uint32_t msg, intptr_t wparam, intptr_t lparam) {
  Application().PostMessage(this, msg, wparam, lparam);
}

intptr_t TForm::Perform(uint32_t msg, intptr_t wparam, intptr_t lparam) {
  TMessage m{msg, wparam, lparam, 0};
  Dispatch(m);
  return m.Result;
}

void TForm::Dispatch(TMessage& m) {
  if (m.Msg == kReleaseMessage) {
    Free();
    return;
  }
  auto it = handlers_.find(m.Msg);
  if (it != handlers_.end() && it->second) {
    // OnMessage may replace the stored function while it runs, so the call goes through a copy.
    TMessageHandler h = it->second;  // the handler may replace itself
    h(m);
  }
}

bool TForm::DialogKey(uint16_t key, TShiftState shift) {
  if (key == VK_ESCAPE && shift == 0) {
    if (TButton* b = FindButton(this, true)) {
      b->Click();
      return true;
    }
  } else if (key == VK_RETURN && shift == 0) {
    // Enter clicks the focused button even if it is not Default, and falls back to the Default
    // button. The Enabled check applies to either.
    TButton* b = dynamic_cast<TButton*>(active_);
    if (!b) b = FindButton(this, false);
    if (b && b->Enabled()) {
      b->Click();
      return true;
    }
  }
  return IsShortCut(ShortCut(key, shift));
}

bool TForm::IsShortCut(TShortCut sc) {
  if (sc == scNone) return false;
  // The menu is asked first, then each action list in component order; the first that runs stops
  // the search.
  if (menu_ && menu_->RunShortCut(sc)) return true;
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* list = dynamic_cast<TActionList*>(Components(i)); list && list->RunShortCut(sc)) return true;
  }
  return false;
}

std::vector<TShortCut> TForm::ShortCuts() const {
  std::vector<TShortCut> out;
  if (menu_) menu_->CollectShortCuts(out);
  for (int i = 0; i < ComponentCount(); ++i) {
    if (auto* list = dynamic_cast<TActionList*>(Components(i))) {
      for (int k = 0; k < list->Count(); ++k) {
        if (list->Actions(k)->ShortCut() != scNone) out.push_back(list->Actions(k)->ShortCut());
      }
    }
  }
  return out;
}

bool TForm::KeyDownFromUser(TWinControl* target, uint16_t& key, TShiftState shift) {
  // The preview is skipped when the form itself is the target, so it never sees the key twice.
  // Setting key to 0 swallows it before the control.
  if (KeyPreview && target != this) {
    KeyDown(key, shift);
    if (key == 0) return false;
  }
  if (target) target->KeyDown(key, shift);
  return key != 0;
}

bool TForm::KeyPressFromUser(TWinControl* target, char32_t& key) {
  if (KeyPreview && target != this) {
    KeyPress(key);
    if (key == 0) return false;
  }
  if (target) target->KeyPress(key);
  return key != 0;
}

void TForm::FocusControl(TWinControl* c, bool fromUser) {
  // Controls of another form are ignored. A null c clears the focus.
  if (c && c->ParentForm() != this) return;
  if (!visible_ || destroyed_) {
    active_ = c;  // remembered; takes effect when the form shows
    return;
  }
  if (focusing_) {
    redirect_ = c;  // asked from an OnExit: that request wins
    return;
  }
  TWinControl* old = active_;
  if (c == old) {
    if (c && !fromUser && c->Backend()) c->Backend()->SetFocus();
    return;
  }
  focusing_ = true;
  redirect_ = nullptr;
  // Example: A has the focus and B is requested. If A's OnExit calls FocusControl(A), redirect_
  // becomes A, c equals old, the widget focus returns to A, and B never gets OnEnter.
  if (old) old->DoExit();
  bool redirected = redirect_ != nullptr;
  if (redirected) c = redirect_;
  redirect_ = nullptr;
  focusing_ = false;
  if (c == old) {
    if (c && c->Backend()) c->Backend()->SetFocus();
    return;
  }
  active_ = c;
  if (c) {
    // A user's click has already moved the widget focus, so the back-end is told only for program
    // requests or redirected ones.
    if ((!fromUser || redirected) && c->Backend()) c->Backend()->SetFocus();
    c->DoEnter();
  }
}

void TForm::ControlRemoved(TWinControl* c) {
  // Removing a container that holds the focused control drops active_ so it does not point into
  // removed controls.
  if (active_ && IsInside(active_, c)) active_ = nullptr;
}

}  // namespace ui
