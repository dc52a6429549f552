// Enumerating a domain of 10,000 accounts: through the data-access layer
// remotely (open, next per record, close) against a control service on
// loop-back that answers from the local store, and locally with the store's
// cursor, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/FileUnit.h"
#include "store/AccountFile.h"
#include "store/AccountStore.h"
#include "store/CommandClient.h"
#include "store/DataAccess.h"
#include "store/DomainList.h"
#include "store/RemoteCommands.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "support/FakeControlService.h"

namespace {

constexpr int kAccounts = 10000;
constexpr const char* kDomain = "enumeration.test";
constexpr const char* kKey = "enumeration benchmark key";

// An installation of its own with one domain of kAccounts accounts.
struct TEnumerationInstallation {
  std::filesystem::path folder;

  TEnumerationInstallation() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvane-enum-XXXXXX";
    folder = ::mkdtemp(pattern.data());
    SetInstallFolder(folder.string() + "/");
    LoadServerPaths();
    LoadServerSettings(false, false);
    AddDomainToList(kDomain);
    const std::string file = NativePath(UsersFileOf(kDomain));
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string bytes;
    for (int i = 0; i < kAccounts; ++i) {
      const std::string n = std::to_string(i);
      TAccountRecord record;
      record.SetAliases("user" + n);
      record.SetFullName("User Number " + n);
      record.SetMailbox("user" + n);
      TAccountRecord image;
      EncodeAccountImage(record, image);
      bytes.append(reinterpret_cast<const char*>(image.data()), kAccountRecordSize);
    }
    SaveStringToFile(bytes, file);
  }
  ~TEnumerationInstallation() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

// The server side of the three enumeration commands, over the local store.
class TEnumerationServer {
 public:
  std::string Answer(const std::string& request) {
    int32_t command = 0;
    std::memcpy(&command, request.data(), 4);
    const TRemoteCommandSpec* spec = FindRemoteCommand(command);
    if (spec == nullptr) return std::string(4, '\1');
    TCommandRecord record(command);
    std::memcpy(record.Bytes().data(), request.data(), std::min(request.size(), record.Bytes().size()));
    int32_t status = 0;
    if (command == kCmdOpenAccountList) {
      status = OpenAccountList(record.GetString("DomainName"), cursor_, record.GetString("Filter"),
                               record.GetByte("EnumerationFlag"), record.GetInt32("Skip"))
                   ? 0
                   : 1;
      record.SetInt32("RecordCount", cursor_.Count);
    } else if (command == kCmdNextAccount) {
      const bool end = NextAccount(cursor_);
      record.SetRecord("AccountRecord", cursor_.Record.Bytes());
      record.SetInt32("Position", cursor_.Position);
      record.SetByte("NoFurtherRecord", end ? 1 : 0);
    } else if (command == kCmdCloseAccountList) {
      CloseAccountList(cursor_);
    } else {
      status = 1;
    }
    std::string reply(reinterpret_cast<const char*>(record.Bytes().data()), spec->size);
    std::memcpy(reply.data(), &status, 4);
    return reply;
  }

 private:
  TAccountCursor cursor_;
};

const TEnumerationInstallation& Installation() {
  static const TEnumerationInstallation installation;
  return installation;
}

void BM_Enumeration_Remote(benchmark::State& state) {
  Installation();
  SetChannelKey(kKey);
  TEnumerationServer answers;
  testsupport::FakeControlService service([&](const std::string& request) { return answers.Answer(request); },
                                          {kKey, nullptr, true});
  if (!ConnectServer("127.0.0.1", service.port(), false, 0, "")) {
    state.SkipWithError("no connection to the control service");
    return;
  }
  EnableCompression();
  bool remote = true;
  TDataAccess data(&remote);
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
  DisconnectServer();
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_Enumeration_Remote)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Enumeration_Local(benchmark::State& state) {
  Installation();
  bool remote = false;
  TDataAccess data(&remote);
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
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_Enumeration_Local)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
