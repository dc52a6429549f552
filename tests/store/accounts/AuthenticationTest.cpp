// Logins against the account store: the search plan, alias domains and
// bound addresses, the failed-login delays and "login.dat", the external
// password checks (a real directory server for the directory one) and the
// console's administrator login.
#include "store/accounts/Authentication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/LdapBinding.h"
#include "support/SlapdServer.h"

namespace {

using accounttest::MakeAccount;
using accounttest::TAccountInstallation;

class AuthenticationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TAuthenticationHooks hooks;
    hooks.Sleep = [this](std::uint32_t ms) { sleeps_.push_back(ms); };
    hooks.Now = [this] { return now_; };
    hooks.SystemLogon = [this](const std::string& user, const std::string& domain, const std::string& password) {
      systemCalls_.push_back(user + "|" + domain);
      return password == "system-pass";
    };
    SetAuthenticationHooks(hooks);
  }
  void TearDown() override { SetAuthenticationHooks({}); }

  // A user saved into a domain, its mailbox folder in the installation.
  TAccountRecord AddUser(const std::string& domain, const std::string& aliases, const std::string& mailbox,
                         const std::string& password, std::uint8_t authMode = 0) {
    TAccountRecord r = MakeAccount(TAccountType::User, aliases, mailbox, password);
    r.SetMailboxFolder(install_.Native("mail/" + mailbox));
    r.SetAuthMode(authMode);
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount(domain, r, number, "test"));
    return r;
  }

  bool Login(const std::string& login, const std::string& password, std::string* domain = nullptr,
             const std::string& ip = "", std::uint8_t method = 0, bool interactive = true, bool noDelay = false) {
    TAccountRecord record;
    std::string found;
    const bool ok = AuthenticateUser(method, login, password, "", record, found, ip, noDelay, false, interactive);
    if (domain) *domain = found;
    return ok;
  }

  TAccountInstallation install_;
  std::vector<std::uint32_t> sleeps_;
  std::vector<std::string> systemCalls_;
  double now_ = 46000.5;
};

TEST_F(AuthenticationTest, SearchPlanFindsTheRightAccount) {
  AddUser("other.org", "john", "John", "secret");
  AddUser("third.net", "mary;m", "mary", "pw2");
  ServerSettings().SetCachesOff(true);
  InitAccountCache();

  std::string domain;
  // Without "@": every domain, the mailbox compared without regard to case.
  EXPECT_TRUE(Login("  JOHN ", "secret", &domain));
  EXPECT_EQ(domain, "other.org");
  EXPECT_FALSE(Login("john", "Secret"));
  // A domain that is not the server's plans no pass.
  EXPECT_FALSE(Login("john@elsewhere.com", "secret"));
  // Full address: an alias at its own domain only.
  ServerSettings().SetEmailLogin(true);
  EXPECT_TRUE(Login("m@third.net", "pw2", &domain));
  EXPECT_EQ(domain, "third.net");
  EXPECT_FALSE(Login("m@other.org", "pw2"));
  EXPECT_FALSE(Login("mary", "pw2"));
  // Normalised separators.
  EXPECT_FALSE(Login("m%third.net", "pw2"));
  ServerSettings().SetConvertAuth(true);
  EXPECT_TRUE(Login("m%third.net", "pw2"));
  // Only users log in.
  TAccountRecord list = MakeAccount(TAccountType::MailingList, "list");
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("third.net", list, number, "test"));
  EXPECT_FALSE(Login("list@third.net", ""));
}

TEST_F(AuthenticationTest, AnyPasswordModeAndTheCache) {
  AddUser("example.com", "any", "any", "stored", 3);
  AddUser("example.com", "bob", "bob", "bobpw");
  ASSERT_TRUE(InitAccountCache());
  for (std::uint8_t method = 0; method <= 8; ++method) {
    SCOPED_TRACE(int(method));
    EXPECT_TRUE(Login("any", "whatever", nullptr, "", method));
  }
  // Found once, the account is cached and answers from there; a changed
  // file makes the entry stale and the file decides.
  EXPECT_TRUE(Login("bob", "bobpw"));
  EXPECT_GE(AccountCacheCount(), 1);
  TAccountRecord changed = MakeAccount(TAccountType::User, "bob", "bob", "newpw");
  std::int32_t number = FindAccountIndex("example.com", "bob");
  ASSERT_TRUE(SaveAccount("example.com", changed, number, "test"));
  EXPECT_FALSE(Login("bob", "bobpw", nullptr, "", 0, false));
  EXPECT_TRUE(Login("bob", "newpw"));
}

