/*
 * Provides address helpers and TCustomWinSocket, a blocking POSIX socket that can carry a TLS
 * session. Every blocking call is bracketed by BeginIO and EndIO, which count busy_ under lock_. A
 * close from another thread while busy_ is nonzero only shuts the socket down to wake the blocked
 * call and sets closePending_. The last EndIO then frees the session and closes the handle through
 * FinishCloseLocked. Connect opens and connects the handle, StartTLS layers a session on it, and
 * SendData and ReceiveData go through that session once it exists.
 */
#include "foundation/net/SocketsUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/net/IPv6Unit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"

namespace {

// The largest TLS record's plain text: one read of this size takes a whole
// record even when the session holds nothing yet.
constexpr int TLSRecordSize = 16384;

// The installed resolver is set and copied out under this lock, so no lookup ever runs while
// holding it.
std::mutex resolverLock;
TIPv4Resolver ipv4Resolver;

bool SystemResolveIPv4(const std::string& hostName, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only the first result is used, and the address stays in network byte order as the system gives
  // it.
  if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

std::string AddressText(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr ? std::string(text) : std::string();
  }
  if (address.ss_family == AF_INET6) {
    TIPv6Address bytes{};
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, 16);
    return IPv6AddressToText(bytes);
  }
  return {};
}

}  // namespace

std::string SocketErrorText(int code) {
  // SocketErrorHostNotFound is this unit's own code for an unresolved host, which the system's
  // error texts do not cover.
  if (code == SocketErrorHostNotFound) return "Host not found";
  char buffer[256] = {};
  return strerror_r(code, buffer, sizeof buffer);
}

void StartSocketLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Ignored only while SIGPIPE still has its default action, so a handler the program installed
    // is kept. A write without MSG_NOSIGNAL to a closed peer would otherwise end the process.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
}

void StopSocketLibrary() {}

socklen_t FillSocketAddress(const std::string& hostName, const std::string& ipText, uint16_t port, bool& resolved,
                            sockaddr_storage& address, bool ipv6, bool connecting) {
  // Zeroed first, so the IPv6 address bytes start as the all-zero (any) address.
  address = sockaddr_storage{};
  if (!ipv6) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    resolved = true;
    // A host name wins over ipText, and a resolved address of 0 counts as not resolved.
    if (!hostName.empty()) {
      in->sin_addr.s_addr = ResolveIPv4(hostName);
      resolved = in->sin_addr.s_addr != 0;
    } else if (!ipText.empty()) {
      resolved = inet_pton(AF_INET, ipText.c_str(), &in->sin_addr) == 1;
    } else if (!connecting) {
      in->sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
      resolved = false;
    }
    in->sin_port = htons(port);
    return sizeof(sockaddr_in);
  }

  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
  resolved = false;
  // The IPv6 branch reads ipText only and accepts numeric text only, so no name lookup happens.
  // With an empty ipText, resolved stays false and the address stays all-zero.
  if (!ipText.empty()) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST | (connecting ? 0 : AI_PASSIVE);
    addrinfo* found = nullptr;
    if (getaddrinfo(ipText.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
      if (found->ai_addrlen <= sizeof(sockaddr_in6)) {
        std::memcpy(in6, found->ai_addr, found->ai_addrlen);
        resolved = true;
      }
      freeaddrinfo(found);
    }
  }
  // Written after the copy, so family and port hold even when nothing was copied.
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(port);
  return sizeof(sockaddr_in6);
}

void SetIPv4Resolver(TIPv4Resolver resolver) {
  std::lock_guard<std::mutex> guard(resolverLock);
  ipv4Resolver = std::move(resolver);
}

uint32_t ResolveIPv4(const std::string& hostName, bool noCache) {
  if (hostName.empty()) return 0;
  TIPv4Resolver resolver;
  {
    std::lock_guard<std::mutex> guard(resolverLock);
    // Copied under the lock and called outside it, so a slow lookup blocks neither SetIPv4Resolver
    // nor other lookups.
    resolver = ipv4Resolver;
  }
  uint32_t address = 0;
  // A resolver that answers false falls back to the system lookup; noCache reaches only the
  // installed resolver.
  if (resolver && resolver(hostName, noCache, address)) return address;
  return SystemResolveIPv4(hostName, address) ? address : 0;
}

