#pragma once
// The least host an accounts frame needs outside the main window: the data
// access it reads through and the window its messages belong to. Every menu
// state the frame reports is dropped.
#include "accounts/frame/FrameAccounts.h"
#include "store/DataAccess.h"
#include "ui/UI.h"

namespace testsupport {

class TAccountsFrameHost : public IAccountsFrameHost {
 public:
  TAccountsFrameHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

}  // namespace testsupport
