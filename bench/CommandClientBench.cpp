// Small command exchanges over loop-back against the fake control service,
// next to a raw TCP ping-pong of the same frame size in the same run: the
// exchange adds a worker thread, lock 0, the cipher both ways and the
// caller's wait to one round trip, and should cost no more than a few.
// CommandExchangeVsPingPong pairs the two: each round times a block of raw
// ping-pongs and then a block of exchanges, and its ratio is the exchange's
// cost in round trips.
#include "store/remote/CommandClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "support/FakeControlService.h"
#include "support/LoopbackServer.h"

namespace {

constexpr size_t kRecordSize = 64;             // a small command record
constexpr size_t kFrameSize = kRecordSize + 4;  // what goes over the wire each way

void CommandExchange(benchmark::State& state) {
  SetChannelKey("benchmark channel key");
  testsupport::FakeControlService service(
      [](const std::string& request) { return std::string(4, '\0') + request.substr(4); },
      {.channelKey = "benchmark channel key", .tls = nullptr, .agreeToCompression = true, .onConnection = {}});
  if (!ConnectServer("127.0.0.1", service.port(), false, 0, "")) {
    state.SkipWithError("no connection to the fake service");
    return;
  }
  std::vector<uint8_t> record(kRecordSize, 0x5A);
  for (auto _ : state) {
    if (!SendCommand(4100, record, kRecordSize)) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  DisconnectServer();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommandExchange)->UseRealTime();

// A client socket to the echo server, TCP_NODELAY set; -1 when the
// connection failed.
int ConnectEcho(const testsupport::LoopbackServer& server) {
  const int handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

// One frame out and the same number of bytes back.
bool PingPong(int handle) {
  char frame[kFrameSize] = {};
  char back[kFrameSize];
  if (send(handle, frame, sizeof frame, MSG_NOSIGNAL) != ssize_t(sizeof frame)) return false;
  size_t got = 0;
  while (got < sizeof back) {
    const ssize_t part = recv(handle, back + got, sizeof back - got, 0);
    if (part <= 0) return false;
    got += static_cast<size_t>(part);
  }
  return true;
}

void EchoWithoutDelay(int handle) {
  const int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  testsupport::LoopbackServer::Echo(handle);
}

void CommandExchangeVsPingPong(benchmark::State& state) {
  constexpr int kBlock = 200;
  SetChannelKey("benchmark channel key");
  testsupport::FakeControlService service(
      [](const std::string& request) { return std::string(4, '\0') + request.substr(4); },
      {.channelKey = "benchmark channel key", .tls = nullptr, .agreeToCompression = true, .onConnection = {}});
  testsupport::LoopbackServer server("127.0.0.1", EchoWithoutDelay);
  const int handle = ConnectEcho(server);
  if (handle < 0 || !ConnectServer("127.0.0.1", service.port(), false, 0, "")) {
    state.SkipWithError("no connection to the servers");
    if (handle >= 0) close(handle);
    return;
  }
  std::vector<uint8_t> record(kRecordSize, 0x5A);
  TPairedRounds rounds;
  bool ok = true;
  for (auto _ : state) {
    rounds.Round([&] { for (int i = 0; i < kBlock; ++i) ok = PingPong(handle) && ok; },
                 [&] { for (int i = 0; i < kBlock; ++i) ok = SendCommand(4100, record, kRecordSize) && ok; });
  }
  if (!ok) state.SkipWithError("an exchange failed");
  DisconnectServer();
  close(handle);
  rounds.Report(state);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(CommandExchangeVsPingPong)->MinTime(1.0)->UseRealTime();

void RawTCPPingPong(benchmark::State& state) {
  testsupport::LoopbackServer server("127.0.0.1", EchoWithoutDelay);
  const int handle = ConnectEcho(server);
  if (handle < 0) {
    state.SkipWithError("no connection to the echo server");
    return;
  }
  for (auto _ : state) {
    if (!PingPong(handle)) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  close(handle);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawTCPPingPong)->UseRealTime();

}  // namespace
