// The SMTP client's authentication against a real SMTP peer on loopback
// (python3-aiosmtpd): each mechanism, STARTTLS, a refused login, and the
// rule that a password goes in clear text only over TLS or to loopback.
// The reply reader and the EHLO capabilities are checked on their own.
#include "foundation/net/SMTPClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mime/Base64.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace {

const char* const kSMTPPeerPython = "/usr/bin/python3";
// The reply wait given to the client against the peer: ample for a busy
// machine, since no test here is about the wait itself.
constexpr int kSMTPPeerWaitMs = 60000;

bool SMTPPeerAvailable() {
  static const bool available =
      std::system((std::string(kSMTPPeerPython) + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) == 0;
  return available;
}

// The peer runs while the object lives; it ends when its input closes.
class SMTPAuthPeer {
 public:
  SMTPAuthPeer(const std::string& mechanisms, const std::string& certificate) {
    log_ = dir_.file("peer.log");
    const std::string command = std::string(kSMTPPeerPython) + " -W ignore " + CORVANE_SOURCE_DIR +
                                "/tests/foundation/net/smtp_auth_peer.py " + log_ + " " + mechanisms + " " +
                                (certificate.empty() ? std::string("-") : certificate);
    pipe_ = ::popen(command.c_str(), "w");
    // The peer writes its port once it listens; a minute is only a guard
    // against a peer that never starts.
    const auto started = std::chrono::steady_clock::now();
    while (pipe_ != nullptr && port_ == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (std::filesystem::exists(log_ + ".port")) port_ = std::atoi(testsupport::TempDir::read(log_ + ".port").c_str());
    }
  }
  ~SMTPAuthPeer() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  SMTPAuthPeer(const SMTPAuthPeer&) = delete;
  SMTPAuthPeer& operator=(const SMTPAuthPeer&) = delete;

  int port() const { return port_; }
  std::string log() const {
    return std::filesystem::exists(log_) ? testsupport::TempDir::read(log_) : std::string();
  }

 private:
  testsupport::TempDir dir_;
  std::string log_;
  FILE* pipe_ = nullptr;
  int port_ = 0;
};

class SMTPClientAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SMTPPeerAvailable()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  }
  void TearDown() override { SetSMTPClientOptions({}); }
};

TEST_F(SMTPClientAuth, EachMechanismTLSAndTheClearTextRule) {
  const std::string& certificate = testsupport::TestCertificate::Shared().file;
  struct Case {
    const char* name;
    const char* mechanisms;
    bool tls;
    bool loopbackIsRemote;
    const char* password;
    bool sent;
    const char* peerLog;  // what the peer saw, in order
    const char* reply;
  } cases[] = {
      {"CRAM-MD5 without TLS", "CRAM-MD5", false, true, "s3cret", true,
       "AUTH CRAM-MD5 ok tls=False\nDATA from=a@b.test to=c@d.test tls=False\n", ""},
      {"CRAM-MD5 first of three", "CRAM-MD5,LOGIN,PLAIN", false, false, "s3cret", true,
       "AUTH CRAM-MD5 ok tls=False\nDATA from=a@b.test to=c@d.test tls=False\n", ""},
      {"LOGIN to loopback", "LOGIN", false, false, "s3cret", true,
       "AUTH LOGIN ok tls=False\nDATA from=a@b.test to=c@d.test tls=False\n", ""},
      {"PLAIN to loopback", "PLAIN", false, false, "s3cret", true,
       "AUTH PLAIN ok tls=False\nDATA from=a@b.test to=c@d.test tls=False\n", ""},
      {"LOGIN accepted, no PLAIN after it", "LOGIN,PLAIN", true, true, "s3cret", true,
       "AUTH LOGIN ok tls=True\nDATA from=a@b.test to=c@d.test tls=True\n", ""},
      {"PLAIN over STARTTLS", "PLAIN", true, true, "s3cret", true,
       "AUTH PLAIN ok tls=True\nDATA from=a@b.test to=c@d.test tls=True\n", ""},
      {"clear text refused to a remote peer", "LOGIN,PLAIN", false, true, "s3cret", false, "",
       "Authentication requires TLS"},
      {"a refused password", "CRAM-MD5", false, false, "wrong", false, "AUTH CRAM-MD5 refused tls=False\n", "535"},
      {"a refused login", "LOGIN", true, false, "wrong", false, "AUTH LOGIN refused tls=True\n", "535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SMTPAuthPeer peer(c.mechanisms, c.tls ? certificate : "");
    ASSERT_NE(peer.port(), 0);
    TSMTPClientOptions options;
    options.TrustFile = certificate;
    options.LoopbackIsRemote = c.loopbackIsRemote;
    SetSMTPClientOptions(options);
    std::string reply;
    EXPECT_EQ(SendMailBySMTP(reply, "localhost:" + std::to_string(peer.port()), "Subject: x\r\n\r\nbody",
                             "a@b.test", "c@d.test", "client.test", "tester", c.password, kSMTPPeerWaitMs),
              c.sent)
        << reply;
    EXPECT_EQ(reply.substr(0, std::string(c.reply).size()), std::string(c.reply)) << reply;
    EXPECT_EQ(peer.log(), c.peerLog);
  }
}

TEST_F(SMTPClientAuth, AnUntrustedCertificateEndsTheDialogueBeforeAnyCredential) {
  SMTPAuthPeer peer("LOGIN,PLAIN", testsupport::TestCertificate::Shared().file);
  ASSERT_NE(peer.port(), 0);
  std::string reply;
  EXPECT_FALSE(SendMailBySMTP(reply, "localhost:" + std::to_string(peer.port()), "x", "a@b.test", "c@d.test", "",
                              "tester", "s3cret", kSMTPPeerWaitMs));
  EXPECT_NE(reply.find("TLS"), std::string::npos) << reply;
  EXPECT_EQ(peer.log(), "");
}

// A server that accepts STARTTLS and then trickles its handshake (a record
// header announcing 16 kB, then a byte every 150 ms) cannot hold the send:
// the whole handshake has the reply wait, and the send fails as on a
// refused handshake, with no credential and no mail sent.
TEST(SMTPClientTLS, ATricklingHandshakeEndsTheSendAtTheWait) {
  constexpr int kWaitMs = 1000;
  std::vector<std::string> lines;
  auto peer = std::make_unique<testsupport::LoopbackServer>("127.0.0.1", [&lines](int handle) {
    if (testsupport::LoopbackServer::AnswerLines(
            handle, "220 peer.test ready\r\n",
            {"250-peer.test\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n", "220 go ahead\r\n"}, lines))
      testsupport::LoopbackServer::TrickleTLSHandshake(handle);
  });
  ASSERT_TRUE(peer->ok());
  const std::string host = "127.0.0.1:" + std::to_string(peer->port());
  std::string reply;
  const auto started = std::chrono::steady_clock::now();
  auto sending = std::async(std::launch::async, [&] {
    return SendMailBySMTP(reply, host, "Subject: x\r\n\r\nbody", "a@b.test", "c@d.test", "client.test", "tester",
                          "s3cret", kWaitMs);
  });
  // A failure guard twenty times the wait; past it the peer is stopped,
  // which ends the handshake.
  const bool ended = sending.wait_for(std::chrono::milliseconds(20 * kWaitMs)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the send outlived its wait twenty times over";
  if (!ended) peer.reset();
  EXPECT_FALSE(sending.get());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kWaitMs));
  EXPECT_EQ(reply, "TLS connection could not be established with 127.0.0.1");
  peer.reset();
  EXPECT_EQ(lines, (std::vector<std::string>{"EHLO client.test", "STARTTLS"}));
}

