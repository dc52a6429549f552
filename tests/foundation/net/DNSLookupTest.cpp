/*
 * Runs the lookup helpers (typed TDnsQuery queries, ReverseLookup, ResolveHostAddress, CheckDNSBL
 * and TestDNSServer) against a dnsmasq on the loop-back address and against scripted DnsResponder
 * servers. ProcessServer points the process-wide resolver settings at one server for its scope.
 * Its destructor clears them and reports a success to the shared back-off, so one test's failures
 * do not mark DNS down for the next. DnsmasqTest starts dnsmasq before each test with the records
 * the checks read, and skips when dnsmasq is not installed. The scripted tests build each reply
 * from the incoming question with DnsReply, to give refused, failing, CNAME-only and multi-PTR
 * replies.
 */
#include "foundation/net/DNSLookup.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "foundation/net/DNSQueryCache.h"
#include "foundation/net/DnsQuery.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/net/DNSServerTest.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"

namespace {

using testsupport::AData;
using testsupport::DnsmasqServer;
using testsupport::DnsReply;
using testsupport::DnsResponder;
using testsupport::QuestionName;
using testsupport::QuestionType;
using testsupport::TDatagramOut;
using testsupport::TxtData;

// Owner name for scripted answers: it points back at the question's name, so every record answers
// the name that was asked.
const std::string kDNSLookupToQuestion("\xC0\x0C", 2);

// One reply, sent as the only datagram; false keeps it coming from the server's own port rather
// than from another one.
std::vector<TDatagramOut> DNSLookupSend(std::string bytes) { return {TDatagramOut{std::move(bytes), false}}; }

// The process's resolver settings point at one server for the test.
class ProcessServer {
 public:
  // Timeout 1 s, cache off, no cache object and a single attempt, so a silent server ends a lookup
  // in about a second and no answer is reused from an earlier test.
  explicit ProcessServer(const std::string& server) {
    auto settings = std::make_shared<TResolverSettings>();
    SetupDNSServers(*settings, server, 1, false, nullptr, 1);
    SetProcessResolverSettings(settings);
  }
  // Clearing the settings and reporting a success ends any failure run a test left behind, so the
  // next test does not start with DNS marked down.
  ~ProcessServer() {
    SetProcessResolverSettings(nullptr);
    DNSBackOff().Success();
  }
};

// dnsmasq on a loop-back port with the records the tests ask for. Block
// list "bl.test" lists 127.0.0.2 (A and TXT), "trusted.test" lists it too,
// "clean.test" lists nothing.
class DnsmasqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    std::vector<std::string> options{
        "--host-record=www.test,192.0.2.10",
        "--host-record=v6.test,2001:db8::10",
        "--mx-host=mail.test,mx1.mail.test,10",
        "--mx-host=mail.test,mx2.mail.test,20",
        "--txt-record=txt.test,v=spf1,-all",
        "--ptr-record=10.2.0.192.in-addr.arpa,www.test",
        "--host-record=2.0.0.127.bl.test,127.0.0.2",
        "--txt-record=2.0.0.127.bl.test,  Listed by bl.test ",
        "--host-record=2.0.0.127.trusted.test,127.0.0.2",
        // Too big for one datagram: 60 addresses, and a key of two long pieces.
        "--txt-record=long.test," + std::string(250, 'k') + "," + std::string(250, 'q'),
    };
    // Sixty A records for many.test make the reply that does not fit one datagram, so the query
    // has to go on over TCP.
    for (int i = 1; i <= 60; ++i) options.push_back("--host-record=many.test,10.0.0." + std::to_string(i));
    dnsmasq_ = std::make_unique<DnsmasqServer>(options);
    ASSERT_TRUE(dnsmasq_->ok()) << "dnsmasq did not start";
    // The process settings point at dnsmasq; this is how the helpers that take no server argument
    // reach it.
    process_ = std::make_unique<ProcessServer>(dnsmasq_->server());
  }
  void TearDown() override {
    // The process settings go first, so the back-off is reset and nothing points at the server
    // while it stops.
    process_.reset();
    dnsmasq_.reset();
  }

  std::unique_ptr<DnsmasqServer> dnsmasq_;
  std::unique_ptr<ProcessServer> process_;
};

