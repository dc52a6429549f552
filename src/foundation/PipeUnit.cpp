/*
 * Connects the console to a service's Unix-domain socket and moves bytes over it. A path is built
 * from the run folder setting, which a mutex guards, plus a checked plain name. SocketAddress
 * turns that path into an address, and TryConnect makes one non-blocking attempt.
 * TPipeClient::Open retries while the listener is busy, switches the socket to blocking, checks
 * the peer's user and sets the I/O time-out before TPipe takes ownership of the descriptor.
 * ReadBytes, ReadMessage and WriteString all go through ReadRaw and WriteRaw.
 */
#include "foundation/PipeUnit.h"

#include "foundation/FileUnit.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex& SettingsLock() {
  static std::mutex lock;
  return lock;
}
std::string& RunFolderSetting() {
  static std::string folder;
  return folder;
}

// Plain atomics, so the setters need no lock; a new value only affects clients opened afterwards,
// because each client reads both values once while it is being constructed.
std::atomic<std::uint32_t> busyWaitMs{10000};
std::atomic<std::uint32_t> ioTimeoutMs{30000};

// Held while a client waits for a busy listener, so that waiting clients
// retry one at a time instead of all at once.
std::mutex& BusyLock() {
  static std::mutex lock;
  return lock;
}

// How often a client looks again at a busy listener.
constexpr auto kBusyRetryStep = std::chrono::milliseconds(10);
// Largest piece a message is read in; the text grows by what arrived.
constexpr std::size_t kReadStep = 64 * 1024;

// Reads the environment on every call and caches nothing. Example: XDG_RUNTIME_DIR "/tmp/rt//"
// loses its trailing slashes and gives "/tmp/rt/corvane". A value of "/" is cut to empty, so the
// result is "/corvane" and not "//corvane".
std::string DefaultRunFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    std::string folder(runtime);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return (folder == "/" ? std::string() : folder) + "/corvane";
  }
  std::string program = NativePath(ProgramFolder());
  while (!program.empty() && program.back() == '/') program.pop_back();
  return program + "/run";
}

// Rejects names that could leave the run folder or be cut short as a C string: "a/b", ".." and a
// name with an embedded NUL all give false.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

// One non-blocking connection attempt. Unix-domain connects finish at once:
// either connected, or refused with EAGAIN when the listener's backlog is
// full, ENOENT/ECONNREFUSED when nothing listens.
int TryConnect(const sockaddr_un& address, int& error) {
  // SOCK_NONBLOCK makes a full backlog fail at once with EAGAIN instead of blocking inside
  // connect; SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  error = errno;
  ::close(fd);
  return -1;
}

