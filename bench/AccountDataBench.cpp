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
// of a server behind the fake control service, each user with a mailbox
// folder of its own in its backup. The service runs in a child process: the
// import holds global lock 0 while it waits for a reply, and a service in
// the same process, answering with the store's routines, would wait for
// that lock for ever.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchInstallation.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/CommandDispatcher.h"
#include "support/FakeControlService.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "accounts/frame/AccountTransfer.h"
#include "foundation/FileUnit.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/data/DataAccess.h"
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

// The fake control service in a child process, serving the installation as
// it stood at the fork; connected and logged in. Disconnects and ends the
// child when it goes.
class TForkedRemoteSession {
 public:
  explicit TForkedRemoteSession(const testsupport::TestInstallation& installation) {
    int portPipe[2];
    if (pipe(portPipe) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(portPipe[0]);
      testsupport::CommandDispatcher dispatcher({installation.Install(), kAdmin, kPassword});
      testsupport::FakeControlService::Options options;
      options.channelKey = kKey;
      options.onConnection = [&dispatcher] { dispatcher.BeginConnection(); };
      testsupport::FakeControlService service([&dispatcher](const std::string& request) { return dispatcher.Dispatch(request); },
                                              options);
      dispatcher.SetCompressionSource([&service] { return service.Compressing(); });
      const std::uint16_t port = service.port();
      if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
      close(portPipe[1]);
      for (;;) pause();  // until the parent kills it
    }
    close(portPipe[1]);
    std::uint16_t port = 0;
    if (child_ > 0 && read(portPipe[0], &port, sizeof port) == sizeof port && port != 0) {
      SetChannelKey(kKey);
      connected_ = ConnectServer("127.0.0.1", port, false, 0, "") && RemoteLogin(kAdmin, kPassword) == 0;
    }
    close(portPipe[0]);
  }
  ~TForkedRemoteSession() {
    DisconnectServer();
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  TForkedRemoteSession(const TForkedRemoteSession&) = delete;
  TForkedRemoteSession& operator=(const TForkedRemoteSession&) = delete;

  bool Connected() const { return connected_; }

 private:
  pid_t child_ = -1;
  bool connected_ = false;
};

void BM_AccountImport_Remote(benchmark::State& state) {
  TForkedRemoteSession session(ImportInstallation());
  if (!session.Connected()) {
    state.SkipWithError("no session with the control service");
    return;
  }
  bool remote = true;
  TDataAccess data(&remote);
  int round = 0;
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
  }
  state.counters["users"] = kImportUsers;
}
BENCHMARK(BM_AccountImport_Remote)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
