#pragma once
// A server on a loop-back address for tests of network clients. It listens
// on a port the system chooses (or the one given) and runs its handler on its own thread: for
// a stream server once per accepted connection (one after the other, the
// handle is closed afterwards), for a datagram server once with the bound
// handle. The destructor stops it: the listening handle and the connection
// in hand are shut down, which wakes a blocked handler, and the thread is
// joined.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
 public:
  using Handler = std::function<void(int handle)>;

  LoopbackServer(const std::string& address, Handler handler, int type = SOCK_STREAM, uint16_t port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return listening_ != -1; }
  uint16_t port() const { return port_; }
  // Connections accepted so far (stream servers).
  int accepted() const { return accepted_; }

  // Handlers: bytes echoed back until the peer closes.
  static void Echo(int handle);
  // A TLS server that never finishes its handshake: once the client's
  // first bytes came, it sends the header of a handshake record announcing
  // 16 kB and then one byte of it every pause, until the client goes away
  // or the server stops. started (when given) is set when the first
  // byte went out.
  static void TrickleTLSHandshake(int handle, std::chrono::milliseconds pause = std::chrono::milliseconds(150),
                                  std::atomic<bool>* started = nullptr);
  // Sends the greeting (unless empty), then answers each line the client
  // sends (kept in lines, without CR LF) with the next reply, sent as it
  // stands; false when the client went away first.
  static bool AnswerLines(int handle, const std::string& greeting, const std::vector<std::string>& replies,
                          std::vector<std::string>& lines);

 private:
  void Run(int type);

  Handler handler_;
  int listening_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::mutex lock_;
  int current_ = -1;
  std::thread thread_;
};

// The calling thread's id, for WaitBlockedInRead.
int CurrentThreadId();
// Waits until the thread (an id from CurrentThreadId) is blocked in a read
// of a socket, so that a test can act on a blocked call rather than on one
// that has not begun; false when that did not happen within the guard.
bool WaitBlockedInRead(const std::atomic<int>& thread, std::chrono::milliseconds guard = std::chrono::seconds(20));

// A TCP port on 127.0.0.1 that was free a moment ago, for a server program
// the test starts; 0 when none could be had.
uint16_t FreeLoopbackPort();

// Whether the machine has the IPv6 loop-back address.
bool HasIPv6Loopback();

}  // namespace testsupport
