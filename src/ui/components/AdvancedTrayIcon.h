#pragma once
// TAdvancedTrayIcon: the program's icon in the desktop's notification area.
//
// Its owner must be a form. While Active, minimizing the program takes the
// main window off the task bar and shows the icon; restoring brings the window
// back and removes the icon unless SeparateIcon keeps it. Hint is the icon's
// tip (at most 63 characters). A click, double click or right click on the
// icon arrives through the *FromUser calls; a right click shows PopupMenu
// (when the window is hidden or SeparateIcon is set) and fires OnRightClick.
// When the desktop refuses the icon, "Cannot create shell icon." goes to the
// application's exception handling.
#include <memory>
#include <string>

#include "ui/Backend.h"
#include "ui/Component.h"
#include "ui/Types.h"

namespace ui {
class TPopupMenu;
}

class TAdvancedTrayIcon : public ui::TComponent {
 public:
  explicit TAdvancedTrayIcon(ui::TComponent* owner);
  ~TAdvancedTrayIcon() override;
  UI_CLASS(TAdvancedTrayIcon)

  bool Active() const { return active_; }
  void SetActive(bool a);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string h);
  // The tip as shown: the hint cut to 63 characters; empty for no tip.
  std::string Tip() const;
  const std::string& Icon() const { return icon_; }  // encoded image
  void SetIcon(std::string encoded);
  bool SeparateIcon() const { return separate_; }
  void SetSeparateIcon(bool s);
  ui::TPopupMenu* PopupMenu = nullptr;
  ui::TNotifyEvent OnClick;
  ui::TNotifyEvent OnDblClick;
  ui::TMouseEvent OnRightClick;
  ui::TNotifyEvent OnMinimize;
  ui::TNotifyEvent OnRestore;

  bool IconShown() const { return shown_; }
  // Restores the program and brings its window to the front.
  void RestoreApplication();

  void ClickFromUser();
  void DblClickFromUser();
  void RightClickFromUser(int x, int y);

 private:
  void AddIcon();
  void RemoveIcon();
  void ApplicationMinimized(bool minimized);

  bool active_ = false;
  std::string hint_;
  std::string icon_;
  bool separate_ = false;
  bool shown_ = false;
  bool minimized_ = false;
  int listener_ = 0;
  std::unique_ptr<ui::ITrayBackend> backend_;
};
