#include "store/remote/RemoteCommands.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "foundation/crypto/Digest.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/SystemUnit.h"
#include "store/remote/CommandClient.h"
#include "store/accounts/DomainList.h"

namespace {

using T = TCommandFieldType;
using W = TCommandFieldWay;

constexpr std::size_t kSettingsOffset = 24;
constexpr std::size_t kSettingsCommandSize = kSettingsOffset + kServerSettingsSize;  // 28,108

constexpr TRemoteCommandSpec kSpecs[] = {
    // command, size, reply capacity, variable reply, status reported
    {kCmdLogin, 772, 0, false, false},
    {kCmdGetSettings, 4, kSettingsCommandSize, false, true},
    {kCmdPutSettings, kSettingsCommandSize, 0, false, true},
    {kCmdPutDomainRecord, 1180, 0, false, true},
    {kCmdGetDomainRecord, 1180, 0, false, true},
    {kCmdDeleteDomain, 1180, 0, false, true},
    {kCmdSaveAccount, 2992, 0, false, true},
    {kCmdDeleteAccount, 2992, 0, false, true},
    {kCmdPutRemoteAccount, 1840, 0, false, true},
    {kCmdGetRemoteAccount, 1840, 0, false, false},
    {kCmdDeleteRemoteAccount, 1840, 0, false, true},
    {kCmdOpenAccountList, 364, 0, false, false},
    {kCmdNextAccount, 2864, 0, false, false},
    {kCmdCloseAccountList, 2864, 0, false, false},
    {kCmdSetDomainBinding, 264, 0, false, true},
    {kCmdGetDomainBinding, 264, 0, false, true},
    {kCmdControlService, 16, 0, false, false},
    {kCmdServiceStatistics, 848, 0, false, false},
    {kCmdGetFile, kRemoteFileTransferHeaderSize, 0, true, false},
    {kCmdPutFile, kRemoteFileTransferHeaderSize, 0, false, false},
    {kCmdNextFreeFileName, 780, 0, false, false},
    {kCmdExportUserStatistics, 776, 0, true, false},
    {kCmdGetDomainList, 12, 0, true, true},
    {kCmdDomainCreated, 260, 0, false, true},
    {kCmdRenameDomain, 516, 0, false, true},
    {kCmdMakeDomainPrimary, 8, 0, false, true},
    {kCmdFindMailboxDuplicate, 904, 0, false, false},
    {kCmdIsAliasFree, 520, 0, false, false},
    {kCmdServiceMessage, 20, 0, false, false},
    {kCmdAntiVirusInfo, 104, 0, false, false},
    {kCmdCreateBackup, 8, 0, false, false},
    {kCmdDeleteAccountData, 516, 0, false, false},
    {kCmdGetAccountByAddress, 3112, 0, false, true},
    {kCmdEnableCompression, 8, 0, false, false},
    {kCmdStorageStatistics, 344, 0, false, false},
    {kCmdSpamDatabaseInfo, 516, 0, false, true},
    {kCmdConvertAccountOptions, 3368, 0, false, true},
    {kCmdPutAccountByAddress, 3112, 0, false, true},
    {kCmdServerInfo, 260, 0, false, false},
    {kCmdServiceMessageResult, 24, 0, false, false},
};

constexpr TCommandField kFields[] = {
    {kCmdLogin, "AdministratorName", 4, 128, T::String, W::Request},
    {kCmdLogin, "PasswordProof", 260, 128, T::String, W::Request},
    {kCmdLogin, "PasswordForm", 388, 1, T::Byte, W::Request},

    {kCmdGetSettings, "Settings", kSettingsOffset, kServerSettingsSize, T::Record, W::Reply},
    {kCmdPutSettings, "Settings", kSettingsOffset, kServerSettingsSize, T::Record, W::Request},

    {kCmdPutDomainRecord, "DomainIndex", 4, 4, T::Int32, W::Request},
    {kCmdPutDomainRecord, "DomainRecord", 8, kRemoteDomainRecordSize, T::Record, W::Request},
    {kCmdPutDomainRecord, "SaveFlag", 1177, 1, T::Byte, W::Request},
    {kCmdGetDomainRecord, "DomainIndex", 4, 4, T::Int32, W::Request},
    {kCmdGetDomainRecord, "DomainRecord", 8, kRemoteDomainRecordSize, T::Record, W::Reply},
    {kCmdDeleteDomain, "DomainIndex", 4, 4, T::Int32, W::Request},

    {kCmdSaveAccount, "RecordIndex", 4, 4, T::Int32, W::Both},  // the reply: where a new account went
    {kCmdSaveAccount, "AccountRecord", 16, kRemoteAccountRecordSize, T::Record, W::Request},
    {kCmdSaveAccount, "DomainName", 2864, 128, T::String, W::Request},
    {kCmdDeleteAccount, "RecordIndex", 4, 4, T::Int32, W::Request},
    {kCmdDeleteAccount, "DomainName", 2864, 128, T::String, W::Request},

    {kCmdPutRemoteAccount, "RecordIndex", 4, 4, T::Int32, W::Request},
    {kCmdPutRemoteAccount, "RemoteAccountRecord", 12, kRemoteRemoteAccountRecordSize, T::Record, W::Request},
    {kCmdGetRemoteAccount, "RecordIndex", 4, 4, T::Int32, W::Request},
    {kCmdGetRemoteAccount, "RecordCount", 8, 4, T::Int32, W::Reply},
    {kCmdGetRemoteAccount, "RemoteAccountRecord", 12, kRemoteRemoteAccountRecordSize, T::Record, W::Reply},
    {kCmdDeleteRemoteAccount, "RecordIndex", 4, 4, T::Int32, W::Request},

    {kCmdOpenAccountList, "Skip", 4, 4, T::Int32, W::Request},
    {kCmdOpenAccountList, "RecordCount", 4, 4, T::Int32, W::Reply},
    {kCmdOpenAccountList, "DomainName", 8, 96, T::String, W::Request},
    {kCmdOpenAccountList, "Filter", 104, 256, T::String, W::Request},
    {kCmdOpenAccountList, "EnumerationFlag", 360, 1, T::Byte, W::Request},
    {kCmdNextAccount, "AccountRecord", 8, kRemoteAccountRecordSize, T::Record, W::Reply},
    {kCmdNextAccount, "Position", 2856, 4, T::Int32, W::Reply},
    {kCmdNextAccount, "NoFurtherRecord", 2860, 1, T::Byte, W::Reply},

    {kCmdSetDomainBinding, "DomainIndex", 4, 4, T::Int32, W::Request},
    {kCmdSetDomainBinding, "Bindings", 8, 256, T::String, W::Request},
    {kCmdGetDomainBinding, "DomainIndex", 4, 4, T::Int32, W::Request},
    {kCmdGetDomainBinding, "Bindings", 8, 256, T::String, W::Reply},

    {kCmdControlService, "CarryOut", 4, 1, T::Byte, W::Request},
    {kCmdControlService, "Service", 5, 1, T::Byte, W::Request},
    {kCmdControlService, "RunningSMTP", 6, 1, T::Byte, W::Reply},
    {kCmdControlService, "RunningPOP3", 7, 1, T::Byte, W::Reply},
    {kCmdControlService, "RunningIM", 8, 1, T::Byte, W::Reply},
    {kCmdControlService, "RunningGroupWare", 9, 1, T::Byte, W::Reply},
    {kCmdControlService, "Wait", 11, 1, T::Byte, W::Request},
    {kCmdControlService, "Start", 12, 1, T::Byte, W::Request},
    {kCmdServiceStatistics, "Statistics", 4, 7 * kRemoteServiceStatisticsSize, T::Record, W::Reply},

    {kCmdNextFreeFileName, "FirstNumber", 4, 4, T::Int32, W::Request},
    {kCmdNextFreeFileName, "Folder", 8, 256, T::String, W::Request},
    {kCmdNextFreeFileName, "Extension", 264, 256, T::String, W::Request},
    {kCmdNextFreeFileName, "FoundName", 520, 256, T::String, W::Reply},
    {kCmdNextFreeFileName, "NumberUsed", 776, 4, T::Int32, W::Reply},

    {kCmdExportUserStatistics, "PeriodStart", 4, 256, T::String, W::Request},
    {kCmdExportUserStatistics, "PeriodEnd", 260, 256, T::String, W::Request},
    {kCmdExportUserStatistics, "Filter", 516, 256, T::String, W::Request},
    {kCmdExportUserStatistics, "ReportFlag", 772, 1, T::Byte, W::Request},

    {kCmdGetDomainList, "ListLength", 4, 4, T::Int32, W::Both},  // request: the expected length
    {kCmdGetDomainList, "DomainCount", 8, 4, T::Int32, W::Reply},

    {kCmdDomainCreated, "DomainName", 4, 256, T::String, W::Request},
    {kCmdRenameDomain, "OldName", 4, 256, T::String, W::Request},
    {kCmdRenameDomain, "NewName", 260, 256, T::String, W::Request},
    {kCmdMakeDomainPrimary, "DomainIndex", 4, 4, T::Int32, W::Request},

    {kCmdFindMailboxDuplicate, "Mailbox", 4, 256, T::String, W::Request},
    {kCmdFindMailboxDuplicate, "Password", 260, 256, T::String, W::Request},
    {kCmdFindMailboxDuplicate, "Aliases", 516, 256, T::String, W::Request},
    {kCmdFindMailboxDuplicate, "DomainName", 772, 128, T::String, W::Request},
    {kCmdFindMailboxDuplicate, "Duplicate", 900, 1, T::Byte, W::Reply},
    {kCmdIsAliasFree, "Aliases", 4, 256, T::String, W::Request},
    {kCmdIsAliasFree, "DomainName", 260, 256, T::String, W::Request},
    {kCmdIsAliasFree, "AliasFree", 516, 1, T::Byte, W::Reply},

    {kCmdServiceMessage, "Service", 4, 1, T::Byte, W::Request},
    {kCmdServiceMessage, "Message", 8, 4, T::Int32, W::Request},
    {kCmdServiceMessage, "Argument1", 12, 4, T::Int32, W::Request},
    {kCmdServiceMessage, "Argument2", 16, 4, T::Int32, W::Request},
    {kCmdAntiVirusInfo, "EngineInfo", 4, kRemoteAntiVirusInfoSize, T::Record, W::Reply},
    {kCmdCreateBackup, "PackageSize", 4, 4, T::Int32, W::Reply},
    {kCmdDeleteAccountData, "MailboxFolder", 4, 256, T::String, W::Request},
    {kCmdDeleteAccountData, "Address", 260, 256, T::String, W::Request},

    {kCmdGetAccountByAddress, "Found", 4, 1, T::Byte, W::Reply},
    {kCmdGetAccountByAddress, "Address", 5, 256, T::String, W::Request},
    {kCmdGetAccountByAddress, "AccountRecord", 264, kRemoteAccountRecordSize, T::Record, W::Reply},

    {kCmdEnableCompression, "Compression", 4, 1, T::Byte, W::Both},

    {kCmdStorageStatistics, "Argument1", 4, 128, T::String, W::Request},
    {kCmdStorageStatistics, "Argument2", 132, 128, T::String, W::Request},
    {kCmdStorageStatistics, "StorageStatistics", 260, kRemoteStorageStatisticsSize, T::Record, W::Reply},
    {kCmdSpamDatabaseInfo, "DatabaseVersion", 4, 256, T::String, W::Reply},
    {kCmdSpamDatabaseInfo, "DatabaseDate", 260, 256, T::String, W::Reply},

    {kCmdConvertAccountOptions, "Kind", 4, 1, T::Byte, W::Request},
    {kCmdConvertAccountOptions, "Options", 5, 256, T::String, W::Request},
    {kCmdConvertAccountOptions, "DomainName", 261, 256, T::String, W::Request},
    // A domain record (1,169 bytes) when Kind is 0; the field spans the larger.
    {kCmdConvertAccountOptions, "Record", 520, kRemoteAccountRecordSize, T::Record, W::Both},
    {kCmdPutAccountByAddress, "Address", 4, 256, T::String, W::Request},
    {kCmdPutAccountByAddress, "AccountRecord", 264, kRemoteAccountRecordSize, T::Record, W::Request},

    {kCmdServerInfo, "Version", 4, 128, T::String, W::Reply},
    {kCmdServerInfo, "Challenge", 132, 128, T::String, W::Reply},

    {kCmdServiceMessageResult, "Service", 4, 1, T::Byte, W::Request},
    {kCmdServiceMessageResult, "Message", 8, 4, T::Int32, W::Request},
    {kCmdServiceMessageResult, "Argument1", 12, 4, T::Int32, W::Request},
    {kCmdServiceMessageResult, "Argument2", 16, 4, T::Int32, W::Request},
    {kCmdServiceMessageResult, "Answer", 20, 4, T::Int32, W::Reply},
};

constexpr const TRemoteCommandSpec* SpecOf(int32_t command) {
  for (const auto& spec : kSpecs)
    if (spec.command == command) return &spec;
  return nullptr;
}

// Every field lies inside its command's record, after the command number,
// and a string field is at most string[255].
constexpr bool FieldsFitTheirRecords() {
  for (const auto& field : kFields) {
    const TRemoteCommandSpec* spec = SpecOf(field.command);
    if (spec == nullptr || field.offset < 4 || field.size == 0) return false;
    const std::size_t room = spec->replyCapacity > spec->size ? spec->replyCapacity : spec->size;
    if (field.offset + field.size > room) return false;
    if (field.type == T::Int32 && field.size != 4) return false;
    if (field.type == T::Byte && field.size != 1) return false;
    if (field.type == T::String && field.size > 256) return false;
  }
  return true;
}
static_assert(FieldsFitTheirRecords(), "every command field must fit its record");

// Overwrites bytes that held a secret; the volatile access keeps the
// compiler from dropping a store to memory that is about to be freed.
void Wipe(void* data, std::size_t size) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

constexpr uint8_t kSavedPasswordMark = 255;
constexpr std::size_t kProofCapacity = 127;

std::string& ServerVersionState() {
  static std::string version;
  return version;
}

}  // namespace

