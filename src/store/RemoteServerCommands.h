#pragma once
// The senders of the remote-administration commands that ask the server
// about itself or hand a message to one of its services: storage
// statistics, the spam database's version, the next free numbered file
// name, the messages to a service, the anti-virus engine's information and
// the configuration backup.
//
// Each sender builds its command record (TCommandRecord, zero-filled),
// sends it and reads only the reply fields its command defines, and only
// when a reply arrived. None of them shows anything: TRemoteResult
// (RemoteCommands.h) tells whether a reply arrived and the status.
//
// Threads: the user-interface thread, like SendCommand. Nothing throws; the
// caller owns every record passed in.
#include <array>
#include <cstdint>
#include <string>

#include "foundation/RecordImage.h"
#include "store/RemoteCommands.h"

using TStorageStatisticsImage = std::array<std::uint8_t, kRemoteStorageStatisticsSize>;
using TAntiVirusInfoImage = std::array<std::uint8_t, kRemoteAntiVirusInfoSize>;

// The spam database's version and date as the console reads them: the
// 516-byte reply image of 4139 (status, version text at 4, date text at
// 260, both string[255]).
class TSpamDatabaseInfo : public RecordImage<516> {
 public:
  std::string Version() const { return GetString(4, 255); }
  void SetVersion(std::string_view text) { SetString(4, 255, text); }
  std::string Date() const { return GetString(260, 255); }
  void SetDate(std::string_view text) { SetString(260, 255, text); }
};

// 4138: the storage statistics for the two text arguments (each at most
// 127 bytes), when a reply arrived.
TRemoteResult RemoteStorageStatistics(const std::string& first, const std::string& second,
                                      TStorageStatisticsImage& statistics);
// 4139: the spam database's version and date, when a reply arrived.
TRemoteResult RemoteSpamDatabaseInfo(TSpamDatabaseInfo& info);

// 4119: the first name "NNNNN" + extension free in the folder, from number
// on. The folder goes as an encoded path and the name comes back as one;
// encodedName and numberUsed are set when a reply arrived.
TRemoteResult RemoteNextFreeFileName(const std::string& encodedFolder, const std::string& extension,
                                     std::int32_t number, std::string& encodedName, std::int32_t& numberUsed);

// 4131: message with its two arguments to the service of that type number.
TRemoteResult RemoteServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second);
// 4156: the same; answer receives the service's answer when a reply arrived.
TRemoteResult RemoteServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                         std::int32_t second, std::int32_t& answer);

// 4132: the anti-virus engine's information record, when a reply arrived.
TRemoteResult RemoteAntiVirusInfo(TAntiVirusInfoImage& info);
// 4133: the server makes a configuration backup package; packageSize
// receives its size in bytes when a reply arrived. The package itself is
// then fetched as a file.
TRemoteResult RemoteCreateBackup(std::int32_t& packageSize);