// The listener was created by this user or by root.
bool PeerIsTrusted(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // If the kernel's record of the other end cannot be read, the peer counts as untrusted.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

void SetIOTimeout(int fd, std::uint32_t milliseconds) {
  timeval limit{};
  // Example: 30000 ms gives 30 s and 0 µs; 1500 ms gives 1 s and 500000 µs. A value of 0 gives a
  // zero timeval, which these socket options treat as no limit.
  limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool SocketAddress(const std::string& name, sockaddr_un& address, std::string& path) {
  path = ServicePipePath(name);
  address = {};
  // The address was zeroed, so a path shorter than sun_path always keeps a terminating NUL; an
  // invalid name arrives here as an empty path.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::string ServiceRunFolder() {
  std::lock_guard<std::mutex> guard(SettingsLock());
  // The result is a copy taken under the lock, so a concurrent SetServiceRunFolder cannot change
  // it while the caller uses it.
  if (RunFolderSetting().empty()) return DefaultRunFolder();
  return RunFolderSetting();
}

void SetServiceRunFolder(const std::string& folder) {
  std::string value = folder;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  std::lock_guard<std::mutex> guard(SettingsLock());
  RunFolderSetting() = value;
}

std::string ServicePipePath(const std::string& name) {
  if (!IsPlainName(name)) return {};
  std::string folder = ServiceRunFolder();
  // Without this, the root folder would give "//name".
  if (folder == "/") folder.clear();
  return folder + "/" + name;
}

bool ServicePipeListening(const std::string& name) {
  sockaddr_un address;
  std::string path;
  if (!SocketAddress(name, address, path)) return false;
  int error = 0;
  int fd = TryConnect(address, error);
  // EAGAIN means a listener exists but its backlog is full, so it counts as listening without any
  // peer check.
  if (fd < 0) return error == EAGAIN;
  bool trusted = PeerIsTrusted(fd);
  ::close(fd);
  return trusted;
}

std::uint32_t PipeBusyWait() { return busyWaitMs.load(); }
void SetPipeBusyWait(std::uint32_t milliseconds) { busyWaitMs.store(milliseconds); }
std::uint32_t PipeIOTimeout() { return ioTimeoutMs.load(); }
void SetPipeIOTimeout(std::uint32_t milliseconds) { ioTimeoutMs.store(milliseconds); }

TPipe::~TPipe() {
  if (fd_ >= 0) ::close(fd_);
}

bool TPipe::ReadRaw(void* buffer, std::size_t count, std::size_t& countRead) {
  countRead = 0;
  if (fd_ < 0) return false;
  // Returns before recv, because a zero-length recv returning 0 would look like a closed channel.
  if (count == 0) return true;
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, count, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;  // error, time-out, or the service closed the channel
  countRead = static_cast<std::size_t>(n);
  return true;
}

bool TPipe::WriteRaw(const void* buffer, std::size_t length, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(buffer);
  while (written < length) {
    // A send that moves 0 bytes ends the loop with false, so the loop cannot spin forever.
    ssize_t n = ::send(fd_, bytes + written, length - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool TPipe::ShutdownWrite() { return fd_ >= 0 && ::shutdown(fd_, SHUT_WR) == 0; }

bool TPipe::ReadBytes(std::string& text, std::size_t count) {
  text.assign(count, '\0');
  std::size_t got = 0;
  bool ok = ReadRaw(text.data(), count, got);
  text.resize(got);
  return ok;
}

bool TPipe::ReadMessage(std::string& text) {
  text.clear();
  // The length is read whole: on a stream its bytes may arrive in pieces.
  std::uint8_t head[4];
  std::size_t have = 0;
  while (have < sizeof head) {
    std::size_t got = 0;
    if (!ReadRaw(head + have, sizeof head - have, got)) return false;
    have += got;
  }
  // Little-endian, and the top bit is the sign. Bytes 0x10, 0, 0, 0 give 16; a last byte of 0x80
  // or more gives a negative length, which is treated as an empty message.
  std::int32_t length = static_cast<std::int32_t>(static_cast<std::uint32_t>(head[0]) |
                                                  static_cast<std::uint32_t>(head[1]) << 8 |
                                                  static_cast<std::uint32_t>(head[2]) << 16 |
                                                  static_cast<std::uint32_t>(head[3]) << 24);
  if (length < 1) return true;
  std::size_t wanted = static_cast<std::size_t>(length);
  if (wanted > kPipeMessageLimit) return false;
  while (text.size() < wanted) {
    std::size_t old = text.size();
    // Example: a length of 100000 is read in a step of 65536 and then one of 34464; a step that
    // returns fewer bytes simply loops again.
    std::size_t step = wanted - old < kReadStep ? wanted - old : kReadStep;
    text.resize(old + step);
    std::size_t got = 0;
    bool ok = ReadRaw(text.data() + old, step, got);
    text.resize(old + got);
    if (!ok) return false;
  }
  return true;
}

bool TPipe::WriteString(std::string_view text) {
  if (text.empty()) return true;
  std::size_t written = 0;
  return WriteRaw(text.data(), text.size(), written);
}

TPipeClient::TPipeClient(const std::string& name) { Open(name, PipeBusyWait()); }

TPipeClient::TPipeClient(const std::string& name, std::uint32_t busyWaitMs) { Open(name, busyWaitMs); }

void TPipeClient::Open(const std::string& name, std::uint32_t busyWaitMs) {
  sockaddr_un address;
  std::string path;
  if (!SocketAddress(name, address, path)) return;
  // Set as soon as the name is valid, even when the connection then fails.
  pipeName_ = path;

  int error = 0;
  int fd = TryConnect(address, error);
  if (fd < 0 && error == EAGAIN) {
    std::lock_guard<std::mutex> guard(BusyLock());
    // The deadline starts only after the lock is held, so time spent queued behind another thread
    // is not counted. With 10000 ms and 10 ms steps this makes about 1000 attempts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyWaitMs);
    while (fd < 0 && error == EAGAIN) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kBusyRetryStep, deadline - now));
      fd = TryConnect(address, error);
    }
  }
  if (fd < 0) return;

  // The socket goes back to blocking mode so SO_RCVTIMEO and SO_SNDTIMEO bound the waits. The
  // peer's user is checked only after connecting, and any failure here leaves the client
  // unconnected.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !PeerIsTrusted(fd)) {
    ::close(fd);
    return;
  }
  SetIOTimeout(fd, PipeIOTimeout());
  fd_ = fd;
  connected_ = true;
}
