/*
 * Sends the commands that query the server or hand a message to one of its services. Each sender
 * creates a TCommandRecord for its command code, writes the request fields and passes the record
 * to ExchangeRecord. Only when result.Exchanged is true does it read reply fields back out of that
 * same record. So the record carries the request in and the reply out, and the caller's outputs
 * are left as they were when no reply came. The two service-message commands share one filling
 * routine, driven by a table of field keys.
 */
#include "store/remote/RemoteServerCommands.h"

#include <algorithm>

// Copies the bytes of the reply's statistics field into the start of the caller's image, and only
// on a reply. Without one the image keeps its old content, so callers check Exchanged before
// reading it.
TRemoteResult RemoteStorageStatistics(const std::string& first, const std::string& second,
                                      TStorageStatisticsImage& statistics) {
  TCommandRecord request(kCmdStorageStatistics);
  request.Set(StorageStatisticsCommand::Argument1, first);
  request.Set(StorageStatisticsCommand::Argument2, second);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.Get(StorageStatisticsCommand::StorageStatistics);
    std::copy(reply.begin(), reply.end(), statistics.begin());
  }
  return result;
}

// Overlay lays the record's bytes over info, so the status, version and date are read through
// TSpamDatabaseInfo's own 516-byte layout.
TRemoteResult RemoteSpamDatabaseInfo(TSpamDatabaseInfo& info) {
  TCommandRecord request(kCmdSpamDatabaseInfo);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) info.Overlay(request.Bytes());
  return result;
}

// number is sent as FirstNumber, where the search starts. encodedName and numberUsed are set only
// on a reply; after a failed exchange they still hold the caller's earlier values.
TRemoteResult RemoteNextFreeFileName(const std::string& encodedFolder, const std::string& extension,
                                     std::int32_t number, std::string& encodedName, std::int32_t& numberUsed) {
  TCommandRecord request(kCmdNextFreeFileName);
  request.Set(NextFreeFileNameCommand::FirstNumber, number);
  request.Set(NextFreeFileNameCommand::Folder, encodedFolder);
  request.Set(NextFreeFileNameCommand::Extension, extension);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    encodedName = request.Get(NextFreeFileNameCommand::FoundName);
    numberUsed = request.Get(NextFreeFileNameCommand::NumberUsed);
  }
  return result;
}

namespace {

// The two service-message commands carry the same request fields.
struct TServiceMessageKeys {
  TCommandKey<TFieldType::Byte> service;
  TCommandKey<TFieldType::Int32> message, first, second;
};
constexpr TServiceMessageKeys kServiceMessageKeys{ServiceMessageCommand::Service, ServiceMessageCommand::Message,
                                                  ServiceMessageCommand::Argument1, ServiceMessageCommand::Argument2};
constexpr TServiceMessageKeys kServiceMessageResultKeys{
    ServiceMessageResultCommand::Service, ServiceMessageResultCommand::Message, ServiceMessageResultCommand::Argument1,
    ServiceMessageResultCommand::Argument2};

// service is narrowed to one byte, so a value above 255 keeps only its low byte; 260, for example,
// is sent as 4.
void FillServiceMessage(TCommandRecord& request, const TServiceMessageKeys& keys, int service, std::int32_t message,
                        std::int32_t first, std::int32_t second) {
  request.Set(keys.service, static_cast<std::uint8_t>(service));
  request.Set(keys.message, message);
  request.Set(keys.first, first);
  request.Set(keys.second, second);
}

}  // namespace

TRemoteResult RemoteServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second) {
  TCommandRecord request(kCmdServiceMessage);
  FillServiceMessage(request, kServiceMessageKeys, service, message, first, second);
  return ExchangeRecord(request);
}

// Builds the same request as RemoteServiceMessage under the other command code. answer is read
// from the record after the exchange and set only when a reply came.
TRemoteResult RemoteServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                         std::int32_t second, std::int32_t& answer) {
  TCommandRecord request(kCmdServiceMessageResult);
  FillServiceMessage(request, kServiceMessageResultKeys, service, message, first, second);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) answer = request.Get(ServiceMessageResultCommand::Answer);
  return result;
}

// Works like RemoteStorageStatistics: the engine-information field is copied into the start of the
// image only on a reply.
TRemoteResult RemoteAntiVirusInfo(TAntiVirusInfoImage& info) {
  TCommandRecord request(kCmdAntiVirusInfo);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.Get(AntiVirusInfoCommand::EngineInfo);
    std::copy(reply.begin(), reply.end(), info.begin());
  }
  return result;
}

// Sends no request fields. packageSize is set only on a reply.
TRemoteResult RemoteCreateBackup(std::int32_t& packageSize) {
  TCommandRecord request(kCmdCreateBackup);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) packageSize = request.Get(CreateBackupCommand::PackageSize);
  return result;
}
