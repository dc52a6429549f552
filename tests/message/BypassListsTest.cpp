// Bypass lists: the line forms against senders, recipients and client
// addresses, includes (also in a cycle), the local-domain marker, the
// single-address form and the files that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "foundation/mime/MailHelpers.h"
#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/DnsQuery.h"
#include "message/BypassLists.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/DnsResponder.h"
#include "support/TestInstallation.h"

namespace {

// An installation whose domains are "example.com" (primary) and
// "other.org"; lists are written into its config folder.
class BypassListTest : public ::testing::Test {
 protected:
  // Registers both domains so that lines and the local-domain marker can tell local addresses from
  // foreign ones; the first domain given is the primary, which the case of an address without a
  // domain relies on.
  void SetUp() override {
    dir.WithSettingsLoaded().WithDomain("example.com").WithDomain("other.org").WithDomainQuery();
  }

  // Writes the list into the config folder and returns its path in the form CheckBypassList takes.
  // Writing the same name again replaces the earlier text, which is why the case loop can reuse
  // "bypass.dat".
  std::string List(const std::string& name, const std::string& text) {
    return dir.write("config/" + name, text);
  }

  // An empty ip leaves HasRemoteIP unset, so IP and host lines have no client address to compare
  // with. extra goes into ExtraRecipient, which the check counts as one more recipient.
  static TSMTPConnection Message(const std::string& sender, const std::string& recipients,
                                 const std::string& ip = "", const std::string& extra = "") {
    TSMTPConnection m;
    m.Sender = sender;
    SetRecipientList(m, recipients);
    if (!ip.empty()) {
      m.HasRemoteIP = true;
      m.RemoteIP = ip;
    }
    m.ExtraRecipient = extra;
    return m;
  }