TEST_F(AuthenticationTest, BoundAddressesAndAliasDomains) {
  AddUser("other.org", "john", "john", "secret");
  ServerSettings().SetCachesOff(true);
  InitAccountCache();
  ASSERT_TRUE(SetDomainBinding(0, "10.0.0.1"));
  ASSERT_TRUE(SetDomainBinding(1, "10.0.0.5;10.0.0.6"));
  ForgetDomainIPBinding();
  EXPECT_TRUE(Login("john", "secret", nullptr, "10.0.0.6"));
  EXPECT_TRUE(Login("john", "secret", nullptr, ""));
  EXPECT_FALSE(Login("john", "secret", nullptr, "10.0.0.1"));
  EXPECT_FALSE(Login("john", "secret", nullptr, "192.0.2.7"));

  // An alias domain sends an interactive full-address login to its target.
  install_.WithDomain("alias.net");
  TDomainRecord alias;
  alias.SetDomainType(kDomainAlias);
  alias.SetDomainValue(" other.org ");
  ASSERT_TRUE(SaveDomainRecord(alias, GetDomainIndex("alias.net", true), false));
  ServerSettings().SetEmailLogin(true);
  std::string domain;
  EXPECT_TRUE(Login("john@alias.net", "secret", &domain));
  EXPECT_EQ(domain, "other.org");
  EXPECT_FALSE(Login("john@alias.net", "secret", nullptr, "", 0, false));
}

