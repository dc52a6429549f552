/*
 * Checks the answer cache behind TDNSQueryCache: how entries are stored, aged, replaced and
 * expired, which replies it keeps, the hosts-file answers it gives, and how a cache carried by the
 * resolver settings is shared between query objects. It also checks the failure back-off that
 * marks DNS down, loading of the process resolver settings, and the switch that sends socket name
 * lookups through the own resolver. DnsCacheTest installs a clock that reads an atomic millisecond
 * counter moved by At, so TTLs, ages and back-off windows are tested at exact instants. Its
 * TearDown puts every process-wide setting back.
 */
#include "foundation/net/DNSQueryCache.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "foundation/net/IPv6Unit.h"
#include "foundation/net/SocketsUnit.h"
#include "support/DnsResponder.h"
#include "support/TempDir.h"

namespace {

using testsupport::AData;
using testsupport::DnsReply;
using testsupport::DnsResponder;
using testsupport::QuestionName;
using testsupport::TDatagramOut;
using testsupport::TTestAnswer;

// Owner name for scripted answers: it points back at the question's name.
const std::string kDNSQueryCacheToQuestion("\xC0\x0C", 2);

// One reply, sent as the only datagram from the server's own port.
std::vector<TDatagramOut> DNSQueryCacheSend(std::string bytes) { return {TDatagramOut{std::move(bytes), false}}; }

// Formats an address held as wire-order bytes, as GetAddress and ResolveIPv4 give it, into dotted
// text.
std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// Time stands still unless the test moves it; process-wide state is put
// back afterwards.
class DnsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache and the back-off read this clock, in milliseconds, so a test sets the exact
    // instant with At.
    SetDNSClock([this] { return now_.load(); });
  }
  void TearDown() override {
    // An empty function restores the normal clock; the rest puts back every process-wide setting a
    // test may change, including the default cache limit and the resolvers that
    // UseOwnResolverForSockets installs.
    SetDNSClock({});
    DNSBackOff().Success();
    SetDNSCacheLimit(kDNSDefaultCacheLimit);
    SetProcessResolverSettings(nullptr);
    SetIPv4Resolver({});
    SetIPv6Resolver({});
    SetIPv6Settings(false, "");
  }
  // Seconds in, milliseconds stored: At(110) makes the clock read 110000.
  void At(int64_t seconds) { now_ = seconds * 1000; }

  std::atomic<int64_t> now_{1000};
};

// Names in slot order, showing which slot each store took.
std::vector<std::string> DNSQueryCacheNames(const PDNSQueryCacheObject& cache) {
  std::vector<std::string> names;
  for (const TDNSCacheEntry& entry : cache.Entries()) names.push_back(entry.Name);
  return names;
}

TEST_F(DnsCacheTest, HoldsAtMostTheLimitDroppingTheOldest) {
  const auto cache = CreateDNSCache();
  // Times in milliseconds, TTLs in seconds: 130 stores at 1 s to 130 s with an hour's TTL. The
  // limit of 128 pushes out n0 and n1, the two oldest, and at 200 s nothing has expired yet.
  for (int i = 0; i < 130; ++i) cache->Store("n" + std::to_string(i), 1, "reply", 3600, (i + 1) * 1000);
  EXPECT_EQ(cache->Entries().size(), 128u);
  std::string reply;
  int64_t age = 0;
  EXPECT_FALSE(cache->Lookup("n0", 1, 200000, reply, age));
  EXPECT_FALSE(cache->Lookup("n1", 1, 200000, reply, age));
  EXPECT_TRUE(cache->Lookup("n2", 1, 200000, reply, age));
  EXPECT_TRUE(cache->Lookup("n129", 1, 200000, reply, age));
}