TEST_F(DnsmasqTest, RecordsOfEveryKindAreRead) {
  // One object serves every query; each call replaces the answers of the one before, as
  // GetHostName(0) shows for the TXT and then the PTR question.
  TDnsQuery query;
  query.Server = dnsmasq_->server();
  query.Timeout = 1;

  ASSERT_TRUE(query.QueryA("www.test"));
  ASSERT_EQ(query.Address.size(), 1u);
  const uint32_t a = query.GetAddress(0);
  // GetAddress returns the four bytes in the order they came on the wire, so they are compared
  // byte for byte with the record data rather than as a number.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a), 4), AData("192.0.2.10"));

  ASSERT_TRUE(query.QueryAAAA("v6.test"));
  ASSERT_EQ(query.IPv6Address.size(), 1u);
  // Of 2001:db8::10, byte 1 is the low byte of the first group (0x01) and byte 15 the last byte
  // (0x10).
  EXPECT_EQ(query.GetIPv6Address(0)[1], 0x01);
  EXPECT_EQ(query.GetIPv6Address(0)[15], 0x10);

  ASSERT_TRUE(query.QueryMX("mail.test"));
  ASSERT_EQ(query.MXExchange.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The records may come in any order, so each exchange is matched through its preference: 10
    // for mx1, 20 for mx2.
    const std::string expected = query.MXPreference[static_cast<std::size_t>(i)] == 10 ? "mx1.mail.test" : "mx2.mail.test";
    EXPECT_EQ(query.GetMXExchange(i), expected);
  }

  ASSERT_TRUE(query.QueryTXT("txt.test"));
  EXPECT_EQ(query.GetHostName(0), "v=spf1-all");  // the pieces joined as they are

  // true turns the address into its reverse name before asking.
  ASSERT_TRUE(query.QueryPTR("192.0.2.10", true));
  EXPECT_EQ(query.GetHostName(0), "www.test");

  // A name error is still a completed exchange: the call returns true, and RCode 3 with no answers
  // tells the caller the name does not exist.
  EXPECT_TRUE(query.QueryMX("missing.test"));
  EXPECT_EQ(query.RCode, 3);
  EXPECT_EQ(query.ANCount, 0);
}

TEST_F(DnsmasqTest, ReverseLookupGivesTheNameOrFalseForAMissingOne) {
  std::string name = "old";
  EXPECT_TRUE(ReverseLookup("192.0.2.10", name, 255));
  EXPECT_EQ(name, "www.test");
  EXPECT_TRUE(ReverseLookup("192.0.2.10", name, 3));
  EXPECT_EQ(name, "www");
  // A missing name gives false and empties the old text; an empty address, by contrast, returns
  // true.
  EXPECT_FALSE(ReverseLookup("192.0.2.99", name, 255));
  EXPECT_EQ(name, "");
  EXPECT_TRUE(ReverseLookup("", name, 255));
}

TEST_F(DnsmasqTest, ResolveHostAddressGivesTheFirstAddress) {
  // The first A address comes back as dotted text; a name error and a name with only MX records
  // (mail.test) both give an empty string.
  EXPECT_EQ(ResolveHostAddress("www.test"), "192.0.2.10");
  EXPECT_EQ(ResolveHostAddress("missing.test"), "");
  EXPECT_EQ(ResolveHostAddress("mail.test"), "");
}

TEST_F(DnsmasqTest, AnAnswerTooBigForADatagramArrivesOverTCP) {
  TDnsQuery query;
  query.Server = dnsmasq_->server();
  // A longer timeout than the other tests, as this query needs a second exchange over TCP.
  query.Timeout = 2;
  ASSERT_TRUE(query.QueryA("many.test"));
  EXPECT_EQ(query.ANCount, 60);
  ASSERT_EQ(query.AnswerTag.size(), 60u);
  // ANCount and AnswerTag count all 60 answers, but only 51 addresses are kept: answer 50 has
  // index 50, answer 51 and every later one keeps tag -1.
  EXPECT_EQ(query.Address.size(), 51u);
  EXPECT_EQ(query.AnswerTag[50], 50);
  EXPECT_EQ(query.AnswerTag[51], -1);

  // The two 250-character pieces of long.test come back joined as one 500-character string.
  ASSERT_TRUE(query.QueryTXT("long.test"));
  // Kept whole past 255 characters, as a long key record needs.
  EXPECT_EQ(query.GetHostName(0), std::string(250, 'k') + std::string(250, 'q'));

  // Through the process's resolver too: a success, so it never counts in
  // the back-off that would mark DNS down for every other name.
  EXPECT_EQ(ResolveHostAddress("many.test").rfind("10.0.0.", 0), 0u);
  EXPECT_FALSE(DNSBackOff().Down());
}

