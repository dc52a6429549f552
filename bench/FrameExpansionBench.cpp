// Expanding a domain of 100,000 accounts in the accounts frame: the tree
// rebuilt, the domain node expanded and its accounts read until the frame is
// idle again. Locally the read runs on the frame's worker; remotely through
// the data-access layer against the fake control service's dispatcher on
// loop-back. The argument is MaxAccountsShown (1000 is the default; locally
// also every account).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchInstallation.h"
#include "BenchRemoteSession.h"
#include "accounts/frame/FrameAccounts.h"
#include "foundation/FileUnit.h"
#include "store/AccountFile.h"
#include "store/CommandClient.h"
#include "store/DataAccess.h"
#include "store/DomainList.h"
#include "store/RemoteCommands.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsState.h"
#include "store/ServerSettingsStore.h"
#include "ui/Application.h"

namespace {

constexpr int kAccounts = 100000;
constexpr const char* kDomain = "large.test";
constexpr const char* kKey = "frame benchmark key";
constexpr const char* kAdmin = "admin";
constexpr const char* kPassword = "frame benchmark password";

const TBenchInstallation& Installation() { return PlainUserInstallation("corvane-frame", kDomain, kAccounts); }

class TBenchHost : public IAccountsFrameHost {
 public:
  TBenchHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

void ExpandLargeDomain(benchmark::State& state, bool remote) {
  Installation();
  ServerSettings().SetMaxAccountsShown(std::int32_t(state.range(0)));
  TDataAccess data(&remote);
  ui::TApplication app;
  auto* form = app.Make<ui::TForm>("MessageForm");
  TBenchHost host(data, *form);
  auto* frame = new TFrameAccounts(&app, host);
  std::size_t listed = 0;
  for (auto _ : state) {
    frame->ReloadAccountsTree();
    frame->UserPanelBox->TopNode(0)->Expand(false);
    while (frame->Loading() || app.HasPostedMessages()) {
      app.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    listed = std::size_t(frame->UserPanelBox->TopNode(0)->Item(0)->Count());
  }
  if (listed != std::size_t(std::min<std::int64_t>(state.range(0), kAccounts)))
    state.SkipWithError("the domain did not list the page");
  state.counters["listed"] = double(listed);
}

void BM_FrameExpand_Local(benchmark::State& state) { ExpandLargeDomain(state, false); }
BENCHMARK(BM_FrameExpand_Local)->Arg(1000)->Arg(kAccounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameExpand_Remote(benchmark::State& state) {
  TBenchRemoteSession session(Installation(), kKey, kAdmin, kPassword);
  if (!session.Connected()) {
    state.SkipWithError("no session with the control service");
    return;
  }
  ExpandLargeDomain(state, true);
}
BENCHMARK(BM_FrameExpand_Remote)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