TEST_F(DnsCacheTest, AStoreTakesTheSameNameThenAnExpiredEntryThenTheOldest) {
  // A limit of 4 makes every replacement visible in the slot order.
  SetDNSCacheLimit(4);
  const auto cache = CreateDNSCache();
  cache->Store("a", 1, "a1", 100, 1000);
  cache->Store("b", 1, "b1", 5, 2000);
  cache->Store("c", 1, "c1", 100, 3000);
  cache->Store("d", 1, "d1", 100, 4000);
  // Same name and type: B takes b's slot with a new reply and TTL.
  cache->Store("B", 1, "b2", 100, 5000);  // names are kept in lower case
  EXPECT_EQ(DNSQueryCacheNames(*cache), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Nothing has expired at 6 s, so the oldest, a (stored at 1 s), gives its slot to the MX entry.
  cache->Store("b", 15, "mx", 100, 6000);  // another type is another entry: the oldest goes
  EXPECT_EQ(DNSQueryCacheNames(*cache), (std::vector<std::string>{"b", "b", "c", "d"}));
  // At 105 s both c (3 s + 100 s) and d (4 s + 100 s) have expired; c's slot is taken and d stays.
  cache->Store("e", 1, "e1", 100, 105000);  // c expired at 103 s
  EXPECT_EQ(DNSQueryCacheNames(*cache), (std::vector<std::string>{"b", "b", "e", "d"}));

  std::string reply;
  int64_t age = 0;
  ASSERT_TRUE(cache->Lookup("B", 1, 50500, reply, age));
  EXPECT_EQ(reply, "b2");
  // Stored at 5 s, read at 50.5 s: the age counts whole seconds, 45.
  EXPECT_EQ(age, 45);
  ASSERT_TRUE(cache->Lookup("b", 15, 7000, reply, age));
  EXPECT_EQ(reply, "mx");
  EXPECT_FALSE(cache->Lookup("d", 1, 104001, reply, age));  // stored 4 s + 100 s
  // Only A was stored for e, so an AAAA lookup misses.
  EXPECT_FALSE(cache->Lookup("e", 28, 105000, reply, age));
}

TEST_F(DnsCacheTest, CachedAnswersAgeAndAreFetchedAgainWhenExpired) {
  DnsResponder server([](const std::string& q) {
    return DNSQueryCacheSend(DnsReply(q, 0, {{kDNSQueryCacheToQuestion, 1, 300, AData("10.0.0.7")}}));
  });
  ASSERT_TRUE(server.ok());
  TDNSQueryCache query(CreateDNSCache(), true);
  query.Server = server.server();
  query.Timeout = 1;

  At(10);
  // The answer's TTL counts down with its age in the cache.
  ASSERT_TRUE(query.QueryA("Cached.Test"));
  EXPECT_EQ(query.AnswerTTL[0], 300u);
  At(110);
  ASSERT_TRUE(query.QueryA("cached.test"));
  // Read from the cache 100 s later: 300 - 100 = 200, and the server was asked only once, although
  // the name's case differs.
  EXPECT_EQ(query.AnswerTTL[0], 200u);
  EXPECT_EQ(Dotted(query.GetAddress(0)), "10.0.0.7");
  EXPECT_EQ(server.queries(), 1);
  At(410);
  // At 410 s the entry is 400 s old, past its 300 s, so the server is asked again and the full TTL
  // returns.
  ASSERT_TRUE(query.QueryA("cached.test"));
  EXPECT_EQ(server.queries(), 2);
  EXPECT_EQ(query.AnswerTTL[0], 300u);
}

TEST_F(DnsCacheTest, NameErrorsAreRememberedAndFailuresAreNot) {
  DnsResponder server([](const std::string& q) {
    const std::string name = QuestionName(q);
    if (name == "nx.test") return DNSQueryCacheSend(DnsReply(q, 3, {}));
    // Flag 0x0200 marks the reply truncated; every other name gets a server failure (rcode 2).
    if (name == "tc.test") return DNSQueryCacheSend(DnsReply(q, 0, {{kDNSQueryCacheToQuestion, 15, 60, "x"}}, 0x0200));
    return DNSQueryCacheSend(DnsReply(q, 2, {}));
  });
  ASSERT_TRUE(server.ok());
  TDNSQueryCache query(CreateDNSCache(), true);
  query.Server = server.server();
  query.Timeout = 1;
  // Each name is asked at 100 s and again at 101 s; the second call must give the same result,
  // whether it came from the cache or the server.
  for (const char* name : {"nx.test", "tc.test", "sf.test"}) {
    At(100);
    const bool first = query.QueryMX(name);
    At(101);
    EXPECT_EQ(query.QueryMX(name), first) << name;
  }
  // The two server failures for sf.test started a failure run; a success ends it so the queries
  // below are not held back.
  DNSBackOff().Success();
  At(161);
  // A name error is held 60 s: at 161 s, 61 s after it was stored, the server is asked again, and
  // at 162 s the new entry answers.
  EXPECT_TRUE(query.QueryMX("nx.test"));
  At(162);
  EXPECT_TRUE(query.QueryMX("nx.test"));
  const std::vector<std::string> asked = server.names();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "nx.test"), 2);  // at 100 s and after 60 s
  // A truncated reply is an answer (no failure) but not kept: asked each time.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "tc.test"), 2);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "sf.test"), 2);
}

