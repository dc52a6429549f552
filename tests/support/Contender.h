#pragma once
// Runs blocking work on its own thread so that a test can tell
// whether it is still waiting or has got through, without long sleeps.
// The destructor waits for the work: release what it waits for first.
#include <chrono>
#include <functional>
#include <future>

namespace testsupport {

using namespace std::chrono_literals;

// Long enough to show that a thread is held back, short enough to keep the
// suite fast.
inline constexpr auto kStillWaiting = 50ms;
// Generous bound for work that should finish at once.
inline constexpr auto kEventually = 5s;

class Contender {
 public:
  explicit Contender(std::function<void()> work) : done_(std::async(std::launch::async, std::move(work))) {}
  ~Contender() {
    if (done_.valid()) done_.wait();
  }
  Contender(const Contender&) = delete;
  Contender& operator=(const Contender&) = delete;

  bool FinishesWithin(std::chrono::milliseconds bound) {
    return done_.wait_for(bound) == std::future_status::ready;
  }
  bool StillWaiting() { return !FinishesWithin(kStillWaiting); }
  bool Finishes() { return FinishesWithin(kEventually); }

 private:
  std::future<void> done_;
};

}  // namespace testsupport