std::span<const TRemoteCommandSpec> RemoteCommandSpecs() { return kSpecs; }

std::span<const TCommandField> RemoteCommandFields() { return kFields; }

const TRemoteCommandSpec* FindRemoteCommand(int32_t command) { return SpecOf(command); }

const TCommandField* FindCommandField(int32_t command, std::string_view name) {
  for (const auto& field : kFields)
    if (field.command == command && name == field.name) return &field;
  return nullptr;
}

// -- TCommandRecord ----------------------------------------------------------

TCommandRecord::TCommandRecord(int32_t command) : command_(command) {
  const TRemoteCommandSpec* spec = SpecOf(command);
  RecordImageCheck(spec != nullptr);
  bytes_.assign(std::max(spec->size, spec->replyCapacity), 0);
  PutLE32(bytes_.data(), static_cast<uint32_t>(command));
}

TCommandRecord::~TCommandRecord() { Wipe(bytes_.data(), bytes_.size()); }

uint32_t TCommandRecord::Status() const { return GetLE32(bytes_.data()); }

const TCommandField& TCommandRecord::Field(std::string_view name, TCommandFieldType type) const {
  const TCommandField* field = FindCommandField(command_, name);
  RecordImageCheck(field != nullptr && field->type == type && field->offset + field->size <= bytes_.size());
  return *field;
}

