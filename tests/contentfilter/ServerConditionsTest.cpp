// Conditions that ask the server's own lists and the DNS: local and remote
// senders and recipients against an installation with domains and an
// account, and the DNS block-list condition against dnsmasq on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "contentfilter/FilterConditions.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/DnsQuery.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

// Sets only the kind and the flag bits in Number; every other field keeps its default.
TContentFilterCondition LocalRemote(std::int32_t bits) {
  TContentFilterCondition c;
  c.Kind = ckLocalRemote;
  c.Number = bits;
  return c;
}

// An installation whose domains are "example.com" (primary) and
// "other.org", with the account john@example.com.
class LocalRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both domains count as local, so an address at other.org is local without having an account.
    dir.WithSettingsLoaded().WithDomain("example.com").WithDomain("other.org").WithDomainQuery();
    TAccountRecord john;
    john.SetU_Type(static_cast<std::uint8_t>(TAccountType::User));
    john.SetAliases("john");
    john.SetMailbox("john");
    john.SetPassword("pw");
    std::int32_t number = -1;
    // SaveAccount's result is asserted so the account cases never run without john; an ASSERT in
    // SetUp ends the test before its body.
    ASSERT_TRUE(SaveAccount("example.com", john, number, ""));
  }
  // Fills only sender, recipient list and count, with recipients in "<addr>;" form; a fresh
  // TContentFilterRecord per call keeps the cases from sharing state.
  std::uint8_t Evaluate(const std::string& sender, const std::string& recipients, int count, std::int32_t bits) {
    TSMTPConnection connection;
    connection.Sender = sender;
    connection.Recipients = recipients;
    connection.RecipientCount = static_cast<std::uint16_t>(count);
    TContentFilterRecord state;
    return EvaluateContentCondition(connection, LocalRemote(bits), state);
  }

  testsupport::TestInstallation dir;
};

TEST_F(LocalRemoteTest, SendersAndRecipients) {
  constexpr std::int32_t R = kLocalRemoteRecipients, Remote = kLocalRemoteRemote, Acc = kLocalRemoteAccountTest,
                         Exists = kLocalRemoteAccountExists;
  // Without R the sender is tested, with R the recipients: plain, every recipient must be local;
  // with Remote, none may be. The account bits apply to local addresses only: Acc with Exists
  // needs an existing account, Acc alone needs it absent, and with R only the first recipient is
  // looked up, so swapping the two recipients flips the result. A foreign sender with Remote still
  // gives 1 whatever account bits are set.
  struct Case {
    const char* what;
    std::string sender;
    std::string recipients;
    int count;
    std::int32_t bits;
    int expected;
  };
  const Case cases[] = {
      {"local sender", "<john@example.com>", "", 0, 0, 1},
      {"foreign sender is not local", "<x@elsewhere.net>", "", 0, 0, 0},
      {"foreign sender is remote", "<x@elsewhere.net>", "", 0, Remote, 1},
      {"remote skips the account test", "<x@elsewhere.net>", "", 0, Remote | Acc | Exists, 1},
      {"local sender with an account", "<john@example.com>", "", 0, Acc | Exists, 1},
      {"local sender without an account", "<nobody@example.com>", "", 0, Acc | Exists, 0},
      {"account must not exist", "<nobody@example.com>", "", 0, Acc, 1},
      {"all recipients local", "", "<john@example.com>;<a@other.org>;", 2, R, 1},
      {"one recipient foreign", "", "<john@example.com>;<a@elsewhere.net>;", 2, R, 0},
      {"no recipient local", "", "<a@elsewhere.net>;<b@far.example>;", 2, R | Remote, 1},
      {"one recipient local is not remote", "", "<a@elsewhere.net>;<john@example.com>;", 2, R | Remote, 0},
      {"first recipient's account", "", "<john@example.com>;<a@other.org>;", 2, R | Acc | Exists, 1},
      {"first recipient without account", "", "<a@other.org>;<john@example.com>;", 2, R | Acc | Exists, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Evaluate(c.sender, c.recipients, c.count, c.bits), c.expected);
  }
}

// dnsmasq lists 127.0.0.2 on "bl.test" and "other.test"; the
// configuration folder's "rbl.dat" names "bl.test".
class BlockListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp leaves dnsmasq_ empty, and TearDown returns at once in that case, so
    // nothing it restores has been changed.
    if (testsupport::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    dnsmasq_ = std::make_unique<testsupport::DnsmasqServer>(std::vector<std::string>{
        "--host-record=2.0.0.127.bl.test,127.0.0.2", "--host-record=2.0.0.127.other.test,127.0.0.2"});
    ASSERT_TRUE(dnsmasq_->ok()) << "dnsmasq did not start";
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, dnsmasq_->server(), 1, false, nullptr, 1);
    // The resolver settings are process-wide and point at dnsmasq, so TearDown must clear them
    // before any later test resolves names.
    SetProcessResolverSettings(settings);
    // rbl.dat is read from the configuration folder, so that folder is pointed at the temporary
    // directory and restored in TearDown.
    oldConfig_ = ConfigFolder();
    SetConfigFolder(dir.path().string() + "/");
  }
  void TearDown() override {
    if (!dnsmasq_) return;
    SetConfigFolder(oldConfig_);
    SetProcessResolverSettings(nullptr);
    DNSBackOff().Success();
    dnsmasq_.reset();
  }

  // An empty ip leaves HasRemoteIP false; an empty zone makes the condition use the zones named in
  // rbl.dat.
  std::uint8_t Listed(const std::string& ip, const std::string& zone) {
    TSMTPConnection connection;
    if (!ip.empty()) {
      connection.HasRemoteIP = true;
      connection.RemoteIP = ip;
    }
    TContentFilterCondition c;
    c.Kind = ckBlockList;
    c.SecondValue = zone;
    TContentFilterRecord state;
    return EvaluateContentCondition(connection, c, state);
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::DnsmasqServer> dnsmasq_;
  std::string oldConfig_;
};

TEST_F(BlockListTest, ListedAddressesMatch) {
  // Without rbl.dat nothing is listed.
  EXPECT_EQ(Listed("127.0.0.2", ""), 0);
  dir.write("rbl.dat", "# block lists\nbl.test\n");
  EXPECT_EQ(Listed("127.0.0.2", ""), 1);
  EXPECT_EQ(Listed("127.0.0.3", ""), 0);
  EXPECT_EQ(Listed("127.0.0.2", "other.test"), 1);
  EXPECT_EQ(Listed("127.0.0.2", "clean.test"), 0);
  EXPECT_EQ(Listed("", "bl.test"), 0);  // no remote address
}

}  // namespace
