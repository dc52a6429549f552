// Expanding a domain of 100,000 accounts in the accounts frame: the tree
// rebuilt, the domain node expanded and its accounts read until the frame is
// idle again. Locally the read runs on the frame's worker; remotely through
// the data-access layer against the fake control service's dispatcher on
// loop-back. The argument is MaxAccountsShown (1000 is the default; locally
// also every account).
//
// BM_FrameExpand_Sized lists every account of a domain of 1,000, 10,000 or
// 100,000 accounts locally, the first expansion in a new frame and a
// repeated one (the tree rebuilt and expanded again in the same frame),
// with the cost per account; BM_FrameExpand_Growth pairs the smallest and
// the largest domain in each round, and its ratio is the cost per account
// at 100,000 over that at 1,000 (1 when the listing is linear).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "BenchRemoteSession.h"
#include "accounts/frame/FrameAccounts.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"
#include "ui/Application.h"

namespace {

constexpr int kAccounts = 100000;
constexpr const char* kDomain = "large.test";
constexpr const char* kKey = "frame benchmark key";
constexpr const char* kAdmin = "admin";
constexpr const char* kPassword = "frame benchmark password";

// The domains of the sized rows; the largest is kDomain.
constexpr int kSizes[] = {1000, 10000, kAccounts};
std::string SizedDomain(int accounts) {
  return accounts == kAccounts ? std::string(kDomain) : "tree" + std::to_string(accounts) + ".test";
}

const testsupport::TestInstallation& Installation() {
  static testsupport::TestInstallation* made = [] {
    auto* installation = new testsupport::TestInstallation();
    installation->WithSettingsLoaded();
    for (int size : kSizes) {
      const std::string domain = SizedDomain(size);
      installation->WithDomain(domain).WithAccounts(domain, size, FillPlainUser);
    }
    return installation;
  }();
  made->Use();
  return *made;
}

class TBenchHost : public IAccountsFrameHost {
 public:
  TBenchHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

// The top-level node of the domain; nullptr when the tree has none.
ui::TTreeNode* DomainNode(TFrameAccounts& frame, const std::string& domain) {
  for (int i = 0; i < frame.UserPanelBox->TopCount(); ++i)
    if (frame.UserPanelBox->TopNode(i)->Text() == domain) return frame.UserPanelBox->TopNode(i);
  return nullptr;
}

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
    ui::TTreeNode* node = DomainNode(*frame, kDomain);
    if (!node) break;
    node->Expand(false);
    while (frame->Loading() || app.HasPostedMessages()) {
      app.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    node = DomainNode(*frame, kDomain);
    listed = node && node->Count() > 0 ? std::size_t(node->Item(0)->Count()) : 0;
  }
  if (listed != std::size_t(std::min<std::int64_t>(state.range(0), kAccounts)))
    state.SkipWithError("the domain did not list the page");
  state.counters["listed"] = double(listed);
}

// Rebuilds the tree (or, with `fresh`, makes a new frame), expands the
// domain and waits until its accounts are listed; the number listed.
std::size_t ExpandDomain(ui::TApplication& app, TBenchHost& host, TFrameAccounts*& frame, const std::string& domain,
                         bool fresh) {
  if (fresh || !frame) {
    delete frame;
    frame = new TFrameAccounts(&app, host);
  }
  frame->ReloadAccountsTree();
  ui::TTreeNode* node = DomainNode(*frame, domain);
  if (!node) return 0;
  node->Expand(false);
  while (frame->Loading() || app.HasPostedMessages()) {
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  node = DomainNode(*frame, domain);
  return node && node->Count() > 0 ? std::size_t(node->Item(0)->Count()) : 0;
}

// Arguments: accounts in the domain, and 1 for a first expansion in a new
// frame or 0 for a repeated one.
void BM_FrameExpand_Sized(benchmark::State& state) {
  Installation();
  ServerSettings().SetMaxAccountsShown(kAccounts);
  const int accounts = int(state.range(0));
  bool remote = false;
  TDataAccess data(&remote);
  ui::TApplication app;
  auto* form = app.Make<ui::TForm>("MessageForm");
  TBenchHost host(data, *form);
  TFrameAccounts* frame = nullptr;
  std::size_t listed = 0;
  // The processor time of every thread (the loader's worker too), which a
  // shared machine disturbs less than the wall clock.
  auto processSeconds = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  };
  const double started = processSeconds();
  for (auto _ : state) listed = ExpandDomain(app, host, frame, SizedDomain(accounts), state.range(1) != 0);
  const double used = processSeconds() - started;
  delete frame;
  if (listed != std::size_t(accounts)) state.SkipWithError("the domain did not list every account");
  state.counters["us_per_account"] =
      benchmark::Counter(double(state.iterations()) * accounts, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["cpu_us_per_account"] = used * 1e6 / (double(state.iterations()) * accounts);
}
BENCHMARK(BM_FrameExpand_Sized)
    ->ArgsProduct({{kSizes[0], kSizes[1]}, {1, 0}})
    ->ArgNames({"accounts", "first"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The largest three times: a repeated expansion meets the memory the one
// before it freed.
BENCHMARK(BM_FrameExpand_Sized)
    ->ArgsProduct({{kSizes[2]}, {1, 0}})
    ->ArgNames({"accounts", "first"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameExpand_Growth(benchmark::State& state) {
  Installation();
  ServerSettings().SetMaxAccountsShown(kAccounts);
  bool remote = false;
  TDataAccess data(&remote);
  ui::TApplication app;
  auto* form = app.Make<ui::TForm>("MessageForm");
  TBenchHost host(data, *form);
  TFrameAccounts* frame = nullptr;
  TPairedRounds rounds;
  std::size_t small = 0, large = 0;
  for (auto _ : state) {
    // Each domain expanded twice and the second, repeated expansion timed,
    // so that neither pays for freeing the other's listing; the ratio of
    // the times per account is then the growth.
    auto repeated = [&](int accounts, std::size_t& listed) {
      ExpandDomain(app, host, frame, SizedDomain(accounts), false);
      return TPairedRounds::Seconds([&] { listed = ExpandDomain(app, host, frame, SizedDomain(accounts), false); });
    };
    const double smallSeconds = repeated(kSizes[0], small);
    const double largeSeconds = repeated(kAccounts, large);
    rounds.Add(smallSeconds / kSizes[0], largeSeconds / kAccounts);
  }
  delete frame;
  if (small != std::size_t(kSizes[0]) || large != std::size_t(kAccounts))
    state.SkipWithError("a domain did not list every account");
  rounds.Report(state, "us_per_account_1000", "us_per_account_100000", 1e6);
}
BENCHMARK(BM_FrameExpand_Growth)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
