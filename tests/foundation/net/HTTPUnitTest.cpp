#include "foundation/net/HTTPUnit.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "foundation/mime/Base64.h"
#include "foundation/crypto/CertificateUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/net/SSLOther.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/SocketsUnit.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;
using testsupport::LoopbackServer;

// Reads a downloaded file and deletes it.
std::string Take(const std::string& fileName) {
  const std::string native = NativePath(fileName);
  const std::string text = testsupport::TempDir::read(native);
  std::filesystem::remove(native);
  return text;
}

std::size_t TempFileCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NativePath(GetTempDir(true)))) {
    count += entry.is_regular_file();
  }
  return count;
}

// Raw bytes sent whole, then the connection closes.
HttpResponse Raw(const std::string& bytes) { return {bytes, true}; }

// ---- pure parts -------------------------------------------------------------------------

TEST(ResolveRelativeURL, ResolvesAgainstTheRequestPath) {
  const struct {
    const char* base;
    const char* location;
    const char* expected;
  } cases[] = {
      {"/a/b/c?q=1", "d", "/a/b/d"},
      {"/a/b/c", "../d?x=1", "/a/d?x=1"},
      {"/a/b/c", "/e/./f", "/e/f"},
      {"/a/b/", "../../../g", "/g"},
      {"/", "h?next=/x/../y", "/h?next=/x/../y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveRelativeURL(c.base, c.location), c.expected) << c.base << " + " << c.location;
  }
}

TEST(HttpChunkDecoder, DecodesWholeAndInPiecesOfAnySize) {
  const std::string body = "4;name=value\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (std::size_t step : {body.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    THttpChunkDecoder decoder;
    std::string out;
    for (std::size_t i = 0; i < body.size(); i += step) {
      ASSERT_TRUE(decoder.Feed(std::string_view(body).substr(i, step), [&](std::string_view d) {
        out.append(d);
        return true;
      }));
    }
    EXPECT_TRUE(decoder.Done()) << step;
    EXPECT_EQ(out, "Wikipedia in\r\n\r\nchunks.") << step;
  }
}

TEST(HttpChunkDecoder, RefusesMalformedChunksAndASinkThatStops) {
  const struct {
    const char* name;
    std::string body;
    bool sinkAccepts;
  } cases[] = {
      {"size not hexadecimal", "zz\r\nabc\r\n0\r\n\r\n", true},
      {"no size", "\r\nabc\r\n0\r\n\r\n", true},
      {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", true},
      {"size too large to hold", "10000000000000000\r\n", true},
      {"size line without end", "1" + std::string(2000, ' '), true},
      {"sink refuses", "3\r\nabc\r\n0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    THttpChunkDecoder decoder;
    decoder.Feed(c.body, [&](std::string_view) { return c.sinkAccepts; });
    EXPECT_TRUE(decoder.Failed()) << c.name;
    EXPECT_FALSE(decoder.Done()) << c.name;
  }
}

// ---- plain HTTP -------------------------------------------------------------------------

TEST(DownloadHttpFile, SendsBasicFromTheURLAndWritesABodyToAPrivateFile) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest&) { return HttpReply(200, "OK", "hello"); });
  ASSERT_TRUE(server.ok());
  // Scheme and host only: the path is "/".
  const std::string url = "http://us%3Aer:p%40ss+word@127.0.0.1:" + std::to_string(server.port());
  std::string first, second;
  ASSERT_TRUE(DownloadHttpFile(url, first));
  ASSERT_TRUE(DownloadHttpFile(url, second));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].line, "GET / HTTP/1.1");
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic " + Base64Encode("us:er:p@ss+word"));

  // Two downloads in the same second get names of their own, in the
  // private temporary folder, readable by this user only.
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind(GetTempDir(true), 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
    struct stat info {};
    ASSERT_EQ(stat(NativePath(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Take(name), "hello");
  }
}

TEST(DownloadHttpFile, ReadsEachKindOfBodyAndFailsOnOneCutShort) {
  const struct {
    const char* name;
    std::string reply;
    bool keepHeaders;
    std::string expected;  // empty: the download fails
  } cases[] = {
      {"no length: until the connection ends", "HTTP/1.1 200 OK\r\n\r\nall of it", false, "all of it"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false,
       "abcde"},
      {"chunked wins over a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nabcde\r\n0\r\n\r\n", false, "abcde"},
      {"length: bytes after it are not body", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbodyEXTRA", false,
       "body"},
      {"keep headers", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
      {"length cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", false, ""},
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", false, ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 4x\r\n\r\nbody", false, ""},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nbodyy", false, ""},
      {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, ""},
  };
  testsupport::ScopedTempRoot tempRoot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server("127.0.0.1", [&](const HttpRequest&) { return Raw(c.reply); });
    const std::size_t filesBefore = TempFileCount();
    std::string fileName;
    const bool ok = DownloadHttpFile(server.Url("/f"), c.keepHeaders, "", fileName, nullptr, "", 0, "");
    EXPECT_EQ(ok, !c.expected.empty());
    EXPECT_EQ(ok, !fileName.empty());
    if (ok) {
      EXPECT_EQ(Take(fileName), c.expected);
    }
    // A failed download leaves nothing in the temporary folder.
    EXPECT_EQ(TempFileCount(), filesBefore);
  }
}

