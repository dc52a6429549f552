/*
 * Checks TDnsQuery from the wire format up: building headers and questions and refusing names that
 * cannot be sent, reading a reply into the per-type arrays that AnswerTag indexes, and staying
 * within bounds on cut, short or looping data. Then whole exchanges with scripted DnsResponder
 * servers: the caps on kept answers, passing over datagrams that do not match the query, which
 * replies count as failure, hand-over between servers through LastServer, repeated attempts,
 * server texts with ports, reverse names and query ids. MixedReply holds one record of each kind
 * for the parsing tests. OneServerQuery and Servers set up one or several servers with a
 * one-second timeout.
 */
#include "foundation/net/DnsQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DnsResponder.h"

namespace {

using testsupport::AData;
using testsupport::DnsReply;
using testsupport::DnsResponder;
using testsupport::MxData;
using testsupport::TDatagramOut;
using testsupport::TTestAnswer;
using testsupport::TxtData;
using testsupport::WireName;

// The name of an answer that points back at the question's name.
const std::string kToQuestion("\xC0\x0C", 2);

// One reply, sent as the only datagram from the server's own port.
std::vector<TDatagramOut> Send(std::string bytes) { return {TDatagramOut{std::move(bytes), false}}; }

// A query object that asks one server once, briefly.
struct OneServerQuery : TDnsQuery {
  // Server set on the query itself, with no settings block; a one-second timeout so silent cases
  // end quickly.
  explicit OneServerQuery(const std::string& server) {
    Server = server;
    Timeout = 1;
  }
};

// Settings for a ';' list of servers: timeout 1 s, cache off, no cache object, one attempt per
// server.
std::shared_ptr<TResolverSettings> Servers(const std::string& list) {
  auto settings = std::make_shared<TResolverSettings>();
  SetupDNSServers(*settings, list, 1, false, nullptr, 1);
  return settings;
}

TEST(DnsMessage, HeaderAndQuestionHaveTheWireLayout) {
  TDnsQuery query;
  std::string header;
  // Id 0xBEEF big-endian, flags with only recursion desired set, a question count of 1 and the
  // other counts 0: 12 bytes in all.
  query.BuildHeader(0xBEEF, 0, true, 1, 0, 0, 0, header);
  EXPECT_EQ(header, std::string("\xBE\xEF\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12));

  std::string question;
  // Each label gets a length byte and the name a closing zero: mail.example.org is 16 characters
  // and 18 on the wire, plus 4 bytes of type 15 and class 1, so 22 = 16 + 6.
  ASSERT_TRUE(query.BuildQuestion("mail.example.org", 15, 1, question));
  EXPECT_EQ(question.size(), std::string("mail.example.org").size() + 6);
  EXPECT_EQ(question, WireName("mail.example.org") + std::string("\x00\x0F\x00\x01", 4));
  // A trailing dot adds no empty label: the question is the same.
  ASSERT_TRUE(query.BuildQuestion("mail.example.org.", 15, 1, question));
  EXPECT_EQ(question, WireName("mail.example.org") + std::string("\x00\x0F\x00\x01", 4));
}

TEST(DnsMessage, NamesThatCannotBeSentAreRefused) {
  const std::string label63(63, 'a');
  // Three 63-byte labels, 61 more characters and three dots make 253, the longest name accepted.
  const std::string longName = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');  // 253
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {label63 + ".test", true},     {std::string(64, 'a') + ".test", false},
      {"a..test", false},            {".test", false},
      {longName, true},              {longName + "c", false},
      {"", true} /* the root */,
  };
  TDnsQuery query;
  for (const Case& c : cases) {
    std::string packet = "old";
    // Every call refills the packet; on a refusal it is left empty rather than holding "old".
    EXPECT_EQ(query.BuildQuestion(c.name, 1, 1, packet), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_TRUE(packet.empty()) << c.name;
    }
  }
}

// A reply with one record of each kind, the names compressed.
std::string MixedReply() {
  // The question: id 7, recursion desired, one question for mix.test of type 255 and class 1,
  // which the parsed reply shows again.
  std::string query("\x00\x07\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  query += WireName("mix.test") + std::string("\x00\xFF\x00\x01", 4);
  // Only bytes 0 and 15 are set, the ones the test reads back.
  std::string aaaa(16, '\0');
  aaaa[0] = '\x20';
  aaaa[1] = '\x01';
  aaaa[15] = '\x05';
  return DnsReply(query, 0,
                  {{kToQuestion, 1, 100, AData("10.1.2.3")},
                   {kToQuestion, 28, 200, aaaa},
                   // "mx1" followed by a pointer to "mix.test"
                   {kToQuestion, 15, 300, std::string("\x00\x0A\x03mx1\xC0\x0C", 8)},
                   {kToQuestion, 16, 400, TxtData({"v=spf1 ", "-all"})},
                   {kToQuestion, 12, 500, WireName("host.example")},
                   {WireName("alias.test"), 5, 600, std::string("\xC0\x0C", 2)}});
}

TEST(DnsMessage, ALongTxtRecordIsReadWhole) {
  // A key record of a 2048-bit key: several character-strings, over 255
  // characters joined.
  std::string query("\x00\x08\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  query += WireName("sel._domainkey.mix.test") + std::string("\x00\x10\x00\x01", 4);
  // 9 + 246 = 255 characters, the most one character-string can hold; with the second piece's 200
  // the joined text is 455.
  const std::string first = "k=rsa; p=" + std::string(246, 'A');
  const std::string second(200, 'B');
  TDnsQuery parsed;
  ASSERT_TRUE(parsed.ParseReply(DnsReply(query, 0, {{kToQuestion, 16, 60, TxtData({first, second})}})));
  ASSERT_EQ(parsed.AnswerTag.size(), 1u);
  // The TXT record's tag is its index in the host-name array.
  EXPECT_EQ(parsed.GetHostName(parsed.AnswerTag[0]), first + second);
}

// AnswerTag links each answer to its slot in a typed array: A, AAAA and MX each start at 0 in
// their own arrays, while TXT, PTR and CNAME share the host-name array and so take 0, 1 and 2.
TEST(DnsMessage, RepliesAreReadIntoTypedArrays) {
  TDnsQuery query;
  ASSERT_TRUE(query.ParseReply(MixedReply()));
  EXPECT_EQ(query.ID, 7);
  EXPECT_EQ(query.RCode, 0);
  EXPECT_TRUE(query.RA);
  EXPECT_EQ(query.QuestionName, "mix.test");
  EXPECT_EQ(query.QuestionType, 255);
  EXPECT_EQ(query.ANCount, 6);

  EXPECT_EQ(query.AnswerName, (std::vector<std::string>{"mix.test", "mix.test", "mix.test", "mix.test", "mix.test",
                                                        "alias.test"}));
  EXPECT_EQ(query.AnswerType, (std::vector<uint16_t>{1, 28, 15, 16, 12, 5}));
  EXPECT_EQ(query.AnswerTTL, (std::vector<uint32_t>{100, 200, 300, 400, 500, 600}));
  EXPECT_EQ(query.AnswerTag, (std::vector<int>{0, 0, 0, 0, 1, 2}));

  const uint32_t address = query.GetAddress(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&address), 4), AData("10.1.2.3"));
  EXPECT_EQ(query.GetIPv6Address(0)[0], 0x20);
  EXPECT_EQ(query.GetIPv6Address(0)[15], 0x05);
  EXPECT_EQ(query.MXPreference, (std::vector<uint16_t>{10}));
  // The compressed exchange is expanded: mx1 plus the pointed-to mix.test.
  EXPECT_EQ(query.GetMXExchange(0), "mx1.mix.test");
  EXPECT_EQ(query.GetHostName(0), "v=spf1 -all");
  EXPECT_EQ(query.GetHostName(1), "host.example");
  // The CNAME's target, a bare pointer to the question name, reads back as mix.test.
  EXPECT_EQ(query.GetHostName(2), "mix.test");
  EXPECT_EQ(query.GetAnswerType(5), 5);

  // Out of range: empty values.
  EXPECT_EQ(query.GetAddress(1), 0u);
  EXPECT_EQ(query.GetAddress(-1), 0u);
  EXPECT_EQ(query.GetIPv6Address(3), (std::array<uint8_t, 16>{}));
  EXPECT_EQ(query.GetMXExchange(1), "");
  EXPECT_EQ(query.GetHostName(3), "");
  EXPECT_EQ(query.GetAnswerType(6), 0);
}

// Every prefix shorter than the whole reply, down to zero bytes, is refused and leaves no answers:
// parsing succeeds whole or not at all.
TEST(DnsMessage, EveryCutOfAReplyFailsAndTheWholeOneParses) {
  const std::string reply = MixedReply();
  for (std::size_t size = 0; size < reply.size(); ++size) {
    TDnsQuery query;
    EXPECT_FALSE(query.ParseReply(reply.substr(0, size))) << size;
    EXPECT_TRUE(query.AnswerName.empty()) << size;
  }
  TDnsQuery query;
  EXPECT_TRUE(query.ParseReply(reply));
}

TEST(DnsMessage, RecordDataIsReadOnlyWithinItsLength) {
  std::string query("\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  query += WireName("x.test") + std::string("\x00\x10\x00\x01", 4);
  // A TXT piece claiming more bytes than the record holds, an A record of
  // three bytes, and an MX record whose name runs past its data.
  const std::string reply =
      DnsReply(query, 0,
               {{kToQuestion, 16, 60, std::string("\x05" "ab", 3)},
                {kToQuestion, 1, 60, std::string("\x01\x02\x03", 3)},
                {kToQuestion, 15, 60, std::string("\x00\x01\x05mx", 5)},
                {kToQuestion, 1, 60, AData("1.2.3.4")}});
  TDnsQuery parsed;
  ASSERT_TRUE(parsed.ParseReply(reply));
  // The TXT piece keeps only the two bytes its record holds.
  EXPECT_EQ(parsed.GetHostName(0), "ab");
  // The short A record and the MX record whose name runs out get tag -1 and fill no array; the
  // record after them is still read.
  EXPECT_EQ(parsed.AnswerTag, (std::vector<int>{0, -1, -1, 0}));
  EXPECT_EQ(parsed.Address.size(), 1u);
}

TEST(DnsMessage, CompressionLoopsAndOverlongNamesEndTheName) {
  std::string query("\x00\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  query += WireName("l.test") + std::string("\x00\x01\x00\x01", 4);
  // 24 here: 12 header bytes, 8 for the question name and 4 for type and class.
  const std::size_t firstAnswer = query.size();
  // Answer 1 is named by a pointer to itself; answer 2 by a label and a
  // pointer back to that label; answer 3 by 5 labels of 63 bytes (over 255).
  const std::string self{static_cast<char>(0xC0), static_cast<char>(firstAnswer)};
  // Answer 1 takes 2 name bytes, 10 for type, class, TTL and length, and 4 of address data, so
  // answer 2 starts at 40.
  const std::size_t secondAnswer = firstAnswer + 2 + 10 + 4;
  std::string loop("\x01x", 2);
  // The pointer after label x leads back to answer 2's own start, that is, to x again.
  loop += static_cast<char>(0xC0);
  loop += static_cast<char>(secondAnswer);
  std::string longName;
  // Each label is a length byte of 63 and 63 copies of one letter; the closing zero follows.
  for (int i = 0; i < 5; ++i) longName += std::string(1, 63) + std::string(63, 'a' + i);
  longName += '\0';
  const std::string reply = DnsReply(query, 0,
                                     {{self, 1, 60, AData("1.1.1.1")},
                                      {loop, 1, 60, AData("2.2.2.2")},
                                      {longName, 1, 60, AData("3.3.3.3")},
                                      {kToQuestion, 1, 60, AData("4.4.4.4")}});
  TDnsQuery parsed;
  ASSERT_TRUE(parsed.ParseReply(reply));
  ASSERT_EQ(parsed.AnswerName.size(), 4u);
  // A loop ends the name where it closes: nothing is read twice.
  EXPECT_EQ(parsed.AnswerName[0], "");
  EXPECT_EQ(parsed.AnswerName[1], "x");
  EXPECT_EQ(parsed.AnswerName[2].size(), 63u * 4 + 3);  // the fifth label would pass 255
  EXPECT_EQ(parsed.AnswerName[3], "l.test");
  // A name cut short does not lose its record: all four addresses are kept.
  EXPECT_EQ(parsed.Address.size(), 4u);
  const uint32_t last = parsed.GetAddress(3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&last), 4), AData("4.4.4.4"));
}

TEST(DnsMessage, AReplyWithoutTheQRBitIsRefused) {
  std::string reply = MixedReply();
  // Clearing the top bit of byte 2 marks the message as a query, not a reply.
  reply[2] = static_cast<char>(reply[2] & 0x7F);
  TDnsQuery query;
  EXPECT_FALSE(query.ParseReply(reply));
}

TEST(DnsServers, SetupKeepsTheFirstSixteenAndTheLastServer) {
  TResolverSettings settings;
  settings.LastServer = 3;
  std::string list = " ;";
  // Blanks and empty entries between ';' are passed over; twenty addresses are offered.
  for (int i = 1; i <= 20; ++i) list += " 10.0.0." + std::to_string(i) + " ;;";
  SetupDNSServers(settings, list, 4, true, nullptr, 2);
  EXPECT_EQ(settings.ServerCount, 16);
  EXPECT_EQ(settings.Servers[0], "10.0.0.1");
  EXPECT_EQ(settings.Servers[15], "10.0.0.16");
  // Setup leaves LastServer as it was.
  EXPECT_EQ(settings.LastServer, 3);
  EXPECT_EQ(settings.Timeout, 4);
  EXPECT_EQ(settings.Attempts, 2);
  EXPECT_TRUE(settings.UseCache);

  SetupDNSServers(settings, "1.1.1.1", 4, true, nullptr, 2);
  EXPECT_EQ(settings.ServerCount, 1);
  // A shorter list empties the slots the old one filled.
  EXPECT_EQ(settings.Servers[1], "");
}

// --- against a scripted server ----------------------------------------------

TEST(DnsExchange, AnswersBeyondTheCapsKeepTagMinusOne) {
  // Per type: how many answers the server sends and how many the typed array keeps. A, AAAA and MX
  // keep 51; TXT and PTR, which share the host-name array, keep 11.
  struct Case {
    uint16_t type;
    int count;
    std::size_t kept;
  } cases[] = {{1, 60, 51}, {28, 60, 51}, {15, 60, 51}, {16, 15, 11}, {12, 15, 11}};
  for (const Case& c : cases) {
    // Captures the case by reference; the responder lives only for this iteration.
    DnsResponder server([&](const std::string& q) {
      std::vector<TTestAnswer> answers;
      for (int i = 0; i < c.count; ++i) {
        std::string data = c.type == 1    ? AData("10.0.0." + std::to_string(i))
                           : c.type == 28 ? std::string(16, static_cast<char>(i))
                           : c.type == 15 ? MxData(static_cast<uint16_t>(i), "mx.test")
                           : c.type == 16 ? TxtData({"t" + std::to_string(i)})
                                          : WireName("h" + std::to_string(i) + ".test");
        answers.push_back({kToQuestion, c.type, 60, data});
      }
      return Send(DnsReply(q, 0, answers));
    });
    ASSERT_TRUE(server.ok());
    OneServerQuery query(server.server());
    ASSERT_TRUE(query.Query("many.test", c.type)) << c.type;
    ASSERT_EQ(query.AnswerTag.size(), static_cast<std::size_t>(c.count)) << c.type;
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(query.AnswerTag[static_cast<std::size_t>(i)], i < static_cast<int>(c.kept) ? i : -1) << c.type;
    const std::size_t typed = c.type == 1    ? query.Address.size()
                              : c.type == 28 ? query.IPv6Address.size()
                              : c.type == 15 ? query.MXExchange.size()
                                             : query.Hostname.size();
    EXPECT_EQ(typed, c.kept) << c.type;
  }
}

TEST(DnsExchange, OnlyTheMatchingReplyFromTheServerIsUsed) {
  // Each forged datagram carries 6.6.6.6 and comes before the real reply.
  using Forge = std::function<std::string(const std::string& query)>;
  // Each case is a way a datagram can differ from a proper reply to this query, and whether it is
  // sent from another port.
  struct Case {
    const char* what;
    Forge forge;
    bool fromOtherPort;
  } cases[] = {
      {"wrong id",
       [](const std::string& q) {
         std::string r = DnsReply(q, 0, {{kToQuestion, 1, 60, AData("6.6.6.6")}});
         // Flips the lowest bit of the id.
         r[1] = static_cast<char>(r[1] ^ 1);
         return r;
       },
       false},
      {"other name",
       [](const std::string& q) {
         std::string forged = q;
         forged[13] = 'z';  // first letter of the name
         return DnsReply(forged, 0, {{kToQuestion, 1, 60, AData("6.6.6.6")}});
       },
       false},
      {"other type",
       [](const std::string& q) {
         std::string forged = q;
         // The type's low byte sits 3 bytes from the end, before the two class bytes.
         forged[forged.size() - 3] = 28;
         return DnsReply(forged, 0, {{kToQuestion, 1, 60, AData("6.6.6.6")}});
       },
       false},
      {"no QR bit",
       [](const std::string& q) {
         std::string r = DnsReply(q, 0, {{kToQuestion, 1, 60, AData("6.6.6.6")}});
         r[2] = static_cast<char>(r[2] & 0x7F);
         return r;
       },
       false},
      {"other port",
       [](const std::string& q) { return DnsReply(q, 0, {{kToQuestion, 1, 60, AData("6.6.6.6")}}); }, true},
  };
  for (const Case& c : cases) {
    DnsResponder server([&](const std::string& q) {
      // The forged datagram goes first and the real reply second: the query must pass over the
      // first and still end with 1.2.3.4.
      return std::vector<TDatagramOut>{{c.forge(q), c.fromOtherPort},
                                       {DnsReply(q, 0, {{kToQuestion, 1, 60, AData("1.2.3.4")}}), false}};
    });
    ASSERT_TRUE(server.ok());
    OneServerQuery query(server.server());
    ASSERT_TRUE(query.QueryA("Host.Test")) << c.what;
    ASSERT_EQ(query.Address.size(), 1u) << c.what;
    const uint32_t address = query.GetAddress(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&address), 4), AData("1.2.3.4")) << c.what;
  }
}

