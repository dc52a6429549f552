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

constexpr std::size_t kSettingsCommandSize = kRemoteSettingsOffset + kServerSettingsSize;  // 28,108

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

// Every command's rows, one command after another: what the checks below,
// the reply's end and the look-up by name walk.
#define CORVANE_COMMAND_TABLE(Space, number, FIELDS) std::span<const TCommandField>(Space::Rows::kFields),
constexpr std::span<const TCommandField> kCommandTables[] = {CORVANE_REMOTE_COMMANDS(CORVANE_COMMAND_TABLE)};
#undef CORVANE_COMMAND_TABLE

constexpr std::size_t CommandFieldCount() {
  std::size_t count = 0;
  for (const auto& table : kCommandTables) count += table.size();
  return count;
}

constexpr std::array<TCommandField, CommandFieldCount()> JoinCommandTables() {
  std::array<TCommandField, CommandFieldCount()> all{};
  std::size_t at = 0;
  for (const auto& table : kCommandTables)
    for (const TCommandField& field : table) all[at++] = field;
  return all;
}

constexpr auto kFields = JoinCommandTables();

constexpr const TRemoteCommandSpec* SpecOf(int32_t command) {
  for (const auto& spec : kSpecs)
    if (spec.command == command) return &spec;
  return nullptr;
}

// Every field belongs to a listed command and lies inside its record, after
// the command number, and is of a kind a command carries.
constexpr bool FieldsFitTheirRecords() {
  for (const auto& field : kFields) {
    const TRemoteCommandSpec* spec = SpecOf(field.command);
    if (spec == nullptr || field.offset < 4 || field.size == 0) return false;
    const std::size_t room = spec->replyCapacity > spec->size ? spec->replyCapacity : spec->size;
    if (field.End() > room) return false;
    if (field.type != T::Int32 && field.type != T::Byte && field.type != T::String && field.type != T::Record)
      return false;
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

bool& ServerVersionToldState() {
  static bool told = false;
  return told;
}

// "a.b.c" or "a.b.c-d", each part decimal digits.
bool IsServerVersionText(std::string_view text) {
  int dots = 0;
  bool dash = false;
  bool digitBefore = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && !dash && dots < 2 && digitBefore) {
      ++dots;
      digitBefore = false;
    } else if (c == '-' && !dash && dots == 2 && digitBefore) {
      dash = true;
      digitBefore = false;
    } else {
      return false;
    }
  }
  return dots == 2 && digitBefore;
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

const TCommandField& TCommandRecord::Row(const TCommandField* row) const {
  RecordImageCheck(row != nullptr && row->command == command_ && row->End() <= bytes_.size());
  return *row;
}

int32_t TCommandRecord::GetInt32(const TCommandField& row) const {
  return static_cast<int32_t>(GetLE32(bytes_.data() + row.offset));
}

void TCommandRecord::SetInt32(const TCommandField& row, int32_t value) {
  PutLE32(bytes_.data() + row.offset, static_cast<uint32_t>(value));
}

uint8_t TCommandRecord::GetByte(const TCommandField& row) const { return bytes_[row.offset]; }

void TCommandRecord::SetByte(const TCommandField& row, uint8_t value) { bytes_[row.offset] = value; }

std::string TCommandRecord::GetString(const TCommandField& row) const {
  const std::size_t length = std::min<std::size_t>(bytes_[row.offset], row.capacity);
  return std::string(reinterpret_cast<const char*>(bytes_.data() + row.offset + 1), length);
}

void TCommandRecord::SetString(const TCommandField& row, std::string_view text) {
  const std::size_t length = Utf8CutLength(text, row.capacity);
  bytes_[row.offset] = static_cast<uint8_t>(length);
  std::memset(bytes_.data() + row.offset + 1, 0, row.capacity);
  if (length > 0) std::memcpy(bytes_.data() + row.offset + 1, text.data(), length);
}

std::span<const uint8_t> TCommandRecord::GetRecord(const TCommandField& row) const {
  return std::span<const uint8_t>(bytes_.data() + row.offset, row.size);
}

void TCommandRecord::SetRecord(const TCommandField& row, std::span<const uint8_t> bytes) {
  RecordImageCheck(bytes.size() == row.size);
  std::memcpy(bytes_.data() + row.offset, bytes.data(), bytes.size());
}

namespace {

// Where the last field a command's reply answers ends.
std::size_t ReplyEnd(int32_t command) {
  std::size_t end = 4;
  for (const auto& field : kFields)
    if (field.command == command && field.way != W::Request) end = std::max(end, field.End());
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

bool ConnectedServerToldVersion() { return ServerVersionToldState(); }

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
  ServerVersionToldState() = false;
  if (!info.Send()) return static_cast<uint32_t>(kCmdServerInfo);
  ServerVersionState() = info.Get(ServerInfoCommand::Version);
  ServerVersionToldState() = info.Status() == 0 && IsServerVersionText(ServerVersionState());
  // A server that could not tell its version gets the plain form (empty
  // version), as the oldest servers do.
  const std::string version = info.Status() == 0 ? ServerVersionState() : std::string();

  TCommandRecord login(kCmdLogin);
  login.Set(LoginCommand::AdministratorName, administrator);
  {
    TLoginProof proof = LoginPasswordProof(password, info.Get(ServerInfoCommand::Challenge), version);
    // Every other form can be replayed by whoever reads it, and the
    // channel's default key ships with every console: it goes out only where
    // the peer is verified, or where the administrator agreed to it.
    if (!proof.challengeForm && !ServerChannelVerified() && !(agreeToWeakProof && agreeToWeakProof())) {
      Wipe(proof.proof.data(), proof.proof.size());
      return static_cast<uint32_t>(kCmdLogin);
    }
    login.Set(LoginCommand::PasswordProof, proof.proof);
    login.Set(LoginCommand::PasswordForm, proof.challengeForm ? 1 : 0);
    Wipe(proof.proof.data(), proof.proof.size());
  }
  login.Send();
  return login.Status();
}

// -- Settings and domain list ------------------------------------------------

uint32_t RemoteReadSettings(TServerSettings& settings) {
  TCommandRecord record(kCmdGetSettings);
  record.Send();
  if (record.Status() == 0) settings.Overlay(record.Get(GetSettingsCommand::Settings));
  return record.Status();
}

uint32_t RemoteWriteSettings(const TServerSettings& settings) {
  TCommandRecord record(kCmdPutSettings);
  record.Set(PutSettingsCommand::Settings, settings.Bytes());
  record.Send();
  return record.Status();
}

uint32_t FetchDomainList(TServerSettings& settings) {
  TCommandRecord request(kCmdGetDomainList);
  const int64_t expected = static_cast<int64_t>(std::max(settings.DomainCount(), 0)) * kRemoteDomainListEntrySize;
  request.Set(GetDomainListCommand::ListLength, static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)));

  const std::size_t size = request.Bytes().size();
  std::string buffer(reinterpret_cast<const char*>(request.Bytes().data()), size);
  const bool exchanged = SendCommand(kCmdGetDomainList, buffer, size);
  const uint32_t failed = static_cast<uint32_t>(kCmdGetDomainList);
  if (!exchanged || buffer.size() < 4) return failed;
  const auto* reply = reinterpret_cast<const uint8_t*>(buffer.data());
  const uint32_t status = GetLE32(reply);
  if (status != 0) return status;
  // The list follows the fixed fields, as long as the reply says.
  constexpr std::size_t kLengthAt = GetDomainListCommand::ListLength.row->offset;
  constexpr std::size_t kCountAt = GetDomainListCommand::DomainCount.row->offset;
  constexpr std::size_t kListAt = GetDomainListCommand::DomainCount.row->End();
  if (buffer.size() < kListAt) return failed;
  const int32_t length = static_cast<int32_t>(GetLE32(reply + kLengthAt));
  const int32_t count = static_cast<int32_t>(GetLE32(reply + kCountAt));
  // The list is taken only as far as it arrived; a length or count the reply
  // cannot back would otherwise read past it or claim entries it lacks.
  if (length < 0 || count < 0 || static_cast<std::size_t>(length) > buffer.size() - kListAt ||
      static_cast<uint64_t>(count) * kRemoteDomainListEntrySize > static_cast<uint64_t>(length) + kRemoteDomainListEntrySize - 1)
    return failed;

  SetDomainListBytes(std::string(reinterpret_cast<const char*>(reply) + kListAt, static_cast<std::size_t>(length)), count);
  settings.SetDomainCount(count);
  return 0;
}