TEST(DownloadHttpFile, TheStatusCodeIsReadNotSearchedFor) {
  const struct {
    const char* statusLine;
    bool downloaded;
  } cases[] = {
      {"HTTP/1.1 200 OK", true},
      {"HTTP/1.0 200", true},
      {"HTTP/1.1 404 Not Found 200", false},
      {"HTTP/1.1 500 Error (200)", false},
      {"HTTP/1.1 2000 OK", false},
      {"HTTP/1.1 201 Created", false},
      {"XHTTP/1.1 200 OK", false},
      {"garbage 200", false},
  };
  for (const auto& c : cases) {
    HttpTestServer server("127.0.0.1", [&](const HttpRequest&) {
      return Raw(std::string(c.statusLine) + "\r\nContent-Length: 4\r\n\r\nbody");
    });
    std::string fileName;
    EXPECT_EQ(DownloadHttpFile(server.Url(), fileName), c.downloaded) << c.statusLine;
    if (!fileName.empty()) Take(fileName);
  }
  // A "301" inside the reason text is no redirect either.
  HttpTestServer server("127.0.0.1", [](const HttpRequest&) {
    return HttpReply(500, "Error 301", "", "Location: /elsewhere\r\n");
  });
  std::string fileName;
  EXPECT_FALSE(DownloadHttpFile(server.Url(), fileName));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(DownloadHttpFile, ARefusedConnectionAStallOrAnOversizeHeaderGivesNothing) {
  uint16_t closedPort;
  {
    LoopbackServer gone("127.0.0.1", [](int) {});
    closedPort = gone.port();
  }
  std::string fileName;
  EXPECT_FALSE(DownloadHttpFile("http://127.0.0.1:" + std::to_string(closedPort) + "/", fileName));
  EXPECT_TRUE(fileName.empty());

  HttpTestServer server("127.0.0.1", [](const HttpRequest&) {
    return Raw("HTTP/1.1 200 OK\r\nX-Filler: " + std::string(200 * 1024, 'a') + "\r\n\r\nbody");
  });
  EXPECT_FALSE(DownloadHttpFile(server.Url(), fileName));
  EXPECT_TRUE(fileName.empty());

  // A body without a length that stops coming is not a whole body.
  testsupport::ScopedTempRoot tempRoot;
  const THttpLimits saved = HttpLimits();
  THttpLimits quick = saved;
  quick.ReadTimeoutMs = 200;
  SetHttpLimits(quick);
  HttpTestServer stalling("127.0.0.1", [](const HttpRequest&) {
    return HttpResponse{"HTTP/1.1 200 OK\r\n\r\nthe first half", false};
  });
  const std::size_t filesBefore = TempFileCount();
  EXPECT_FALSE(DownloadHttpFile(stalling.Url(), fileName));
  EXPECT_EQ(TempFileCount(), filesBefore);
  SetHttpLimits(saved);
}

TEST(DownloadHttpFile, ABodyOverTheLimitGivesNothing) {
  testsupport::ScopedTempRoot tempRoot;
  const THttpLimits saved = HttpLimits();
  THttpLimits small = saved;
  small.MaxBodyBytes = 1000;
  SetHttpLimits(small);
  const std::string over(1001, 'b');
  struct Case {
    const char* what;
    std::string reply;
    bool downloaded;
  } cases[] = {
      {"a length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'), true},
      // Refused from the header alone: nothing like it is ever sent.
      {"a huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nshort", false},
      {"a length one over", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n" + over, false},
      {"no length, one byte over", "HTTP/1.1 200 OK\r\n\r\n" + over, false},
      {"chunks one byte over", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n" + over + "\r\n0\r\n\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestServer server("127.0.0.1", [&](const HttpRequest&) { return Raw(c.reply); });
    const std::size_t filesBefore = TempFileCount();
    std::string fileName;
    EXPECT_EQ(DownloadHttpFile(server.Url(), fileName), c.downloaded);
    EXPECT_EQ(fileName.empty(), !c.downloaded);
    if (c.downloaded) {
      EXPECT_EQ(Take(fileName), std::string(1000, 'b'));
    } else {
      EXPECT_EQ(TempFileCount(), filesBefore);
    }
  }
  SetHttpLimits(saved);
}

TEST(DownloadHttpFile, ARequestTextGivesTheMethodAndAMeasuredBody) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest& r) { return HttpReply(200, "OK", "got " + r.body); });
  std::string fileName;
  ASSERT_TRUE(DownloadHttpFile(server.Url("/form"), false, "POST\nname=value", fileName, nullptr, "", 0,
                               "Content-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_EQ(Take(fileName), "got name=value");
  const auto request = server.Requests().at(0);
  EXPECT_EQ(request.line, "POST /form HTTP/1.1");
  EXPECT_EQ(request.Header("Content-Length"), "10");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// ---- redirects --------------------------------------------------------------------------

TEST(DownloadHttpFile, ARelativeRedirectKeepsSchemeHostPortAndCredentials) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest& r) {
    if (r.Target() == "/a/b/start") return HttpReply(301, "Moved", "", "Location: ../c?x=1\r\n");
    return HttpReply(200, "OK", "target");
  });
  std::string fileName;
  ASSERT_TRUE(DownloadHttpFile("http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/a/b/start",
                               fileName));
  EXPECT_EQ(Take(fileName), "target");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Target(), "/a/c?x=1");
  EXPECT_EQ(requests[1].Header("Authorization"), "Basic " + Base64Encode("user:pw"));
}

