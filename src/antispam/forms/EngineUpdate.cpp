/*
 * Drives one engine update through the control service. Start sends the request, directly when
 * remote and on the background task when local. BeginPolling then enables the timer, each Tick
 * sends one status query, and Status decides whether to stop, report or re-arm the timer. Busy
 * reads the shared state in tries_ and starting_, and the busy state that BeginPolling begins ends
 * only through Stop.
 */
#include "antispam/forms/EngineUpdate.h"

#include <atomic>
#include <utility>

#include "console/PageHost.h"
#include "foundation/StructureUnit.h"
#include "store/data/DataAccess.h"
#include "store/services/ServiceNotify.h"

namespace {

constexpr int kControlService = 2;
constexpr std::int32_t kReloadMessage = 1280;
constexpr std::int32_t kUpdateStatus = 8;
constexpr std::int32_t kStatusKnown = 4096;

}  // namespace

TEngineUpdate::TEngineUpdate(ui::TForm& owner, ui::TTimer& timer, ui::TBackgroundTask& task, TCodes codes)
    : owner_(owner), timer_(timer), task_(task), codes_(codes) {}

void TEngineUpdate::Start(std::int32_t value, std::function<void()> finished) {
  TDataAccess* data = PageHost().DataAccess();
  if (!data || Busy()) return;
  finished_ = std::move(finished);
  if (data->Remote()) {
    if (!data->SendServiceMessage(kControlService, kReloadMessage, codes_.Update, value)) {
      ui::ShowError(&owner_, ServerText(ServerTextId::cConfigUpdateError));
      return;
    }
    BeginPolling();
    return;
  }
  // starting_ stays true while the request is in flight, so Busy turns away a second Start; the
  // returned closure clears it on the window's thread.
  starting_ = task_.Start([this, value](const std::atomic<bool>&) -> ui::TBackgroundTask::TApply {
    const bool sent = NotifyService(kControlService, kReloadMessage, codes_.Update, value);
    return [this, sent] {
      starting_ = false;
      if (!sent) {
        ui::ShowError(&owner_, ServerText(ServerTextId::cConfigUpdateError));
        return;
      }
      BeginPolling();
    };
  });
}

void TEngineUpdate::BeginPolling() {
  tries_ = 1;
  ui::Application().BeginBusy();
  timer_.SetEnabled(true);
}

void TEngineUpdate::Tick() {
  // Disabled while the query runs so that no second tick overlaps it; Status, or the retry below,
  // turns it back on.
  timer_.SetEnabled(false);
  TDataAccess* data = PageHost().DataAccess();
  if (!data || tries_ == 0) return Stop();
  if (data->Remote()) {
    Status(data->SendServiceMessageResult(kControlService, kReloadMessage, kUpdateStatus, kStatusKnown));
    return;
  }
  const bool started = task_.Start([this](const std::atomic<bool>&) -> ui::TBackgroundTask::TApply {
    const std::int32_t answer = NotifyServiceResult(kControlService, kReloadMessage, kUpdateStatus, kStatusKnown);
    return [this, answer] { Status(answer); };
  });
  // When the task did not start, the next tick tries again.
  if (!started) timer_.SetEnabled(true);
}

void TEngineUpdate::Status(std::int32_t answer) {
  if (tries_ == 0) return;
  if ((answer & kStatusKnown) == 0) {
    Stop();
    ui::ShowError(&owner_, ServerText(ServerTextId::cConfigUpdateError));
    return;
  }
  if ((answer & codes_.FinishedBit) != 0) {
    Stop();
    if (finished_) finished_();
    return;
  }
  // tries_ is 1 at the first answer, so at most kPollTries answers are read. The answer that
  // raises it past the limit stops polling without a message.
  if (++tries_ > kPollTries) return Stop();
  timer_.SetEnabled(true);
}

void TEngineUpdate::Stop() {
  if (tries_ == 0) return;
  tries_ = 0;
  timer_.SetEnabled(false);
  ui::Application().EndBusy();
}