int32_t TCommandRecord::GetInt32(std::string_view name) const {
  return static_cast<int32_t>(GetLE32(bytes_.data() + Field(name, T::Int32).offset));
}

void TCommandRecord::SetInt32(std::string_view name, int32_t value) {
  PutLE32(bytes_.data() + Field(name, T::Int32).offset, static_cast<uint32_t>(value));
}

uint8_t TCommandRecord::GetByte(std::string_view name) const { return bytes_[Field(name, T::Byte).offset]; }

void TCommandRecord::SetByte(std::string_view name, uint8_t value) { bytes_[Field(name, T::Byte).offset] = value; }

std::string TCommandRecord::GetString(std::string_view name) const {
  const TCommandField& field = Field(name, T::String);
  const std::size_t capacity = field.size - 1;
  const std::size_t length = std::min<std::size_t>(bytes_[field.offset], capacity);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + field.offset + 1), length);
}

void TCommandRecord::SetString(std::string_view name, std::string_view text) {
  const TCommandField& field = Field(name, T::String);
  const std::size_t capacity = field.size - 1;
  const std::size_t length = Utf8CutLength(text, capacity);
  bytes_[field.offset] = static_cast<uint8_t>(length);
  std::memset(bytes_.data() + field.offset + 1, 0, capacity);
  if (length > 0) std::memcpy(bytes_.data() + field.offset + 1, text.data(), length);
}

