/*
 * Exercises TLS client contexts and sessions against a loopback server that presents a self-signed
 * certificate, generated once for the whole suite. StartServer wraps each accepted connection in a
 * server session, records the name the client sent under a lock, and hands the session to a
 * handler such as Echo. Tests drive TCustomWinSocket through Connect and then StartTLS. The peer
 * is accepted either by a pinned fingerprint or by a loaded verify location. The tests check
 * CheckCertificateTrust, the verify codes, that refused sessions send nothing, and that a close or
 * deadline ends a blocked read or a trickled handshake.
 */
#include "foundation/net/SSLUseUnit.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/crypto/CertificateUnit.h"
#include "foundation/net/SSLOther.h"
#include "foundation/net/SocketsUnit.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace {

using testsupport::LoopbackServer;

// One certificate for "localhost" made by our generator, a server context
// serving it, and its fingerprint, shared by the suite.
class TLSLoopback : public ::testing::Test {
 protected:
  // Runs once before the first test. The static fields it fills are shared by every test, so a
  // failed ASSERT here leaves them only partly set. The certificate chain and the private key are
  // both loaded from the same file.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    certificateFile_ = dir_->file("server.pem");
    ASSERT_TRUE(CreateSelfSignedCertificate(certificateFile_, 2048, 2, "", "localhost", "", "Test", "", "", ""));
    serverContext_.reset(SSL_CTX_new(TLS_server_method()));
    ASSERT_TRUE(serverContext_);
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(serverContext_.get(), certificateFile_.c_str()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(serverContext_.get(), certificateFile_.c_str(), SSL_FILETYPE_PEM), 1);
    fingerprint_ = CertificateSHA256Fingerprint(LoadCertificate(certificateFile_, false).get());
    // 95 characters matches a SHA-256 digest written as 32 two-digit hex pairs joined by 31
    // separators; Lowered strips those separators.
    ASSERT_EQ(fingerprint_.size(), 95u);
  }
  // Drops the shared server context and removes the temporary directory once every test of the
  // suite has run.
  static void TearDownTestSuite() {
    serverContext_.reset();
    dir_.reset();
  }

  // A TLS server that records the name the client asked for, then runs the
  // handler on the session.
  std::unique_ptr<LoopbackServer> StartServer(std::function<void(TSSLSession&)> handler) {
    // The lock guards serverName_ because the test reads it through ServerName while this callback
    // writes it.
    return std::make_unique<LoopbackServer>("127.0.0.1", [this, handler](int handle) {
      PSSLSession session = SSLNewSession(serverContext_);
      // A session that cannot be made or attached, or a handshake that returns 0, ends the
      // callback before any name is recorded or the handler runs.
      if (!session || !SSLSetHandle(*session, handle) || SSLHandshake(*session, false) == 0) return;
      {
        std::lock_guard<std::mutex> guard(lock_);
        // A client that sent no server name yields nullptr, which is stored as an empty name.
        const char* name = SSL_get_servername(session->Handle(), TLSEXT_NAMETYPE_host_name);
        serverName_ = name != nullptr ? name : "";
      }
      handler(*session);
    });
  }

  // Writes back each chunk as it is read, up to 4096 bytes a round. It stops when a read returns 0
  // or a write sends fewer bytes than were read.
  static void Echo(TSSLSession& session) {
    char buffer[4096];
    for (;;) {
      const int received = SSLRead(session, buffer, sizeof buffer);
      if (received == 0 || SSLWrite(session, buffer, received) != received) return;
    }
  }

  std::string ServerName() {
    std::lock_guard<std::mutex> guard(lock_);
    return serverName_;
  }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void. A failure therefore still returns the context, possibly empty.
  static TSSLContext ClientContext() {
    TSSLContext context;
    EXPECT_TRUE(CreateSSLClientContext(DefaultSSLClientMethod, context));
    return context;
  }

  static std::unique_ptr<testsupport::TempDir> dir_;
  static std::string certificateFile_;
  static TSSLContext serverContext_;
  static std::string fingerprint_;
  // Per-test members: each fixture instance has its own lock and recorded name, while the statics
  // above are shared.
  std::mutex lock_;
  std::string serverName_;
};

// Static data members need one definition outside the class.
std::unique_ptr<testsupport::TempDir> TLSLoopback::dir_;
std::string TLSLoopback::certificateFile_;
TSSLContext TLSLoopback::serverContext_;
std::string TLSLoopback::fingerprint_;