std::string ReverseIPAddress(const std::string& text) {
  std::string reversed;
  // IPv6 text gives the nibble form: bytes are walked from last to first, low nibble before high.
  // Example: a last byte 0x2f starts the text with "f.2.".
  if (IsIPv6Address(text)) {
    static const char digits[] = "0123456789abcdef";
    const TIPv6Address address = ParseIPv6Address(text);
    for (int i = 15; i >= 0; --i) {
      reversed += digits[address[i] & 15];
      reversed += '.';
      reversed += digits[address[i] >> 4];
      if (i > 0) reversed += '.';
    }
    return reversed;
  }
  std::vector<std::string> parts;
  SplitToList(text, '.', parts);
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!reversed.empty()) reversed += '.';
    reversed += *part;
  }
  return reversed;
}

int WaitSocketReadable(int handle, int milliseconds) {
  if (handle < 0) return 0;
  pollfd entry{handle, POLLIN, 0};
  // Returns a positive value when readable, 0 on time-out (or on an invalid handle), and -1 on a
  // poll error. A negative wait does not block.
  return poll(&entry, 1, milliseconds < 0 ? 0 : milliseconds);
}

// ---------------------------------------------------------------------------

TCustomWinSocket::TCustomWinSocket(int handle) : handle_(handle), connected_(handle != -1) {
  // A handle passed in, for example one from Accept, is taken as already connected and gets the
  // same options as a connected one.
  StartSocketLibrary();
  if (handle != -1) ApplySocketOptions(handle);
}

TCustomWinSocket::~TCustomWinSocket() {
  std::lock_guard<std::mutex> guard(lock_);
  if (handle_ != -1) FinishCloseLocked();
}

