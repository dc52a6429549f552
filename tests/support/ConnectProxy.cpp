/*
 * Serves each accepted loop-back connection in Serve. It reads the request head up to the blank
 * line or 8192 bytes and stores its first line under the lock for RequestLine. It then sends the
 * configured answer and, only for a 200 status line, connects to the port named in a CONNECT
 * target and relays bytes between both sockets until one side ends.
 */
#include "support/ConnectProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

namespace {

// Copies what is readable on `from` to `to`; false at the end or on an error.
bool Forward(int from, int to) {
  // One recv per call. A send that writes fewer bytes than were read counts as a failure and ends
  // the relay.
  char block[16384];
  const ssize_t got = recv(from, block, sizeof block, 0);
  return got > 0 && send(to, block, static_cast<size_t>(got), MSG_NOSIGNAL) == got;
}

int ConnectLoopback(uint16_t port) {
  const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle == -1) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

}  // namespace

ConnectProxy::ConnectProxy(std::string answer) : answer_(std::move(answer)) {
  server_ = std::make_unique<LoopbackServer>("127.0.0.1", [this](int handle) { Serve(handle); });
}

ConnectProxy::~ConnectProxy() { server_.reset(); }

std::string ConnectProxy::RequestLine() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requestLine_;
}

void ConnectProxy::Serve(int handle) {
  std::string head;
  char block[512];
  // Stops at the blank line that ends the head, or once 8192 bytes are held. A peer that closes or
  // errors before that gets no answer at all.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    const ssize_t got = recv(handle, block, sizeof block, 0);
    if (got <= 0) return;
    head.append(block, static_cast<size_t>(got));
  }
  const std::string line = head.substr(0, head.find("\r\n"));
  {
    std::lock_guard<std::mutex> guard(lock_);
    requestLine_ = line;
  }
  if (send(handle, answer_.data(), answer_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer_.size())) return;
  // Only a status line starting with 200 opens the tunnel. Any other answer, e.g. "HTTP/1.1 407
  // ...", is sent and nothing more happens.
  if (answer_.compare(0, 13, "HTTP/1.0 200 ") != 0 && answer_.compare(0, 13, "HTTP/1.1 200 ") != 0) return;

  // "CONNECT host:port HTTP/1.0": the port follows the last ":" of the target.
  const size_t targetEnd = line.rfind(' ');
  const size_t colon = line.rfind(':', targetEnd);
  if (line.compare(0, 8, "CONNECT ") != 0 || targetEnd == std::string::npos || colon == std::string::npos) return;
  const int port = std::atoi(line.substr(colon + 1, targetEnd - colon - 1).c_str());
  const int upstream = ConnectLoopback(static_cast<uint16_t>(port));
  if (upstream == -1) return;
  pollfd ends[2] = {{handle, POLLIN, 0}, {upstream, POLLIN, 0}};
  for (;;) {
    // Waits without a timeout. A hang-up or error also sets revents; the recv in Forward then
    // returns 0 or -1, which ends the relay.
    if (poll(ends, 2, -1) <= 0) break;
    if (ends[0].revents != 0 && !Forward(handle, upstream)) break;
    if (ends[1].revents != 0 && !Forward(upstream, handle)) break;
  }
  close(upstream);
}

}  // namespace testsupport