TEST(DnsLookupRefused, ARefusedAnswerListsNothingAndResolvesNothing) {
  // A server that refuses, yet sends an answer along.
  DnsResponder server([](const std::string& q) {
    return DNSLookupSend(DnsReply(q, 5, {{kDNSLookupToQuestion, 1, 60, AData("127.0.0.2")}}));
  });
  ASSERT_TRUE(server.ok());
  ProcessServer process(server.server());
  std::string reply = "untouched";
  // The riding answer is never used: the block-list check reports not listed (true), no address
  // resolves, and the reverse lookup fails with an empty name.
  EXPECT_TRUE(CheckDNSBL("127.0.0.2", "", reply, "bl.test", 255));
  EXPECT_EQ(ResolveHostAddress("www.test"), "");
  std::string name;
  EXPECT_FALSE(ReverseLookup("127.0.0.2", name, 255));
  EXPECT_EQ(name, "");
}

// A zone given directly is one line of the block-list format: text after ';' is dropped, ',1' and
// a '1:' prefix may be added, and the result is true when not listed. A '1:' zone that lists the
// address also gives true.
TEST_F(DnsmasqTest, BlockListZonesListTheAddress) {
  struct Case {
    std::string zoneLine;
    bool notListed;
  } cases[] = {
      {"bl.test", false},    {" bl.test ; spam source", false}, {"bl.test,1", false},
      {"clean.test", true},  {"clean.test,1", true},            {"1:trusted.test", true},
  };
  for (const Case& c : cases) {
    std::string reply = "untouched";
    EXPECT_EQ(CheckDNSBL("127.0.0.2", "", reply, c.zoneLine, 255), c.notListed) << c.zoneLine;
    // A zone passed directly never writes the reply text, listed or not.
    EXPECT_EQ(reply, "untouched") << c.zoneLine;
  }
  std::string reply;
  EXPECT_TRUE(CheckDNSBL("127.0.0.3", "", reply, "bl.test", 255));
  EXPECT_TRUE(CheckDNSBL("", "", reply, "bl.test", 255));
}

TEST_F(DnsmasqTest, BlockListFilesAreScannedInOrder) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string file;
    bool notListed;
    std::string reply;
  } cases[] = {
      {"trusted first", "1:trusted.test\nbl.test;listed\n", true, ""},
      {"comments and a clean zone first",
       "# block lists\r\n\r\nclean.test // not this one\r\n  bl.test  \r\n", false, "bl.test"},
      {"reply text", "clean.test\nbl.test ; Blocked by BL\n", false, "Blocked by BL"},
      {"TXT text", "bl.test,1;fallback text\n", false, "Listed by bl.test"},
      {"cut to the maximum", "bl.test;0123456789abcdef0123456789\n", false, "0123456789abcdef0123"},
      {"trusted after the listing zone", "bl.test\n1:trusted.test\n", false, "bl.test"},
      {"nothing lists", "clean.test\n/* bl.test */\n", true, ""},
  };
  for (const Case& c : cases) {
    // The same file name is written again for each case, so every call reads only that case's
    // lines.
    const std::string file = dir.write("rbl.dat", c.file);
    std::string reply;
    // Maximum reply length 20: the 30 characters after ';' in the cut case keep only their first
    // 20.
    EXPECT_EQ(CheckDNSBL("127.0.0.2", file, reply, "", 20), c.notListed) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
  }
  std::string reply;
  // A missing file lists nothing.
  EXPECT_TRUE(CheckDNSBL("127.0.0.2", dir.file("missing.dat"), reply, "", 255));
}

