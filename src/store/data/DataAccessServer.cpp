// The server and service operations of TDataAccess: remote commands or the
// local routines.
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNotify.h"
#include "store/data/StorageStatistics.h"


void TDataAccess::ServerGetStorageStatistics(TStorageStatisticsImage& statistics, const std::string& first,
                                             const std::string& second) {
  if (Remote()) {
    // A refused or lost request leaves zeros, not whatever the reply held;
    // like the local count it reports nothing.
    if (!RemoteStorageStatistics(first, second, statistics).Ok()) statistics.fill(0);
    return;
  }
  TStorageStatistics local;
  GetStorageStatistics(local, first, second);
  statistics = local.Bytes();
}

bool TDataAccess::ServerGetSpamDatabaseInfo(TSpamDatabaseInfo& info) {
  if (Remote()) {
    const TRemoteResult result = RemoteSpamDatabaseInfo(info);
    ReportRemoteError(result.Status);
    return result.Ok();
  }
  std::string version, date;
  const bool read = LocalHooks.GetBayesDatabaseInfo && LocalHooks.GetBayesDatabaseInfo(version, date);
  info.SetVersion(version);
  info.SetDate(date);
  return read;
}

bool TDataAccess::ServerGetAntiVirusInfo(TAntiVirusEngineInfo& info) {
  info = TAntiVirusEngineInfo{};
  if (Remote()) {
    // A server without the command leaves the record empty: no information.
    TAntiVirusInfoImage image{};
    if (!RemoteAntiVirusInfo(image).Ok()) return false;
    info.Bytes() = image;
    return true;
  }
  std::string problem;
  return LocalHooks.GetAntiVirusInfo && LocalHooks.GetAntiVirusInfo(info, problem);
}

void TDataAccess::ServerNextFreeFileName(const std::string& folder, const std::string& extension,
                                         std::string& fileName, std::int32_t firstNumber, std::int32_t& number) {
  number = firstNumber;
  if (!Remote()) {
    NextFreeFileName(folder, extension, number, fileName);
    return;
  }
  fileName.clear();
  // A folder cut to fit the field would name another folder on the server.
  if (!RemotePathFits(folder, kEncodedPathLimit)) return;
  std::string encoded;
  if (!RemoteNextFreeFileName(EncodeRemotePath(folder), extension, firstNumber, encoded, number).Exchanged) return;
  // The server answers with the whole path; the caller gets the name alone,
  // as locally, and joins it to its own folder in either mode.
  const std::string path = DecodeRemotePath(encoded);
  fileName = path.substr(path.find_last_of("\\/") + 1);
}

bool TDataAccess::SendServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second) {
  if (!Remote()) return NotifyService(service, static_cast<std::uint32_t>(message), first, second);
  return RemoteServiceMessage(service, message, first, second).Exchanged;
}

std::int32_t TDataAccess::SendServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                                   std::int32_t second) {
  if (!Remote()) return NotifyServiceResult(service, static_cast<std::uint32_t>(message), first, second);
  std::int32_t answer = 0;
  RemoteServiceMessageResult(service, message, first, second, answer);
  return answer;
}

bool TDataAccess::ServerCallGroupWare(std::string& result, const std::string& functionName, const std::string& a,
                                      const std::string& b, const std::string& c, const std::string& d) {
  result.clear();
  if (Remote())
    GetRemoteFile(VirtualFilePath(vfGroupWare), kFetchAsText, GroupWareCallRequest(functionName, a, b, c, d), result);
  else
    CallGroupWare(result, functionName, a, b, c, d);
  return !result.empty();
}

TFetchResult TDataAccess::ServerLoadFileText(const std::string& path, std::string& text) {
  text.clear();
  if (Remote()) return GetRemoteFile(path, kFetchAsText, "", text);
  return LoadLocalFile(path, text);
}