// Drops every ':' and lowers each other character, so "AB:CD" becomes "abcd". The tests use it to
// show that fingerprint matching ignores case and separators.
std::string Lowered(std::string text) {
  std::string digits;
  for (char c : text) {
    if (c != ':') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits;
}

TEST(TLSContexts, EveryKnownMethodGivesAVerifyingContextOfTLS12OrNewer) {
  // Each of the methods 0 through 3 must give a context with TLS 1.2 as its lowest version and
  // peer verification switched on.
  for (int method = 0; method <= 3; ++method) {
    TSSLContext context;
    ASSERT_TRUE(CreateSSLClientContext(method, context)) << method;
    ASSERT_TRUE(context);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.get()), TLS1_2_VERSION) << method;
    EXPECT_NE(SSL_CTX_get_verify_mode(context.get()) & SSL_VERIFY_PEER, 0) << method;
  }
  // For the out-of-range methods 4 and -1 the call fails and also empties a context that already
  // held one.
  for (const int method : {4, -1}) {
    TSSLContext context(SSL_CTX_new(TLS_client_method()));
    EXPECT_FALSE(CreateSSLClientContext(method, context)) << method;
    EXPECT_FALSE(context) << method;
  }
}

TEST(TLSContexts, NoSessionIsNeverTrusted) {
  bool matched = true, decided = false;
  int code = 0;
  // A null session still gives a decided refusal with no match and code 6, even though the result
  // passed in is positive.
  EXPECT_FALSE(CheckCertificateTrust("host", nullptr, 1, matched, decided, code));
  EXPECT_EQ(code, 6);
  EXPECT_FALSE(matched);
  EXPECT_TRUE(decided);
}

