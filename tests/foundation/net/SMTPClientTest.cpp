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
#include <string>
#include <thread>

#include "foundation/mime/Base64.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace {

const char* const kSMTPPeerPython = "/usr/bin/python3";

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
    for (int i = 0; pipe_ != nullptr && i < 200 && port_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
                             "a@b.test", "c@d.test", "client.test", "tester", c.password, 5000),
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
                              "tester", "s3cret", 5000));
  EXPECT_NE(reply.find("TLS"), std::string::npos) << reply;
  EXPECT_EQ(peer.log(), "");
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
