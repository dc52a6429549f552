/*
 * Runs the derived Execute once on its own thread, which Terminate can wake and WaitFor can join.
 */
#include "foundation/net/ThreadClientSocket.h"

TThreadClientSocket::TThreadClientSocket() : socket_(std::make_unique<TCustomWinSocket>()) {}

TThreadClientSocket::~TThreadClientSocket() { WaitFor(); }

void TThreadClientSocket::Start() {
  // A thread that is still running or has finished makes Start do nothing.
  if (thread_.joinable() || finished_.load()) return;
  thread_ = std::thread([this] {
    Execute();
    finished_.store(true);
  });
}

void TThreadClientSocket::Terminate() {
  terminated_.store(true);
  socket_->Close();
}

void TThreadClientSocket::WaitFor() {
  // Joining from the thread itself would throw, so that call returns at once without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