TEST_F(TLSLoopback, APeerAcceptedByFingerprintCarriesData) {
  auto server = StartServer(Echo);
  const TSSLContext context = ClientContext();
  // The fingerprint is accepted both as generated and in its lowered, separator-free form.
  for (const std::string& accepted : {fingerprint_, Lowered(fingerprint_)}) {
    TCustomWinSocket socket;
    ASSERT_EQ(socket.Connect("", "127.0.0.1", server->port()), 0);
    // StartTLS takes a host name and an accepted fingerprint. A positive result means the
    // handshake went through, and that result is then handed to CheckCertificateTrust.
    const int result = socket.StartTLS(context, {"", accepted});
    ASSERT_GT(result, 0) << accepted;
    bool matched, decided;
    int code = -1;
    EXPECT_TRUE(CheckCertificateTrust("127.0.0.1", socket.TLSSession(), result, matched, decided, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(socket.TLSSession()->PeerFingerprint(), fingerprint_);

    ASSERT_TRUE(socket.SendAll("secret", 6));
    std::string text;
    ASSERT_TRUE(socket.ReceiveText(text));
    EXPECT_EQ(text, "secret");
  }
}

TEST_F(TLSLoopback, AnUntrustedPeerIsRefusedAndNothingGoesOutInPlainText) {
  std::mutex lock;
  std::string afterHandshake;
  auto server = std::make_unique<LoopbackServer>("127.0.0.1", [&](int handle) {
    PSSLSession session = SSLNewSession(serverContext_);
    if (!session || !SSLSetHandle(*session, handle)) return;
    EXPECT_EQ(SSLHandshake(*session, false), 0);
    // Whatever else reaches the server on this connection.
    char buffer[4096];
    // A raw recv after the failed handshake gathers whatever the client still sends. The test can
    // then show that no password arrives unencrypted.
    for (ssize_t n; (n = recv(handle, buffer, sizeof buffer, 0)) > 0;) {
      std::lock_guard<std::mutex> guard(lock);
      afterHandshake.append(buffer, static_cast<size_t>(n));
    }
  });
  const TSSLContext context = ClientContext();
  const struct {
    std::string fingerprint;
    int code;
  } cases[] = {
      {"", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},  // not in the system store
      {std::string(95, 'A'), X509_V_ERR_CERT_REJECTED},
      {"not a fingerprint", X509_V_ERR_CERT_REJECTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fingerprint);
    TCustomWinSocket socket;
    ASSERT_EQ(socket.Connect("", "127.0.0.1", server->port()), 0);
    // The host is localhost, which the certificate names, so each refusal comes from trust alone.
    const int result = socket.StartTLS(context, {"localhost", c.fingerprint});
    EXPECT_EQ(result, 0);
    bool matched, decided;
    int code = 0;
    EXPECT_FALSE(CheckCertificateTrust("localhost", socket.TLSSession(), result, matched, decided, code));
    EXPECT_EQ(code, c.code);
    // The caller can show the refused certificate for the user to accept.
    EXPECT_EQ(socket.TLSSession()->PeerFingerprint(), fingerprint_);
    // A refused session stays attached to the socket. SendData then returns 0 and SendAll fails,
    // so the password is never written in clear.
    EXPECT_EQ(socket.SendData("password", 8), 0);
    EXPECT_FALSE(socket.SendAll("password", 8));
  }
  server.reset();
  EXPECT_EQ(afterHandshake.find("password"), std::string::npos);
}

TEST_F(TLSLoopback, TheHostNameIsCheckedAndSent) {
  // Trust the test certificate the way a system store would.
  TSSLContext context = ClientContext();
  // With the certificate loaded as a verify location and no fingerprint given, the host name check
  // decides the outcome.
  ASSERT_EQ(SSL_CTX_load_verify_locations(context.get(), certificateFile_.c_str(), nullptr), 1);
  auto server = StartServer(Echo);
  const struct {
    std::string host;
    bool accepted;
    int code;
  } cases[] = {
      {"localhost", true, X509_V_OK},
      {"LocalHost", true, X509_V_OK},
      {"wrong.example", false, X509_V_ERR_HOSTNAME_MISMATCH},
      {"", false, X509_V_ERR_IP_ADDRESS_MISMATCH},  // the connect address, 127.0.0.1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TCustomWinSocket socket;
    ASSERT_EQ(socket.Connect("", "127.0.0.1", server->port()), 0);
    const int result = socket.StartTLS(context, {c.host, ""});
    // Host names match without regard to case, so LocalHost passes; a mismatch makes StartTLS
    // return 0 or less.
    EXPECT_EQ(result > 0, c.accepted);
    // SSLVerifyResult reports the X509 code for refused sessions as well as accepted ones.
    EXPECT_EQ(SSLVerifyResult(*socket.TLSSession()), c.code);
    if (c.accepted) {
      ASSERT_TRUE(socket.SendAll("x", 1));
      char echoed = 0;
      ASSERT_EQ(socket.ReceiveData(&echoed, 1), 1);
      // One echoed byte makes sure the handshake finished on the server side. The name sent is the
      // host as given, so LocalHost arrives unchanged.
      EXPECT_EQ(ServerName(), c.host);
    }
  }
}

TEST_F(TLSLoopback, ReceiveTextReturnsWhatTheSessionAlreadyHolds) {
  const std::string block(10000, 'b');
  auto server = StartServer([&](TSSLSession& session) {
    char request = 0;
    // After the first request byte the server sends one 10000-byte block, which fits in a single
    // TLS record of at most 16 kB.
    if (SSLRead(session, &request, 1) == 1) SSLWrite(session, block.data(), static_cast<int>(block.size()));
    Echo(session);
  });
  TCustomWinSocket socket;
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server->port()), 0);
  ASSERT_GT(socket.StartTLS(ClientContext(), {"", fingerprint_}), 0);
  ASSERT_TRUE(socket.SendAll("?", 1));
  char first[100];
  // Reading 100 bytes makes the session decrypt the whole record. 9900 bytes stay buffered in the
  // session and none wait on the socket.
  ASSERT_EQ(socket.ReceiveData(first, sizeof first), 100);
  // The rest of the record is decrypted already; the socket itself has
  // nothing left to read.
  std::string text;
  // ReceiveText must drain the session's buffer rather than wait on the socket, where nothing more
  // is coming.
  ASSERT_TRUE(socket.ReceiveText(text));
  EXPECT_EQ(text.size(), block.size() - 100);
}

