// The counters view's texts: which record a service choice shows and what
// each value label says.
#include "pages/monitor/ServiceCounters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>

#include "foundation/Numbers.h"

namespace {

// Keys each text by its label so a whole view can be compared as one map, whatever order the texts
// come in.
std::map<std::string, std::string> ByLabel(const std::vector<TCounterText>& texts) {
  std::map<std::string, std::string> map;
  for (const TCounterText& t : texts) map[std::string(t.Label)] = t.Text;
  return map;
}

TEST(ServiceCounters, ServiceChoicesMapToTheirRecordSlots) {
  // Choices 4 and 6 swap places: choice 4 reads slot 6 and choice 6 reads slot 4, while every
  // other choice reads its own slot.
  const int expected[] = {0, 1, 2, 3, 6, 5, 4};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CounterSlotOfService(i), expected[i]) << kCounterServiceNames[i];
  EXPECT_EQ(CounterSlotOfService(-1), -1);
  EXPECT_EQ(CounterSlotOfService(7), -1);
}

TEST(ServiceCounters, TextsOfARunningService) {
  TServiceStatistics r;
  r.SetStartTime(46000.0);
  r.SetWorkingSetSize(1048576);
  r.SetWorkingSetPeak(1048577);
  r.SetPageFileUsage(0);
  r.SetServerDataOut(1024);
  r.SetServerDataIn(2048);
  r.SetClientDataOut(1048576);
  r.SetClientDataIn(1);
  r.SetServerConnections(3);
  r.SetServerConnectionsPeak(9);
  r.SetClientConnections(0xFFFFFFFFu);  // a signed counter
  r.SetClientConnectionsPeak(2);
  r.SetConnectionsTotal(348);
  r.SetMessagesReceived(200);
  r.SetMessagesSent(17);
  r.SetFailedDeliveries(1);
  r.SetSpamMarked(12);
  r.SetAntivirusCaught(10);
  r.SetGreylisted(28);
  // 36 h 5 min 9 s after the start, as a fraction of a day; the expected "36:05:09" keeps hours
  // past 24 rather than rolling them into days, and 1.50 is 36 hours over 24.
  const double now = 46000.0 + (36 * 3600 + 5 * 60 + 9) / 86400.0;

  const auto statistics = ByLabel(StatisticsCounterTexts(r, now));
  // SSDTV is out plus in, 1024 + 2048 = 3072 bytes, so "3.00kB"; SCDTV is 1048576 + 1, so
  // "1.00MB". Exactly 1048576 bytes still reads "1024.00kB" (CDOV, WSS), 1048577 reads "1.00MB"
  // (WSSP), and 1 byte reads "0.00kB".
  const std::map<std::string, std::string> expected = {
      {"SRV", "36:05:09 (1.50 Days)"},
      {"SCTV", "348"},
      {"SSCV", "3/9"},
      {"SSDTV", "3.00kB"},
      {"SDIV", "2.00kB"},
      {"SDOV", "1.00kB"},
      {"SCCV", "-1/2"},
      {"SCDTV", "1.00MB"},
      {"CDIV", "0.00kB"},
      {"CDOV", "1024.00kB"},
      {"WSS", "1024.00kB"},
      {"WSSP", "1.00MB"},
      {"PFU", "0.00kB"},
  };
  EXPECT_EQ(statistics, expected);

  const auto messages = ByLabel(MessageCounterTexts(r));
  EXPECT_EQ(messages.at("MSRV"), "200");
  EXPECT_EQ(messages.at("MSSV"), "17");
  EXPECT_EQ(messages.at("MFV"), "1");
  // 12 spam marks over 348 connections is 3.448%, written 3.45%; 10 / 348 gives the 2.87% below.
  EXPECT_EQ(messages.at("MSV"), "12 (3.45%)") << "a single filter's share of the connections";
  EXPECT_EQ(messages.at("MVV"), "10 (2.87%)");
  EXPECT_EQ(messages.at("MTV"), "0 (0.00%)");
  // 50 is 12 + 10 + 28 (spam, antivirus, greylisted), and 50 of the 200 received is 25.00%.
  EXPECT_EQ(messages.at("TFV"), "50 (25.00%)") << "the sum's share of the messages received";
}

// A record from a socket or a remote reply may hold any counters: a total
// past the range stays at its end, in either direction, instead of wrapping.
TEST(ServiceCounters, TotalsOfHugeCountersStayAtTheirEnd) {
  // The bit patterns of the largest and smallest signed 64-bit values. The expected totals show
  // the counters are added as signed numbers: most + least is (2^63 − 1) − 2^63 = −1, and least
  // plus all ones (−1) would fall below the minimum, so it stops at INT64_MIN.
  const std::uint64_t most = 0x7FFFFFFFFFFFFFFFull;
  const std::uint64_t least = 0x8000000000000000ull;
  const struct {
    std::uint64_t out, in;
    std::int64_t total;
  } cases[] = {
      {most, most, INT64_MAX},
      {most, 1, INT64_MAX},
      {least, least, INT64_MIN},
      {least, 0xFFFFFFFFFFFFFFFFull, INT64_MIN},
      {most, least, -1},
      {1024, 2048, 3072},
  };
  for (const auto& c : cases) {
    TServiceStatistics r;
    r.SetStartTime(46000.0);
    r.SetServerDataOut(c.out);
    r.SetServerDataIn(c.in);
    // The client pair takes the same two numbers in the other order, so each case also checks the
    // sum with its operands swapped.
    r.SetClientDataOut(c.in);
    r.SetClientDataIn(c.out);
    const auto texts = ByLabel(StatisticsCounterTexts(r, 46001.0));
    EXPECT_EQ(texts.at("SSDTV"), SizeToText(c.total, 0)) << c.out << " + " << c.in;
    EXPECT_EQ(texts.at("SCDTV"), SizeToText(c.total, 0)) << c.out << " + " << c.in;
  }
}

TEST(ServiceCounters, SharesOfNoBaseAndStoppedServices) {
  TServiceStatistics r;
  r.SetStartTime(46000.0);
  r.SetSpamMarked(5);
  // With no connections to divide by, the share reads 0.00%; a negative base, as in the next line,
  // gives the same.
  EXPECT_EQ(ByLabel(MessageCounterTexts(r)).at("MSV"), "5 (0.00%)");
  EXPECT_EQ(ShareText(7, -3), "7 (0.00%)");
  EXPECT_EQ(RunningTimeText(46000.0, 46000.0 + 90.0 / 1440.0), "1:30:00 (0.04 Days)");

  TServiceStatistics stopped;
  stopped.SetConnectionsTotal(5);
  // A record with no start time reads as a stopped service: every label's text is empty, even with
  // a connections total set.
  for (const auto& texts : {StatisticsCounterTexts(stopped, 46000.0), MessageCounterTexts(stopped)})
    for (const TCounterText& t : texts) EXPECT_EQ(t.Text, "") << t.Label;
}

}  // namespace
