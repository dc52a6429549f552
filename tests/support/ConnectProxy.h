#pragma once
// A small HTTP CONNECT proxy on a loop-back port. It reads the request head,
// keeps its first line, answers with the configured text and, when that
// answer is a 200, relays both ways to 127.0.0.1 at the requested port
// until either side closes. Connections are served one after another; the
// destructor shuts the one in hand down.
#include <memory>
#include <mutex>
#include <string>

#include "support/LoopbackServer.h"

namespace testsupport {

class ConnectProxy {
 public:
  explicit ConnectProxy(std::string answer = "HTTP/1.0 200 Connection established\r\n\r\n");
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  bool ok() const { return server_ && server_->ok(); }
  uint16_t port() const { return server_->port(); }
  // The request line of the last CONNECT, without its CR LF.
  std::string RequestLine() const;

 private:
  void Serve(int handle);

  std::string answer_;
  mutable std::mutex lock_;
  std::string requestLine_;
  std::unique_ptr<LoopbackServer> server_;  // last: stopped first
};

}  // namespace testsupport
