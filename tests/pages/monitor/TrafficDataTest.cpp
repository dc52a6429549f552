// The traffic samples of a period from fixture daily files: the buckets a
// period gives, what each slot item counts, the figures under the chart, the
// request and reply of the "1" virtual file, and the same samples locally
// and from a control service serving the same files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/PipeUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/Base64.h"
#include "pages/monitor/TrafficData.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteFiles.h"
#include "platform/FakeServiceManager.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlProcess.h"
#include "support/FakeControlSession.h"
#include "support/PipeListener.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace {

// Key handed to the fake control program in TrafficThroughControlProgram::SetUp.
constexpr char kTrafficKey[] = "a channel key only the traffic tests use";

// The date-time value of a local day and time.
double TrafficAt(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  using namespace std::chrono;
  // Days counted from the epoch the code subtracts, with the time of day added as a fraction:
  // 10:07 adds 607/1440.
  const auto day = sys_days(year{y} / m / d) - sys_days(year{1899} / 12 / 30);
  return static_cast<double>(day.count()) + (hour * 60 + minute) / 1440.0;
}

// The whole day number of a date, as TrafficFileName and NonZero use it.
std::int64_t TrafficDayOf(int y, unsigned m, unsigned d) { return static_cast<std::int64_t>(TrafficAt(y, m, d)); }

// Samples five minutes (1/288 of a day) apart from a fixed start, with the given values in order;
// for the summary and wire tests, where only values and count matter.
TTrafficData TrafficSamplesOf(std::initializer_list<std::uint32_t> values) {
  TTrafficData samples;
  for (std::uint32_t value : values) {
    TTrafficSample sample;
    sample.SetTime(46000 + static_cast<double>(samples.size()) / 288);
    sample.SetValue(value);
    samples.push_back(sample);
  }
  return samples;
}

// The fixture's daily files: SMTP on 14 and 15 December 2026, POP3 on the
// fifteenth.
class TrafficFiles : public ::testing::Test {
 protected:
  TrafficFiles() { install.WithSettingsLoaded().WithFixture("traffic"); }

  // LoadTrafficData takes the end before the start; this wrapper takes them in start, end order so
  // the calls read like the periods.
  TTrafficData Load(int service, int category, int step, double start, double end) {
    TTrafficData samples;
    LoadTrafficData(service, category, step, samples, end, start);
    return samples;
  }
  // Sum, peak and the starts that carry a value, as "d.hh:nn=value".
  static std::vector<std::string> NonZero(const TTrafficData& samples) {
    // The day part is the day of the month, counted from the first of December; the minutes are
    // rounded, so a fraction a hair off 10:05 still prints "10:05", e.g. "14.10:05=7".
    std::vector<std::string> texts;
    for (const TTrafficSample& s : samples) {
      if (s.Value() == 0) continue;
      const auto minutes = static_cast<long>(std::llround((s.Time() - std::floor(s.Time())) * 1440));
      char text[64];
      std::snprintf(text, sizeof text, "%ld.%02ld:%02ld=%u",
                    static_cast<long>(s.Time()) - TrafficDayOf(2026, 12, 1) + 1, minutes / 60, minutes % 60, s.Value());
      texts.push_back(text);
    }
    return texts;
  }

  testsupport::TestInstallation install;
};