TEST(DnsExchange, RepliesThatCountAsFailure) {
  struct Case {
    const char* what;
    uint16_t type;
    int rcode;
    uint16_t flags;
    bool ok;
  } cases[] = {
      {"server failure", 15, 2, 0, false},
      {"A without answers", 1, 0, 0, false},
      {"truncated, and no TCP to be had", 15, 0, 0x0200, true},
      {"name error", 1, 3, 0, true},
      {"MX without answers", 15, 0, 0, true},
  };
  for (const Case& c : cases) {
    DnsResponder server([&](const std::string& q) { return Send(DnsReply(q, c.rcode, {}, c.flags)); });
    ASSERT_TRUE(server.ok());
    OneServerQuery query(server.server());
    EXPECT_EQ(query.Query("x.test", c.type), c.ok) << c.what;
    // The reply code of the last reply stays readable either way.
    EXPECT_EQ(query.RCode, c.rcode) << c.what;
    // TC mirrors the truncation flag of the last reply.
    EXPECT_EQ(query.TC, c.flags != 0) << c.what;
  }
}

TEST(DnsExchange, ATruncatedReplyIsUsedAsItIsWhenTCPCannotBeHad) {
  // The responder listens on UDP only, so the retry over TCP is refused.
  DnsResponder server([](const std::string& q) {
    return Send(DnsReply(q, 0, {{kToQuestion, 1, 60, AData("1.2.3.4")}}, 0x0200));
  });
  ASSERT_TRUE(server.ok());
  OneServerQuery query(server.server());
  ASSERT_TRUE(query.QueryA("big.test"));
  // TC stays set, and the record in the truncated reply is used.
  EXPECT_TRUE(query.TC);
  ASSERT_EQ(query.Address.size(), 1u);
  const uint32_t address = query.GetAddress(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&address), 4), AData("1.2.3.4"));
}

