#pragma once
// A small HTTP/1.1 server on a loop-back address for tests of HTTP clients.
// Each request (head and a Content-Length body) is recorded and handed to
// the route, whose bytes are sent back as they are; the connection then
// closes unless the route asks to keep it. With a TLS context every
// connection is a TLS server session first. Connections are served one
// after another, as LoopbackServer does.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/SSLUnit.h"
#include "support/LoopbackServer.h"

namespace testsupport {

struct HttpRequest {
  std::string line;  // the request line without CR LF
  std::string head;  // the request line and headers, through the blank line
  std::string body;
  // The second field of the request line.
  std::string Target() const;
  // The value of the first header of that name (any case), trimmed.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct HttpResponse {
  std::string bytes;
  bool close = true;
};

// A reply with the status line, the extra header lines (each ending in
// CR LF), Content-Length and the body.
HttpResponse HttpReply(int status, const std::string& reason, const std::string& body,
                       const std::string& headers = "", bool close = true);

class HttpTestServer {
 public:
  using Route = std::function<HttpResponse(const HttpRequest&)>;

  HttpTestServer(const std::string& address, Route route, const TSSLContext* tls = nullptr);

  bool ok() const { return server_->ok(); }
  uint16_t port() const { return server_->port(); }
  int connections() const { return server_->accepted(); }
  // "http://address:port" (or "https://localhost:port" with TLS) + path.
  std::string Url(const std::string& path = "/") const;
  std::vector<HttpRequest> Requests() const;
  // Forgets the requests recorded so far (a long-running caller).
  void ClearRequests();

 private:
  void Serve(int handle);

  std::string address_;
  Route route_;
  const TSSLContext* tls_;
  mutable std::mutex lock_;
  std::vector<HttpRequest> requests_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace testsupport