TEST_F(DnsCacheTest, SettingsWithTheCacheOnBringTheirCache) {
  DnsResponder server([](const std::string& q) { return DNSQueryCacheSend(DnsReply(q, 0, {{kDNSQueryCacheToQuestion, 1, 60, AData("1.2.3.4")}})); });
  ASSERT_TRUE(server.ok());
  auto settings = std::make_shared<TResolverSettings>();
  // Cache switched on with a cache object: the settings carry the cache, not the query.
  SetupDNSServers(*settings, server.server(), 1, true, CreateDNSCache(), 1);
  for (int i = 0; i < 2; ++i) {
    TDNSQueryCache query;  // a new object each time: the cache is the settings'
    query.Settings = settings;
    ASSERT_TRUE(query.QueryA("shared.test"));
  }
  // Two query objects, one question sent: the second found the first's answer in the settings'
  // cache.
  EXPECT_EQ(server.queries(), 1);
  EXPECT_EQ(settings->Cache->Entries().size(), 1u);

  // With UseCache off the same settings ask the server again, although the cache still holds the
  // entry.
  settings->UseCache = false;
  TDNSQueryCache query;
  query.Settings = settings;
  ASSERT_TRUE(query.QueryA("shared.test"));
  EXPECT_EQ(server.queries(), 2);
}

TEST_F(DnsCacheTest, HostsFileAnswersAQueriesForItsExactNames) {
  testsupport::TempDir dir;
  // Comments, a tab, a duplicate name, an IPv6 line, a line with no name, an indented line with
  // two names and a line whose address does not parse.
  const std::string hosts = dir.write("hosts",
                                      "# office names\r\n"
                                      "10.1.2.3\tintranet   # the intranet\r\n"
                                      "10.1.2.4 intranet\n"
                                      "::1 ip6-localhost\n"
                                      "10.9.9.9\n"
                                      "   10.5.5.5    wiki.lan  wiki\n"
                                      "nonsense name\n");
  const auto cache = CreateDNSCache();
  cache->HostsFile = hosts;
  TDNSQueryCache query(cache, true);  // no server: only the hosts file can answer

  ASSERT_TRUE(query.QueryA("intranet"));
  // The first of the two intranet lines wins.
  EXPECT_EQ(Dotted(query.GetAddress(0)), "10.1.2.3");
  // An answer from the file carries TTL 60 and the asked name.
  EXPECT_EQ(query.AnswerTTL, (std::vector<uint32_t>{60}));
  EXPECT_EQ(query.AnswerName, (std::vector<std::string>{"intranet"}));
  ASSERT_TRUE(query.QueryA("wiki.lan"));
  EXPECT_EQ(Dotted(query.GetAddress(0)), "10.5.5.5");

  // Only the first name after an IPv4 address matches, and exactly: no case folding, no second
  // name, no IPv6 line, no line whose address does not parse and no line without a name.
  for (const char* name : {"INTRANET", "wiki", "ip6-localhost", "name", "10.9.9.9"})
    EXPECT_FALSE(query.QueryA(name)) << name;
  // The file answers A questions only.
  EXPECT_FALSE(query.QueryMX("intranet"));

  // Read once: a later line is not seen.
  dir.write("hosts", "10.7.7.7 later\n");
  EXPECT_FALSE(query.QueryA("later"));
}