std::span<const uint8_t> TCommandRecord::GetRecord(std::string_view name) const {
  const TCommandField& field = Field(name, T::Record);
  return std::span<const uint8_t>(bytes_.data() + field.offset, field.size);
}

void TCommandRecord::SetRecord(std::string_view name, std::span<const uint8_t> bytes) {
  const TCommandField& field = Field(name, T::Record);
  RecordImageCheck(bytes.size() == field.size);
  std::memcpy(bytes_.data() + field.offset, bytes.data(), bytes.size());
}

namespace {

// Where the last field a command's reply answers ends.
std::size_t ReplyEnd(int32_t command) {
  std::size_t end = 4;
  for (const auto& field : kFields)
    if (field.command == command && field.way != W::Request) end = std::max(end, field.offset + field.size);
  return end;
}

}  // namespace

bool TCommandRecord::Send() {
  const TRemoteCommandSpec* spec = SpecOf(command_);
  std::string reply;
  std::string request(reinterpret_cast<const char*>(bytes_.data()), spec->size);
  const bool exchanged = ExchangePayload(request, reply);
  // The copy may have carried a secret, as the record did.
  Wipe(request.data(), request.size());
  if (!exchanged) return false;
  // A reply too short for its status, or one that says success but ends
  // before the fields it answers, is no answer: taken, a few zero bytes
  // would read as success and the request's zeros would pass for the
  // server's values (a settings record of zeros, an empty domain record that
  // a save would then store). It counts as a failed exchange.
  const bool whole = reply.size() >= 4 && (GetLE32(reply.data()) != 0 || reply.size() >= ReplyEnd(command_));
  if (whole) {
    const std::size_t limit = spec->replyCapacity != 0 ? std::min(spec->replyCapacity, bytes_.size()) : bytes_.size();
    std::memcpy(bytes_.data(), reply.data(), std::min(reply.size(), limit));
  }
  Wipe(reply.data(), reply.size());
  return whole;
}

