#pragma once
// The least host an accounts frame needs outside the main window: the data
// access it reads through and the window its messages belong to. Every menu
// state the frame reports is dropped.
#include <chrono>
#include <functional>
#include <thread>

#include "accounts/frame/FrameAccounts.h"
#include "store/data/DataAccess.h"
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

// Handles posted messages until `busy` says the background work is done and
// nothing is left posted; false when that did not happen within `limit`.
inline bool SettleUntilIdle(ui::TApplication& app, const std::function<bool()>& busy,
                            std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    app.ProcessMessages();
    if (!busy() && !app.HasPostedMessages()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace testsupport