TEST(DownloadHttpFile, ACookieSetOnTheWayIsSentBackAndKept) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest& r) {
    if (r.Target() == "/login") {
      return HttpReply(302, "Found", "", "Set-Cookie: sid=abc123; Path=/; HttpOnly\r\nSet-Cookie: lang=en\r\n"
                                         "Location: /home\r\n");
    }
    return HttpReply(200, "OK", "cookie=" + r.Header("Cookie"));
  });
  THttpConnectionState state;
  std::string fileName;
  ASSERT_TRUE(DownloadHttpFile(server.Url("/login"), false, "", fileName, &state, "", 0, ""));
  EXPECT_EQ(Take(fileName), "cookie=sid=abc123; lang=en");
  EXPECT_EQ(state.Cookie, "sid=abc123; lang=en");
  EXPECT_FALSE(server.Requests().at(0).HasHeader("Cookie"));
}

TEST(DownloadHttpFile, ARedirectToAnotherHostGetsANewConnectionAndNoSecrets) {
  // Both servers keep their connections open, so reusing the first one for
  // the second host would send the request to the wrong server.
  HttpTestServer other("127.0.0.2", [](const HttpRequest&) { return HttpReply(200, "OK", "other", "", false); });
  ASSERT_TRUE(other.ok());
  const std::string otherUrl = other.Url("/landing");
  HttpTestServer first("127.0.0.1", [&](const HttpRequest&) {
    return HttpReply(302, "Found", "", "Set-Cookie: sid=secret\r\nLocation: " + otherUrl + "\r\n", false);
  });
  for (bool withState : {false, true}) {
    SCOPED_TRACE(withState ? "with a state" : "without a state");
    THttpConnectionState state;
    std::string fileName;
    ASSERT_TRUE(DownloadHttpFile("http://user:pw@127.0.0.1:" + std::to_string(first.port()) + "/", false, "",
                                 fileName, withState ? &state : nullptr, "", 0,
                                 "X-Caller: kept\r\nAuthorization: Bearer token\r\n"));
    EXPECT_EQ(Take(fileName), "other");
    const HttpRequest landed = other.Requests().back();
    EXPECT_EQ(landed.Target(), "/landing");
    EXPECT_FALSE(landed.HasHeader("Authorization"));
    EXPECT_FALSE(landed.HasHeader("Cookie"));
    EXPECT_EQ(landed.Header("X-Caller"), "kept");
    // The URL's credentials take the place of the caller's line.
    EXPECT_EQ(first.Requests().back().Header("Authorization"), "Basic " + Base64Encode("user:pw"));
  }
}