TEST_F(TLSLoopback, CloseFromAnotherThreadWakesABlockedTLSRead) {
  auto server = StartServer(Echo);
  TCustomWinSocket socket;
  // A 20-second time-out keeps the read blocked far longer than the 5-second wait below, so only
  // the close can end it in time.
  socket.SetTimeout(20000);
  ASSERT_EQ(socket.Connect("", "127.0.0.1", server->port()), 0);
  ASSERT_GT(socket.StartTLS(ClientContext(), {"", fingerprint_}), 0);
  std::atomic<int> readerThread{0};
  auto reader = std::async(std::launch::async, [&] {
    // The thread id lets WaitBlockedInRead tell when the reader is actually inside its read.
    readerThread = testsupport::CurrentThreadId();
    char buffer[16];
    return socket.ReceiveData(buffer, sizeof buffer);
  });
  // The close must wake a read that is blocked, not one yet to begin.
  EXPECT_TRUE(testsupport::WaitBlockedInRead(readerThread));
  socket.Close();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A read woken by the close returns 0, and Close drops both the handle and the TLS session.
  EXPECT_EQ(reader.get(), 0);
  EXPECT_EQ(socket.Handle(), -1);
  EXPECT_EQ(socket.TLSSession(), nullptr);
}

// A peer that announces a 16 kB handshake record and then sends a byte of
// it every 150 ms cannot hold the handshake: the deadline (the one given,
// else the socket's time-out) covers the whole of it, not each read, and
// the socket blocks again afterwards.
TEST_F(TLSLoopback, ATricklingPeerEndsTheHandshakeAtItsDeadline) {
  // In the first case a 1000 ms deadline sits under a 60-second socket time-out. In the second the
  // deadline is 0, so the 1000 ms socket time-out serves as one deadline for the whole handshake.
  const struct {
    const char* name;
    uint32_t socketTimeoutMs;
    int deadlineMs;
    int wholeMs;  // what the handshake may take in all
  } cases[] = {
      {"the deadline given", 60000, 1000, 1000},
      {"the socket's time-out, as one deadline", 1000, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer peer("127.0.0.1", [](int handle) { LoopbackServer::TrickleTLSHandshake(handle); });
    ASSERT_TRUE(peer.ok());
    TCustomWinSocket socket;
    socket.SetTimeout(c.socketTimeoutMs);
    ASSERT_EQ(socket.Connect("", "127.0.0.1", peer.port()), 0);
    const TSSLContext context = ClientContext();
    const auto started = std::chrono::steady_clock::now();
    auto handshake =
        std::async(std::launch::async, [&] { return socket.StartTLS(context, {"localhost", ""}, c.deadlineMs); });
    // A failure guard, far above the deadline: a handshake still running
    // then is ended by a close.
    if (handshake.wait_for(std::chrono::milliseconds(20 * c.wholeMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the handshake outlived its deadline twenty times over";
      socket.Close();
      handshake.wait();
      continue;
    }
    // The handshake fails with 0 after at least wholeMs. The handle remains open and is checked
    // below to be back in blocking mode.
    EXPECT_EQ(handshake.get(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(c.wholeMs));
    ASSERT_NE(socket.TLSSession(), nullptr) << "the session stays attached: nothing goes out in plain text";
    // The session records why it failed; a handshake cut off by the deadline reports Closed.
    EXPECT_EQ(socket.TLSSession()->Failure().Kind, TSSLFailureKind::Closed);
    ASSERT_NE(socket.Handle(), -1);
    EXPECT_EQ(fcntl(socket.Handle(), F_GETFL) & O_NONBLOCK, 0) << "the socket blocks again";
  }
}

TEST_F(TLSLoopback, CloseFromAnotherThreadEndsATrickledHandshake) {
  std::atomic<bool> trickling{false};
  LoopbackServer peer("127.0.0.1", [&](int handle) {
    // The flag turns true once the peer has begun its slow sending, so the close lands in the
    // middle of the handshake.
    LoopbackServer::TrickleTLSHandshake(handle, std::chrono::milliseconds(150), &trickling);
  });
  ASSERT_TRUE(peer.ok());
  TCustomWinSocket socket;
  // A ten-minute time-out keeps any time-out out of play, so only Close can end this handshake.
  socket.SetTimeout(600000);
  ASSERT_EQ(socket.Connect("", "127.0.0.1", peer.port()), 0);
  const TSSLContext context = ClientContext();
  auto handshake = std::async(std::launch::async, [&] { return socket.StartTLS(context, {"localhost", ""}); });
  const auto started = std::chrono::steady_clock::now();
  // Polls for up to 20 seconds for the peer to start trickling before closing.
  while (!trickling && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(trickling);
  socket.Close();
  ASSERT_EQ(handshake.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // A handshake ended by the close returns 0 and leaves the handle at -1.
  EXPECT_EQ(handshake.get(), 0);
  EXPECT_EQ(socket.Handle(), -1);
}

}  // namespace