TRemoteResult ExchangeRecord(TCommandRecord& record) {
  TRemoteResult result;
  result.Exchanged = record.Send();
  result.Status = record.Status();
  // The error box says only "remote operation error"; the log keeps which
  // command failed and how, so the failing exchange can be found.
  if (!result.Ok()) {
    const std::string command = std::to_string(record.Command());
    WriteLog(LogThreadId(), LogError, "Console", kLogSummary,
             result.Exchanged ? "Remote command " + command + " failed with status " + std::to_string(result.Status)
                              : "Remote command " + command + " got no answer from the server");
  }
  return result;
}

// -- Login -------------------------------------------------------------------

std::string ConnectedServerVersion() { return ServerVersionState(); }

TLoginProof LoginPasswordProof(std::string_view password, std::string_view challenge,
                               std::string_view serverVersion) {
  const std::string version(serverVersion);
  const bool saved = !password.empty() && static_cast<uint8_t>(password[0]) == kSavedPasswordMark;
  TLoginProof result;
  if (!version.empty() && VersionAtLeast(version, "8.3.8") && !saved) {
    std::string material;
    material.reserve(challenge.size() + password.size());
    material.append(challenge).append(password);
    result.proof = Md5OfString(material, true);
    Wipe(material.data(), material.size());
    result.challengeForm = true;
  } else if (!version.empty() && VersionAtLeast(version, "7.9.1")) {
    result.proof = saved ? std::string(password.substr(1)) : Md5OfString(password, true);
  } else {
    // Servers older than the digest forms compare the password itself.
    result.proof = std::string(password);
  }
  result.proof.resize(Utf8CutLength(result.proof, kProofCapacity));
  return result;
}