TEST(DownloadHttpFile, AStateKeepsItsConnectionOnlyForTheSameServer) {
  HttpTestServer a("127.0.0.1", [](const HttpRequest&) { return HttpReply(200, "OK", "a", "", false); });
  HttpTestServer b("127.0.0.2", [](const HttpRequest&) { return HttpReply(200, "OK", "b", "", false); });
  THttpConnectionState state;
  std::string fileName;
  for (const auto* server : {&a, &a, &b, &a}) {
    ASSERT_TRUE(DownloadHttpFile(server->Url(), false, "", fileName, &state, "", 0, ""));
    EXPECT_EQ(Take(fileName), server == &a ? "a" : "b");
  }
  EXPECT_EQ(a.Requests().size(), 3u);
  EXPECT_EQ(a.connections(), 2);
  EXPECT_EQ(b.Requests().size(), 1u);
}

TEST(DownloadHttpFile, ARedirectLoopEndsAfterThirtyTwoRedirects) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest&) {
    return HttpReply(302, "Found", "", "Location: /again\r\n");
  });
  std::string fileName;
  EXPECT_FALSE(DownloadHttpFile(server.Url(), fileName));
  EXPECT_EQ(server.Requests().size(), 33u);
}

// ---- TLS and proxies --------------------------------------------------------------------

// A certificate for "localhost" and a server context serving it, shared by
// the suite; clients trust it through the context they put in their state.
class HttpsDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    certificate_ = dir_->file("server.pem");
    ASSERT_TRUE(CreateSelfSignedCertificate(certificate_, 2048, 2, "", "localhost", "", "Test", "", "", ""));
    serverContext_.reset(SSL_CTX_new(TLS_server_method()));
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(serverContext_.get(), certificate_.c_str()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(serverContext_.get(), certificate_.c_str(), SSL_FILETYPE_PEM), 1);
  }
  static void TearDownTestSuite() {
    serverContext_.reset();
    dir_.reset();
  }

  static void TrustTestCertificate(THttpConnectionState& state) {
    ASSERT_TRUE(CreateSSLClientContext(DefaultSSLClientMethod, state.Context));
    ASSERT_EQ(SSL_CTX_load_verify_locations(state.Context.get(), certificate_.c_str(), nullptr), 1);
  }

  static std::unique_ptr<testsupport::TempDir> dir_;
  static std::string certificate_;
  static TSSLContext serverContext_;
};

std::unique_ptr<testsupport::TempDir> HttpsDownload::dir_;
std::string HttpsDownload::certificate_;
TSSLContext HttpsDownload::serverContext_;

TEST_F(HttpsDownload, AVerifiedPeerDeliversAnUnverifiedOneDoesNot) {
  HttpTestServer server("127.0.0.1", [](const HttpRequest&) { return HttpReply(200, "OK", "secure"); },
                        &serverContext_);
  std::string fileName;
  EXPECT_FALSE(DownloadHttpFile(server.Url("/x"), fileName)) << "the system store does not know this certificate";
  EXPECT_TRUE(server.Requests().empty());

  THttpConnectionState state;
  TrustTestCertificate(state);
  ASSERT_TRUE(DownloadHttpFile(server.Url("/x"), false, "", fileName, &state, "", 0, ""));
  EXPECT_EQ(Take(fileName), "secure");
}

