#include "ui/Services.h"

#include <vector>

#include "ui/Application.h"

namespace ui {

TModalResult DefaultAnswer(const TMessageBoxRequest& r) {
  if (r.Default != mrNone) return r.Default;
  if (r.Buttons & mbOK) return mrOk;
  if (r.Buttons & mbYes) return mrYes;
  if (r.Buttons & mbYesToAll) return mrYesToAll;
  if (r.Buttons & mbNo) return mrNo;
  return mrCancel;
}

TModalResult NullDialogs::MessageBox(const TMessageBoxRequest& r) { return DefaultAnswer(r); }

void NullDialogs::RunModal(TForm& form) {
  if (form.ModalResult() == mrNone) form.SetModalResult(mrCancel);
}

TManualClock::TManualClock() : now_(std::chrono::system_clock::now()) {}

void TManualClock::Advance(std::chrono::milliseconds d) {
  const auto end = now_ + d;
  for (;;) {
    // The earliest due timer; ties go to the timer started first.
    int id = 0;
    std::chrono::system_clock::time_point due{};
    for (const auto& [k, t] : timers_) {
      if (t.due <= end && (id == 0 || t.due < due)) id = k, due = t.due;
    }
    if (id == 0) break;
    now_ = std::max(now_, due);
    Timer& t = timers_.at(id);
    t.due += std::chrono::milliseconds(t.interval);
    auto tick = t.tick;  // the tick may stop or restart its own timer
    tick();
    if (HasApplication()) Application().ProcessMessages();
  }
  now_ = end;
}

int TManualClock::Start(int intervalMs, std::function<void()> tick) {
  int id = next_++;
  timers_[id] = Timer{intervalMs > 0 ? intervalMs : 1, now_ + std::chrono::milliseconds(intervalMs > 0 ? intervalMs : 1),
                      std::move(tick)};
  return id;
}

void TManualClock::Stop(int id) { timers_.erase(id); }

void IEventLoop::Run(TApplication& app) {
  // Without a toolkit there is nothing to wait for: run what is queued.
  while (!app.Terminated() && app.HasPostedMessages()) app.ProcessMessages();
}

}  // namespace ui
