#pragma once
// "Update Now" of the anti-spam and anti-virus pages: asks the control
// service to update an engine, then asks for the update's status at each
// tick of the page's timer until the service says it finished, the status
// is unknown, or the tries run out. The window never waits on the service:
// a remote exchange keeps the window's messages running while it waits, and
// a local request runs on the page's background task.
#include <cstdint>
#include <functional>

#include "ui/BackgroundTask.h"
#include "ui/UI.h"

class TEngineUpdate {
 public:
  // Once a second for half a minute.
  static constexpr int kPollInterval = 1000;
  static constexpr int kPollTries = 30;
  struct TCodes {
    std::int32_t Update = 0;       // the reload message's first value that starts the update
    std::int32_t FinishedBit = 0;  // the status bit that says the update ended
  };
  // `owner` shows the failure box; the timer's handler calls Tick().
  TEngineUpdate(ui::TForm& owner, ui::TTimer& timer, ui::TBackgroundTask& task, TCodes codes);
  TEngineUpdate(const TEngineUpdate&) = delete;
  TEngineUpdate& operator=(const TEngineUpdate&) = delete;

  // Sends the update request with `value`; `finished` runs on the window's
  // thread once the service reports the update done. Nothing while busy.
  void Start(std::int32_t value, std::function<void()> finished);
  void Tick();
  void Stop();
  // From Start until the update ended, failed or the tries ran out.
  bool Busy() const { return tries_ > 0 || starting_; }

 private:
  void BeginPolling();
  void Status(std::int32_t answer);

  ui::TForm& owner_;
  ui::TTimer& timer_;
  ui::TBackgroundTask& task_;
  TCodes codes_;
  std::function<void()> finished_;
  int tries_ = 0;
  bool starting_ = false;
};
