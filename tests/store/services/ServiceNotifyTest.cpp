#include "store/services/ServiceNotify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "store/services/ServiceFixture.h"
#include "support/PipeListener.h"

namespace {

using testsupport::LE32;
using testsupport::PipeListener;

class ServiceNotifyTest : public ServiceFixture {
 protected:
  // Waits for the service to record what was sent; a notification without
  // answer may still be on its way when the call returns.
  void ExpectRequests(const std::string& service, const std::string& expected) {
    // The result of Eventually is ignored; the EXPECT_EQ below reports any mismatch with the
    // service name once the 120-second guard gives up.
    Eventually([&] { return Requests(service) == expected; });
    EXPECT_EQ(Requests(service), expected) << service;
  }
};

TEST_F(ServiceNotifyTest, NotificationsReachTheRunningService) {
  Run(kServiceSMTP);
  Run(kServiceControl);
  // Each record line is the request code, then the message and both parameters: NotifyService
  // sends code 4096, while NotifyServiceResult and SendServiceWindowMessage send 4099.
  EXPECT_TRUE(NotifyService(kServiceSMTP, smReload, rlSMTPTarpit, 1));
  EXPECT_TRUE(NotifyService(kServiceSMTP, smEndSession, kServiceSMTP, -7));
  // FTP is served by the Control program. The expected answer is the message plus both parameters,
  // here 1280 + 8 + 4096 = 5384, and below 1440 + 3 + 0 = 1443.
  EXPECT_EQ(NotifyServiceResult(kServiceFTP, smReload, rlControlUpdateStatus, 4096), 1280 + 8 + 4096);
  EXPECT_EQ(SendServiceWindowMessage(0x80 | kServiceSMTP, smBayes, bsCompact, 0), 1440 + 3);
  EXPECT_TRUE(PostServiceWindowMessage(kServiceControl, smDialUp, 0, 0));
  ExpectRequests("CorvaneSMTP", "4096 1280 5 1\n4096 1441 0 -7\n4099 1440 3 0\n");
  ExpectRequests("CorvaneControl", "4099 1280 8 4096\n4096 1290 0 0\n");
}

TEST_F(ServiceNotifyTest, StatisticsOfAHostedTypeComeFromItsProgram) {
  Run(kServicePOP3);
  TServiceStatistics statistics;
  // IMAP is hosted by the POP3 program, which receives request 4098 with type 8.
  ASSERT_TRUE(GetServiceStatistics(kServiceIMAP, statistics, true));
  ExpectRequests("CorvanePOP3", "4098 8\n");
  // The service answers 2,048 bytes; the record takes the first 120.
  EXPECT_EQ(statistics.WorkingSetSize(), 1008u);
  EXPECT_EQ(statistics.StartTime(), 45000.25);
  EXPECT_EQ(statistics.ServerDataOut(), 0x100000001ull);
  EXPECT_EQ(statistics.ServerConnections(), 3u);
  EXPECT_EQ(statistics.ConnectionsTotal(), 108u);
  EXPECT_EQ(statistics.SpamMarked(), 7u);

  // Not running by the caller's word: nothing is asked, the record is zeroed.
  EXPECT_FALSE(GetServiceStatistics(kServicePOP3, statistics, false));
  EXPECT_EQ(statistics, TServiceStatistics());
  ExpectRequests("CorvanePOP3", "4098 8\n");
}

TEST_F(ServiceNotifyTest, TheSevenCounterRecordsComeFromTheRunningServicesInSlotOrder) {
  Run(kServicePOP3);
  Run(kServiceControl);
  for (bool ftpActive : {false, true}) {
    SCOPED_TRACE(ftpActive ? "FTP active" : "FTP inactive");
    // Each pass asks POP3 for types 1 and 8 and Control for type 2, and asks Control for 10 only
    // when FTP is active, which gives the request lists checked after the loop.
    const std::array<TServiceStatistics, 7> records = FetchLocalServiceStatistics(ftpActive);
    // The stand-in counts 100 + the type it was asked for. POP3 (slot 1) and
    // IMAP (slot 2) from the POP3 program, Control (slot 3), FTP (slot 6)
    // only while active; SMTP, IM and GroupWare do not run.
    EXPECT_EQ(records[1].ConnectionsTotal(), 101u);
    EXPECT_EQ(records[2].ConnectionsTotal(), 108u);
    EXPECT_EQ(records[3].ConnectionsTotal(), 102u);
    EXPECT_EQ(records[6].ConnectionsTotal(), ftpActive ? 110u : 0u);
    // Slots of services that do not run hold zeroed records.
    for (std::size_t slot : {0u, 4u, 5u}) EXPECT_EQ(records[slot], TServiceStatistics()) << slot;
  }
  EXPECT_EQ(Requests("CorvanePOP3"), "4098 1\n4098 8\n4098 1\n4098 8\n");
  EXPECT_EQ(Requests("CorvaneControl"), "4098 2\n4098 2\n4098 10\n");
}

TEST_F(ServiceNotifyTest, SessionListsAndGroupWareCalls) {
  Run(kServicePOP3);
  Run(kServiceGroupWare);
  std::string text;
  EXPECT_TRUE(GetServiceSessions(kServiceIMAP, true, text));
  EXPECT_EQ(text, "sessions:8;1");
  EXPECT_TRUE(GetServiceSessions(kServicePOP3, false, text));
  EXPECT_EQ(text, "sessions:1;0");

  std::string result;
  EXPECT_TRUE(CallGroupWare(result, "GetEvents", "a", "b;", "c\n", "\xC3\xA9"));
  EXPECT_EQ(result, "GetEvents|a|\xC3\xA9|c\n|b;");  // arguments go as A, D, C, B
  // Empty arguments still make five fields.
  EXPECT_TRUE(CallGroupWare(result, "Ping", "", "", "", ""));
  EXPECT_EQ(result, "Ping||||");
  ExpectRequests("CorvanePOP3", "4110 8;1\n4110 1;0\n");
  ExpectRequests("CorvaneCalendar", "4105 GetEvents|a|\xC3\xA9|c\n|b;\n4105 Ping||||\n");
}

TEST_F(ServiceNotifyTest, ReloadNoticesGoToTheirServices) {
  // NotifyServicesConfigReload(false) sends 4099 with 1280 to every program but Control, and
  // NotifyAllServicesReload sends 4096 with 1280 and 257 to all five. Only with true does Control
  // also get the config reload.
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare, kServiceControl}) Run(type);
  NotifyServicesConfigReload(false);
  NotifyAllServicesReload();
  for (const char* name : {"CorvaneSMTP", "CorvanePOP3", "CorvaneIM", "CorvaneCalendar"})
    ExpectRequests(name, "4099 1280 0 0\n4096 1280 257 0\n");
  ExpectRequests("CorvaneControl", "4096 1280 257 0\n");
  NotifyServicesConfigReload(true);
  ExpectRequests("CorvaneControl", "4096 1280 257 0\n4099 1280 0 0\n");
}

