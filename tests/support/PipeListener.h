#pragma once
// A Unix-domain stream listener standing in for a service's socket in a
// test. It either serves every connection with a handler on its own thread
// (Serve) or leaves connections pending, so that a test can fill the backlog
// and free it when it likes (Accept).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace testsupport {

class PipeListener {
 public:
  // Binds and listens on `path` (a stale file there is removed first).
  explicit PipeListener(const std::string& path, int backlog = 8);
  // Stops serving, closes the socket and removes its file.
  ~PipeListener();
  PipeListener(const PipeListener&) = delete;
  PipeListener& operator=(const PipeListener&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Accepts one pending connection and closes it; false when none came within
  // a second.
  bool AcceptAndClose();

  // From now on, each connection is handed to `handler` on the listener's
  // thread and closed when the handler returns.
  void Serve(std::function<void(int fd)> handler);

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Blocking helpers on a connected socket for handlers.
// Reads whatever one read gives (up to `limit` bytes); empty at end or error.
std::string ReadOnce(int fd, std::size_t limit = 65536);
// Reads exactly `count` bytes; fewer when the peer closed first.
std::string ReadExactly(int fd, std::size_t count);
bool WriteAll(int fd, std::string_view bytes);
// A 32-bit little-endian value as 4 bytes.
std::string LE32(std::uint32_t value);

// A raw connection attempt that stays pending in the listener's backlog; the
// descriptor (or -1) belongs to the caller.
int ConnectRaw(const std::string& path);

}  // namespace testsupport
