/*
 * Shows the program's icon in the notification area through a back-end made by the application's
 * widget factory. A listener registered in the constructor and removed in the destructor follows
 * the application's minimizing and restoring. active_, separate_ and minimized_ decide whether the
 * icon belongs on screen. shown_ records whether the back-end holds it now, so AddIcon and
 * RemoveIcon may be called repeatedly.
 */
#include "ui/components/AdvancedTrayIcon.h"

#include "ui/Application.h"
#include "ui/Menus.h"

TAdvancedTrayIcon::TAdvancedTrayIcon(ui::TComponent* owner) : ui::TComponent(owner) {
  ui::TApplication& app = ui::Application();
  icon_ = app.Icon;
  hint_ = app.Title();
  minimized_ = app.Minimized();
  listener_ = app.AddMinimizeListener([this](bool minimized) { ApplicationMinimized(minimized); });
  if (ui::IWidgetFactory* f = app.WidgetFactory()) backend_ = f->CreateTrayIcon(*this);
}

TAdvancedTrayIcon::~TAdvancedTrayIcon() {
  if (active_) RemoveIcon();
  if (ui::HasApplication()) ui::Application().RemoveMinimizeListener(listener_);
}

void TAdvancedTrayIcon::SetActive(bool a) {
  active_ = a;
  if (active_ && minimized_ != separate_) AddIcon();
  else RemoveIcon();
}

void TAdvancedTrayIcon::SetSeparateIcon(bool s) {
  separate_ = s;
  if (!active_) return;
  if (s) AddIcon();
  else if (!minimized_) RemoveIcon();
}

void TAdvancedTrayIcon::SetHint(std::string h) {
  hint_ = std::move(h);
  if (active_ && shown_ && backend_) backend_->Update();
}

std::string TAdvancedTrayIcon::Tip() const {
  // 63 characters, cut on a character boundary.
  int chars = 0;
  size_t i = 0;
  for (; i < hint_.size(); ++i) {
    // Counts only lead bytes, never UTF-8 continuation bytes, and stops on the lead byte of the
    // 64th character; for a 70-character ASCII hint that is i 63, keeping 63 bytes.
    if ((static_cast<unsigned char>(hint_[i]) & 0xC0) != 0x80 && chars++ == 63) break;
  }
  return hint_.substr(0, i);
}

void TAdvancedTrayIcon::SetIcon(std::string encoded) {
  icon_ = std::move(encoded);
  if (active_ && shown_ && backend_) backend_->Update();
}

void TAdvancedTrayIcon::AddIcon() {
  // Without a back-end or on a desktop without the feature, there is simply no icon and no error.
  if (shown_ || !backend_ || !backend_->Supported()) return;
  if (!backend_->Add()) {
    ui::Application().HandleException("Cannot create shell icon.");
    return;
  }
  // Left false after a failed Add, so a later call tries again.
  shown_ = true;
}

void TAdvancedTrayIcon::RemoveIcon() {
  if (!shown_) return;
  if (backend_) backend_->Remove();
  shown_ = false;
}

void TAdvancedTrayIcon::ApplicationMinimized(bool minimized) {
  ui::TForm* main = ui::Application().MainForm();
  if (minimized) {
    if (active_) {
      if (main) main->SetHiddenToTray(true);
      AddIcon();
    }
    minimized_ = true;
    if (OnMinimize) OnMinimize(this);
  } else {
    if (active_) {
      if (main) main->SetHiddenToTray(false);
      if (!separate_) RemoveIcon();
    }
    if (OnRestore) OnRestore(this);
    minimized_ = false;
  }
}

void TAdvancedTrayIcon::RestoreApplication() {
  ui::Application().Restore();
  ui::Application().BringToFront();
}

void TAdvancedTrayIcon::ClickFromUser() {
  if (OnClick) OnClick(this);
}

void TAdvancedTrayIcon::DblClickFromUser() {
  if (OnDblClick) OnDblClick(this);
}

void TAdvancedTrayIcon::RightClickFromUser(int x, int y) {
  ui::TForm* main = ui::Application().MainForm();
  // A missing main form counts as hidden.
  bool windowHidden = !main || main->HiddenToTray() || !main->Visible();
  if (PopupMenu && (windowHidden || separate_)) PopupMenu->Popup(x, y);
  if (OnRightClick) OnRightClick(this, ui::mbRight, 0, x, y);
}
