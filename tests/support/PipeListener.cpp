/*
 * Implements the test listener and its socket helpers. The constructor binds and listens, leaving
 * fd_ at -1 on any failure. AcceptAndClose takes one queued connection. Serve starts a thread that
 * polls, accepts and hands each connection to the handler. The destructor sets stop_ and joins
 * that thread before it closes the socket.
 */
#include "support/PipeListener.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace testsupport {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, which the zeroed address supplies; a path as long
  // as sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

PipeListener::PipeListener(const std::string& path, int backlog) : path_(path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return;
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

PipeListener::~PipeListener() {
  // The serving loop checks stop_ after each poll of at most 20 ms, so the join waits about that
  // long plus any handler still running.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

bool PipeListener::AcceptAndClose() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 1000) != 1) return false;
  int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return false;
  ::close(client);
  return true;
}

void PipeListener::Serve(std::function<void(int fd)> handler) {
  thread_ = std::thread([this, handler = std::move(handler)] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A short timeout, rather than a blocking accept, is what lets the loop see stop_ soon.
      if (::poll(&p, 1, 20) != 1) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handler(client);
      ::close(client);
    }
  });
}

std::string ReadOnce(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  ssize_t n;
  do {
    n = ::recv(fd, bytes.data(), limit, 0);
  } while (n < 0 && errno == EINTR);
  // An error (negative n) and end of stream (0) both give an empty string.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

std::string ReadExactly(int fd, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    std::string piece = ReadOnce(fd, count - bytes.size());
    if (piece.empty()) break;
    bytes += piece;
  }
  return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail here instead of raising SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string LE32(std::uint32_t value) {
  std::string bytes(4, '\0');
  // For example, 0x01020304 gives the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

int ConnectRaw(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  // The socket is nonblocking, so connect does not wait when the backlog is full; it fails and the
  // function returns -1.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testsupport
