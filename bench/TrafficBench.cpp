// A month's traffic chart at two-hour steps: 360 buckets from 31 full daily
// files (288 slot items each, every counter set), read locally and fetched
// as the "1" virtual file from a fake control service on loop-back, which
// answers with the same routine over the same installation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BenchInstallation.h"
#include "pages/monitor/TrafficData.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "support/CommandDispatcher.h"
#include "support/FakeControlService.h"

namespace {

// The fake service and the client are given these same strings, and the login succeeds only if
// they match.
constexpr const char* kTrafficBenchKey = "traffic benchmark key";
constexpr const char* kTrafficBenchAdmin = "admin";
constexpr const char* kTrafficBenchPassword = "traffic benchmark password";

// Counts days from 30 December 1899; for example 31 December 1899 gives 1. The fraction of a day
// then gives the time, so + 0.5 is noon.
double TrafficBenchDay(int y, unsigned m, unsigned d) {
  using namespace std::chrono;
  return static_cast<double>((sys_days(year{y} / m / d) - sys_days(year{1899} / 12 / 30)).count());
}

// The end of the charted month: noon of 15 December 2026; its first bucket
// falls on 15 November, so 31 days' files are read.
const double kTrafficBenchEnd = TrafficBenchDay(2026, 12, 15) + 0.5;

// The seed shifts every counter through n = seed * 7 + slot, so no two days' files are identical;
// for seed 1, slot 0, n is 7 and SERVERVOLUME is 7217.
std::string FullTrafficDay(int seed) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TRAFFIC>\r\n";
  char item[512];
  for (int slot = 0; slot < kTrafficSlotsPerDay; ++slot) {
    const int n = seed * 7 + slot;
    std::snprintf(item, sizeof item,
                  "<ITEM TIME=\"%d\" SERVERVOLUME=\"%d\" CLIENTVOLUME=\"%d\" CONNECTIONS=\"%d\">"
                  "<MESSAGES RECEIVED=\"%d\" SENT=\"%d\" FAILED=\"%d\" RBL=\"%d\" VIRUS=\"%d\" CF=\"%d\" SPAM=\"%d\" "
                  "TARPIT=\"%d\" FILTER=\"%d\" GL=\"%d\"/></ITEM>\r\n",
                  slot, n * 1031, n * 977, n % 50, n % 13, n % 11, n % 3, n % 5, n % 2, n % 7, n % 17, n % 4, n % 6,
                  n % 9);
    xml += item;
  }
  return xml + "</TRAFFIC>\r\n";
}

// Both statics are set up once; the lambda fills the installation on the first call only, while
// Use() runs on every call.
const testsupport::TestInstallation& TrafficInstallation() {
  static testsupport::TestInstallation made;
  static const bool filled = [] {
    made.WithSettingsLoaded();
    // Runs i from 0 to 31, so 32 daily files are written: the end day and the 31 days before it.
    for (int i = 0; i <= 31; ++i) {
      // The cast drops the .5 of noon, leaving the whole day number that TrafficFileName expects.
      const auto day = static_cast<std::int64_t>(kTrafficBenchEnd) - i;
      std::string name = TrafficFileName(0, day);
      // TrafficFileName gives a full path under the install folder; removing that prefix and
      // turning backslashes into '/' makes it relative, as WithFile takes it.
      name.erase(0, made.Install().size());
      for (char& c : name)
        if (c == '\\') c = '/';
      made.WithFile(name, FullTrafficDay(i));
    }
    return true;
  }();
  (void)filled;
  made.Use();
  return made;
}

void CheckMonth(benchmark::State& state, const TTrafficData& samples) {
  // Fails the run unless there are exactly 360 buckets and the last one holds a non-zero value.
  if (samples.size() != 360 || samples.back().Value() == 0) state.SkipWithError("the month did not give 360 buckets");
}

void BM_TrafficMonthLocal(benchmark::State& state) {
  TrafficInstallation();
  TTrafficData samples;
  for (auto _ : state) {
    // samples is reused across iterations; the last start and end arguments cover the same 30 days
    // as the remote request.
    LoadTrafficData(0, 2, 120, samples, kTrafficBenchEnd, kTrafficBenchEnd - 30);
    benchmark::DoNotOptimize(samples.data());
  }
  CheckMonth(state, samples);
}
BENCHMARK(BM_TrafficMonthLocal)->Unit(benchmark::kMillisecond);

// The dispatcher logs the console in; the file transfer of "1" is answered
// with the server's routine.
std::string TrafficBenchDispatch(testsupport::CommandDispatcher& dispatcher, const std::string& request) {
  // Request layout read here: a 16-bit little-endian command in bytes 0 and 1, a path length in
  // byte 4, and the path from byte 5.
  constexpr std::int32_t kGetFile = 4117;
  if (request.size() >= 260 &&
      (static_cast<std::uint8_t>(request[0]) | static_cast<std::uint8_t>(request[1]) << 8) == kGetFile) {
    const std::string path = request.substr(5, static_cast<std::uint8_t>(request[4]));
    // Only this path form is answered locally; everything after its first three bytes is passed to
    // ServeTrafficVirtualFile.
    if (path.size() >= 3 && path[1] == '\x10' && path[2] == '1') {
      const auto samples = ServeTrafficVirtualFile(std::string_view(path).substr(3));
      // A 4-byte header whose first byte is 0 when samples came back and 1 when none did; the
      // samples follow it.
      std::string reply(4, '\0');
      reply[0] = samples ? 0 : 1;
      return reply + (samples ? *samples : std::string());
    }
  }
  // Every other request, the login included, goes to the dispatcher.
  return dispatcher.Dispatch(request);
}

void BM_TrafficMonthRemote(benchmark::State& state) {
  const testsupport::TestInstallation& installation = TrafficInstallation();
  testsupport::CommandDispatcher dispatcher({installation.Install(), kTrafficBenchAdmin, kTrafficBenchPassword});
  testsupport::FakeControlService::Options options;
  options.channelKey = kTrafficBenchKey;
  // Lets the dispatcher reset its per-connection state each time the client connects.
  options.onConnection = [&dispatcher] { dispatcher.BeginConnection(); };
  testsupport::FakeControlService service(
      [&dispatcher](const std::string& request) { return TrafficBenchDispatch(dispatcher, request); }, options);
  dispatcher.SetCompressionSource([&service] { return service.Compressing(); });
  // The client's key must be set before ConnectServer so that both ends use the same channel key.
  SetChannelKey(kTrafficBenchKey);
  if (!ConnectServer("127.0.0.1", service.port(), false, 0, "") ||
      RemoteLogin(kTrafficBenchAdmin, kTrafficBenchPassword) != 0) {
    state.SkipWithError("no session with the fake control service");
    // Disconnects even after a failed login, since ConnectServer may have succeeded.
    DisconnectServer();
    return;
  }
  // Here the start comes before the end, the reverse of the argument order given to
  // LoadTrafficData.
  const TTrafficRequest request{0, 2, kTrafficBenchEnd - 30, kTrafficBenchEnd, 120};
  TTrafficData samples;
  for (auto _ : state) {
    if (!RemoteLoadTrafficData(request, samples)) {
      state.SkipWithError("the fetch failed");
      // The loop stops at the first failure; SkipWithError alone does not end it.
      break;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  DisconnectServer();
  CheckMonth(state, samples);
}
BENCHMARK(BM_TrafficMonthRemote)->Unit(benchmark::kMillisecond);

}  // namespace