TEST_F(AuthenticationTest, FailedLoginsWaitAndAreTracked) {
  const TAccountRecord john = AddUser("example.com", "john", "john", "secret");
  ServerSettings().SetLoginPolicy(true);
  ServerSettings().SetLoginPolicyAttempts(5);
  ServerSettings().SetLoginPolicyMinutes(10);
  const std::string loginFile = install_.Native("mail/john/login.dat");

  for (int attempt = 1; attempt <= 4; ++attempt) {
    sleeps_.clear();
    EXPECT_FALSE(Login("john", "wrong"));
    EXPECT_EQ(sleeps_, std::vector<std::uint32_t>{kFailedLoginDelayMs}) << attempt;
  }
  TLoginFailureRecord state;
  std::string bytes = testsupport::TempDir::read(loginFile);
  ASSERT_EQ(bytes.size(), kLoginFailureRecordSize);
  state.Overlay(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(state.FailedLogins(), 4);
  EXPECT_EQ(state.LastFailure(), now_);
  // The layout as stored: the count at 0, the time at 8, zeros between.
  double stamp = 0;
  std::memcpy(&stamp, bytes.data() + 8, 8);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(stamp, now_);
  EXPECT_EQ(bytes.substr(16), std::string(8, '\0'));

  // The fifth failure within the window: 3 s and 20 s, 23 s in all.
  sleeps_.clear();
  now_ += 1.0 / 1440;
  EXPECT_FALSE(Login("john", "wrong"));
  EXPECT_EQ(sleeps_, (std::vector<std::uint32_t>{kFailedLoginDelayMs, kBlockedLoginDelayMs}));
  // Without the delay flag's wait, the block still waits.
  sleeps_.clear();
  EXPECT_FALSE(Login("john", "wrong", nullptr, "", 0, true, true));
  EXPECT_EQ(sleeps_, std::vector<std::uint32_t>{kBlockedLoginDelayMs});
  // Past the window since the last failure, a failure does not block.
  sleeps_.clear();
  now_ += 11.0 / 1440;
  EXPECT_FALSE(Login("john", "wrong"));
  EXPECT_EQ(sleeps_, std::vector<std::uint32_t>{kFailedLoginDelayMs});
  // A correct login deletes "login.dat" and waits for nothing; a service
  // login that is not interactive never waits.
  sleeps_.clear();
  EXPECT_TRUE(Login("john", "secret"));
  EXPECT_FALSE(std::filesystem::exists(loginFile));
  EXPECT_FALSE(Login("john", "wrong", nullptr, "", 0, false));
  EXPECT_TRUE(sleeps_.empty());

  // An account the cache holds, tried from the cache and then from its
  // file, counts each failure once.
  EXPECT_TRUE(Login("john", "secret"));
  ASSERT_GE(AccountCacheCount(), 1);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(Login("john", "wrong"));
  bytes = testsupport::TempDir::read(loginFile);
  state.Overlay(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(state.FailedLogins(), 2);
  EXPECT_TRUE(Login("john", "secret"));

  // A short or odd "login.dat" reads as zeros.
  install_.Write("mail/john/login.dat", "\x02");
  EXPECT_FALSE(RecordLoginFailure(john, false, true));
  bytes = testsupport::TempDir::read(loginFile);
  state.Overlay(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_EQ(state.FailedLogins(), 3);
  // Without a limit nothing is tracked.
  ServerSettings().SetLoginPolicyAttempts(0);
  EXPECT_FALSE(RecordLoginFailure(john, false, false));
  EXPECT_TRUE(std::filesystem::exists(loginFile));
}

TEST_F(AuthenticationTest, SystemLogonAndTheStoredPasswordFollowingIt) {
  TAccountRecord r = AddUser("example.com", "john", "john", "old", 1);
  r.SetAuthModeValue("CORP;jdoe|OTHER;");
  std::int32_t number = FindAccountIndex("example.com", "john");
  ASSERT_TRUE(SaveAccount("example.com", r, number, "test"));
  ServerSettings().SetCachesOff(true);
  InitAccountCache();

  // Every item is asked; the last decides.
  EXPECT_TRUE(Login("john", "system-pass"));
  EXPECT_EQ(systemCalls_, (std::vector<std::string>{"jdoe|CORP", "john|OTHER"}));
  // The stored password followed the accepted one.
  TAccountRecord stored;
  ReadAccountRecord("example.com", stored, number);
  EXPECT_EQ(stored.Password(), "system-pass");
  // An empty password never reaches the external check.
  systemCalls_.clear();
  EXPECT_FALSE(Login("john", ""));
  EXPECT_TRUE(systemCalls_.empty());
  // Other methods test the stored password.
  EXPECT_TRUE(Login("john", Md5OfString("system-pass", true), nullptr, "", 1));
  EXPECT_TRUE(systemCalls_.empty());
}

TEST_F(AuthenticationTest, ConsoleLoginNeedsAnAdministratorAndItsOwnPassword) {
  TAccountRecord admin = AddUser("example.com", "admin", "admin", "adminpw");
  admin.SetAdministrator(true);
  std::int32_t number = FindAccountIndex("example.com", "admin");
  ASSERT_TRUE(SaveAccount("example.com", admin, number, "test"));
  AddUser("example.com", "user", "user", "userpw");
  TAccountRecord open = AddUser("example.com", "open", "open", "openpw", 3);
  open.SetAdministrator(true);
  number = FindAccountIndex("example.com", "open");
  ASSERT_TRUE(SaveAccount("example.com", open, number, "test"));

  TAccountRecord record;
  std::string domain;
  EXPECT_TRUE(AuthenticateConsoleLogin("admin", "adminpw", record, domain));
  EXPECT_FALSE(AuthenticateConsoleLogin("admin", "wrong", record, domain));
  EXPECT_FALSE(AuthenticateConsoleLogin("user", "userpw", record, domain));
  // The "any password" mode does not open the console.
  EXPECT_FALSE(AuthenticateConsoleLogin("open", "guess", record, domain));
  EXPECT_TRUE(AuthenticateConsoleLogin("open", "openpw", record, domain));
}

TEST(DirectoryPasswordTest, BindsAgainstARealDirectoryServer) {
  std::string whyNot;
  const auto server = testsupport::SlapdServer::Start("cn=john@example.com,dc=example,dc=com", "dirpw", whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  const std::string host = "127.0.0.1";
  EXPECT_TRUE(LdapSimpleBind(host, server->Port(), "cn=john@example.com,dc=example,dc=com", "dirpw"));
  EXPECT_FALSE(LdapSimpleBind(host, server->Port(), "cn=john@example.com,dc=example,dc=com", "wrong"));
  // An empty password would be an anonymous bind, which succeeds: refused.
  EXPECT_FALSE(LdapSimpleBind(host, server->Port(), "", ""));
  EXPECT_FALSE(LdapSimpleBind(host, server->Port(), "cn=john@example.com,dc=example,dc=com", ""));
  EXPECT_FALSE(LdapSimpleBind("127.0.0.1/x?", server->Port(), "cn=a", "dirpw"));

  // Through the account: the item names the host and port and the bind name.
  TAccountRecord r;
  r.SetU_Type(0);
  r.SetAliases("john");
  r.SetAuthMode(2);
  r.SetAuthModeValue("nowhere.invalid:1;x|127.0.0.1:" + std::to_string(server->Port()) +
                     ";cn=john@example.com,dc=example,dc=com");
  EXPECT_TRUE(CheckExternalPassword(r, "dirpw", "example.com"));
  EXPECT_FALSE(CheckExternalPassword(r, "wrong", "example.com"));
  EXPECT_FALSE(CheckExternalPassword(r, "", "example.com"));
  // The default bind name is the primary alias at the domain, which is not a
  // name this directory knows.
  r.SetAuthModeValue("127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_FALSE(CheckExternalPassword(r, "dirpw", "example.com"));
}

}  // namespace
