#include "store/remote/RemoteServerCommands.h"

#include <algorithm>

TRemoteResult RemoteStorageStatistics(const std::string& first, const std::string& second,
                                      TStorageStatisticsImage& statistics) {
  TCommandRecord request(kCmdStorageStatistics);
  request.SetString("Argument1", first);
  request.SetString("Argument2", second);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.GetRecord("StorageStatistics");
    std::copy(reply.begin(), reply.end(), statistics.begin());
  }
  return result;
}

TRemoteResult RemoteSpamDatabaseInfo(TSpamDatabaseInfo& info) {
  TCommandRecord request(kCmdSpamDatabaseInfo);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) info.Overlay(request.Bytes());
  return result;
}

TRemoteResult RemoteNextFreeFileName(const std::string& encodedFolder, const std::string& extension,
                                     std::int32_t number, std::string& encodedName, std::int32_t& numberUsed) {
  TCommandRecord request(kCmdNextFreeFileName);
  request.SetInt32("FirstNumber", number);
  request.SetString("Folder", encodedFolder);
  request.SetString("Extension", extension);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    encodedName = request.GetString("FoundName");
    numberUsed = request.GetInt32("NumberUsed");
  }
  return result;
}

namespace {

void FillServiceMessage(TCommandRecord& request, int service, std::int32_t message, std::int32_t first,
                        std::int32_t second) {
  request.SetByte("Service", static_cast<std::uint8_t>(service));
  request.SetInt32("Message", message);
  request.SetInt32("Argument1", first);
  request.SetInt32("Argument2", second);
}

}  // namespace

TRemoteResult RemoteServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second) {
  TCommandRecord request(kCmdServiceMessage);
  FillServiceMessage(request, service, message, first, second);
  return ExchangeRecord(request);
}

TRemoteResult RemoteServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                         std::int32_t second, std::int32_t& answer) {
  TCommandRecord request(kCmdServiceMessageResult);
  FillServiceMessage(request, service, message, first, second);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) answer = request.GetInt32("Answer");
  return result;
}

TRemoteResult RemoteAntiVirusInfo(TAntiVirusInfoImage& info) {
  TCommandRecord request(kCmdAntiVirusInfo);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.GetRecord("EngineInfo");
    std::copy(reply.begin(), reply.end(), info.begin());
  }
  return result;
}

TRemoteResult RemoteCreateBackup(std::int32_t& packageSize) {
  TCommandRecord request(kCmdCreateBackup);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) packageSize = request.GetInt32("PackageSize");
  return result;
}
