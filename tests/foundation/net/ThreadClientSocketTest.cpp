#include "foundation/net/ThreadClientSocket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/LoopbackServer.h"

namespace {

// Connects, sends a line and keeps what comes back until the peer is done.
class EchoThread : public TThreadClientSocket {
 public:
  EchoThread(uint16_t port, std::string line) : port_(port), line_(std::move(line)) { Start(); }
  ~EchoThread() override { WaitFor(); }

  std::string reply;
  int connectResult = -1;

 protected:
  void Execute() override {
    connectResult = Socket().Connect("", "127.0.0.1", port_);
    if (connectResult != 0) return;
    Socket().SendAll(line_.data(), static_cast<int>(line_.size()));
    char buffer[256];
    while (!Terminated() && reply.size() < line_.size()) {
      const int n = Socket().ReceiveData(buffer, sizeof buffer);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  uint16_t port_;
  std::string line_;
};

TEST(ThreadClientSocket, RunsExecuteOnItsOwnSocketAfterConstruction) {
  testsupport::LoopbackServer server("127.0.0.1", testsupport::LoopbackServer::Echo);
  ASSERT_TRUE(server.ok());
  EchoThread thread(server.port(), "HELO test\r\n");
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.connectResult, 0);
  EXPECT_EQ(thread.reply, "HELO test\r\n");
}

TEST(ThreadClientSocket, TerminateWakesAReadBlockedOnASilentPeer) {
  // The server accepts and then says nothing until it is stopped.
  testsupport::LoopbackServer server("127.0.0.1", [](int handle) {
    char c;
    while (::read(handle, &c, 1) > 0) {
    }
  });
  ASSERT_TRUE(server.ok());
  EchoThread thread(server.port(), "x");
  // Give the thread time to block in its read; the assertion below is on
  // the wake-up, not on this delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto started = std::chrono::steady_clock::now();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
