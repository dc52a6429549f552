// A domain of 100,000 accounts in "users.cfg": enumerating it, finding an
// account by alias with the cache cold and warm, and saving one account;
// next to reading the same file's bytes with plain reads. The paired rows
// (BM_Accounts_LoadVsRead) time a plain read loop and an enumeration of the
// same file in each round, at 1,000, 10,000 and 100,000 accounts, with
// plain and enciphered passwords, and print the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchInstallation.h"
#include "BenchRatio.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

constexpr int kAccounts = 100000;
constexpr const char* kDomain = "bench.test";
// The same accounts with their passwords stored enciphered.
constexpr const char* kCipherDomain = "cipher.test";

// The sizes of the paired rows: a domain of each size with plain and one
// with enciphered passwords ("plain<n>.test", "cipher<n>.test"; the
// 100,000 ones are the two domains above).
constexpr int kSizes[] = {1000, 10000, kAccounts};

std::string SizedDomain(int accounts, bool enciphered) {
  if (accounts == kAccounts) return enciphered ? kCipherDomain : kDomain;
  return (enciphered ? "cipher" : "plain") + std::to_string(accounts) + ".test";
}

// The installation, made once for the whole run and removed at exit: two
// domains of kAccounts accounts, the second with enciphered passwords, and
// the smaller domains of the paired rows.
struct TStoreInstallation {
  const testsupport::TestInstallation& installation;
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
    static testsupport::TestInstallation made;
    made.WithSettingsLoaded().WithDomain(kDomain).WithAccounts(kDomain, kAccounts, FillUser);
    ServerSettings().SetPasswordEncryption(true);
    made.WithDomain(kCipherDomain).WithAccounts(kCipherDomain, kAccounts, FillUser);
    for (int size : kSizes) {
      if (size == kAccounts) continue;
      const std::string domain = SizedDomain(size, true);
      made.WithDomain(domain).WithAccounts(domain, size, FillUser);
    }
    ServerSettings().SetPasswordEncryption(false);
    for (int size : kSizes) {
      if (size == kAccounts) continue;
      const std::string domain = SizedDomain(size, false);
      made.WithDomain(domain).WithAccounts(domain, size, FillUser);
    }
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

// The read loop of BM_Accounts_PlainFileRead over one file; the bytes read.
std::int64_t ReadWholeFile(const std::string& file, std::vector<char>& buffer) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  std::int64_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
  ::close(fd);
  return total;
}

// Paired rounds: the read loop over the domain's file, then every account
// through the cursor reading what a filtered listing tests of each record
// (type, and aliases and full name as views, as MatchesAccountFilter reads
// them). Arguments: accounts, enciphered passwords (0 or 1).
void BM_Accounts_LoadVsRead(benchmark::State& state) {
  Installation();
  const int accounts = int(state.range(0));
  const std::string domain = SizedDomain(accounts, state.range(1) != 0);
  const std::string file = NativePath(UsersFileOf(domain));
  std::vector<char> buffer(1 << 20);
  TPairedRounds rounds;
  std::size_t listed = 0;
  for (auto _ : state) {
    rounds.Round([&] { benchmark::DoNotOptimize(ReadWholeFile(file, buffer)); },
                 [&] {
                   TAccountCursor cursor;
                   OpenAccountList(domain, cursor, "", 0, 0);
                   listed = 0;
                   std::size_t text = 0;
                   while (!NextAccount(cursor)) {
                     ++listed;
                     text += cursor.Record.U_Type() + cursor.Record.Text(TAccountFieldId::Aliases).size() +
                             cursor.Record.Text(TAccountFieldId::FullName).size();
                   }
                   benchmark::DoNotOptimize(text);
                 });
  }
  if (listed != std::size_t(accounts)) state.SkipWithError("not every account was read");
  rounds.Report(state);
  state.counters["ns_per_account"] = double(state.counters["ours_ms"]) * 1e6 / accounts;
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
BENCHMARK(BM_Accounts_LoadVsRead)
    ->ArgsProduct({{kSizes[0], kSizes[1], kSizes[2]}, {0, 1}})
    ->ArgNames({"accounts", "enciphered"})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accounts_FindByAliasCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Accounts_FindByAliasCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Accounts_SaveOne)->Unit(benchmark::kMicrosecond);

}  // namespace
