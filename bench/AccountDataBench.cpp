// BM_AccountDelete_Of20000: "Delete all associated data" of accounts of a
// server of 20,000 (20 domains of 1,000), as the tree's Delete does it: the
// record, then its data, from the last selected to the first. shared:1 is
// one command of 100 accounts, whose kept folders are read once
// (TStoredMailboxFolders); shared:0 reads them again for every account, as
// a single DeleteAccountData does, on 5 accounts so the row ends. Compare
// the per_account counters. The mailbox folders do not exist on disk; each
// round starts from the same "users.cfg".

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "BenchInstallation.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "support/TempDir.h"

namespace {

constexpr int kDeleteDomains = 20;
constexpr int kDeletePerDomain = 1000;

std::string DeleteDomain(int i) { return "delete" + std::to_string(i) + ".test"; }

// A user with a mailbox folder of its own in `domain`.
auto UserOf(const std::string& domain) {
  return [domain](TAccountRecord& record, const std::string& n) {
    FillPlainUser(record, n);
    record.SetPassword("pw" + n);
    record.SetMailboxFolder(domain + "\\user" + n + "\\");
  };
}

struct TDeleteInstallation {
  testsupport::TestInstallation* installation;
  std::string usersFile;  // the first domain's, native
  std::string original;   // its bytes before any round
};

const TDeleteInstallation& DeleteInstallation() {
  static const TDeleteInstallation made = [] {
    auto* installation = new testsupport::TestInstallation();
    installation->WithSettingsLoaded();
    for (int i = 0; i < kDeleteDomains; ++i)
      installation->WithDomain(DeleteDomain(i)).WithAccounts(DeleteDomain(i), kDeletePerDomain, UserOf(DeleteDomain(i)));
    const std::string file = NativePath(UsersFileOf(DeleteDomain(0)));
    return TDeleteInstallation{installation, file, testsupport::TempDir::read(file)};
  }();
  made.installation->Use();
  return made;
}

void BM_AccountDelete_Of20000(benchmark::State& state) {
  const TDeleteInstallation& install = DeleteInstallation();
  const bool shared = state.range(0) != 0;
  const int deleted = static_cast<int>(state.range(1));
  const std::string domain = DeleteDomain(0);
  for (auto _ : state) {
    state.PauseTiming();
    if (!SaveStringToFile(install.original, install.usersFile)) {
      state.SkipWithError("cannot restore users.cfg");
      break;
    }
    state.ResumeTiming();
    TStoredMailboxFolders kept;
    for (int n = deleted - 1; n >= 0; --n) {
      const std::string alias = "user" + std::to_string(n);
      const std::string address = alias + "@" + domain;
      if (!DeleteAccount(domain, n, "")) {
        state.SkipWithError("an account was not deleted");
        break;
      }
      const std::string folder = domain + "\\" + alias + "\\";
      if (shared) {
        kept.ForgetAccount(address);
        DeleteAccountData(folder, address, kept);
      } else {
        DeleteAccountData(folder, address);
      }
    }
  }
  state.counters["per_account"] = benchmark::Counter(
      double(deleted), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AccountDelete_Of20000)
    ->ArgNames({"shared", "deleted"})
    ->Args({1, 100})
    ->Args({0, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
