#pragma once
// The accounts frame in the console program, with its account pages: the
// host that ties the frame to the main window (its data-access layer, its
// AccountsPanel, the Accounts menu's enabling routines, the tree width in
// the console preferences) and the factory the main block calls once the
// forms exist. The factory's frame owns the account pages of every kind.
#include "accounts/frame/FrameAccounts.h"

class TConfigForm;

class TConfigFormAccountsHost : public IAccountsFrameHost {
 public:
  explicit TConfigFormAccountsHost(TConfigForm& form) : form_(form) {}
  TDataAccess& Data() override;
  ui::TForm& MessageForm() override;
  ui::TWinControl* AccountsPanel() override;
  void EnableDeleteItem(bool on) override;
  void EnableNewAccountItems(bool on) override;
  void EnableCopyCutItems(bool on) override;
  void EnableStatisticsItem(bool on, int tag) override;
  void EnableUserItems(bool on) override;
  void EnableMakePrimaryItem(bool on) override;
  std::int32_t SavedTreeWidth() const override;
  void SaveTreeWidth(std::int32_t width) override;
  bool CheckConfigFileChanged() override;
  void ApplySettings() override;
  void ShowAccountsPanel() override;
  bool SettingChecked(const std::string& name) const override;

 private:
  TConfigForm& form_;
};

// Registers the frame's factory with the console's form table (ConsoleMain.h):
// the main block then makes the frame, owned by the application, in the
// main window's AccountsPanel, as the window's accounts service.
void RegisterAccountsFrame();
