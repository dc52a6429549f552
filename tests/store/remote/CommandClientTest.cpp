#include "store/remote/CommandClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include "foundation/GlobalLocks.h"
#include "foundation/StructureUnit.h"
#include "support/ConnectProxy.h"
#include "support/FakeControlService.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"

namespace {

using testsupport::ConnectProxy;
using testsupport::FakeControlService;
using testsupport::TestCertificate;
using Fault = FakeControlService::Fault;
using namespace std::chrono_literals;

constexpr char kCommandClientTestKey[] = "a channel key only these tests use";
// How long a wait that should end at once may take before the test calls
// it a failure: a bound for a stuck test, not a measure of speed.
constexpr auto kCommandClientGuard = 20s;

uint32_t CommandClientDword(const void* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// The reply the fake's handler gives: status 0, then the whole request, so
// a test sees that its own request came back.
std::string EchoReply(const std::string& request) { return std::string(4, '\0') + request; }

// A command record: room for the command number, then a recognisable body.
std::vector<uint8_t> Record(size_t size, uint8_t fill) {
  std::vector<uint8_t> record(size, fill);
  std::memset(record.data(), 0, 4);
  return record;
}

std::string CommandClientRandomBytes(size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class CommandClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetChannelKey(kCommandClientTestKey);
    SetConnectSSL(false);
    SetConnectSSLFingerprint("");
    SetCommandAbort(false);
    NetworkTimeout = 3000;  // a broken test fails in seconds, not minutes
    SetCommandWaitPump({});
    SetOnCommandDisconnect([this] { ++disconnects_; });
    SetCommandErrorHook([this](const std::string& message) { errors_.push_back(message); });
  }

  void TearDown() override {
    DisconnectServer();
    SetCommandWaitPump({});
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    SetConnectSSL(false);
    SetConnectSSLFingerprint("");
    SetCommandAbort(false);
    NetworkTimeout = 300000;
  }

  std::unique_ptr<FakeControlService> Start(FakeControlService::Handler handler = EchoReply, bool tls = false,
                                            bool agreeToCompression = true) {
    FakeControlService::Options options;
    options.channelKey = kCommandClientTestKey;
    options.tls = tls ? &TestCertificate::Shared().serverContext : nullptr;
    options.agreeToCompression = agreeToCompression;
    auto service = std::make_unique<FakeControlService>(std::move(handler), options);
    EXPECT_TRUE(service->ok());
    return service;
  }

  static bool Connect(const FakeControlService& service) {
    return ConnectServer("127.0.0.1", service.port(), false, 0, "");
  }

  // Sends a 64-byte record and checks that the reply is the echo of it.
  static void ExpectEchoedCommand(int32_t command, uint8_t fill) {
    std::vector<uint8_t> record = Record(64, fill);
    std::vector<uint8_t> buffer(68, 0xEE);
    std::copy(record.begin(), record.end(), buffer.begin());
    ASSERT_TRUE(SendCommand(command, buffer, 64));
    EXPECT_EQ(CommandClientDword(buffer.data()), 0u);
    EXPECT_EQ(CommandClientDword(buffer.data() + 4), static_cast<uint32_t>(command));
    EXPECT_EQ(buffer[67], fill);
  }

  int disconnects_ = 0;
  std::vector<std::string> errors_;
};

// -- Connecting --------------------------------------------------------------

TEST_F(CommandClientTest, ExchangesCommandsAfterEveryKindOfConnect) {
  struct Case {
    const char* name;
    bool tls;
    bool proxy;
    bool compression;
  } cases[] = {
      {"plain", false, false, false},
      {"plain, compressed", false, false, true},
      {"TLS trusted by fingerprint", true, false, false},
      {"TLS, compressed", true, false, true},
      {"through a proxy", false, true, false},
      {"TLS through a proxy, compressed", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = Start(EchoReply, c.tls);
    ConnectProxy proxy;
    SetConnectSSL(c.tls);
    SetConnectSSLFingerprint(c.tls ? TestCertificate::Shared().fingerprint : "");
    ASSERT_TRUE(ConnectServer("127.0.0.1", service->port(), c.proxy, proxy.port(), "127.0.0.1"));
    EXPECT_TRUE(IsServerConnected());
    if (c.compression) EnableCompression();
    EXPECT_EQ(PayloadsCompressed(), c.compression);
    // Two in a row: each message must start from the cipher's initial state.
    ExpectEchoedCommand(4100, 0x41);
    ExpectEchoedCommand(4101, 0x42);
    const std::vector<std::string> requests = service->Requests();
    ASSERT_EQ(requests.size(), c.compression ? 3u : 2u);
    EXPECT_EQ(CommandClientDword(requests.back().data()), 4101u);
    EXPECT_EQ(requests.back().size(), 64u);
    EXPECT_EQ(proxy.RequestLine(),
              c.proxy ? "CONNECT 127.0.0.1:" + std::to_string(service->port()) + " HTTP/1.0" : "");
    EXPECT_TRUE(DisconnectServer());
    EXPECT_FALSE(DisconnectServer());
    EXPECT_FALSE(IsServerConnected());
  }
  EXPECT_EQ(disconnects_, 0);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CommandClientTest, TLSRefusesAnUntrustedServerAndNeverFallsBackToPlain) {
  const std::string fingerprint = TestCertificate::Shared().fingerprint;
  // A plain server takes the client's hello for the start of a frame and
  // waits for the rest; the handshake then ends by the socket's time-out.
  NetworkTimeout = 300;
  struct Case {
    const char* name;
    bool serverTLS;
    std::string accepted;
  } cases[] = {
      {"self-signed, nothing accepted", true, ""},
      {"another certificate accepted", true, std::string(fingerprint).replace(0, 2, fingerprint[0] == 'A' ? "BB" : "AA")},
      {"server speaks plain", false, fingerprint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = Start(EchoReply, c.serverTLS);
    SetConnectSSL(true);
    SetConnectSSLFingerprint(c.accepted);
    EXPECT_FALSE(Connect(*service));
    EXPECT_FALSE(IsServerConnected());
    EXPECT_TRUE(service->Requests().empty());
    // What the server presented stays readable, so it can be offered for acceptance.
    if (c.serverTLS) {
      EXPECT_EQ(ServerCertificateFingerprint(), fingerprint);
    }
  }
}

// Reads whatever comes and never answers, until the peer goes.
void SilentPeer(int handle) {
  char block[512];
  while (recv(handle, block, sizeof block, 0) > 0) {
  }
}

// A TLS server that offers nothing newer than TLS 1.1.
void OldTLSPeer(int handle) {
  const TSSLContext& modern = TestCertificate::Shared().serverContext;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
  SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0");
  SSL_CTX_use_certificate(context, SSL_CTX_get0_certificate(modern.get()));
  SSL_CTX_use_PrivateKey(context, SSL_CTX_get0_privatekey(modern.get()));
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, handle);
  SSL_accept(ssl);
  SSL_free(ssl);
  SSL_CTX_free(context);
}

TEST_F(CommandClientTest, AFailedHandshakeSaysWhy) {
  const std::string fingerprint = TestCertificate::Shared().fingerprint;
  const std::string other = std::string(fingerprint).replace(0, 2, fingerprint[0] == 'A' ? "BB" : "AA");
  auto tls = Start(EchoReply, true);
  testsupport::LoopbackServer web("127.0.0.1", [](int handle) {
    char block[512];
    recv(handle, block, sizeof block, 0);
    const char answer[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    send(handle, answer, sizeof answer - 1, 0);
  });
  testsupport::LoopbackServer old("127.0.0.1", OldTLSPeer);
  SetConnectTimeout(2000);
  struct Case {
    const char* name;
    uint16_t port;
    std::string accepted;
    TSSLFailureKind kind;
  } cases[] = {
      {"self-signed, nothing accepted", tls->port(), "", TSSLFailureKind::Untrusted},
      {"another certificate accepted", tls->port(), other, TSSLFailureKind::NotAccepted},
      {"a web server", web.port(), fingerprint, TSSLFailureKind::NotTLS},
      {"TLS 1.1 only", old.port(), fingerprint, TSSLFailureKind::ProtocolTooOld},
  };
  SetConnectSSL(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetConnectSSLFingerprint(c.accepted);
    EXPECT_FALSE(ConnectServer("127.0.0.1", c.port, false, 0, ""));
    const TConnectFailure failure = LastConnectFailure();
    EXPECT_EQ(failure.Stage, TConnectStage::TLS);
    EXPECT_EQ(failure.TLS.Kind, c.kind) << failure.TLS.Text;
    EXPECT_FALSE(failure.TLS.Text.empty());
  }
  // A good connect clears what the last one left.
  SetConnectSSLFingerprint(fingerprint);
  ASSERT_TRUE(ConnectServer("127.0.0.1", tls->port(), false, 0, ""));
  EXPECT_EQ(LastConnectFailure().Stage, TConnectStage::None);
  EXPECT_TRUE(ServerChannelVerified());
  SetConnectSSL(false);
  ASSERT_TRUE(Connect(*Start()));
  EXPECT_FALSE(ServerChannelVerified());
  SetConnectTimeout(0);
}

TEST_F(CommandClientTest, ASilentPeerHoldsAConnectOnlyForTheConnectTimeout) {
  // Replies may take long; connecting may not.
  NetworkTimeout = 60000;
  SetConnectTimeout(300);
  testsupport::LoopbackServer silent("127.0.0.1", SilentPeer);
  struct Case {
    const char* name;
    bool tls;
    bool proxy;
    TConnectStage stage;
  } cases[] = {
      {"TLS handshake", true, false, TConnectStage::TLS},
      {"proxy answer", false, true, TConnectStage::Proxy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetConnectSSL(c.tls);
    SetConnectSSLFingerprint(TestCertificate::Shared().fingerprint);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ConnectServer("127.0.0.1", silent.port(), c.proxy, silent.port(), "127.0.0.1"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(LastConnectFailure().Stage, c.stage);
    EXPECT_FALSE(IsServerConnected());
  }
  SetConnectTimeout(0);
}

TEST_F(CommandClientTest, ConnectKeepsTheCallerPumpingAndCancelEndsIt) {
  testsupport::LoopbackServer silent("127.0.0.1", SilentPeer);
  SetConnectSSL(true);
  SetConnectSSLFingerprint(TestCertificate::Shared().fingerprint);
  int steps = 0;
  const std::thread::id caller = std::this_thread::get_id();
  SetCommandWaitPump([&] {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    // The dialog's Cancel, pressed while the handshake waits.
    if (++steps == 50) SetCommandAbort(true);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(ConnectServer("127.0.0.1", silent.port(), false, 0, ""));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_GE(steps, 50);
  EXPECT_EQ(LastConnectFailure().Stage, TConnectStage::Cancelled);
  EXPECT_FALSE(IsServerConnected());
  // The next attempt starts afresh.
  SetCommandWaitPump({});
  SetConnectSSL(false);
  auto service = Start();
  EXPECT_TRUE(Connect(*service));
  ExpectEchoedCommand(4100, 3);
}

TEST_F(CommandClientTest, ProxyMustAnswerWith200) {
  auto service = Start();
  for (const char* answer : {"HTTP/1.0 403 Forbidden\r\n\r\n", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
                             "HTTP/1.0 2000 Odd\r\n\r\n", "SSH-2.0-server\r\n\r\n", ""}) {
    SCOPED_TRACE(answer);
    ConnectProxy proxy(answer);
    EXPECT_FALSE(ConnectServer("127.0.0.1", service->port(), true, proxy.port(), "127.0.0.1"));
    EXPECT_FALSE(IsServerConnected());
  }
  EXPECT_EQ(service->connections(), 0);
}

TEST_F(CommandClientTest, ProxyRequestLineCarriesTheHostSafely) {
  auto service = Start();
  ConnectProxy proxy;
  // An IPv6 address is bracketed so that its colons do not run into the port.
  ASSERT_TRUE(ConnectServer("::1", service->port(), true, proxy.port(), "127.0.0.1"));
  EXPECT_EQ(proxy.RequestLine(), "CONNECT [::1]:" + std::to_string(service->port()) + " HTTP/1.0");
  ExpectEchoedCommand(4100, 1);
  // A host that would add lines to the request is never sent.
  EXPECT_FALSE(ConnectServer("127.0.0.1\r\nX-Injected: 1", service->port(), true, proxy.port(), "127.0.0.1"));
  EXPECT_EQ(proxy.RequestLine(), "CONNECT [::1]:" + std::to_string(service->port()) + " HTTP/1.0");
}

TEST_F(CommandClientTest, ConnectFailsWhereNothingListens) {
  uint16_t closedPort;
  {
    auto gone = Start();
    closedPort = gone->port();
  }
  EXPECT_FALSE(ConnectServer("127.0.0.1", closedPort, false, 0, ""));
  EXPECT_FALSE(ConnectServer("127.0.0.1", 4100, true, closedPort, "127.0.0.1"));
  EXPECT_FALSE(IsServerConnected());
}

// -- Compression -------------------------------------------------------------

TEST_F(CommandClientTest, CompressionFollowsTheServersAnswerAndLastsOneConnection) {
  auto refusing = Start(EchoReply, false, false);
  ASSERT_TRUE(Connect(*refusing));
  EnableCompression();
  EXPECT_FALSE(PayloadsCompressed());
  ExpectEchoedCommand(4100, 3);
  const std::vector<std::string> asked = refusing->Requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::string("\x29\x10\0\0\x01\0\0\0", 8));

  auto agreeing = Start();
  ASSERT_TRUE(Connect(*agreeing));
  EnableCompression();
  EXPECT_TRUE(PayloadsCompressed());
  // Bytes that do not compress still go out as a zlib stream (the fake only
  // inflates while compressing).
  std::string record = std::string(4, '\0') + CommandClientRandomBytes(3000);
  ASSERT_TRUE(SendCommand(4105, record, record.size()));
  EXPECT_EQ(record.substr(4, 4), std::string("\x09\x10\0\0", 4));
  EXPECT_EQ(record.substr(8), agreeing->Requests().back().substr(4));

  ASSERT_TRUE(Connect(*agreeing));
  EXPECT_FALSE(PayloadsCompressed());
  ExpectEchoedCommand(4100, 4);
}

TEST_F(CommandClientTest, AServerThatDoesNotKnowCompressionLeavesItOff) {
  // An older server echoes a command it does not know: the echo carries the
  // command number as its status and the request's "yes" at offset 4.
  FakeControlService::Options options;
  options.channelKey = kCommandClientTestKey;
  options.knowsCompression = false;
  FakeControlService service([](const std::string& request) {
    return CommandClientDword(request.data()) == 4137 ? request : EchoReply(request);
  }, options);
  ASSERT_TRUE(service.ok());
  ASSERT_TRUE(Connect(service));
  EnableCompression();
  EXPECT_FALSE(PayloadsCompressed());
  EXPECT_FALSE(service.Compressing());
  ExpectEchoedCommand(4100, 5);
}

// -- Replies -----------------------------------------------------------------

TEST_F(CommandClientTest, ReplyIsCopiedUpToTheCapacity) {
  const std::string big = CommandClientRandomBytes(100);
  auto service = Start([&](const std::string&) { return std::string(4, '\0') + big; });
  ASSERT_TRUE(Connect(*service));

  // Capacity smaller than the reply: only that many bytes.
  std::vector<uint8_t> buffer(200, 0xEE);
  ASSERT_TRUE(SendCommand(4097, buffer, 4, 20));
  EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + 20), big.substr(0, 16));
  EXPECT_EQ(buffer[20], 0xEE);

  // No capacity: the buffer's size; a longer reply is cut there.
  std::vector<uint8_t> small(50, 0xEE);
  ASSERT_TRUE(SendCommand(4100, small, 50));
  EXPECT_EQ(std::string(small.begin() + 4, small.end()), big.substr(0, 46));

  // A reply shorter than the buffer leaves the rest as it was.
  std::vector<uint8_t> wide(300, 0xEE);
  ASSERT_TRUE(SendCommand(4100, wide, 8));
  EXPECT_EQ(std::string(wide.begin() + 4, wide.begin() + 104), big);
  EXPECT_EQ(wide[104], 0xEE);
  EXPECT_EQ(wide[299], 0xEE);

  // The whole reply, whatever its length.
  std::string whole(4, '\0');
  ASSERT_TRUE(SendCommand(4123, whole, 4));
  EXPECT_EQ(whole, std::string(4, '\0') + big);
}

TEST_F(CommandClientTest, LargeRepliesArriveWholeInManyReads) {
  const std::string content = CommandClientRandomBytes(1 << 20);
  auto service = Start([&](const std::string&) { return std::string(4, '\0') + content; });
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    ASSERT_TRUE(Connect(*service));
    if (compressed) EnableCompression();
    std::string reply(4, '\0');
    ASSERT_TRUE(SendCommand(4117, reply, 4));
    ASSERT_EQ(reply.size(), content.size() + 4);
    EXPECT_TRUE(reply.substr(4) == content);
  }
}

TEST_F(CommandClientTest, NonZeroStatusIsAReplyNotAFailure) {
  auto service = Start();
  service->SetStatus(5);
  ASSERT_TRUE(Connect(*service));
  std::vector<uint8_t> buffer = Record(16, 9);
  ASSERT_TRUE(SendCommand(4102, buffer, 16));
  EXPECT_EQ(CommandClientDword(buffer.data()), 5u);
  EXPECT_TRUE(IsServerConnected());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CommandClientTest, BrokenRepliesFailTheExchange) {
  struct Case {
    const char* name;
    Fault fault;
    bool compressed;
    bool connectedAfter;  // a reply that arrived whole but does not decode leaves the channel open
    bool commandError;
  } cases[] = {
      {"server closes in mid-reply", Fault::CloseMidReply, false, false, false},
      {"declared length over the limit", Fault::OversizeLength, false, false, false},
      {"declared length without payload", Fault::ShortLength, false, false, false},
      {"more bytes than declared", Fault::ExtraBytes, false, false, false},
      {"corrupt zlib stream", Fault::CorruptZlib, true, true, true},
  };
  // A fault must end the exchange by itself: a client that waited for the
  // time-out instead would pass the guard below by far.
  NetworkTimeout = 120000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disconnects_ = 0;
    errors_.clear();
    auto service = Start();
    ASSERT_TRUE(Connect(*service));
    if (c.compressed) EnableCompression();
    service->SetFault(c.fault);
    // Longer than the first read of a reply, so the fault lands in a later one.
    std::vector<uint8_t> buffer = Record(300, 7);
    const std::vector<uint8_t> sent = [&] {
      std::vector<uint8_t> request = buffer;
      request[0] = 0x06;  // 4102, little-endian
      request[1] = 0x10;
      return request;
    }();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(SendCommand(4102, buffer, 300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kCommandClientGuard);
    EXPECT_EQ(buffer, sent);  // the status field still holds the command number
    EXPECT_EQ(IsServerConnected(), c.connectedAfter);
    EXPECT_EQ(disconnects_, c.connectedAfter ? 0 : 1);
    EXPECT_EQ(errors_, c.commandError ? std::vector<std::string>{"Command error."} : std::vector<std::string>{});
  }
}

TEST_F(CommandClientTest, DribbledReplyCompletesInOrder) {
  auto service = Start();
  service->SetFault(Fault::Dribble);
  ASSERT_TRUE(Connect(*service));
  for (uint8_t fill : {11, 12}) ExpectEchoedCommand(4100, fill);
}

TEST_F(CommandClientTest, SilentServerTimesOutAndClosesTheChannel) {
  auto service = Start();
  service->SetFault(Fault::Silence);
  ASSERT_TRUE(Connect(*service));
  NetworkTimeout = 40;
  std::vector<uint8_t> buffer = Record(16, 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendCommand(4100, buffer, 16));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 40ms);
  EXPECT_LT(waited, kCommandClientGuard);
  EXPECT_FALSE(IsServerConnected());
  EXPECT_EQ(disconnects_, 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CommandClientTest, AbortEndsASilentWaitAtOnce) {
  auto service = Start();
  service->SetFault(Fault::Silence);
  ASSERT_TRUE(Connect(*service));
  NetworkTimeout = 300000;
  std::chrono::steady_clock::time_point aborted;
  int steps = 0;
  SetCommandWaitPump([&] {
    if (++steps == 20) {
      aborted = std::chrono::steady_clock::now();
      SetCommandAbort(true);
    }
  });
  std::vector<uint8_t> buffer = Record(16, 1);
  EXPECT_FALSE(SendCommand(4100, buffer, 16));
  EXPECT_GE(steps, 20);
  // Far below the time-out: the abort, not the time-out, ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - aborted, kCommandClientGuard);
  EXPECT_FALSE(IsServerConnected());
  EXPECT_EQ(disconnects_, 1);
  EXPECT_TRUE(errors_.empty());

  // Every later exchange on the closed channel fails and reports it once.
  EXPECT_FALSE(SendCommand(4100, buffer, 16));
  EXPECT_EQ(disconnects_, 2);
}

TEST_F(CommandClientTest, ServerGoneIsNoticedByTheNextExchange) {
  auto service = Start();
  ASSERT_TRUE(Connect(*service));
  ExpectEchoedCommand(4100, 1);
  service.reset();
  std::vector<uint8_t> buffer = Record(16, 1);
  EXPECT_FALSE(SendCommand(4100, buffer, 16));
  EXPECT_EQ(disconnects_, 1);
  EXPECT_FALSE(IsServerConnected());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(CommandClientTest, ChannelKeySettingKeysTheCipher) {
  auto service = Start();
  SetChannelKey("not the key the server has");
  ASSERT_TRUE(Connect(*service));
  std::vector<uint8_t> buffer = Record(64, 5);
  SendCommand(4100, buffer, 64);
  ASSERT_EQ(service->Requests().size(), 1u);
  EXPECT_NE(CommandClientDword(service->Requests()[0].data()), 4100u);

  SetChannelKey(kCommandClientTestKey);
  ExpectEchoedCommand(4100, 6);
}

// -- The wait and lock 0 -----------------------------------------------------

TEST_F(CommandClientTest, ExchangeWaitsForLockZeroWhileTheCallerKeepsPumping) {
  auto service = Start();
  ASSERT_TRUE(Connect(*service));
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    EnterGlobalLock(0);
    held.set_value();
    release.get_future().wait();
    LeaveGlobalLock(0);
  });
  held.get_future().wait();
  int steps = 0;
  size_t requestsWhileHeld = 99;
  SetCommandWaitPump([&] {
    if (++steps == 30) {
      requestsWhileHeld = service->Requests().size();
      release.set_value();
    }
  });
  ExpectEchoedCommand(4100, 1);
  holder.join();
  EXPECT_GE(steps, 30);
  EXPECT_EQ(requestsWhileHeld, 0u);
}

TEST_F(CommandClientTest, ExchangeStartedDuringAWaitRunsAfterItAndBothComplete) {
  // The first reply is held until the nested exchange has begun, so that
  // the nested one surely starts during the first wait.
  std::promise<void> nestedBegun;
  std::shared_future<void> begun = nestedBegun.get_future().share();
  auto service = Start([begun](const std::string& request) {
    if (CommandClientDword(request.data()) == 4100) (void)begun.wait_for(kCommandClientGuard);
    return EchoReply(request);
  });
  ASSERT_TRUE(Connect(*service));
  bool nestedStarted = false;
  std::vector<uint8_t> nested = Record(64, 0x22);
  nested.resize(68);
  bool nestedResult = false;
  SetCommandWaitPump([&] {
    // Once the first request is out, so that its worker surely holds lock 0.
    if (nestedStarted || service->Requests().empty()) return;
    nestedStarted = true;
    nestedBegun.set_value();
    // As a timer message handled during the first wait would.
    nestedResult = SendCommand(4101, nested, 64);
  });
  ExpectEchoedCommand(4100, 0x11);
  ASSERT_TRUE(nestedStarted);
  EXPECT_TRUE(nestedResult);
  EXPECT_EQ(CommandClientDword(nested.data() + 4), 4101u);
  EXPECT_EQ(nested[67], 0x22);
  const std::vector<std::string> requests = service->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(CommandClientDword(requests[0].data()), 4100u);
  EXPECT_EQ(CommandClientDword(requests[1].data()), 4101u);
}

TEST_F(CommandClientTest, AnotherThreadsExchangeRunsOnItWithoutTheInterfacesPump) {
  // The other thread's exchanges take a while, time its wait would have
  // pumped in if it did; the interface thread's reply is held until its
  // pump has run.
  std::promise<void> pumpRan;
  std::shared_future<void> ran = pumpRan.get_future().share();
  auto service = Start([ran](const std::string& request) {
    if (CommandClientDword(request.data()) == 4102) {
      (void)ran.wait_for(kCommandClientGuard);
    } else {
      std::this_thread::sleep_for(20ms);
    }
    return EchoReply(request);
  });
  ASSERT_TRUE(Connect(*service));
  int pumped = 0;
  SetCommandWaitPump([&] {  // this thread is the interface's now
    if (++pumped == 1) pumpRan.set_value();
  });
  std::thread loader([] {
    ExpectEchoedCommand(4100, 0x31);
    // Holding lock 0 already: the exchange takes it again on this thread
    // instead of waiting for a worker that waits for the lock.
    EnterGlobalLock(0);
    ExpectEchoedCommand(4101, 0x32);
    LeaveGlobalLock(0);
  });
  loader.join();
  EXPECT_EQ(pumped, 0) << "the interface's pump is not run from another thread";
  ExpectEchoedCommand(4102, 0x33);
  EXPECT_GT(pumped, 0) << "the interface thread still pumps while it waits";
  EXPECT_EQ(service->Requests().size(), 3u);
}

TEST_F(CommandClientTest, AbortEndsAnotherThreadsSilentWait) {
  auto service = Start();
  service->SetFault(Fault::Silence);
  ASSERT_TRUE(Connect(*service));
  NetworkTimeout = 300000;
  std::promise<bool> result;
  std::thread loader([&] {
    std::vector<uint8_t> buffer = Record(16, 1);
    result.set_value(SendCommand(4100, buffer, 16));
  });
  std::future<bool> done = result.get_future();
  // The request reached the server, so the loader waits for its reply.
  const auto sent = std::chrono::steady_clock::now();
  while (service->Requests().empty() && std::chrono::steady_clock::now() - sent < kCommandClientGuard)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(service->Requests().size(), 1u);
  EXPECT_EQ(done.wait_for(0ms), std::future_status::timeout) << "waits for the silent server";
  SetCommandAbort(true);
  // Far below the time-out: the abort, not the time-out, ended the wait.
  ASSERT_EQ(done.wait_for(kCommandClientGuard), std::future_status::ready);
  loader.join();
  EXPECT_FALSE(done.get());
  EXPECT_FALSE(IsServerConnected());
}

TEST_F(CommandClientTest, ExchangeWithoutAConnectionFailsAndCallsTheHook) {
  std::vector<uint8_t> buffer = Record(16, 1);
  EXPECT_FALSE(SendCommand(4100, buffer, 16));
  EXPECT_EQ(disconnects_, 1);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