TEST(SMTPCapabilities, EveryLineOfTheEHLOReplyCounts) {
  struct Case {
    const char* reply;
    bool startTLS;
    std::set<std::string> mechanisms;
  } cases[] = {
      {"250-mail.test Hello\r\n250-SIZE 100\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n", true, {"LOGIN", "PLAIN"}},
      {"250-mail.test\r\n250-auth cram-md5\r\n250-AUTH=LOGIN\r\n250 HELP\r\n", false, {"CRAM-MD5", "LOGIN"}},
      {"250 mail.test\r\n", false, {}},
      {"250-AUTH\r\n250-X-AUTH LOGIN\r\n250 STARTTLSX\r\n", false, {}},
      {"", false, {}},
      {"250-STARTTLS", true, {}},
      // Lines ended by a bare LF are lines all the same.
      {"2\n0-AUTH \n", false, {}},
      {"250-AUTH LOGIN\n250-AUTH=PLAIN\r\n250 STARTTLS\n", true, {"LOGIN", "PLAIN"}},
      {"250-AUTH LOGIN\rCRAM-MD5\r\n", false, {"LOGIN", "CRAM-MD5"}},
  };
  for (const Case& c : cases) {
    const TSMTPCapabilities got = ParseEHLOCapabilities(c.reply);
    EXPECT_EQ(got.StartTLS, c.startTLS) << c.reply;
    EXPECT_EQ(got.Mechanisms, c.mechanisms) << c.reply;
  }

  std::string buffer = "250-first\r\n250-AUTH PLAIN\r\n250 last\r\nrest", reply, whole;
  int code = 0;
  ASSERT_TRUE(TakeSMTPReply(buffer, reply, code, &whole));
  EXPECT_EQ(reply, "250 last");
  EXPECT_EQ(whole, "250-first\r\n250-AUTH PLAIN\r\n250 last\r\n");
  EXPECT_EQ(buffer, "rest");
}

TEST(SMTPCapabilities, TheCRAMChallengeAndItsAnswer) {
  std::string challenge;
  ASSERT_TRUE(DecodeCRAMChallenge("334 " + Base64Encode("<1896.697170952@postoffice.reston.mci.net>"), challenge));
  EXPECT_EQ(challenge, "<1896.697170952@postoffice.reston.mci.net>");
  // The example exchange of the CRAM-MD5 definition.
  EXPECT_EQ(Base64Decode(CRAMMD5Response("tim", "tanstaaftanstaaf", challenge)),
            "tim b913a602c7eda7a495b4e6e7334d3890");
  EXPECT_FALSE(DecodeCRAMChallenge("235 ok", challenge));
  EXPECT_FALSE(DecodeCRAMChallenge("334", challenge));
  EXPECT_TRUE(DecodeCRAMChallenge("334 " + std::string(1000, 'A'), challenge));
  EXPECT_LE(challenge.size(), 255u);
}

}  // namespace