TEST_F(ServiceNotifyTest, StoppedServiceGivesTheFailureValues) {
  // Nothing runs, so each call gives its failure value: false, 0, a zeroed statistics record and
  // emptied strings, even where the inputs held old contents.
  EXPECT_FALSE(NotifyService(kServiceSMTP, smReload, 0, 0));
  EXPECT_EQ(NotifyServiceResult(kServiceSMTP, smReload, 0, 0), 0);
  EXPECT_FALSE(PipeNotify(kServiceSMTP, smReload, 0, 0));
  TServiceStatistics statistics;
  statistics.Bytes().fill(0x55);
  EXPECT_FALSE(GetServiceStatistics(kServiceSMTP, statistics, true));
  EXPECT_EQ(statistics, TServiceStatistics());
  std::string text = "old";
  EXPECT_FALSE(GetServiceSessions(kServiceSMTP, true, text));
  EXPECT_EQ(text, "");
  std::string result = "old";
  EXPECT_FALSE(CallGroupWare(result, "Ping", "", "", "", ""));
  EXPECT_EQ(result, "");
  EXPECT_FALSE(PipeNotify(99, smReload, 0, 0));
}

// A scripted service on the SMTP socket, for answers the stand-in program
// does not give.
class ScriptedServiceTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // The fixture only names the run folder, and the listener's socket file needs it to exist. No
    // program is installed, so the SMTP socket belongs to the listener alone.
    std::filesystem::create_directory(run_);
    service_ = std::make_unique<PipeListener>(ServicePipePath("CorvaneSMTP"));
    ASSERT_TRUE(service_->ok());
  }
  void TearDown() override {
    service_.reset();
    ServiceFixture::TearDown();
  }
  // Serves one request: keeps it, writes the pieces one by one.
  std::future<std::string> Answer(std::vector<std::string> pieces) {
    // The promise is shared so that the handler copy given to Serve and the future returned below
    // refer to the same request.
    auto request = std::make_shared<std::promise<std::string>>();
    service_->Serve([request, pieces](int fd) {
      std::string bytes = testsupport::ReadOnce(fd);
      if (bytes.empty()) return;  // a look whether the service runs
      request->set_value(bytes);
      // The pieces go out 2 ms apart, so each is likely to arrive in a read of its own.
      for (const std::string& piece : pieces) {
        testsupport::WriteAll(fd, piece);
        ::usleep(2000);
      }
    });
    return request->get_future();
  }
  std::unique_ptr<PipeListener> service_;
};

TEST_F(ScriptedServiceTest, NotifyRequestIsTwentyBytesWithZeroReserve) {
  auto request = Answer({LE32(0x12345678)});
  EXPECT_EQ(NotifyServiceResult(kServiceSMTP, smReload, -2, 300), 0x12345678);
  // The notify request is five 32-bit fields in 20 bytes: code 4099, message 1280, -2 as
  // 0xFFFFFFFE, 300 and a zero reserve.
  EXPECT_EQ(request.get(), LE32(4099) + LE32(1280) + LE32(0xFFFFFFFE) + LE32(300) + LE32(0));
}