// The first bucket is the step at or before end - days, and the last is the one before the bucket
// holding the end: at 10:07 with 5-minute steps the period runs from 10:05 of the day before to
// 10:00, 1440/5 = 288 buckets.
TEST_F(TrafficFiles, APeriodRunsFromTheStepAtOrBeforeItsStartToTheOneBeforeItsEnd) {
  struct Case {
    const char* name;
    double end;
    int days, step;
    std::size_t count;
    double first, last;
  } cases[] = {
      {"a day at 10:07", TrafficAt(2026, 12, 15, 10, 7), 1, 5, 288, TrafficAt(2026, 12, 14, 10, 5),
       TrafficAt(2026, 12, 15, 10, 0)},
      {"a week at 00:10", TrafficAt(2026, 12, 15, 0, 10), 7, 30, 336, TrafficAt(2026, 12, 8),
       TrafficAt(2026, 12, 14, 23, 30)},
      {"a month at 12:30", TrafficAt(2026, 12, 15, 12, 30), 30, 120, 360, TrafficAt(2026, 11, 15, 12),
       TrafficAt(2026, 12, 15, 10)},
      {"a day on the step", TrafficAt(2026, 12, 15, 10, 5), 1, 5, 288, TrafficAt(2026, 12, 14, 10, 5),
       TrafficAt(2026, 12, 15, 10, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTrafficData samples = Load(0, 2, c.step, c.end - c.days, c.end);
    ASSERT_EQ(samples.size(), c.count);
    EXPECT_NEAR(samples.front().Time(), c.first, 1e-9);
    EXPECT_NEAR(samples.back().Time(), c.last, 1e-9);
    // Every gap between neighbouring buckets is exactly one step, so no bucket is skipped or
    // doubled.
    for (std::size_t i = 1; i < samples.size(); ++i)
      ASSERT_NEAR(samples[i].Time() - samples[i - 1].Time(), c.step / 1440.0, 1e-9) << i;
  }
}

// One day of 5-minute buckets up to 10:07 on the fifteenth, for each service and category; each
// case lists the buckets with a value, the rest being 0.
TEST_F(TrafficFiles, EachCategoryCountsItsAttributeOfTheSlotsInsideTheBuckets) {
  const double end = TrafficAt(2026, 12, 15, 10, 7);
  struct Case {
    const char* name;
    int service, category;
    std::vector<std::string> values;
  } cases[] = {
      // Slot 290 is slot 2 (00:10), a malformed TIME slot 0, -3 is ignored,
      // the later item of slot 121 replaced the earlier one, and 10:05 of the
      // fifteenth holds the end, so it is not drawn; 2147483648 is out of range.
      {"connections", 0, 2, {"14.10:05=7", "15.00:00=1", "15.00:10=5", "15.10:00=3"}},
      {"server data", 0, 0, {"14.10:05=2147483647", "14.23:55=2147483647", "15.10:00=1000"}},
      {"client data, negative as its size", 0, 1, {"15.00:10=20"}},
      // A negative spam count is its size; slots without "MESSAGES" are 0.
      {"spam", 0, 9, {"14.23:55=3", "15.10:00=7"}},
      {"received", 0, 3, {"15.10:00=2"}},
      {"greylisting, nowhere in the files", 0, 12, {}},
      {"an unknown category", 0, 40, {}},
      {"POP3 reads its own prefix", 1, 2, {"15.00:00=11"}},
      {"IMAP has no files", 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bucket count is 288 whatever the category, even when no slot holds its attribute.
    const TTrafficData samples = Load(c.service, c.category, 5, end - 1, end);
    EXPECT_EQ(samples.size(), 288u);
    EXPECT_EQ(NonZero(samples), c.values);
  }
}

// Wider steps add up the 5-minute slots inside them; with the 12:30 end, the 10:05 slot of the
// fifteenth is no longer the bucket holding the end, so the 10:00 bucket sums more than in the
// one-day test.
TEST_F(TrafficFiles, WiderStepsSumTheirSlotsAndAMissingDayIsZero) {
  const double end = TrafficAt(2026, 12, 15, 12, 30);
  EXPECT_EQ(NonZero(Load(0, 2, 120, end - 30, end)),
            (std::vector<std::string>{"14.10:00=57", "15.00:00=6", "15.10:00=12"}));
  EXPECT_EQ(NonZero(Load(0, 3, 120, end - 30, end)), (std::vector<std::string>{"15.10:00=8"}));
  // Thirty-minute buckets over a week give the same three values, so each sum falls inside one
  // 30-minute bucket.
  EXPECT_EQ(NonZero(Load(0, 2, 30, end - 7, end)),
            (std::vector<std::string>{"14.10:00=57", "15.00:00=6", "15.10:00=12"}));
}

// Each odd period clears the output instead of failing; the output starts with two samples so the
// test shows it is emptied, not just left as it was.
TEST_F(TrafficFiles, OddPeriodsGiveNoSamplesInsteadOfFailing) {
  const double end = TrafficAt(2026, 12, 15, 10, 7);
  struct Case {
    const char* name;
    int step;
    double start, end;
  } cases[] = {
      {"a step of 0", 0, end - 1, end},
      {"a negative step", -5, end - 1, end},
      {"a step that does not divide a day", 7, end - 1, end},
      {"an end before the start", 5, end, end - 1},
      {"start and end in one bucket", 5, end - 1.0 / 1440, end},
      {"more than a year of buckets", 5, end - 400, end},
      {"a start that is no date", 5, std::nan(""), end},
      {"an end past any calendar", 5, end, 1e300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTrafficData samples = TrafficSamplesOf({1, 2});
    LoadTrafficData(0, 2, c.step, samples, c.end, c.start);
    EXPECT_TRUE(samples.empty());
  }
}

// The daily file sits in a folder named for its year, under InstallFolder, with one letter for the
// service and the date; the name is built from a day number.
TEST_F(TrafficFiles, DailyFilesAreNamedByYearPrefixAndDate) {
  struct Case {
    int service;
    const char* name;
  } cases[] = {{0, "status\\2026\\s20261215.xml"}, {1, "status\\2026\\p20261215.xml"},
               {2, "status\\2026\\m20261215.xml"}, {3, "status\\2026\\c20261215.xml"},
               {5, "status\\2026\\i20261215.xml"}, {7, "status\\2026\\g20261215.xml"},
               {8, "status\\2026\\f20261215.xml"}};
  for (const Case& c : cases)
    EXPECT_EQ(TrafficFileName(c.service, TrafficDayOf(2026, 12, 15)), InstallFolder() + c.name);
}

// The service that keeps a traffic is told before its files are read; a
// service that does not run is told nothing and the files are read anyway.
TEST_F(TrafficFiles, TheKeepingServiceIsToldBeforeTheFilesAreRead) {
  // A fake service manager and a run folder are installed so the POP3 pipe below can be found;
  // both are reset at the end.
  testsupport::TempDir run;
  SetServiceManagers(std::make_shared<FakeServiceManager>(), nullptr);
  SetServiceRunFolder(run.path().string());
  std::mutex lock;
  std::vector<std::string> requests;
  {
    testsupport::PipeListener pop3(ServicePipePath(GetServiceName(kServicePOP3, false)));
    ASSERT_TRUE(pop3.ok());
    // The listener serves on its own thread, so requests is guarded by the mutex.
    pop3.Serve([&](int fd) {
      // A probe whether the service runs connects and sends nothing.
      const std::string request = testsupport::ReadOnce(fd, 64);
      std::lock_guard<std::mutex> hold(lock);
      if (!request.empty()) requests.push_back(request);
    });
    const double end = TrafficAt(2026, 12, 15, 10, 7);
    // IMAP (service 2) is kept by POP3, whose pipe receives the request; IMAP has no files, so
    // nothing is drawn.
    EXPECT_EQ(NonZero(Load(2, 2, 5, end - 1, end)), std::vector<std::string>{}) << "IMAP's traffic, kept by POP3";
    // No listener serves SMTP, so it is told nothing, and its four values are still read from the
    // files.
    EXPECT_EQ(NonZero(Load(0, 2, 5, end - 1, end)).size(), 4u) << "SMTP does not run";
    // The request is handled on the listener's thread; the wait polls for up to five seconds until
    // it is recorded.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (!requests.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Reached after the listener's block has ended, so the pipe is closed before the managers are
  // reset.
  SetServiceRunFolder("");
  SetServiceManagers(nullptr, nullptr);
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_EQ(requests.size(), 1u);
  // The request is compared from byte 4 on: two little-endian 32-bit words.
  EXPECT_EQ(requests[0].substr(4, 8), testsupport::LE32(1280) + testsupport::LE32(256));
}

// Combo index -1 maps to the defaults: service 0, category 2 and a 5-minute step.
TEST(TrafficChoices, CombosMapToCodesAndTheKeepingService) {
  EXPECT_EQ(TrafficServiceCode(-1), 0);
  EXPECT_EQ(TrafficServiceCode(4), 8);
  EXPECT_EQ(TrafficServiceCode(6), 5);
  EXPECT_EQ(TrafficCategoryCode(-1), 2);
  EXPECT_EQ(TrafficCategoryCode(6), 9);
  EXPECT_EQ(TrafficPeriod(-1).Step, 5);
  EXPECT_EQ(TrafficPeriod(2).Legend, "Count (2 hours)");
  // 0 SMTP, 1 POP3, 2 control, 3 IM, 4 GroupWare.
  const int keepers[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {8, 2}, {5, 3}, {7, 4}, {6, 0}};
  for (const auto& k : keepers) EXPECT_EQ(TrafficKeeperService(k[0]), k[1]) << k[0];
  EXPECT_EQ(TrafficChartTitle("SMTP", "Connections", "1 Day"), "         SMTP / Connections - 1 Day");
}

// Total, average and peak; the average rounds halves to even: 3/2 = 1.5 gives 2, 5/2 = 2.5 gives
// 2, 1/2 = 0.5 gives 0.
TEST(TrafficSummary, TotalAveragePeakAndTheValueAxis) {
  struct Case {
    const char* name;
    TTrafficData samples;
    TTrafficSummary summary;
  } cases[] = {
      {"no samples", {}, {0, 0, 0}},
      {"a half rounds up to even", TrafficSamplesOf({1, 2}), {3, 2, 2}},
      {"a half rounds down to even", TrafficSamplesOf({2, 3}), {5, 2, 3}},
      {"a half to zero", TrafficSamplesOf({0, 1}), {1, 0, 1}},
      {"below a half", TrafficSamplesOf({0, 0, 1}), {1, 0, 1}},
      {"past 32 bits", TrafficSamplesOf({4294967295u, 4294967295u, 1}), {8589934591, 2863311530, 4294967295}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SummarizeTraffic(c.samples), c.summary);
  }
  // Each pair is a peak and the value axis's maximum: 0 gives 4, 3 gives 4, 100 gives 112.
  const std::int64_t axes[][2] = {{0, 4}, {3, 4}, {4, 5}, {9, 10}, {100, 112}, {4294967295, 4772185884}};
  for (const auto& a : axes) EXPECT_EQ(TrafficAxisMaximum(a[0]), a[1]) << a[0];
}

TEST(TrafficWire, SamplesAndRequestsKeepTheirFormAndOddRequestsAreRefused) {
  TTrafficData samples = TrafficSamplesOf({7, 0, 4000000000u});
  std::string bytes = PackTrafficData(samples);
  // Each sample packs into 12 bytes, an 8-byte time and then a 4-byte value, so three samples take
  // 36 bytes.
  ASSERT_EQ(bytes.size(), 36u);
  double time = 0;
  // The second sample's time starts at byte 12, right after the first sample.
  std::memcpy(&time, bytes.data() + 12, 8);
  EXPECT_EQ(time, samples[1].Time());
  // The third sample's value fills bytes 32 to 35, lowest byte first.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[32]), 0x00);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[35]), 0xEE) << "4000000000 is EE6B2800 little-endian";
  bytes += "12345";  // a partial sample
  // The 5 trailing bytes are fewer than a sample, so they are dropped and three samples come back.
  const TTrafficData back = UnpackTrafficData(bytes);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].Value(), 4000000000u);
  EXPECT_TRUE(UnpackTrafficData("").empty());

  const TTrafficRequest request{8, 12, TrafficAt(2026, 12, 14, 10, 7), TrafficAt(2026, 12, 15, 10, 7), 5};
  const std::string text = TrafficRequestText(request);
  double start = request.Start;
  std::string startBytes(8, '\0');
  std::memcpy(startBytes.data(), &start, 8);
  // The text is service, category, the base64 of the start's 8 bytes, then the end and the step;
  // "8,12," takes 5 characters and the start's 12 more, so after the comma at 17 the end begins at
  // 18.
  EXPECT_EQ(text, "8,12," + Base64Encode(startBytes) + "," + text.substr(18, 12) + ",5");
  const auto parsed = ParseTrafficRequest(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Service, 8);
  EXPECT_EQ(parsed->Category, 12);
  EXPECT_EQ(parsed->Start, request.Start);
  EXPECT_EQ(parsed->End, request.End);
  EXPECT_EQ(parsed->Step, 5);

  const std::string b = Base64Encode(startBytes);
  // Refused: empty text, a missing or extra field, a service that is no number, a step of 0 or one
  // too large, a cut start, a negative category and an empty start; the virtual file refuses each
  // of them too.
  for (const std::string& odd :
       {std::string(), std::string("0,2,") + b + "," + b, "0,2," + b + "," + b + ",5,9", "x,2," + b + "," + b + ",5",
        "0,2," + b + "," + b + ",0", "0,2," + b + "," + b + ",99999999999", "0,2," + b.substr(0, 8) + "," + b + ",5",
        "0,-1," + b + "," + b + ",5", "0,2,," + b + ",5"}) {
    EXPECT_FALSE(ParseTrafficRequest(odd)) << odd;
    EXPECT_FALSE(ServeTrafficVirtualFile(odd)) << odd;
  }
}

// The control service answers the "1" virtual file from its own copy of the
// files with the samples the console would read locally.
class TrafficThroughControlProgram : public TrafficFiles {
 protected:
  // Adds a config folder and starts the fake control program on the installation root, so it reads
  // the same daily files as the local loads.
  void SetUp() override {
    install.WithConfigFolder();
    testsupport::FakeControlProcess::Options options;
    options.root = install.Install();
    options.channelKey = kTrafficKey;
    session_ = std::make_unique<testsupport::FakeControlSession>(options);
    ASSERT_TRUE(session_->ok());
  }
  void TearDown() override { session_.reset(); }
  std::unique_ptr<testsupport::FakeControlSession> session_;
};

TEST_F(TrafficThroughControlProgram, RemoteSamplesAreTheLocalOnes) {
  const double end = TrafficAt(2026, 12, 15, 10, 7);
  for (const auto& [category, step, days] : {std::tuple{2, 5, 1}, std::tuple{9, 30, 7}, std::tuple{0, 120, 30}}) {
    SCOPED_TRACE(category);
    const TTrafficRequest request{0, category, end - days, end, step};
    TTrafficData remote;
    ASSERT_TRUE(RemoteLoadTrafficData(request, remote));
    const TTrafficData local = Load(0, category, step, end - days, end);
    EXPECT_FALSE(local.empty());
    // Compared as packed bytes, so each sample's time and value must match exactly.
    EXPECT_EQ(PackTrafficData(remote), PackTrafficData(local));
  }
  TTrafficData refused = TrafficSamplesOf({1});
  // A step of 0 is refused remotely as well, and the output that held one sample is emptied.
  EXPECT_FALSE(RemoteLoadTrafficData({0, 2, end - 1, end, 0}, refused)) << "a step of 0 is refused";
  EXPECT_TRUE(refused.empty());
}

}  // namespace