void TCustomWinSocket::ApplySocketOptions(int handle) {
  // Datagram sockets keep their flags and get no time-outs. Stream sockets are forced back to
  // blocking mode because every read and write here relies on the time-outs below.
  if (Mode != ModeDatagram) {
    const int flags = fcntl(handle, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    // Example: timeout_ 2500 gives 2 s and 500000 µs. A timeout_ of 0 gives zero time-outs, which
    // means waiting without limit.
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(timeout_ / 1000);
    wait.tv_usec = static_cast<suseconds_t>(timeout_ % 1000) * 1000;
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  }
  const int on = 1;
  // Set on every socket, so a new bind may reuse a local address that is still in TIME_WAIT.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool TCustomWinSocket::BeginIO(int& handle, TSSLSession*& tls) {
  std::lock_guard<std::mutex> guard(lock_);
  // Refused once the handle is closed or a close is pending, so no new call starts on a socket
  // that is being torn down.
  if (handle_ == -1 || closePending_) return false;
  // While busy_ is above 0, CloseSocket defers releasing the handle and session to the last EndIO,
  // so the values handed out here stay valid until the matching EndIO.
  ++busy_;
  handle = handle_;
  tls = tls_.get();
  return true;
}

void TCustomWinSocket::EndIO() {
  std::lock_guard<std::mutex> guard(lock_);
  --busy_;
  if (busy_ == 0 && closePending_) FinishCloseLocked();
}

// Runs with lock_ held and frees the session before the descriptor it uses is closed.
void TCustomWinSocket::FinishCloseLocked() {
  if (tls_) {
    // After a close from another thread the connection is already torn
    // down; a closing alert could only fail.
    if (closePending_) tls_->SetQuietShutdown();
    tls_.reset();
  }
  // Only an orderly close sends FIN first; a deferred close already shut the handle down both ways
  // in CloseSocket.
  if (!closePending_) shutdown(handle_, SHUT_WR);
  close(handle_);
  handle_ = -1;
  connected_ = false;
  // Clearing all state lets Connect open a new handle on the same object.
  closePending_ = false;
}

int TCustomWinSocket::Accept(int listeningHandle) {
  sockaddr_storage peer{};
  // The new handle, or -1, is returned without being adopted; the peer address is discarded.
  socklen_t length = IPv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  int handle;
  do {
    handle = accept4(listeningHandle, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (handle == -1 && errno == EINTR);
  return handle;
}

void TCustomWinSocket::CloseSocket(int handle) {
  std::lock_guard<std::mutex> guard(lock_);
  // Comparing with the current handle keeps a stale handle value from closing a newer connection.
  if (handle == -1 || handle != handle_) return;
  if (busy_ > 0) {
    // Another thread is blocked in this socket: wake it, and let it release
    // the handle and session when it leaves.
    if (!closePending_) {
      // shutdown wakes a recv, send, connect or poll that is blocked in another thread. The
      // descriptor stays open, so its number cannot be reused while that thread still holds it.
      shutdown(handle_, SHUT_RDWR);
      closePending_ = true;
      connected_ = false;
    }
    return;
  }
  FinishCloseLocked();
}

void TCustomWinSocket::Close() {
  int handle;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Read under the lock and passed on after releasing it, since CloseSocket takes the same
    // non-recursive mutex.
    handle = handle_;
  }
  CloseSocket(handle);
}

int TCustomWinSocket::Handle() {
  std::lock_guard<std::mutex> guard(lock_);
  return handle_;
}

void TCustomWinSocket::SetTimeout(uint32_t milliseconds) {
  // Stored even without a handle; Connect applies it through ApplySocketOptions once it opens one.
  timeout_ = milliseconds;
  int handle;
  TSSLSession* tls;
  if (!BeginIO(handle, tls)) return;
  ApplySocketOptions(handle);
  EndIO();
}

int TCustomWinSocket::Connect(const std::string& hostName, const std::string& ipText, uint16_t port) {
  if (connected_) return -1;
  std::string host = hostName;
  std::string ip = ipText;
  // With IPv6 enabled, an explicit ipText decides the family. Otherwise an IPv6 lookup result,
  // when there is one, replaces the host name so that FillSocketAddress takes its numeric branch.
  if (IPv6Enabled()) {
    if (!ip.empty()) {
      IPv6 = IsIPv6Address(ip);
    } else {
      const std::string found = ResolveIPv6(host);
      IPv6 = !found.empty();
      if (IPv6) {
        ip = found;
        host.clear();
      }
    }
  }

  const int handle = socket(IPv6 ? AF_INET6 : AF_INET,
                            (Mode == ModeDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (handle == -1) return -1;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // This happens when another thread closed the previous connection while a call was still
    // inside it; handle_ stays set until that call's EndIO.
    if (handle_ != -1) {
      // A close from another thread has not finished with the old handle.
      close(handle);
      return -1;
    }
    handle_ = handle;
    // Counted as busy for the whole connect, so a close from another thread is deferred and its
    // shutdown wakes the blocked connect.
    ++busy_;
  }
  ApplySocketOptions(handle);
  // The caller's name or address text, not the resolved address, so StartTLS can check the
  // certificate against it.
  connectHost_ = !hostName.empty() ? hostName : ipText;

  if (!OutgoingBindAddress.empty() || OutgoingBindPort != 0) {
    sockaddr_storage local{};
    bool resolved = false;
    // An empty host name makes FillSocketAddress take the bind address text. Passing false for
    // connecting lets an empty IPv4 address become INADDR_ANY with only the port set.
    const socklen_t length = FillSocketAddress("", OutgoingBindAddress, OutgoingBindPort, resolved, local, IPv6, false);
    // Binding is a preference: the connection still goes out without it.
    bind(handle, reinterpret_cast<const sockaddr*>(&local), length);
  }

  bool resolved = false;
  addressLength_ = FillSocketAddress(host, ip, port, resolved, address_, IPv6, true);
  int result = 0;
  if (!resolved) {
    // Connecting to the zero address would reach this machine instead.
    result = SocketErrorHostNotFound;
  } else if (Mode != ModeDatagram) {
    int answer;
    do {
      answer = connect(handle, reinterpret_cast<const sockaddr*>(&address_), addressLength_);
    } while (answer == -1 && errno == EINTR);
    result = answer == 0 ? 0 : errno;
  }

  std::lock_guard<std::mutex> guard(lock_);
  lastError_ = result;
  --busy_;
  // A close arrived during the connect, so the call reports failure even when the connect itself
  // succeeded, giving ECONNABORTED in that case.
  if (closePending_) {
    if (busy_ == 0) FinishCloseLocked();
    return lastError_ = result != 0 ? result : ECONNABORTED;
  }
  if (result != 0) {
    // A failed connect releases the handle at once, which leaves the object ready for another
    // Connect.
    FinishCloseLocked();
  } else {
    connected_ = true;
  }
  return result;
}

bool TCustomWinSocket::Open(const std::string& hostName, const std::string& ipText, uint16_t port,
                            std::string& errorMessage) {
  errorMessage.clear();
  const int result = Connect(hostName, ipText, port);
  if (result == 0) return true;
  errorMessage = FormatText("Socket error: %s (%d), on API '%s'", {SocketErrorText(result), result, "open"});
  return false;
}

int TCustomWinSocket::SendData(const void* buffer, int length) {
  if (buffer == nullptr || length <= 0) return 0;
  // ThrottleTransfer is called with 0 before the transfer and again with the sent count afterward.
  ThrottleTransfer(0, sendThrottle_);
  int handle;
  TSSLSession* tls;
  if (!BeginIO(handle, tls)) return 0;
  ssize_t sent;
  if (tls != nullptr) {
    sent = SSLWrite(*tls, buffer, length);
  } else {
    do {
      // Datagrams go to address_, which comes from Connect, SendTo or the last ReceiveData.
      // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and interrupted sends
      // are retried.
      sent = Mode == ModeDatagram
                 ? sendto(handle, buffer, static_cast<size_t>(length), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address_), addressLength_)
                 : send(handle, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent == -1 && errno == EINTR);
  }
  EndIO();
  // Errors and zero both give 0, which callers take as a closed connection.
  if (sent <= 0) return 0;
  // Counted by what went out, so a partial send is not charged in full.
  ThrottleTransfer(static_cast<uint64_t>(sent), sendThrottle_);
  return static_cast<int>(sent);
}

int TCustomWinSocket::ReceiveData(void* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  ThrottleTransfer(0, receiveThrottle_);
  int handle;
  TSSLSession* tls;
  if (!BeginIO(handle, tls)) return 0;
  ssize_t received;
  if (tls != nullptr) {
    received = SSLRead(*tls, buffer, size);
  } else {
    do {
      if (Mode == ModeDatagram) {
        sockaddr_storage sender{};
        socklen_t length = sizeof sender;
        received = recvfrom(handle, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&sender),
                            &length);
        // The sender is kept only after a successful receive, so a following SendData answers that
        // sender.
        if (received >= 0) {
          address_ = sender;
          addressLength_ = length;
        }
      } else {
        received = recv(handle, buffer, static_cast<size_t>(size), 0);
      }
    } while (received == -1 && errno == EINTR);
  }
  EndIO();
  if (received <= 0) return 0;
  // Counted by what arrived: the buffer size says nothing about the rate.
  ThrottleTransfer(static_cast<uint64_t>(received), receiveThrottle_);
  return static_cast<int>(received);
}

bool TCustomWinSocket::SendAll(const void* buffer, int length) {
  const char* rest = static_cast<const char*>(buffer);
  // Stops when connected_ drops, for example after a close from another thread. Example: 10 bytes
  // sent as 4 and then 6 gives true, and a length of 0 or less gives true without sending.
  while (length > 0 && connected_) {
    const int sent = SendData(rest, length);
    if (sent == 0) return false;
    rest += sent;
    length -= sent;
  }
  return length <= 0;
}

int TCustomWinSocket::SendTo(const void* buffer, int length, const std::string& hostName, const std::string& ipText,
                             uint16_t port) {
  bool resolved = false;
  // Replaces address_, so later SendData calls also go to this destination. An unresolved target
  // sends nothing and gives 0.
  addressLength_ = FillSocketAddress(hostName, ipText, port, resolved, address_, IPv6, true);
  if (!resolved) return 0;
  return SendData(buffer, length);
}

bool TCustomWinSocket::WaitReadable(int milliseconds) {
  int handle;
  TSSLSession* tls;
  if (!BeginIO(handle, tls)) return false;
  const bool readable = tls != nullptr ? SSLWaitReadable(*tls, milliseconds)
                                       : WaitSocketReadable(handle, milliseconds) > 0;
  EndIO();
  return readable;
}

bool TCustomWinSocket::ReceiveText(std::string& text) {
  text.clear();
  // Waits up to timeout_, capped to the largest int for poll; a timeout_ of 0 makes this a check
  // without waiting.
  if (!WaitReadable(static_cast<int>(std::min<uint32_t>(timeout_, 0x7FFFFFFF)))) return false;
  int handle;
  TSSLSession* tls;
  // Held across both ReceiveData calls below, whose own BeginIO nests inside this one; a close
  // pending in between makes them give 0.
  if (!BeginIO(handle, tls)) return false;
  int count = 0;
  bool asked = true;
  if (tls != nullptr) {
    // The socket's byte count is cipher text; what a read gives is what the
    // session holds, or else the next record.
    count = std::max(SSLPending(*tls), TLSRecordSize);
  } else {
    // Plain sockets read exactly what FIONREAD reports. An orderly close makes the socket readable
    // with 0 bytes queued, which gives true and empty text.
    asked = ioctl(handle, FIONREAD, &count) == 0 && count >= 0;
  }
  // Example with TLS: with nothing pending the buffer is 16384 bytes, enough for one record's
  // plain text, and it is cut to what arrived.
  if (asked && count > 0) {
    text.resize(static_cast<size_t>(count));
    std::size_t done = static_cast<std::size_t>(ReceiveData(text.data(), count));
    // A record read now may leave more decrypted bytes behind.
    while (tls != nullptr && done > 0 && SSLPending(*tls) > 0) {
      const int more = SSLPending(*tls);
      // Grown by exactly the pending count each round, so the loop ends once the session holds
      // nothing more.
      text.resize(done + static_cast<size_t>(more));
      const int read = ReceiveData(text.data() + done, more);
      if (read == 0) break;
      done += static_cast<std::size_t>(read);
    }
    text.resize(done);
  }
  EndIO();
  return asked;
}

int TCustomWinSocket::StartTLS(const TSSLContext& context, const TSSLPeerCheck& check, int deadlineMs) {
  TSSLSession* session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Refused unless the socket is connected and has no session yet, so a second StartTLS on the
    // same connection gives 0.
    if (handle_ == -1 || closePending_ || !connected_ || tls_) return 0;
    // The session is made and attached under lock_, so the handle cannot be closed in between.
    PSSLSession made = SSLNewSession(context);
    if (!made || !SSLSetHandle(*made, handle_)) return 0;
    TSSLPeerCheck peerCheck = check;
    // The default name is the host or address text that was given to Connect.
    if (peerCheck.HostName.empty()) peerCheck.HostName = connectHost_;
    if (!SSLSetPeerCheck(*made, peerCheck)) return 0;
    tls_ = std::move(made);
    session = tls_.get();
    // busy_ is raised before the lock is released, so a close during the handshake is deferred and
    // its shutdown wakes the handshake's poll.
    ++busy_;
  }
  // Example: deadlineMs 0 with timeout_ 30000 gives one 30 s deadline for the whole handshake.
  const int wholeMs = deadlineMs > 0 ? deadlineMs : static_cast<int>(std::min<uint32_t>(timeout_, 0x7FFFFFFF));
  const int result = SSLConnectWithin(*session, wholeMs);
  EndIO();
  return result;
}

std::string TCustomWinSocket::GetLocalAddress() {
  std::lock_guard<std::mutex> guard(lock_);
  // Empty text when not connected or when the system call fails; families other than IPv4 and IPv6
  // also give empty text.
  if (handle_ == -1 || !connected_) return {};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return AddressText(address);
}

std::string TCustomWinSocket::GetRemoteAddress() {
  std::lock_guard<std::mutex> guard(lock_);
  if (handle_ == -1 || !connected_) return {};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return AddressText(address);
}

void TCustomWinSocket::SetSpeedLimit(uint32_t bytesPerSecond) {
  // One limit for both directions, with each direction charged to its own throttle.
  sendThrottle_.Limit = bytesPerSecond;
  receiveThrottle_.Limit = bytesPerSecond;
}
