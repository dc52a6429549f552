#pragma once
// The accounts frame in the console program, with its account pages: the
// host that ties the frame to the main window (its data-access layer, its
// AccountsPanel, the Accounts menu's enabling routines, the tree width in
// the console preferences) and the factory the main block calls once the
// forms exist. The factory's frame owns the account pages of every kind.
#include "accounts/frame/FrameAccounts.h"

class IPageHost;

class TConfigFormAccountsHost : public IAccountsFrameHost {
 public:
  explicit TConfigFormAccountsHost(IPageHost& host) : host_(host) {}
  TDataAccess& Data() override;
  ui::TForm& MessageForm() override;
  ui::TWinControl* AccountsPanel() override;
  ui::TImageList* SharedImages() override;
  void EnableDeleteItem(bool on) override;
  void EnableNewAccountItems(bool on) override;
  void EnableCopyCutItems(bool on) override;
  void EnableStatisticsItem(bool on, int tag) override;
  void EnableUserItems(bool on) override;
  void EnableMakePrimaryItem(bool on) override;
  void EnablePasteItem(bool on) override;
  ui::TMenuItem* PopupAccountsMenu(int x, int y) override;
  std::int32_t SavedTreeWidth() const override;
  void SaveTreeWidth(std::int32_t width) override;
  bool CheckConfigFileChanged() override;
  bool ApplySettings() override;
  void ReloadAll() override;
  void ShowAccountsPanel() override;
  // Fills the monitor's mailbox queue controls (found by name), has the
  // monitor read its views again and shows the queue panel.
  void ShowUserQueue(const std::string& address, int folder) override;
  bool SettingChecked(const std::string& name) const override;

 private:
  IPageHost& host_;
};

// Registers the frame's factory with the console's form table (ConsoleMain.h):
// the main block then makes the frame, owned by the application, in the
// main window's AccountsPanel, as the window's accounts service; and the
// small account dialogs (the delete question).
//
// In the console the tree's right button shows the main window's Accounts
// menu at the pointer; the main window's "User's Mailbox..." and "User's
// Spam Folder..." open the user's queue, and the executable page's
// parameter button offers the message variables.
void RegisterAccountsFrame();
