#pragma once
// TForm: a window. Create forms with TApplication::CreateForm<T>() or
// owner->Make<T>(name): after construction the form's components get
// Loaded() and then OnCreate runs. Free a form with Free() (OnDestroy runs
// first) or let its owner free it.
//
// A form's Width and Height are its client area (the menu bar and frame come
// on top). ShowModal() shows the form and runs the modal loop of the dialog
// service until ModalResult is set and OnCloseQuery allows closing; it returns
// the ModalResult. A button with a ModalResult sets it on its form when clicked.
//
// Messages: OnMessage(number, handler) registers a handler; PostMessage queues
// the message for the event loop (handlers run in posting order); Perform runs
// the handler at once and gives its Result. A message without handler is dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ui/Control.h"

namespace ui {

class TMainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsStayOnTop };

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};
using TMessageHandler = std::function<void(TMessage&)>;

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  UI_CLASS(TForm)
  std::unique_ptr<IControlBackend> CreateBackend(IWidgetFactory& f) override;

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  TPosition Position = poDesigned;
  TFormStyle FormStyle = fsNormal;
  bool KeyPreview = false;  // the form's OnKeyDown/OnKeyPress see keys before the control
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState s);
  void WindowStateFromUser(TWindowState s);
  TMainMenu* Menu() const { return menu_; }
  void SetMenu(TMainMenu* m);

  TWinControl* ActiveControl() const { return active_; }
  void SetActiveControl(TWinControl* c) { FocusControl(c, false); }

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;
  std::function<void(TComponent* Sender, bool& CanClose)> OnCloseQuery;
  std::function<void(TComponent* Sender, TCloseAction& Action)> OnClose;

  void SetVisible(bool v) override;
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  // Asks OnCloseQuery, then OnClose decides: hide (the default), free,
  // minimize or keep open. A modal form gets ModalResult mrCancel instead; the
  // main form terminates the application.
  void Close();
  bool CloseQuery();
  void BringToFront();
  // Takes the window off the task bar (and back) without hiding the form.
  void SetHiddenToTray(bool hidden);
  bool HiddenToTray() const { return hiddenToTray_; }
  // Frees the form once the messages posted before are handled.
  void Release();

  void OnMessage(uint32_t msg, TMessageHandler handler);
  void PostMessage(uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  intptr_t Perform(uint32_t msg, intptr_t wparam = 0, intptr_t lparam = 0);
  void Dispatch(TMessage& m);

  // Keys the focused control left alone: Esc clicks the visible Cancel
  // button, Enter the focused or the Default button, then the shortcuts of the
  // menu and the action lists. True when handled.
  bool DialogKey(uint16_t key, TShiftState shift);
  // Runs the enabled menu item or action with this shortcut; true when one ran.
  bool IsShortCut(TShortCut sc);
  // Every shortcut of the form's menu and action lists (for the back-end).
  std::vector<TShortCut> ShortCuts() const;
  void ShortCutsChanged() { Changed(TProp::ShortCuts); }
  // A key on control `target` typed by the user: the form's preview (when
  // KeyPreview), then the control's OnKeyDown. False when a handler swallowed it.
  bool KeyDownFromUser(TWinControl* target, uint16_t& key, TShiftState shift);
  bool KeyPressFromUser(TWinControl* target, char32_t& key);

  // Moves the focus: OnExit of the old control, OnEnter of the new. A control
  // that takes the focus back in its OnExit (a range check) keeps it.
  void FocusControl(TWinControl* c, bool fromUser);
  void ControlRemoved(TWinControl* c);
  // The toolkit closed the window (the title bar's close button).
  void CloseFromUser() { Close(); }

  void AfterConstruction() override;

 protected:
  void BeforeDestruction() override;
  void Notification(TComponent* removed) override;
  virtual void DoShow();
  virtual void DoHide();
  void CreateChildHandles() override;

 private:
  void ShowWindow();
  TBorderStyle borderStyle_ = bsSizeable;
  TWindowState windowState_ = wsNormal;
  TMainMenu* menu_ = nullptr;
  TWinControl* active_ = nullptr;
  bool modal_ = false;
  TModalResult modalResult_ = mrNone;
  std::map<uint32_t, TMessageHandler> handlers_;
  bool focusing_ = false;
  TWinControl* redirect_ = nullptr;
  bool destroyed_ = false;
  bool hiddenToTray_ = false;
};

// Walks every control under `root` (depth first, z-order), root excluded.
void ForEachControl(TWinControl* root, const std::function<void(TControl*)>& f);

}  // namespace ui
