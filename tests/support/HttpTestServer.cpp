/*
 * Parses HTTP/1.1 requests off a connection and records them for a test's HttpTestServer.
 * LoopbackServer calls Serve for each accepted connection on its own thread. Serve may first wrap
 * the socket in a TLS session, then splits the byte stream into a head and a Content-Length body,
 * stores a copy under lock_, and sends back whatever bytes the route returns. Requests and
 * ClearRequests take the same lock, so the test thread can read the list while a connection is
 * being served.
 */
#include "support/HttpTestServer.h"

#include <sys/socket.h>

#include <cctype>

#include "foundation/net/SSLUseUnit.h"

namespace testsupport {

namespace {

// Header names match in any case, so both sides are lowered byte by byte.
std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimText(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  // The end index is the last non-space character, so " x " gives substr(1, 1), which is "x".
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

}  // namespace

std::string HttpRequest::Target() const {
  const std::size_t first = line.find(' ');
  if (first == std::string::npos) return "";
  const std::size_t second = line.find(' ', first + 1);
  // For "GET /a HTTP/1.1", first is 3 and second is 6, giving substr(4, 2) = "/a"; a line with
  // only one space gives everything after it.
  return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::string HttpRequest::Header(const std::string& name) const {
  const std::string wanted = LowerText(name);
  // Scanning starts after the first newline, which skips the request line; each line keeps its
  // trailing CR, which TrimText removes, and the closing blank line has no colon, so it matches
  // nothing.
  std::size_t start = head.find('\n');
  while (start != std::string::npos && start + 1 < head.size()) {
    const std::size_t end = head.find('\n', start + 1);
    const std::string line = head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && LowerText(TrimText(line.substr(0, colon))) == wanted) {
      return TrimText(line.substr(colon + 1));
    }
    start = end;
  }
  return "";
}

bool HttpRequest::HasHeader(const std::string& name) const {
  // Only a name right after a newline counts, so the request line never matches; unlike Header, no
  // space is allowed before the colon.
  return LowerText(head).find("\n" + LowerText(name) + ":") != std::string::npos;
}

HttpResponse HttpReply(int status, const std::string& reason, const std::string& body, const std::string& headers,
                       bool close) {
  // Content-Length is always added from the body's size, so callers leave it out of headers.
  return {"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
          close};
}

HttpTestServer::HttpTestServer(const std::string& address, Route route, const TSSLContext* tls)
    : address_(address), route_(std::move(route)), tls_(tls) {
  // server_ is declared last, so it is destroyed first; its destructor joins the serving thread
  // before route_ and requests_, which Serve reaches through this, go away.
  server_ = std::make_unique<LoopbackServer>(address, [this](int handle) { Serve(handle); });
}

std::string HttpTestServer::Url(const std::string& path) const {
  // The conditional picks only the prefix; the port and path follow either way, and with TLS
  // "localhost" takes the place of the address.
  return (tls_ != nullptr ? "https://localhost:" : "http://" + address_ + ":") + std::to_string(port()) + path;
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void HttpTestServer::ClearRequests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
}

void HttpTestServer::Serve(int handle) {
  PSSLSession session;
  if (tls_ != nullptr) {
    session = SSLNewSession(*tls_);
    // A failed session or handshake drops the connection before anything is read or recorded.
    if (!session || !SSLSetHandle(*session, handle) || SSLHandshake(*session, false) == 0) return;
  }
  auto receive = [&](char* buffer, int size) -> int {
    if (session) return SSLRead(*session, buffer, size);
    const ssize_t got = recv(handle, buffer, static_cast<size_t>(size), 0);
    // A receive error maps to 0, which the loops below treat like the peer closing.
    return got < 0 ? 0 : static_cast<int>(got);
  };
  auto sendAll = [&](const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const int chunk = static_cast<int>(bytes.size() - done);
      const int sent = session ? SSLWrite(*session, bytes.data() + done, chunk)
                               : static_cast<int>(send(handle, bytes.data() + done, static_cast<size_t>(chunk),
                                                       MSG_NOSIGNAL));
      // MSG_NOSIGNAL keeps a peer that closed from raising SIGPIPE; a failed write ends the reply.
      if (sent <= 0) return false;
      done += static_cast<std::size_t>(sent);
    }
    return true;
  };

  std::string pending;
  char buffer[4096];
  for (;;) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      // A head still incomplete after more than 1 MiB of input ends the connection.
      if (pending.size() > (1 << 20)) return;
      const int got = receive(buffer, sizeof buffer);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    HttpRequest request;
    request.head = pending.substr(0, end + 4);
    request.line = request.head.substr(0, request.head.find("\r\n"));
    // Bytes after the head stay in pending, so a body, or a next pipelined request that came in
    // the same read, is kept for the following steps.
    pending.erase(0, end + 4);
    const std::string length = request.Header("Content-Length");
    const std::size_t bodySize = length.empty() ? 0 : std::stoul(length);
    while (pending.size() < bodySize) {
      const int got = receive(buffer, sizeof buffer);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    request.body = pending.substr(0, bodySize);
    pending.erase(0, bodySize);
    {
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }
    const HttpResponse response = route_(request);
    // The route runs outside lock_, so it may call Requests itself.
    if (!sendAll(response.bytes) || response.close) return;
  }
}

}  // namespace testsupport
