// A domain of 100,000 accounts in "users.cfg": enumerating it, finding an
// account by alias with the cache cold and warm, and saving one account;
// next to reading the same file's bytes with plain reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchInstallation.h"
#include "foundation/FileUnit.h"
#include "store/AccountFile.h"
#include "store/AccountLookup.h"
#include "store/AccountSave.h"
#include "store/AccountStore.h"
#include "store/DomainList.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"

namespace {

constexpr int kAccounts = 100000;
constexpr const char* kDomain = "bench.test";
// The same accounts with their passwords stored enciphered.
constexpr const char* kCipherDomain = "cipher.test";

// The installation, made once for the whole run and removed at exit: two
// domains of kAccounts accounts, the second with enciphered passwords.
struct TStoreInstallation {
  const TBenchInstallation& installation;
  std::string usersFile;  // native
};

void FillUser(TAccountRecord& record, const std::string& n) {
  record.SetAliases("user" + n + ";first.last" + n);
  record.SetFullName("User Number " + n);
  record.SetMailbox("user" + n);
  record.SetPassword("password-" + n);
  record.SetMailboxFolder(std::string(kDomain) + "\\user" + n + "\\");
}

const TStoreInstallation& Installation() {
  static const TStoreInstallation* installation = [] {
    static TBenchInstallation made("corvane-bench");
    made.AddDomain(kDomain, kAccounts, FillUser);
    ServerSettings().SetPasswordEncryption(true);
    made.AddDomain(kCipherDomain, kAccounts, FillUser);
    ServerSettings().SetPasswordEncryption(false);
    static const TStoreInstallation store{made, NativePath(UsersFileOf(kDomain))};
    return &store;
  }();
  installation->installation.Use();
  return *installation;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kAccounts *
                          static_cast<std::int64_t>(kAccountRecordSize));
}

// The yardstick: the file's bytes read front to back, 1 MiB at a time.
void BM_Accounts_PlainFileRead(benchmark::State& state) {
  const std::string& file = Installation().usersFile;
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  Report(state);
}

// Every account of the domain through the cursor: each record descrambled
// and (argument 1) its password deciphered.
void BM_Accounts_LoadAll(benchmark::State& state) {
  Installation();
  const char* domain = state.range(0) != 0 ? kCipherDomain : kDomain;
  for (auto _ : state) {
    TAccountCursor cursor;
    OpenAccountList(domain, cursor, "", 0, 0);
    int count = 0;
    while (!NextAccount(cursor)) ++count;
    if (count != kAccounts) state.SkipWithError("not every account was read");
  }
  Report(state);
}

// The last account by its second alias: a full scan of the file, the cache
// emptied before every lookup.
void BM_Accounts_FindByAliasCold(benchmark::State& state) {
  Installation();
  const std::string address = "first.last" + std::to_string(kAccounts - 1) + "@" + kDomain;
  for (auto _ : state) {
    state.PauseTiming();
    FreeAccountCache();
    InitAccountCache();
    state.ResumeTiming();
    TAccountRecord record;
    if (!FindAccount(address, record, false)) state.SkipWithError("not found");
  }
  Report(state);
}

// The same lookup answered by the cache (one file stamp read).
void BM_Accounts_FindByAliasCached(benchmark::State& state) {
  Installation();
  const std::string address = "first.last" + std::to_string(kAccounts - 1) + "@" + kDomain;
  TAccountRecord record;
  FindAccount(address, record, false);
  for (auto _ : state) {
    if (!FindAccount(address, record, false)) state.SkipWithError("not found");
  }
}

// One account of the middle replaced in place (written through to disk).
void BM_Accounts_SaveOne(benchmark::State& state) {
  Installation();
  TAccountRecord record;
  ReadAccountRecord(kDomain, record, kAccounts / 2);
  int round = 0;
  for (auto _ : state) {
    record.SetFullName("Saved " + std::to_string(++round));
    std::int32_t number = kAccounts / 2;
    if (!SaveAccount(kDomain, record, number, "bench")) state.SkipWithError("not saved");
  }
}

BENCHMARK(BM_Accounts_PlainFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accounts_LoadAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accounts_FindByAliasCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accounts_FindByAliasCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Accounts_SaveOne)->Unit(benchmark::kMicrosecond);

}  // namespace
