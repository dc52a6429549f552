// The commands that must not read the whole server again for every account
// they touch.
//
// BM_AccountDelete_Of20000: "Delete all associated data" of accounts of a
// server of 20,000 (20 domains of 1,000), as the tree's Delete does it: the
// record, then its data, from the last selected to the first. shared:1 is
// one command of 100 accounts, whose kept folders are read once
// (TStoredMailboxFolders); shared:0 reads them again for every account, as
// a single DeleteAccountData does, on 5 accounts so the row ends. Compare
// the per_account counters. The mailbox folders do not exist on disk; each
// round starts from the same "users.cfg".
//
// BM_AccountImport_Remote: an import of 150 users spread over the 40 domains
// of a server behind the fake control service (in this process), each user
// with a mailbox folder of its own in its backup; the domain-record requests
// of the round are counted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchInstallation.h"
#include "BenchRemoteSession.h"
#include "accounts/frame/AccountTransfer.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteCommandFields.h"
#include "store/settings/ServerPaths.h"
#include "support/TempDir.h"

namespace {

constexpr int kDeleteDomains = 20;
constexpr int kDeletePerDomain = 1000;
constexpr int kImportDomains = 40;
constexpr int kImportUsers = 150;
constexpr const char* kKey = "account data benchmark key";
constexpr const char* kAdmin = "admin";
constexpr const char* kPassword = "account data benchmark password";

std::string DeleteDomain(int i) { return "delete" + std::to_string(i) + ".test"; }
std::string ImportDomain(int i) { return "import" + std::to_string(i) + ".test"; }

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

const testsupport::TestInstallation& ImportInstallation() {
  static testsupport::TestInstallation* made = [] {
    auto* installation = new testsupport::TestInstallation();
    installation->WithSettingsLoaded();
    for (int i = 0; i < kImportDomains; ++i)
      installation->WithDomain(ImportDomain(i)).WithAccounts(ImportDomain(i), 10, UserOf(ImportDomain(i)));
    for (int i = 0; i < kImportDomains; ++i) SaveDomainRecord(TDomainRecord(), i, true, "");
    return installation;
  }();
  made->Use();
  return *made;
}

void BM_AccountImport_Remote(benchmark::State& state) {
  TBenchRemoteSession session(ImportInstallation(), kKey, kAdmin, kPassword);
  if (!session.Connected()) {
    state.SkipWithError("no session with the control service");
    return;
  }
  bool remote = true;
  TDataAccess data(&remote);
  int round = 0;
  int asked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> lines;
    for (int i = 0; i < kImportUsers; ++i) {
      const std::string domain = ImportDomain(i % kImportDomains);
      const std::string alias = "r" + std::to_string(round) + "u" + std::to_string(i);
      TAccountRecord record;
      UserOf(domain)(record, std::to_string(i));
      record.SetAliases(alias);
      record.SetMailboxFolder(domain + "\\" + alias + "\\");
      lines.push_back(JoinAccountExportLine({alias + "@" + domain, alias, "0", "pw", AccountBackupText(record)}));
    }
    ++round;
    session.ClearRequests();
    state.ResumeTiming();
    TAccountObject accounts(data);
    for (const std::string& line : lines) {
      accounts.New(SplitAccountImportLine(line)[0]);
      FillImportedAccount(accounts, data, line);
      if (!accounts.Save()) {
        state.SkipWithError("a user was not stored");
        break;
      }
    }
    state.PauseTiming();
    asked = 0;
    for (const std::string& request : session.Requests())
      asked += request.size() >= 4 && GetLE32(request.data()) == static_cast<std::uint32_t>(kCmdGetDomainRecord);
    state.ResumeTiming();
  }
  state.counters["domain_record_requests"] = asked;
}
BENCHMARK(BM_AccountImport_Remote)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