TEST_F(ScriptedServiceTest, AnAnswerIsWhatOneReadBringsAndAStalledRestIsNotAwaited) {
  // The 20000 I/O timeout is far above the 10-second bound checked below, so passing shows the
  // calls return after the first read instead of waiting out the stall.
  SetPipeIOTimeout(20000);
  struct Case {
    const char* name;
    std::function<bool()> call;
  } cases[] = {
      {"notify with answer", [] { return NotifyServiceResult(kServiceSMTP, smReload, 0, 0) == 0; }},
      {"statistics", [] {
         TServiceStatistics statistics;
         // The two bytes sent become the start of the record, read as 0x0201.
         return GetServiceStatistics(kServiceSMTP, statistics, true) && statistics.WorkingSetSize() == 0x0201u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bytes, then a service that never sends the rest nor closes.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // The old listener goes first so the new one can bind the same socket path.
    service_.reset();  // its socket file goes with it
    service_ = std::make_unique<PipeListener>(ServicePipePath("CorvaneSMTP"));
    ASSERT_TRUE(service_->ok());
    service_->Serve([released](int fd) {
      if (testsupport::ReadOnce(fd).empty()) return;
      testsupport::WriteAll(fd, "\x01\x02");
      // Holds the connection open for up to 15 seconds, or until the case releases it.
      released.wait_for(std::chrono::seconds(15));
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.call());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    release->set_value();
  }
  SetPipeIOTimeout(30000);
}

TEST_F(ScriptedServiceTest, TheSessionRequestEndsItsSendingSide) {
  // The request has no length: a service reads it to its end.
  service_->Serve([](int fd) {
    std::string request;
    for (std::string piece = testsupport::ReadOnce(fd); !piece.empty(); piece = testsupport::ReadOnce(fd))
      request += piece;
    // A request of only the 4-byte code gets no answer. Otherwise the rest is echoed with a 4-byte
    // length in front, so 0;1 comes back as seen:0;1.
    if (request.size() <= 4) return;
    const std::string answer = "seen:" + request.substr(4);
    testsupport::WriteAll(fd, LE32(static_cast<uint32_t>(answer.size())) + answer);
  });
  // The 5000 timeout bounds the test if the request's end never comes; 30000 is restored
  // afterwards.
  SetPipeIOTimeout(5000);
  std::string text;
  EXPECT_TRUE(GetServiceSessions(kServiceSMTP, true, text));
  EXPECT_EQ(text, "seen:0;1");
  SetPipeIOTimeout(30000);
}

TEST_F(ScriptedServiceTest, ShortStatisticsAnswerFillsTheStartOfTheRecord) {
  // The 64-byte answer is 77, then 56 zero bytes, then 9. The record was filled with 0x55 first,
  // so zero peaks show it is cleared before the answer fills its first 64 bytes.
  auto request = Answer({LE32(77) + std::string(56, '\0') + LE32(9)});  // 64 bytes
  TServiceStatistics statistics;
  statistics.Bytes().fill(0x55);
  EXPECT_TRUE(GetServiceStatistics(kServiceSMTP, statistics, true));
  EXPECT_EQ(statistics.WorkingSetSize(), 77u);
  EXPECT_EQ(statistics.WorkingSetPeak(), 0u);
  EXPECT_EQ(statistics.ServerConnectionsPeak(), 0u);
  // The statistics request is code 4098 and one byte for the type, 0 for SMTP.
  EXPECT_EQ(request.get(), LE32(4098) + std::string(1, '\0'));
}

TEST_F(ScriptedServiceTest, GroupWareRequestCountsItsLengthField) {
  auto request = Answer({LE32(2) + "ok"});
  std::string result;
  EXPECT_TRUE(PipeCommandCall(result, "fn", "a", 4105, kServiceSMTP, "b", "c", "d"));
  EXPECT_EQ(result, "ok");
  // Five Base64 fields joined by ;. The length field counts itself, so 24 payload bytes plus 4
  // give 28.
  std::string payload = "Zm4=;YQ==;ZA==;Yw==;Yg==";
  EXPECT_EQ(request.get(), LE32(4105) + LE32(static_cast<uint32_t>(payload.size() + 4)) + payload);
}

TEST_F(ScriptedServiceTest, OversizeAnswerLengthIsRefused) {
  // A length of 0x7FFFFFFF with one byte after it is refused, and the output text is still cleared
  // of old.
  Answer({LE32(0x7FFFFFFF) + "x"});
  std::string text = "old";
  EXPECT_FALSE(GetServiceSessions(kServiceSMTP, false, text));
  EXPECT_EQ(text, "");
}

}  // namespace