  testsupport::TestInstallation dir;
};

TEST_F(BypassListTest, LineFormsMatchTheirTargets) {
  struct Case {
    const char* what;
    std::string list;
    std::string sender;
    std::string recipients;
    std::string ip;
    std::string extra;
    bool answer;  // true: not listed
  };
  const Case cases[] = {
      {"sender pattern, sender of the domain", "s:*@spam.test\n", "<Joe@Spam.Test>", "a@example.com", "", "", false},
      {"sender pattern, recipient of the domain", "s:*@spam.test\n", "x@else.test", "joe@spam.test", "", "", true},
      {"recipient pattern, recipient of the domain", "r:*@spam.test\n", "x@else.test", "joe@spam.test", "", "",
       false},
      {"recipient pattern, sender of the domain", "r:*@spam.test\n", "joe@spam.test", "a@example.com", "", "", true},
      {"domain line, sender", "@partner.test\n", "bob@partner.test", "a@example.com", "", "", false},
      {"domain line, recipient", "@partner.test\n", "x@else.test", "bob@partner.test", "", "", false},
      {"domain line, sub-domain is another domain", "@partner.test\n", "bob@mx.partner.test", "a@example.com", "",
       "", true},
      {"domain wildcard", "*.partner.test\n", "bob@mx.partner.test", "a@example.com", "", "", false},
      {"IP pattern, client of that network", "192.168.1.*\n", "x@else.test", "a@example.com", "192.168.1.77", "",
       false},
      {"IP pattern, other client", "192.168.1.*\n", "x@else.test", "a@example.com", "192.168.2.1", "", true},
      {"IP pattern, no client address", "192.168.1.*\n", "x@else.test", "a@example.com", "", "", true},
      {"IP pattern never matches an address", "192.168.1.*\n", "192.168.1.5@else.test", "a@example.com", "", "",
       true},
      {"other letter prefix is a client address", "i:10.0.0.0/8\n", "x@else.test", "a@example.com", "10.1.2.3",
       "", false},
      {"comments and blank lines", "# s:*@else.test\n\n   \n/* x */ s:x@else.test // me\n", "x@else.test",
       "a@example.com", "", "", false},
      {"upper case in the list", "S:*@ELSE.TEST\n", "x@else.test", "a@example.com", "", "", false},
      {"any recipient, including the last", "r:c@example.com\n", "x@else.test",
       "a@example.com;b@example.com;c@example.com", "", "", false},
      {"ExtraRecipient counts as a recipient", "r:z@other.org\n", "x@else.test", "a@example.com", "", "z@other.org",
       false},
      {"an address without domain is in the primary domain", "r:*@example.com\n", "x@else.test", "postmaster", "",
       "", false},
      {"the null sender matches no domain", "@example.com\n", "<>", "x@else.test", "", "", true},
      {"the null sender matches no wildcard", "*\n", "<>", "", "", "", true},
      {"question mark wildcard", "s:?@else.test\n", "x@else.test", "a@example.com", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same "bypass.dat", so no line from an earlier case can leak into a
    // later one.
    const std::string list = List("bypass.dat", c.list);
    // An empty third argument means no single address, so the record's own recipients and
    // ExtraRecipient are the ones tested.
    EXPECT_EQ(CheckBypassList(Message(c.sender, c.recipients, c.ip, c.extra), list, ""), c.answer);
  }
}

TEST_F(BypassListTest, SingleAddressReplacesTheRecipients) {
  const std::string list = List("bypass.dat", "r:*@listed.test\n");
  const TSMTPConnection m = Message("x@else.test", "a@listed.test");
  EXPECT_FALSE(CheckBypassList(m, list, ""));
  EXPECT_TRUE(CheckBypassList(m, list, "b@example.com"));
  EXPECT_FALSE(CheckBypassList(Message("x@else.test", "b@example.com"), list, "<Someone@Listed.Test>"));
}

TEST_F(BypassListTest, IncludesAnswerAsTheIncludedList) {
  const std::string main = List("main.dat", "s:first@else.test\n{ other.dat }\n");
  List("other.dat", "@partner.test\n");
  EXPECT_FALSE(CheckBypassList(Message("a@partner.test", "b@example.com"), main, ""));
  EXPECT_FALSE(CheckBypassList(Message("first@else.test", "b@example.com"), main, ""));
  EXPECT_TRUE(CheckBypassList(Message("a@nowhere.test", "b@example.com"), main, ""));
  // An include behind a prefix and an "@" is still an include.
  const std::string prefixed = List("prefixed.dat", "s:@{other.dat}\n");
  EXPECT_FALSE(CheckBypassList(Message("a@partner.test", "b@example.com"), prefixed, ""));
  // A missing included list, an empty name and a name that climbs out of the
  // config folder are ignored; the next line still counts.
  List("other.dat", "@partner.test\n");
  // Three include lines are ignored, and "@late.test" after them still lists. An include that
  // fails therefore skips only its own line; it does not end the list.
  const std::string broken = List("broken.dat", "{missing.dat}\n{}\n{..\\outside.dat}\n@late.test\n");
  dir.write("outside.dat", "@partner.test\n");
  EXPECT_TRUE(CheckBypassList(Message("a@partner.test", "b@example.com"), broken, ""));
  EXPECT_FALSE(CheckBypassList(Message("a@late.test", "b@example.com"), broken, ""));
}

TEST_F(BypassListTest, IncludeCyclesEnd) {
  // A list that names itself, and two lists that name each other.
  const std::string self = List("self.dat", "{self.dat}\n@found.test\n");
  // A list that includes itself still ends, and its own later line "@found.test" is still tested.
  EXPECT_TRUE(CheckBypassList(Message("a@else.test", "b@example.com"), self, ""));
  EXPECT_FALSE(CheckBypassList(Message("a@found.test", "b@example.com"), self, ""));
  const std::string a = List("a.dat", "{b.dat}\n");
  List("b.dat", "{a.dat}\n@deep.test\n");
  // a.dat includes b.dat, which includes a.dat back. The walk ends, and b.dat's "@deep.test" line
  // is reached through the first include.
  EXPECT_TRUE(CheckBypassList(Message("x@else.test", "b@example.com"), a, ""));
  EXPECT_FALSE(CheckBypassList(Message("x@deep.test", "b@example.com"), a, ""));
  // A chain longer than the depth limit stops at it.
  const int length = kMaxBypassIncludeDepth + 3;
  for (int i = 0; i < length; ++i)
    List("chain" + std::to_string(i) + ".dat", "{chain" + std::to_string(i + 1) + ".dat}\n");
  List("chain" + std::to_string(length) + ".dat", "@end.test\n");
  EXPECT_TRUE(CheckBypassList(Message("x@end.test", "b@example.com"), dir.file("config/chain0.dat"), ""));
  EXPECT_FALSE(CheckBypassList(Message("x@end.test", "b@example.com"),
                               dir.file("config/chain" + std::to_string(length - kMaxBypassIncludeDepth) + ".dat"),
                               ""));
}

TEST_F(BypassListTest, LocalMarkerListsMailWithinOneLocalDomain) {
  const std::string list = List("spam.dat", "s:nobody@nowhere.test\n");
  List("spam.dat.local.dat", "");
  // The single address and the sender share a local domain.
  EXPECT_FALSE(CheckBypassList(Message("a@example.com", "x@else.test"), list, "b@example.com"));
  // Another local domain, a foreign shared domain, no local part.
  EXPECT_TRUE(CheckBypassList(Message("a@example.com", "x@else.test"), list, "b@other.org"));
  EXPECT_TRUE(CheckBypassList(Message("a@foreign.test", "x@else.test"), list, "b@foreign.test"));
  // The null sender has no domain to share, so the marker cannot list it.
  EXPECT_TRUE(CheckBypassList(Message("<>", "x@else.test"), list, "b@example.com"));
  // Without a single address the last address is ExtraRecipient: empty, the
  // marker does nothing.
  EXPECT_TRUE(CheckBypassList(Message("a@example.com", "b@example.com"), list, ""));
  EXPECT_FALSE(CheckBypassList(Message("a@example.com", "x@else.test", "", "c@example.com"), list, ""));
}

TEST_F(BypassListTest, MissingAndUnreadableListsListNothing) {
  const TSMTPConnection m = Message("a@else.test", "b@example.com", "10.0.0.1");
  EXPECT_TRUE(CheckBypassList(m, dir.file("config/missing.dat"), ""));
  // An empty path behaves like a missing file: nothing is listed.
  EXPECT_TRUE(CheckBypassList(m, "", ""));
  EXPECT_TRUE(CheckBypassList(m, List("empty.dat", ""), ""));
  static constexpr char kOdd[] = "\0\xff\r\n{\n}\n:\na:\ns:\n@\n";
  // Passing the length keeps the embedded NUL; building the string from the pointer alone would
  // stop at the first byte. Lines that are only a prefix, a brace or an "@" list nothing.
  EXPECT_TRUE(CheckBypassList(m, List("odd.dat", std::string(kOdd, sizeof kOdd - 1)), ""));
  std::filesystem::create_directories(dir.path() / "config" / "folder.dat");
  EXPECT_TRUE(CheckBypassList(m, dir.file("config/folder.dat"), ""));
  // A root process can read a file with mode 0, so the unreadable case is only meaningful for
  // other users.
  if (geteuid() != 0) {
    const std::string locked = List("locked.dat", "@else.test\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    EXPECT_TRUE(CheckBypassList(m, locked, ""));
  }
}

TEST_F(BypassListTest, AddressInBypassListTestsSenderAndRecipient) {
  const std::string recipientLine = List("r.dat", "r:john@example.com\n");
  const std::string senderLine = List("s.dat", "s:john@example.com\n");
  EXPECT_FALSE(AddressInBypassList("john@example.com", recipientLine));
  EXPECT_FALSE(AddressInBypassList("<John@Example.com>", senderLine));
  EXPECT_TRUE(AddressInBypassList("mary@example.com", senderLine));
  EXPECT_TRUE(AddressInBypassList("john@example.com", dir.file("config/none.dat")));
}

// "a:" lines resolve the host through the server's DNS settings (dnsmasq
// on loopback).
TEST_F(BypassListTest, HostLinesResolveToTheClientAddress) {
  if (testsupport::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
  testsupport::DnsmasqServer dnsmasq({"--host-record=relay.test,127.0.0.9"});
  ASSERT_TRUE(dnsmasq.ok()) << "dnsmasq did not start";
  auto settings = std::make_shared<TResolverSettings>();
  SetupDNSServers(*settings, dnsmasq.server(), 1, false, nullptr, 1);
  // The resolver settings apply to the whole process. They are cleared at the end of the test so
  // later tests do not use this dnsmasq.
  SetProcessResolverSettings(settings);
  const std::string list = List("hosts.dat", "a:relay.test\na:unknown.test\n");
  EXPECT_FALSE(CheckBypassList(Message("x@else.test", "b@example.com", "127.0.0.9"), list, ""));
  EXPECT_TRUE(CheckBypassList(Message("x@else.test", "b@example.com", "127.0.0.8"), list, ""));
  EXPECT_TRUE(CheckBypassList(Message("x@else.test", "b@example.com"), list, ""));
  SetProcessResolverSettings(nullptr);
  DNSBackOff().Success();
}

}  // namespace
