/*
 * Runs a socket server on a loop-back address for tests, and offers canned handlers and probes.
 * The constructor binds through BindLoopback and starts a thread in Run. For stream sockets, Run
 * accepts connections one at a time and hands each to the handler; the destructor wakes that
 * thread and joins it. current_ is shared between Run and the destructor under lock_, so a handler
 * blocked in a read can be interrupted. The free functions reuse BindLoopback to probe ports and
 * addresses, and WaitBlockedInRead reads the kernel's per-thread system call file.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testsupport {

namespace {

// Binds a socket of the type to address:port (0: one the system chooses,
// given back in port); the handle or -1.
int BindLoopback(const std::string& address, int type, uint16_t& port) {
  sockaddr_storage storage{};
  socklen_t length;
  int family;
  if (address.find(':') != std::string::npos) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = family = AF_INET6;
    in6->sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) return -1;
    length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = family = AF_INET;
    in->sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &in->sin_addr) != 1) return -1;
    length = sizeof(sockaddr_in);
  }
  const int handle = socket(family, type | SOCK_CLOEXEC, 0);
  if (handle == -1) return -1;
  // A port asked for by number is taken again at once after its last user.
  const int on = 1;
  if (port != 0) setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(handle, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      (type == SOCK_STREAM && listen(handle, 8) != 0) ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    close(handle);
    return -1;
  }
  // getsockname refilled storage, so for port 0 this reads back the number the system picked.
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return handle;
}

}  // namespace

LoopbackServer::LoopbackServer(const std::string& address, Handler handler, int type, uint16_t port)
    : handler_(std::move(handler)), port_(port) {
  listening_ = BindLoopback(address, type, port_);
  // The thread starts only when binding worked; otherwise ok() is false and the destructor returns
  // at once.
  if (listening_ != -1) thread_ = std::thread([this, type] { Run(type); });
}

LoopbackServer::~LoopbackServer() {
  if (listening_ == -1) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Shutting the listening handle makes the blocked accept4 fail so that Run returns, and
    // shutting the connection in hand wakes a handler blocked on it; the lock keeps Run from
    // closing current_ meanwhile.
    shutdown(listening_, SHUT_RDWR);
    if (current_ != -1) shutdown(current_, SHUT_RDWR);
  }
  thread_.join();
  // The handle is closed only after the join, so its number cannot be reused while Run still uses
  // it.
  close(listening_);
}

void LoopbackServer::Run(int type) {
  if (type != SOCK_STREAM) {
    // A datagram handler runs once on the bound handle, which the destructor closes, not Run.
    handler_(listening_);
    return;
  }
  for (;;) {
    const int connection = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection == -1) {
      // A signal that interrupts accept4 is retried; any other error, including the one after
      // shutdown, stops the loop.
      if (errno == EINTR) continue;
      return;
    }
    ++accepted_;
    {
      std::lock_guard<std::mutex> guard(lock_);
      current_ = connection;
    }
    handler_(connection);
    {
      std::lock_guard<std::mutex> guard(lock_);
      current_ = -1;
    }
    // current_ is cleared before close, so the destructor never shuts down a handle number that
    // has been reused.
    close(connection);
  }
}

void LoopbackServer::Echo(int handle) {
  char buffer[4096];
  for (;;) {
    const ssize_t received = recv(handle, buffer, sizeof buffer, 0);
    if (received <= 0) return;
    // A short send ends the echo just as an error does.
    if (send(handle, buffer, static_cast<size_t>(received), MSG_NOSIGNAL) != received) return;
  }
}

void LoopbackServer::TrickleTLSHandshake(int handle, std::chrono::milliseconds pause, std::atomic<bool>* started) {
  char hello[4096];
  if (recv(handle, hello, sizeof hello, 0) <= 0) return;
  // A handshake record of TLS 1.2 that claims 16 kB of body.
  const unsigned char header[] = {0x16, 0x03, 0x03, 0x40, 0x00};
  if (send(handle, header, sizeof header, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof header)) return;
  const char byte = 0x02;  // what a server hello would begin with
  for (;;) {
    std::this_thread::sleep_for(pause);
    if (send(handle, &byte, 1, MSG_NOSIGNAL) != 1) return;
    // Set after every byte; a test waits for the first one.
    if (started != nullptr) *started = true;
  }
}

bool LoopbackServer::AnswerLines(int handle, const std::string& greeting, const std::vector<std::string>& replies,
                                 std::vector<std::string>& lines) {
  if (!greeting.empty() && send(handle, greeting.data(), greeting.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(greeting.size()))
    return false;
  for (const std::string& reply : replies) {
    // One byte at a time: nothing the client sends after the line (its
    // handshake) may be taken here.
    std::string line;
    char c = 0;
    // Reading stops at "\n" even without a CR; for "HELO x\r\n" the stored line is "HELO x".
    while (c != '\n') {
      if (recv(handle, &c, 1, 0) != 1) return false;
      line += c;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
    if (send(handle, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return false;
  }
  return true;
}

// gettid gives the kernel thread id, which names the thread's entry under /proc/self/task.
int CurrentThreadId() { return static_cast<int>(::gettid()); }

bool WaitBlockedInRead(const std::atomic<int>& thread, std::chrono::milliseconds guard) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < until) {
    const int id = thread.load();
    // 0 means the watched thread has not stored its id yet, so polling goes on.
    if (id != 0) {
      // The system call a thread is blocked in: its number first, or
      // "running".
      std::ifstream file("/proc/self/task/" + std::to_string(id) + "/syscall");
      long number = -1;
      // A "running" first field fails to parse and leaves the check false; recv may show up as
      // recvfrom, so both numbers count.
      if (file >> number && (number == SYS_read || number == SYS_recvfrom)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  const int handle = BindLoopback("127.0.0.1", SOCK_STREAM, port);
  if (handle == -1) return 0;
  // The port is released on close, so another process could take it before the test's server binds
  // it.
  close(handle);
  return port;
}

bool HasIPv6Loopback() {
  uint16_t port = 0;
  // A datagram socket needs no listen, so the bind alone tells whether ::1 exists.
  const int handle = BindLoopback("::1", SOCK_DGRAM, port);
  if (handle == -1) return false;
  close(handle);
  return true;
}

}  // namespace testsupport