// -- Services ------------------------------------------------------------------

bool RemoteControlService(bool carryOut, int service, bool wait, bool start, TRemoteServiceStates& states) {
  TCommandRecord record(kCmdControlService);
  record.Set(ControlServiceCommand::CarryOut, carryOut ? 1 : 0);
  record.Set(ControlServiceCommand::Service, static_cast<uint8_t>(service));
  record.Set(ControlServiceCommand::Wait, wait ? 1 : 0);
  record.Set(ControlServiceCommand::Start, start ? 1 : 0);
  if (!record.Send()) return false;
  states.smtp = record.Get(ControlServiceCommand::RunningSMTP) != 0;
  states.pop3 = record.Get(ControlServiceCommand::RunningPOP3) != 0;
  states.im = record.Get(ControlServiceCommand::RunningIM) != 0;
  states.groupWare = record.Get(ControlServiceCommand::RunningGroupWare) != 0;
  return true;
}

bool RemoteServiceStatistics(std::array<TServiceStatistics, 7>& statistics) {
  TCommandRecord record(kCmdServiceStatistics);
  if (!record.Send()) return false;
  const std::span<const uint8_t> all = record.Get(ServiceStatisticsCommand::Statistics);
  for (std::size_t i = 0; i < statistics.size(); ++i)
    statistics[i].Overlay(all.subspan(i * kRemoteServiceStatisticsSize, kRemoteServiceStatisticsSize));
  return true;
}