TEST_F(DnsCacheTest, TheSystemHostsFileIsReadByDefault) {
  // Finds the first line whose first field is an IPv4 address followed by a name, with '#'
  // comments cut; only that first name is asked, as later names on a line are not matched.
  std::ifstream file("/etc/hosts");
  std::string line, address, name;
  while (std::getline(file, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    in_addr bytes{};
    if (fields >> address >> name && inet_pton(AF_INET, address.c_str(), &bytes) == 1) break;
    name.clear();
  }
  if (name.empty()) GTEST_SKIP() << "/etc/hosts names no IPv4 address";
  // No server and no HostsFile set: the answer can come only from the system hosts file.
  TDNSQueryCache query(CreateDNSCache(), true);
  ASSERT_TRUE(query.QueryA(name));
  EXPECT_EQ(Dotted(query.GetAddress(0)), address);
}

TEST(DnsBackOff, DNSIsDownFromFifteenToTwentyFiveSecondsIntoAFailureRun) {
  // Failure times in seconds; a run starts at its first failure. DNS is down from more than 15 s
  // to 25 s into it: 115 s is not down, 116 s to 125 s are. At 126 s the run is over and 127 s
  // starts a new one, so 143 s (16 s in) is down again; a success clears all, and 160 s begins
  // afresh.
  struct Step {
    int64_t seconds;
    bool success;
    bool downAfter;
  } steps[] = {
      {100, false, false}, {115, false, false}, {116, false, true}, {120, false, true},
      {125, false, true},  {126, false, false}, {127, false, false},  // a new run starts at 127
      {143, false, true},  {144, true, false},  {160, false, false},
  };
  TDNSQueryBackOff backOff;
  for (const Step& step : steps) {
    if (step.success) backOff.Success();
    else backOff.Failure(step.seconds * 1000);
    EXPECT_EQ(backOff.Down(), step.downAfter) << step.seconds;
  }
}

TEST_F(DnsCacheTest, WhileDNSIsDownQueriesFailWithoutAsking) {
  // Every reply is a server failure, so each asked query fails.
  DnsResponder server([](const std::string& q) { return DNSQueryCacheSend(DnsReply(q, 2, {})); });
  ASSERT_TRUE(server.ok());
  TDNSQueryCache query(CreateDNSCache(), true);
  query.Server = server.server();
  query.Timeout = 1;
  // The run begins at 0 s; from 16 s DNS is down and queries at 20, 25 and 26 s fail without a
  // question being sent. At 27 s the server is asked again, the same 26/27 s edge as in the
  // back-off table.
  struct Step {
    int64_t seconds;
    int asked;
  } steps[] = {{0, 1}, {10, 2}, {16, 3}, {20, 3}, {25, 3}, {26, 3}, {27, 4}};
  for (const Step& step : steps) {
    At(1000 + step.seconds);
    EXPECT_FALSE(query.QueryMX("down.test")) << step.seconds;
    EXPECT_EQ(server.queries(), step.asked) << step.seconds;
  }
}

TEST(DnsResolverSettings, TheLoadMakesTheBlockOnlyWhenAskedAndKeepsItsCache) {
  SetProcessResolverSettings(nullptr);
  // With no block yet, a load whose last argument is false returns false and makes none.
  EXPECT_FALSE(LoadResolverSettings("1.1.1.1", 5, true, 1, false));
  EXPECT_EQ(ProcessResolverSettings(), nullptr);

  // Allowed to create, the load makes a block with a cache and two servers.
  ASSERT_TRUE(LoadResolverSettings("1.1.1.1;2.2.2.2", 5, true, 2, true));
  const auto first = ProcessResolverSettings();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->Cache, nullptr);
  EXPECT_EQ(first->ServerCount, 2);
  // The index of the last answering server is set on the first block, to see whether the next load
  // keeps it.
  first->LastServer = 1;

  // The reload installs a new block with the new servers, timeout, attempts and cache switch,
  // while the cache object and LastServer carry over from the old block.
  ASSERT_TRUE(LoadResolverSettings("3.3.3.3;4.4.4.4;5.5.5.5", 7, false, 3, false));
  const auto second = ProcessResolverSettings();
  EXPECT_EQ(second->Cache, first->Cache);
  EXPECT_EQ(second->LastServer, 1);
  EXPECT_EQ(second->Servers[0], "3.3.3.3");
  EXPECT_EQ(second->ServerCount, 3);
  EXPECT_EQ(second->Timeout, 7);
  EXPECT_EQ(second->Attempts, 3);
  EXPECT_FALSE(second->UseCache);
  // A reader keeps the block it took.
  EXPECT_EQ(first->Servers[0], "1.1.1.1");
  SetProcessResolverSettings(nullptr);
}

TEST_F(DnsCacheTest, SocketsResolveThroughTheOwnResolverWhenSwitchedOn) {
  DnsResponder server([](const std::string& q) {
    std::string aaaa(16, '\0');
    aaaa[0] = '\x20';
    aaaa[1] = '\x01';
    aaaa[2] = '\x0d';
    aaaa[3] = '\xb8';
    aaaa[15] = '\x05';
    if (QuestionName(q) == "v6.test") return DNSQueryCacheSend(DnsReply(q, 0, {{kDNSQueryCacheToQuestion, 28, 60, aaaa}}));
    return DNSQueryCacheSend(DnsReply(q, 0, {{kDNSQueryCacheToQuestion, 1, 60, AData("10.20.30.40")}}));
  });
  ASSERT_TRUE(server.ok());
  auto settings = std::make_shared<TResolverSettings>();
  SetupDNSServers(*settings, server.server(), 1, false, nullptr, 1);
  SetProcessResolverSettings(settings);
  // Socket name lookups now go through the process resolver settings; TearDown removes the
  // installed resolvers.
  UseOwnResolverForSockets();

  EXPECT_EQ(Dotted(ResolveIPv4("www.test")), "10.20.30.40");
  // Addresses and no-cache lookups stay with the system.
  EXPECT_EQ(Dotted(ResolveIPv4("127.0.0.1")), "127.0.0.1");
  EXPECT_EQ(Dotted(ResolveIPv4("localhost", true)), "127.0.0.1");
  EXPECT_EQ(server.queries(), 1);

  // IPv6 lookups through the own resolver are switched on and pointed at the scripted server.
  SetIPv6Settings(true, server.server());
  // Every group is written out, with no '::' shortening.
  EXPECT_EQ(ResolveIPv6("v6.test"), "2001:db8:0:0:0:0:0:5");
  EXPECT_EQ(server.queries(), 2);
}

}  // namespace