uint32_t RemoteLogin(std::string_view administrator, std::string_view password,
                     const std::function<bool()>& agreeToWeakProof) {
  EnableCompression();

  TCommandRecord info(kCmdServerInfo);
  if (!info.Send()) return static_cast<uint32_t>(kCmdServerInfo);
  ServerVersionState() = info.GetString("Version");
  // A server that could not tell its version gets the plain form (empty
  // version), as the oldest servers do.
  const std::string version = info.Status() == 0 ? ServerVersionState() : std::string();

  TCommandRecord login(kCmdLogin);
  login.SetString("AdministratorName", administrator);
  {
    TLoginProof proof = LoginPasswordProof(password, info.GetString("Challenge"), version);
    // Every other form can be replayed by whoever reads it, and the
    // channel's default key ships with every console: it goes out only where
    // the peer is verified, or where the administrator agreed to it.
    if (!proof.challengeForm && !ServerChannelVerified() && !(agreeToWeakProof && agreeToWeakProof())) {
      Wipe(proof.proof.data(), proof.proof.size());
      return static_cast<uint32_t>(kCmdLogin);
    }
    login.SetString("PasswordProof", proof.proof);
    login.SetByte("PasswordForm", proof.challengeForm ? 1 : 0);
    Wipe(proof.proof.data(), proof.proof.size());
  }
  login.Send();
  return login.Status();
}

// -- Settings and domain list ------------------------------------------------

uint32_t RemoteReadSettings(TServerSettings& settings) {
  TCommandRecord record(kCmdGetSettings);
  record.Send();
  if (record.Status() == 0) settings.Overlay(record.GetRecord("Settings"));
  return record.Status();
}

uint32_t RemoteWriteSettings(const TServerSettings& settings) {
  TCommandRecord record(kCmdPutSettings);
  record.SetRecord("Settings", settings.Bytes());
  record.Send();
  return record.Status();
}

uint32_t FetchDomainList(TServerSettings& settings) {
  TCommandRecord request(kCmdGetDomainList);
  const int64_t expected = static_cast<int64_t>(std::max(settings.DomainCount(), 0)) * kRemoteDomainListEntrySize;
  request.SetInt32("ListLength", static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)));

  const std::size_t size = request.Bytes().size();
  std::string buffer(reinterpret_cast<const char*>(request.Bytes().data()), size);
  const bool exchanged = SendCommand(kCmdGetDomainList, buffer, size);
  const uint32_t failed = static_cast<uint32_t>(kCmdGetDomainList);
  if (!exchanged || buffer.size() < 4) return failed;
  const auto* reply = reinterpret_cast<const uint8_t*>(buffer.data());
  const uint32_t status = GetLE32(reply);
  if (status != 0) return status;
  if (buffer.size() < 12) return failed;
  const int32_t length = static_cast<int32_t>(GetLE32(reply + 4));
  const int32_t count = static_cast<int32_t>(GetLE32(reply + 8));
  // The list is taken only as far as it arrived; a length or count the reply
  // cannot back would otherwise read past it or claim entries it lacks.
  if (length < 0 || count < 0 || static_cast<std::size_t>(length) > buffer.size() - 12 ||
      static_cast<uint64_t>(count) * kRemoteDomainListEntrySize > static_cast<uint64_t>(length) + kRemoteDomainListEntrySize - 1)
    return failed;

  SetDomainListBytes(std::string(reinterpret_cast<const char*>(reply) + 12, static_cast<std::size_t>(length)), count);
  settings.SetDomainCount(count);
  return 0;
}

// -- Services ------------------------------------------------------------------

bool RemoteControlService(bool carryOut, int service, bool wait, bool start, TRemoteServiceStates& states) {
  TCommandRecord record(kCmdControlService);
  record.SetByte("CarryOut", carryOut ? 1 : 0);
  record.SetByte("Service", static_cast<uint8_t>(service));
  record.SetByte("Wait", wait ? 1 : 0);
  record.SetByte("Start", start ? 1 : 0);
  if (!record.Send()) return false;
  states.smtp = record.GetByte("RunningSMTP") != 0;
  states.pop3 = record.GetByte("RunningPOP3") != 0;
  states.im = record.GetByte("RunningIM") != 0;
  states.groupWare = record.GetByte("RunningGroupWare") != 0;
  return true;
}

bool RemoteServiceStatistics(std::array<TServiceStatistics, 7>& statistics) {
  TCommandRecord record(kCmdServiceStatistics);
  if (!record.Send()) return false;
  const std::span<const uint8_t> all = record.GetRecord("Statistics");
  for (std::size_t i = 0; i < statistics.size(); ++i)
    statistics[i].Overlay(all.subspan(i * kRemoteServiceStatisticsSize, kRemoteServiceStatisticsSize));
  return true;
}
