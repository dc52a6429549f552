/*
 * Runs one piece of work at a time on a worker thread and hands its result back to the
 * user-interface thread as a message posted to the form. The worker stores the apply step under
 * the lock and sets ready_; Deliver, run from that message, takes the step, joins the worker,
 * clears busy_ and runs the step.
 */
#include "ui/BackgroundTask.h"

#include <exception>

#include "foundation/LogUnit.h"
#include "ui/Application.h"
#include "ui/Form.h"

namespace ui {

TBackgroundTask::TBackgroundTask(TForm& form, std::uint32_t message) : form_(form), message_(message) {
  form_.OnMessage(message_, [this](TMessage&) { Deliver(); });
}

TBackgroundTask::~TBackgroundTask() {
  cancel_ = true;
  Join();
}

void TBackgroundTask::Join() {
  if (worker_.joinable()) worker_.join();
}

bool TBackgroundTask::Start(TWork work) {
  if (busy_) return false;
  Join();  // a worker that delivered may still be on its way out
  busy_ = true;
  cancel_ = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    result_ = nullptr;
    ready_ = false;
  }
  TApplication* app = &Application();
  worker_ = std::thread([this, app, work = std::move(work)] {
    TApply apply;
    try {
      apply = work(cancel_);
    } catch (...) {
      LogCaughtException("Background work");
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      result_ = std::move(apply);
      ready_ = true;
    }
    app->PostMessage(&form_, message_, 0, 0);
  });
  return true;
}

void TBackgroundTask::Deliver() {
  TApply apply;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A message with no result waiting does nothing, so a stray or repeated message leaves busy_
    // set and runs no step.
    if (!ready_) return;
    ready_ = false;
    apply = std::move(result_);
    result_ = nullptr;
  }
  // The join comes before busy_ is cleared, so the next Start never assigns to a std::thread that
  // is still joinable, which would call std::terminate.
  Join();
  busy_ = false;
  if (apply) apply();
}

}  // namespace ui