// Only the first entry of a ';' list is asked, for the MX records of DNSTestHost within
// DNSTimeout.
TEST_F(DnsmasqTest, TheDNSServerTestAsksTheFirstServerForMXRecords) {
  TMailHelperSettings settings = MailHelperSettings();
  const TMailHelperSettings saved = settings;
  settings.DNSTimeout = 1;
  settings.DNSTestHost = "mail.test";
  SetMailHelperSettings(settings);
  // The first server's answer decides; the unreachable second entry does not make the test fail.
  EXPECT_TRUE(TestDNSServer(dnsmasq_->server() + ";127.0.0.1:1"));
  // An empty first entry fails even though dnsmasq follows it.
  EXPECT_FALSE(TestDNSServer(";" + dnsmasq_->server()));
  settings.DNSTestHost = "www.test";  // no MX records
  SetMailHelperSettings(settings);
  // A host with no MX records fails the test as well.
  EXPECT_FALSE(TestDNSServer(dnsmasq_->server()));
  // The settings are put back for later tests; the checks above use EXPECT, so this line is always
  // reached.
  SetMailHelperSettings(saved);
}

// --- against a scripted server ----------------------------------------------

TEST(DnsLookupScripted, ATXTZoneWithoutAReplyFallsBackToA) {
  DnsResponder server([](const std::string& q) {
    // TXT questions (type 16) get a server failure, every other question an A record for
    // 127.0.0.2.
    if (QuestionType(q) == 16) return DNSLookupSend(DnsReply(q, 2, {}));
    return DNSLookupSend(DnsReply(q, 0, {{kDNSLookupToQuestion, 1, 60, AData("127.0.0.2")}}));
  });
  ASSERT_TRUE(server.ok());
  ProcessServer process(server.server());
  testsupport::TempDir dir;
  std::string reply;
  // With ',1' the TXT question fails and the A question for the same name lists the address. With
  // no ';' text the reply is the whole line as written.
  EXPECT_FALSE(CheckDNSBL("10.0.0.1", dir.write("rbl.dat", "bl.test,1\n"), reply, "", 255));
  EXPECT_EQ(reply, "bl.test,1");
  EXPECT_EQ(server.names(), (std::vector<std::string>{"1.0.0.10.bl.test", "1.0.0.10.bl.test"}));
}

TEST(DnsLookupScripted, OnlyCNAMEAnswersGiveNoAddressAndNoServerGivesNoName) {
  DnsResponder server([](const std::string& q) {
    // PTR questions (type 12) get no reply at all, so the reverse lookup waits out the one-second
    // timeout; every other question gets only a CNAME.
    if (QuestionType(q) == 12) return std::vector<TDatagramOut>{};  // silent
    return DNSLookupSend(DnsReply(q, 0, {{kDNSLookupToQuestion, 5, 60, testsupport::WireName("elsewhere.example")}}));
  });
  ASSERT_TRUE(server.ok());
  ProcessServer process(server.server());
  // The CNAME is not followed: with no A record there is no address.
  EXPECT_EQ(ResolveHostAddress("alias.test"), "");
  std::string name = "old";
  // No reply at all still returns true, with the old name emptied.
  EXPECT_TRUE(ReverseLookup("10.0.0.1", name, 255));
  EXPECT_EQ(name, "");
}

TEST(DnsLookupScripted, TheLastPointerAnswerWins) {
  DnsResponder server([](const std::string& q) {
    // Two PTR answers, sent with rcode 2.
    return DNSLookupSend(DnsReply(q, 2, {{kDNSLookupToQuestion, 12, 60, testsupport::WireName("one.test")},
                                {kDNSLookupToQuestion, 12, 60, testsupport::WireName("two.test")}}));
  });
  ASSERT_TRUE(server.ok());
  ProcessServer process(server.server());
  // A server failure is a failed query: no name, but true.
  std::string name;
  EXPECT_TRUE(ReverseLookup("10.0.0.1", name, 255));
  EXPECT_EQ(name, "");

  DnsResponder good([](const std::string& q) {
    return DNSLookupSend(DnsReply(q, 0, {{kDNSLookupToQuestion, 12, 60, testsupport::WireName("one.test")},
                                {kDNSLookupToQuestion, 5, 60, testsupport::WireName("x.test")},
                                {kDNSLookupToQuestion, 12, 60, testsupport::WireName("two.test")}}));
  });
  ASSERT_TRUE(good.ok());
  // A second ProcessServer replaces the process settings, so only the good server is asked from
  // here on.
  ProcessServer goodProcess(good.server());
  EXPECT_TRUE(ReverseLookup("10.0.0.1", name, 255));
  // PTR, CNAME, PTR: the CNAME is passed over and the later PTR replaces the earlier name.
  EXPECT_EQ(name, "two.test");
}

}  // namespace
