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
#include <span>
#include <string>

#include "foundation/RecordLayout.h"
#include "store/remote/RemoteCommands.h"

using TStorageStatisticsImage = std::array<std::uint8_t, kRemoteStorageStatisticsSize>;
using TAntiVirusInfoImage = std::array<std::uint8_t, kRemoteAntiVirusInfoSize>;

// The anti-virus engine's information (the reply body of 4132 and what the
// local engines give): the virus database's date text, its version text and
// its size. An empty date means no information.
#define CORVANE_ANTIVIRUS_ENGINE_INFO_FIELDS(X, R) \
  X(Date, Str(0, 31))                              \
  X(Version, Str(32, 63))                          \
  X(Size, I32(96))

namespace AntiVirusEngineInfoLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_ANTIVIRUS_ENGINE_INFO_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 100));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace AntiVirusEngineInfoLayout

enum class TAntiVirusEngineInfoFieldId : std::uint16_t {
  CORVANE_ANTIVIRUS_ENGINE_INFO_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};

class TAntiVirusEngineInfo : public TTableRecord<100, AntiVirusEngineInfoLayout::kFields, TAntiVirusEngineInfoFieldId> {
 public:
  CORVANE_ANTIVIRUS_ENGINE_INFO_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
};

// The spam database's version and date as the console reads them: the
// 516-byte reply image of 4139, on the record-layout kit.
#define CORVANE_SPAM_DATABASE_INFO_FIELDS(X, R) \
  X(Status, I32(0))                             \
  X(Version, Str(4, 255))                       \
  X(Date, Str(260, 255))

namespace SpamDatabaseInfoLayout {
CORVANE_USE_RECORD_BUILDERS;
inline constexpr TRecordField kFields[] = {CORVANE_SPAM_DATABASE_INFO_FIELDS(CORVANE_RECORD_ROW, CORVANE_RESERVED_ROW)};
static_assert(FieldsTileRecord(kFields, 516));
static_assert(FieldRowsWellFormed(kFields));
}  // namespace SpamDatabaseInfoLayout

enum class TSpamDatabaseInfoFieldId : std::uint16_t {
  CORVANE_SPAM_DATABASE_INFO_FIELDS(CORVANE_RECORD_ID, CORVANE_RESERVED_ID) Count
};
inline constexpr std::span<const TRecordField> kSpamDatabaseInfoFields{SpamDatabaseInfoLayout::kFields};

class TSpamDatabaseInfo : public TTableRecord<516, SpamDatabaseInfoLayout::kFields, TSpamDatabaseInfoFieldId> {
 public:
  CORVANE_SPAM_DATABASE_INFO_FIELDS(CORVANE_RECORD_ACCESSORS, CORVANE_NO_ACCESSORS)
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