TEST_F(HttpsDownload, ARedirectFromHttpsToHttpIsRefused) {
  HttpTestServer plain("127.0.0.1", [](const HttpRequest&) { return HttpReply(200, "OK", "plain"); });
  const std::string plainUrl = plain.Url("/");
  HttpTestServer server("127.0.0.1", [&](const HttpRequest&) {
    return HttpReply(302, "Found", "", "Location: " + plainUrl + "\r\n");
  }, &serverContext_);
  THttpConnectionState state;
  TrustTestCertificate(state);
  std::string fileName;
  EXPECT_FALSE(DownloadHttpFile("https://user:pw@localhost:" + std::to_string(server.port()) + "/", false, "",
                                fileName, &state, "", 0, ""));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(plain.connections(), 0);
}

// A proxy that answers plain requests itself and tunnels CONNECT requests
// to the port on 127.0.0.1 that they name.
class TestProxy {
 public:
  TestProxy()
      : server_("127.0.0.1", [this](int handle) { Serve(handle); }) {}
  uint16_t port() const { return server_.port(); }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> guard(lock_);
    return heads_;
  }

 private:
  void Serve(int handle) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(handle, &c, 1, 0) == 1) head += c;
    {
      std::lock_guard<std::mutex> guard(lock_);
      heads_.push_back(head);
    }
    if (!head.starts_with("CONNECT ")) {
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied";
      send(handle, reply.data(), reply.size(), MSG_NOSIGNAL);
      return;
    }
    const std::string target = head.substr(8, head.find(' ', 8) - 8);
    TCustomWinSocket upstream;
    if (upstream.Connect("", "127.0.0.1", static_cast<uint16_t>(std::stoi(target.substr(target.rfind(':') + 1)))) !=
        0) {
      return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    send(handle, established.data(), established.size(), MSG_NOSIGNAL);
    pollfd fds[2] = {{handle, POLLIN, 0}, {upstream.Handle(), POLLIN, 0}};
    char buffer[4096];
    while (poll(fds, 2, 5000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (got <= 0 || send(fds[1 - i].fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) return;
      }
    }
  }

  std::mutex lock_;
  std::vector<std::string> heads_;
  LoopbackServer server_;
};

TEST_F(HttpsDownload, AProxyGetsAbsoluteURLsAndTunnelsHttps) {
  TestProxy proxy;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
  std::string fileName;
  ASSERT_TRUE(DownloadHttpFile("http://user:pw@origin.test:8080/list.xml", false, "", fileName, nullptr, proxyUrl,
                               0, ""));
  EXPECT_EQ(Take(fileName), "proxied");
  const std::string plainHead = proxy.Heads().at(0);
  EXPECT_TRUE(plainHead.starts_with("GET http://origin.test:8080/list.xml HTTP/1.1\r\n")) << plainHead;
  EXPECT_NE(plainHead.find("\r\nHost: origin.test:8080\r\n"), std::string::npos);
  EXPECT_NE(plainHead.find("\r\nAuthorization: Basic " + Base64Encode("user:pw")), std::string::npos);

  HttpTestServer server("127.0.0.1", [](const HttpRequest&) { return HttpReply(200, "OK", "tunnelled"); },
                        &serverContext_);
  THttpConnectionState state;
  TrustTestCertificate(state);
  ASSERT_TRUE(DownloadHttpFile(server.Url("/secret"), false, "", fileName, &state, proxyUrl, 0, ""));
  EXPECT_EQ(Take(fileName), "tunnelled");
  const std::string tunnelHead = proxy.Heads().at(1);
  EXPECT_TRUE(tunnelHead.starts_with("CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1\r\n"))
      << tunnelHead;
  EXPECT_EQ(tunnelHead.find("/secret"), std::string::npos);
  EXPECT_EQ(server.Requests().at(0).line, "GET /secret HTTP/1.1");
}

}  // namespace