TEST(DnsExchange, AFailedQueryLeavesNoAnswers) {
  // Server failure, with answers all the same; and a REFUSED answer, which
  // carries none.
  struct Case {
    const char* what;
    int rcode;
    bool ok;
  } cases[] = {{"server failure", 2, false}, {"refused", 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DnsResponder server([&](const std::string& q) {
      // The server failure carries an MX answer, which must be dropped.
      return Send(DnsReply(q, c.rcode, c.rcode == 2 ? std::vector<TTestAnswer>{{kToQuestion, 15, 60, MxData(5, "mx.test")}}
                                                     : std::vector<TTestAnswer>{}));
    });
    ASSERT_TRUE(server.ok());
    OneServerQuery query(server.server());
    // Rcode 2 fails, rcode 5 succeeds; either way no answer remains and the reply code can be
    // read.
    EXPECT_EQ(query.QueryMX("x.test"), c.ok);
    EXPECT_EQ(query.RCode, c.rcode);
    EXPECT_TRUE(query.AnswerName.empty());
    EXPECT_TRUE(query.MXExchange.empty());
    EXPECT_EQ(query.GetMXExchange(0), "");
  }
}

TEST(DnsExchange, AServerThatFailsHandsOverAndTheOneThatAnswersIsAskedFirst) {
  DnsResponder silent([](const std::string&) { return std::vector<TDatagramOut>{}; });
  DnsResponder failing([](const std::string& q) { return Send(DnsReply(q, 2, {})); });
  DnsResponder good([](const std::string& q) { return Send(DnsReply(q, 0, {{kToQuestion, 1, 60, AData("9.9.9.9")}})); });
  ASSERT_TRUE(silent.ok() && failing.ok() && good.ok());

  TDnsQuery query;
  // Servers 0, 1 and 2: silent, server failure, answer.
  query.Settings = Servers(silent.server() + ";" + failing.server() + ";" + good.server());
  ASSERT_TRUE(query.QueryA("first.test"));  // waits out the silent one
  // The index of the server that answered is kept in the shared settings.
  EXPECT_EQ(query.Settings->LastServer, 2);
  EXPECT_EQ(silent.queries(), 1);
  EXPECT_EQ(failing.queries(), 1);

  // The next query starts at that server, so the silent and failing ones are not asked again.
  ASSERT_TRUE(query.QueryA("second.test"));
  EXPECT_EQ(silent.queries(), 1);
  EXPECT_EQ(failing.queries(), 1);
  EXPECT_EQ(good.queries(), 2);
}

TEST(DnsExchange, EveryServerFailingGivesFalse) {
  DnsResponder empty1([](const std::string& q) { return Send(DnsReply(q, 0, {})); });
  DnsResponder empty2([](const std::string& q) { return Send(DnsReply(q, 0, {})); });
  ASSERT_TRUE(empty1.ok() && empty2.ok());
  TDnsQuery query;
  query.Settings = Servers(empty1.server() + ";" + empty2.server());
  // An A reply with no answers counts as failure, so each server is tried once and the query
  // fails.
  EXPECT_FALSE(query.QueryA("nothing.test"));
  EXPECT_EQ(empty1.queries() + empty2.queries(), 2);
  // No server answered, so LastServer stays 0.
  EXPECT_EQ(query.Settings->LastServer, 0);
}

TEST(DnsExchange, AttemptsRepeatTheExchangeWithTheSameServer) {
  int seen = 0;
  DnsResponder server([&](const std::string& q) {
    // No reply to the first datagram, an answer to the second.
    return ++seen < 2 ? std::vector<TDatagramOut>{} : Send(DnsReply(q, 0, {{kToQuestion, 1, 60, AData("1.2.3.4")}}));
  });
  ASSERT_TRUE(server.ok());
  TDnsQuery query;
  query.Server = server.server();
  query.Timeout = 1;
  query.Attempts = 3;
  EXPECT_TRUE(query.QueryA("slow.test"));
  // Attempts 3 allows up to three sends to this one server; the second succeeds, so the third
  // never happens.
  EXPECT_EQ(server.queries(), 2);
}

TEST(DnsExchange, ServerTextsGiveAddressAndPort) {
  DnsResponder server([](const std::string& q) { return Send(DnsReply(q, 0, {{kToQuestion, 1, 60, AData("1.2.3.4")}})); });
  ASSERT_TRUE(server.ok());
  const std::string port = std::to_string(server.port());
  // Blanks around the text, brackets around the address and a host name are all accepted with a
  // port; an empty, zero, too large or non-numeric port, or an empty text, fails.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"127.0.0.1:" + port, true},  {" 127.0.0.1:" + port + " ", true}, {"[127.0.0.1]:" + port, true},
      {"localhost:" + port, true},  {"127.0.0.1:", false},              {"127.0.0.1:0", false},
      {"127.0.0.1:99999", false},   {"127.0.0.1:5x", false},            {"", false},
  };
  for (const Case& c : cases) {
    OneServerQuery query(c.text);
    EXPECT_EQ(query.QueryA("p.test"), c.ok) << c.text;
  }
  // Without a port the query's port applies.
  OneServerQuery query("127.0.0.1");
  query.Port = server.port();
  EXPECT_TRUE(query.QueryA("p.test"));
}

