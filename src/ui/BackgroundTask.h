#pragma once
// TBackgroundTask: work that must not hold up the user-interface thread
// (reading files, asking a service over its socket) runs on a worker thread
// of its own, and what it found comes back to the user-interface thread as a
// message posted to a form.
//
// Start(work) runs `work` on a new worker; `work` returns the step that
// applies its result, and that step runs on the user-interface thread from
// the form's message `message` (so the form must hand that message to
// Deliver: the constructor registers the handler). One piece of work runs at
// a time: Start while one runs starts nothing and returns false, and the
// caller decides whether to try again when the result came (Busy tells).
// The work sees the cancel flag, set by Cancel and by the destructor; a
// cancelled result is still delivered unless the task was destroyed.
//
// The destructor sets the cancel flag and joins the worker, so the form that
// owns the task must outlive it (make the task a member of the form). The
// work must not touch the form model or anything else of the user-interface
// thread; it gets copies of what it needs.
//
// Threads: every member function is for the user-interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

class TForm;

class TBackgroundTask {
 public:
  using TApply = std::function<void()>;
  using TWork = std::function<TApply(const std::atomic<bool>& cancel)>;

  TBackgroundTask(TForm& form, std::uint32_t message);
  ~TBackgroundTask();
  TBackgroundTask(const TBackgroundTask&) = delete;
  TBackgroundTask& operator=(const TBackgroundTask&) = delete;

  bool Start(TWork work);
  // True from Start until the result was applied.
  bool Busy() const { return busy_; }
  void Cancel() { cancel_ = true; }
  // Runs the finished work's step; the form's message handler calls it.
  void Deliver();

 private:
  void Join();

  TForm& form_;
  std::uint32_t message_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::mutex lock_;
  TApply result_;
  bool ready_ = false;
  bool busy_ = false;
};

}  // namespace ui
