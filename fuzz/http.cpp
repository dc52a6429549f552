// HTTP replies: the heads and bodies a server (or a proxy) sends to a
// download, and chunked bodies fed to the decoder in pieces.
//
// The input's first byte chooses: bit 0 keeps the reply head in the file,
// bit 1 asks for an https URL (so the reply answers the proxy's CONNECT),
// bits 2-7 the piece size for the chunk decoder. The rest is the reply, sent
// to every request of the download (redirects included), after which the
// connection closes. Every request goes to the in-process server as the
// proxy, so no redirect leaves the machine.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/net/HTTPUnit.h"
#include "support/HttpTestServer.h"

namespace {

std::mutex gHttpReplyLock;
std::string gHttpReply;

testsupport::HttpTestServer& Server() {
  static const std::unique_ptr<testsupport::HttpTestServer> server = [] {
    (void)fuzz::ScratchFolder();  // temporary files stay in the scratch folder
    THttpLimits limits;
    limits.MaxBodyBytes = 1 << 20;
    limits.ReadTimeoutMs = 2000;
    SetHttpLimits(limits);
    return std::make_unique<testsupport::HttpTestServer>("127.0.0.1", [](const testsupport::HttpRequest&) {
      std::lock_guard<std::mutex> hold(gHttpReplyLock);
      return testsupport::HttpResponse{gHttpReply, true};
    });
  }();
  return *server;
}

}  // namespace

CORVANE_FUZZ_TARGET(http) {
  testsupport::HttpTestServer& server = Server();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string_view reply = fuzz::AsText(data, size);
  {
    std::lock_guard<std::mutex> hold(gHttpReplyLock);
    gHttpReply.assign(reply);
  }
  const bool keepHeaders = (selector & 1) != 0;
  const std::string url = (selector & 2) != 0 ? "https://fuzz.test/a/b?c" : "http://fuzz.test/a/b?c";
  std::string fileName;
  if (DownloadHttpFile(url, keepHeaders, "", fileName, nullptr, "127.0.0.1:" + std::to_string(server.port()), 0,
                       "")) {
    std::remove(NativePath(fileName).c_str());
  }
  server.ClearRequests();

  const std::size_t piece = (selector >> 2) + 1;
  THttpChunkDecoder decoder;
  std::size_t decoded = 0;
  for (std::size_t at = 0; at < reply.size() && !decoder.Done() && !decoder.Failed(); at += piece)
    decoder.Feed(reply.substr(at, piece), [&decoded](std::string_view chunk) {
      decoded += chunk.size();
      return true;
    });
  CORVANE_FUZZ_CHECK(decoded <= reply.size());
  return 0;
}