TEST(DnsExchange, PointerQueriesAskTheReverseName) {
  // Name errors for everything: only the asked names matter.
  DnsResponder server([](const std::string& q) { return Send(DnsReply(q, 3, {})); });
  ASSERT_TRUE(server.ok());
  OneServerQuery query(server.server());
  // true turns an address into its reverse name: four reversed octets under in-addr.arpa, or 32
  // reversed hex digits under ip6.arpa for IPv6; false sends the name as given.
  EXPECT_TRUE(query.QueryPTR("192.0.2.7", true));
  EXPECT_TRUE(query.QueryPTR("2001:db8::1", true));
  EXPECT_TRUE(query.QueryPTR("7.2.0.192.in-addr.arpa", false));
  const std::vector<std::string> names = server.names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "7.2.0.192.in-addr.arpa");
  EXPECT_EQ(names[1], "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
  EXPECT_EQ(names[2], "7.2.0.192.in-addr.arpa");
}

TEST(DnsExchange, QueryIdsAreNotACounter) {
  std::vector<uint16_t> ids;
  DnsResponder server([&](const std::string& q) {
    // The id is the first two bytes of each query, big-endian.
    ids.push_back(static_cast<uint16_t>((static_cast<uint8_t>(q[0]) << 8) | static_cast<uint8_t>(q[1])));
    return Send(DnsReply(q, 3, {}));
  });
  ASSERT_TRUE(server.ok());
  OneServerQuery query(server.server());
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(query.QueryMX("id.test"));
  ASSERT_EQ(ids.size(), 8u);
  int steps = 0;
  // Counts pairs where an id is exactly one more than the one before; eight consecutive ids would
  // give 7.
  for (std::size_t i = 1; i < ids.size(); ++i) steps += ids[i] == static_cast<uint16_t>(ids[i - 1] + 1);
  EXPECT_LT(steps, 7);
}

}  // namespace
