// Enumerating a domain of 10,000 accounts: through the data-access layer
// remotely (open, next per record, close) against the fake control service's
// dispatcher on loop-back, which answers from the store's own routines on
// the same installation, and locally with the store's cursor, in the same
// run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchInstallation.h"
#include "BenchRemoteSession.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountStore.h"
#include "store/remote/CommandClient.h"
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

constexpr int kAccounts = 10000;
constexpr const char* kDomain = "enumeration.test";
constexpr const char* kKey = "enumeration benchmark key";
constexpr const char* kAdmin = "admin";
constexpr const char* kPassword = "enumeration benchmark password";

// An installation of its own with one domain of kAccounts plain users,
// made on first use.
const testsupport::TestInstallation& Installation() {
  static testsupport::TestInstallation made;
  static const bool filled = [] {
    made.WithSettingsLoaded().WithDomain(kDomain).WithAccounts(kDomain, kAccounts, FillPlainUser);
    return true;
  }();
  (void)filled;
  made.Use();
  return made;
}

// Opens, walks and closes the domain's list once per iteration, locally or
// remotely as the data-access object is set.
void EnumerateAll(benchmark::State& state, TDataAccess& data) {
  for (auto _ : state) {
    TAccountCursor cursor;
    int produced = 0;
    if (data.ServerOpenAccountList(cursor, kDomain, "", 0, 0))
      while (!data.ServerNextAccount(cursor)) ++produced;
    data.ServerCloseAccountList(cursor);
    if (produced != kAccounts) {
      state.SkipWithError("the enumeration did not produce every account");
      break;
    }
  }
}

void BM_Enumeration_Remote(benchmark::State& state) {
  TBenchRemoteSession session(Installation(), kKey, kAdmin, kPassword);
  if (!session.Connected()) {
    state.SkipWithError("no session with the control service");
    return;
  }
  bool remote = true;
  TDataAccess data(&remote);
  EnumerateAll(state, data);
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_Enumeration_Remote)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Enumeration_Local(benchmark::State& state) {
  Installation();
  bool remote = false;
  TDataAccess data(&remote);
  EnumerateAll(state, data);
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_Enumeration_Local)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
