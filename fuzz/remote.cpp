// The remote-administration channel: the frames a control service sends and
// the reply record of every command the console reads, through an
// in-process control service on the loop-back address.
//
// The input's first byte chooses: bits 0-4 the command (its sender is
// called as the console calls it), bit 5 agrees to compression first, bits
// 6-7 how the rest of the input goes out: 0 and 3 as the reply record
// (enciphered and framed, compressed when agreed), 1 as the raw bytes of the
// reply frame, 2 as the enciphered payload without compression (so that a
// compressing client inflates the input itself).
#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteAccountCommands.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlService.h"

namespace {

using testsupport::FakeControlService;

constexpr char kKey[] = "the key of the channel harness";

std::mutex gReplyLock;
std::string gReply;

FakeControlService& Service() {
  static const std::unique_ptr<FakeControlService> service = [] {
    (void)fuzz::ScratchFolder();  // fetched files stay in the scratch folder
    FakeControlService::Options options;
    options.channelKey = kKey;
    SetChannelKey(kKey);
    SetConnectSSL(false);
    SetConnectSSLFingerprint("");
    NetworkTimeout = 2000;
    return std::make_unique<FakeControlService>(
        [](const std::string&) {
          std::lock_guard<std::mutex> hold(gReplyLock);
          return gReply;
        },
        options);
  }();
  return *service;
}

// Calls the sender of one command; what it makes of the reply is its own.
void SendCommand(int command) {
  TAccountRecord account;
  TDomainRecord domain;
  std::int32_t number = 0;
  bool flag = false;
  std::string text;
  switch (command) {
    case 0: (void)RemoteLogin("administrator", "password"); break;
    case 1: {
      TServerSettings settings;
      if (RemoteReadSettings(settings) == 0) (void)FetchDomainList(settings);
      break;
    }
    case 2: {
      TRemoteServiceStates states;
      (void)RemoteControlService(true, 1, true, true, states);
      break;
    }
    case 3: {
      std::array<TServiceStatistics, 7> statistics;
      (void)RemoteServiceStatistics(statistics);
      break;
    }
    case 4: (void)RemoteGetAccountByAddress("user@fuzz.test", account, flag); break;
    case 5: {
      if (!RemoteOpenAccountList("fuzz.test", "", 0, 0, number).Ok()) break;
      bool noFurther = false;
      for (int i = 0; i < 4 && !noFurther && RemoteNextAccount(account, number, noFurther).Ok(); ++i) {
      }
      (void)RemoteCloseAccountList();
      break;
    }
    case 6: (void)RemoteIsAliasFree("fuzz.test", "a;b", flag); break;
    case 7: (void)RemoteFindMailboxDuplicate("box", "secret", "a;b", "fuzz.test", flag); break;
    case 8: {
      TRemoteAccountImage remote{};
      (void)RemoteGetRemoteAccount(remote, 0, number);
      break;
    }
    case 9: (void)RemoteConvertAccountOptions(true, "fuzz.test", "opt=1", account.Bytes()); break;
    case 10: (void)RemoteConvertAccountOptions(false, "fuzz.test", "opt=1", domain.Bytes()); break;
    case 11: (void)RemoteGetDomainRecord(domain, 0); break;
    case 12: (void)RemoteGetDomainBinding(0, text); break;
    case 13: {
      TStorageStatisticsImage statistics{};
      (void)RemoteStorageStatistics("a", "b", statistics);
      break;
    }
    case 14: {
      TSpamDatabaseInfo info;
      if (RemoteSpamDatabaseInfo(info).Ok()) text = info.Version() + info.Date();
      break;
    }
    case 15: (void)RemoteNextFreeFileName(EncodeRemotePath("mail\\"), ".tmp", 1, text, number); break;
    case 16: (void)RemoteServiceMessageResult(1, 2, 3, 4, number); break;
    case 17: {
      TAntiVirusInfoImage info{};
      (void)RemoteAntiVirusInfo(info);
      break;
    }
    case 18: (void)RemoteCreateBackup(number); break;
    case 19: (void)GetRemoteFile("config\\relay.dat", kFetchAsText, "", text); break;
    case 20:
      if (GetRemoteFile("config\\relay.dat", kFetchToTempFile, "", text) != TFetchResult::Failed)
        std::remove(NativePath(text).c_str());
      break;
    case 21: (void)RemoteSaveAccount("fuzz.test", account, -1, number); break;
    case 22: (void)PutRemoteFile("config\\relay.dat", "10.0.0.1", false, true); break;
    case 23: (void)GetRemoteToFile("2024-01-01", "2024-12-31", "", true, fuzz::ScratchFolder() + "export.txt"); break;
    default: {
      std::string reply;
      (void)ExchangePayload(std::string("\x01\x10\x00\x00", 4), reply);
      break;
    }
  }
}

}  // namespace

CORVANE_FUZZ_TARGET(remote) {
  FakeControlService& service = Service();
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  {
    std::lock_guard<std::mutex> hold(gReplyLock);
    gReply.assign(fuzz::AsText(data, size));
  }
  service.SetFault(FakeControlService::Fault::None);
  if (!ConnectServer("127.0.0.1", service.port(), false, 0, "")) return 0;
  if ((selector & 0x20) != 0) EnableCompression();
  switch (selector >> 6) {
    case 1: service.SetFault(FakeControlService::Fault::RawReply); break;
    case 2: service.SetFault(FakeControlService::Fault::UncompressedPayload); break;
    default: break;
  }
  SendCommand(selector & 0x1f);
  DisconnectServer();
  service.ClearRequests();
  return 0;
}
