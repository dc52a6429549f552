#pragma once
// The command numbers of the remote-administration protocol and the fields
// of every command, one table per command on the record-layout kit.
//
// A command's table lists its fields after the command number / status in
// record order: the field's name, its row (kind, offset and, for a string,
// its capacity N of string[N]; a Record row its size) and the way it
// travels (Request, Reply or Both). From each table come, in a namespace
// named after the command (LoginCommand, SaveAccountCommand ...):
//   kCommand        the command number
//   Rows::kFields   the rows, each carrying its command and way
//   one key per field, of the field's name (LoginCommand::PasswordProof)
// A key is what TCommandRecord (RemoteCommands.h) reads and writes a field
// by; its kind is part of its type, so a field read as another kind does
// not compile, and a key of another command stops the program.
//
// Commands use the kinds Int32 (4 bytes), Byte (1 byte: flags and small
// numbers), String (string[N], N + 1 bytes) and Record (a nested record
// image or opaque stretch of the row's size). Rows of one way never share a
// byte; a request field and a reply field may (the reply overwrites the
// request). Everything here is constexpr data with static storage.
#include <cstddef>
#include <cstdint>

#include "foundation/AccountRecordFields.h"
#include "foundation/RecordLayout.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/accounts/TDomainRecord.h"
#include "store/remote/TFileTransferHeader.h"
#include "store/settings/ServerSettingsFields.h"
#include "store/services/TServiceStatistics.h"

// Command numbers.
enum TRemoteCommand : int32_t {
  kCmdLogin = 4096,
  kCmdGetSettings = 4097,
  kCmdPutSettings = 4098,
  kCmdPutDomainRecord = 4099,
  kCmdGetDomainRecord = 4100,
  kCmdDeleteDomain = 4101,
  kCmdSaveAccount = 4102,
  kCmdDeleteAccount = 4104,
  kCmdPutRemoteAccount = 4105,
  kCmdGetRemoteAccount = 4106,
  kCmdDeleteRemoteAccount = 4107,
  kCmdOpenAccountList = 4109,
  kCmdNextAccount = 4110,
  kCmdCloseAccountList = 4111,
  kCmdSetDomainBinding = 4112,
  kCmdGetDomainBinding = 4113,
  kCmdControlService = 4115,
  kCmdServiceStatistics = 4116,
  kCmdGetFile = 4117,
  kCmdPutFile = 4118,
  kCmdNextFreeFileName = 4119,
  kCmdExportUserStatistics = 4121,
  kCmdGetDomainList = 4123,
  kCmdDomainCreated = 4124,
  kCmdRenameDomain = 4125,
  kCmdMakeDomainPrimary = 4126,
  kCmdFindMailboxDuplicate = 4127,
  kCmdIsAliasFree = 4128,
  kCmdServiceMessage = 4131,
  kCmdAntiVirusInfo = 4132,
  kCmdCreateBackup = 4133,
  kCmdDeleteAccountData = 4134,
  kCmdGetAccountByAddress = 4135,
  kCmdEnableCompression = 4137,
  kCmdStorageStatistics = 4138,
  kCmdSpamDatabaseInfo = 4139,
  kCmdConvertAccountOptions = 4140,
  kCmdPutAccountByAddress = 4141,
  kCmdServerInfo = 4148,
  kCmdServiceMessageResult = 4156,
};

// Sizes of the records the commands carry: the records' own where the
// console reads their fields, the opaque images' here.
inline constexpr std::size_t kRemoteDomainRecordSize = TDomainRecord::kSize;
inline constexpr std::size_t kRemoteAccountRecordSize = kAccountRecordSize;
inline constexpr std::size_t kRemoteRemoteAccountRecordSize = 1828;
inline constexpr std::size_t kRemoteServiceStatisticsSize = TServiceStatistics::kSize;
inline constexpr std::size_t kRemoteAntiVirusInfoSize = 100;
inline constexpr std::size_t kRemoteStorageStatisticsSize = 84;
inline constexpr std::size_t kRemoteDomainListEntrySize = TDomainListEntry::kSize;
inline constexpr std::size_t kRemoteFileTransferHeaderSize = TFileTransferHeader::kSize;
// The settings record follows 20 bytes of header after the status.
inline constexpr std::size_t kRemoteSettingsOffset = 24;

using TCommandFieldType = TFieldType;

enum class TCommandFieldWay : uint8_t { Request, Reply, Both };

// A row of a command's table: the kit's columns, the command and the way.
struct TCommandField : TFieldColumns<TCommandField> {
  int32_t command = 0;
  TCommandFieldWay way = TCommandFieldWay::Request;
};

constexpr TCommandField CommandFieldRow(int32_t command, const TRecordField& row, TCommandFieldWay way) {
  TCommandField field{};
  field.name = row.name;
  field.offset = row.offset;
  field.size = row.size;
  field.type = row.type;
  field.count = row.count;
  field.capacity = row.capacity;
  field.command = command;
  field.way = way;
  return field;
}

// The key of one field of one command; K is the field's kind.
template <TFieldType K>
struct TCommandKey {
  const TCommandField* row;
};

// -- The tables --------------------------------------------------------------
// FIELDS(X) lists X(name, row, way) per field.

#define CORVANE_CMD_LOGIN_FIELDS(X)                 \
  X(AdministratorName, Str(4, 127), Request)    \
  X(PasswordProof, Str(260, 127), Request)      \
  X(PasswordForm, Byte(388), Request)
#define CORVANE_CMD_GET_SETTINGS_FIELDS(X) X(Settings, Record(kRemoteSettingsOffset, kServerSettingsSize), Reply)
#define CORVANE_CMD_PUT_SETTINGS_FIELDS(X) X(Settings, Record(kRemoteSettingsOffset, kServerSettingsSize), Request)
#define CORVANE_CMD_PUT_DOMAIN_RECORD_FIELDS(X)                        \
  X(DomainIndex, I32(4), Request)                                  \
  X(DomainRecord, Record(8, kRemoteDomainRecordSize), Request)     \
  X(SaveFlag, Byte(1177), Request)
#define CORVANE_CMD_GET_DOMAIN_RECORD_FIELDS(X) \
  X(DomainIndex, I32(4), Request)           \
  X(DomainRecord, Record(8, kRemoteDomainRecordSize), Reply)
#define CORVANE_CMD_DELETE_DOMAIN_FIELDS(X) X(DomainIndex, I32(4), Request)
// The reply's RecordIndex says where a new account went.
#define CORVANE_CMD_SAVE_ACCOUNT_FIELDS(X)                               \
  X(RecordIndex, I32(4), Both)                                       \
  X(AccountRecord, Record(16, kRemoteAccountRecordSize), Request)    \
  X(DomainName, Str(2864, 127), Request)
#define CORVANE_CMD_DELETE_ACCOUNT_FIELDS(X) \
  X(RecordIndex, I32(4), Request)        \
  X(DomainName, Str(2864, 127), Request)
#define CORVANE_CMD_PUT_REMOTE_ACCOUNT_FIELDS(X) \
  X(RecordIndex, I32(4), Request)            \
  X(RemoteAccountRecord, Record(12, kRemoteRemoteAccountRecordSize), Request)
#define CORVANE_CMD_GET_REMOTE_ACCOUNT_FIELDS(X) \
  X(RecordIndex, I32(4), Request)            \
  X(RecordCount, I32(8), Reply)              \
  X(RemoteAccountRecord, Record(12, kRemoteRemoteAccountRecordSize), Reply)
#define CORVANE_CMD_DELETE_REMOTE_ACCOUNT_FIELDS(X) X(RecordIndex, I32(4), Request)
#define CORVANE_CMD_OPEN_ACCOUNT_LIST_FIELDS(X) \
  X(Skip, I32(4), Request)                  \
  X(RecordCount, I32(4), Reply)             \
  X(DomainName, Str(8, 95), Request)        \
  X(Filter, Str(104, 255), Request)         \
  X(EnumerationFlag, Byte(360), Request)
#define CORVANE_CMD_NEXT_ACCOUNT_FIELDS(X)                             \
  X(AccountRecord, Record(8, kRemoteAccountRecordSize), Reply)     \
  X(Position, I32(2856), Reply)                                    \
  X(NoFurtherRecord, Byte(2860), Reply)
#define CORVANE_CMD_SET_DOMAIN_BINDING_FIELDS(X) \
  X(DomainIndex, I32(4), Request)            \
  X(Bindings, Str(8, 255), Request)
#define CORVANE_CMD_GET_DOMAIN_BINDING_FIELDS(X) \
  X(DomainIndex, I32(4), Request)            \
  X(Bindings, Str(8, 255), Reply)
#define CORVANE_CMD_CONTROL_SERVICE_FIELDS(X) \
  X(CarryOut, Byte(4), Request)           \
  X(Service, Byte(5), Request)            \
  X(RunningSMTP, Byte(6), Reply)          \
  X(RunningPOP3, Byte(7), Reply)          \
  X(RunningIM, Byte(8), Reply)            \
  X(RunningGroupWare, Byte(9), Reply)     \
  X(Wait, Byte(11), Request)              \
  X(Start, Byte(12), Request)
#define CORVANE_CMD_SERVICE_STATISTICS_FIELDS(X) X(Statistics, Record(4, 7 * kRemoteServiceStatisticsSize), Reply)
#define CORVANE_CMD_NEXT_FREE_FILE_NAME_FIELDS(X) \
  X(FirstNumber, I32(4), Request)             \
  X(Folder, Str(8, 255), Request)             \
  X(Extension, Str(264, 255), Request)        \
  X(FoundName, Str(520, 255), Reply)          \
  X(NumberUsed, I32(776), Reply)
#define CORVANE_CMD_EXPORT_USER_STATISTICS_FIELDS(X) \
  X(PeriodStart, Str(4, 255), Request)           \
  X(PeriodEnd, Str(260, 255), Request)           \
  X(Filter, Str(516, 255), Request)              \
  X(ReportFlag, Byte(772), Request)
// The request's ListLength is the length the console expects.
#define CORVANE_CMD_GET_DOMAIN_LIST_FIELDS(X) \
  X(ListLength, I32(4), Both)             \
  X(DomainCount, I32(8), Reply)
#define CORVANE_CMD_DOMAIN_CREATED_FIELDS(X) X(DomainName, Str(4, 255), Request)
#define CORVANE_CMD_RENAME_DOMAIN_FIELDS(X) \
  X(OldName, Str(4, 255), Request)      \
  X(NewName, Str(260, 255), Request)
#define CORVANE_CMD_MAKE_DOMAIN_PRIMARY_FIELDS(X) X(DomainIndex, I32(4), Request)
#define CORVANE_CMD_FIND_MAILBOX_DUPLICATE_FIELDS(X) \
  X(Mailbox, Str(4, 255), Request)               \
  X(Password, Str(260, 255), Request)            \
  X(Aliases, Str(516, 255), Request)             \
  X(DomainName, Str(772, 127), Request)          \
  X(Duplicate, Byte(900), Reply)
#define CORVANE_CMD_IS_ALIAS_FREE_FIELDS(X) \
  X(Aliases, Str(4, 255), Request)      \
  X(DomainName, Str(260, 255), Request) \
  X(AliasFree, Byte(516), Reply)
#define CORVANE_CMD_SERVICE_MESSAGE_FIELDS(X) \
  X(Service, Byte(4), Request)            \
  X(Message, I32(8), Request)             \
  X(Argument1, I32(12), Request)          \
  X(Argument2, I32(16), Request)
#define CORVANE_CMD_ANTIVIRUS_INFO_FIELDS(X) X(EngineInfo, Record(4, kRemoteAntiVirusInfoSize), Reply)
#define CORVANE_CMD_CREATE_BACKUP_FIELDS(X) X(PackageSize, I32(4), Reply)
#define CORVANE_CMD_DELETE_ACCOUNT_DATA_FIELDS(X) \
  X(MailboxFolder, Str(4, 255), Request)      \
  X(Address, Str(260, 255), Request)
#define CORVANE_CMD_GET_ACCOUNT_BY_ADDRESS_FIELDS(X) \
  X(Found, Byte(4), Reply)                       \
  X(Address, Str(5, 255), Request)               \
  X(AccountRecord, Record(264, kRemoteAccountRecordSize), Reply)
#define CORVANE_CMD_ENABLE_COMPRESSION_FIELDS(X) X(Compression, Byte(4), Both)
#define CORVANE_CMD_STORAGE_STATISTICS_FIELDS(X) \
  X(Argument1, Str(4, 127), Request)         \
  X(Argument2, Str(132, 127), Request)       \
  X(StorageStatistics, Record(260, kRemoteStorageStatisticsSize), Reply)
#define CORVANE_CMD_SPAM_DATABASE_INFO_FIELDS(X) \
  X(DatabaseVersion, Str(4, 255), Reply)     \
  X(DatabaseDate, Str(260, 255), Reply)
// Record holds a domain record (1,169 bytes) when Kind is 0; the field
// spans the larger.
#define CORVANE_CMD_CONVERT_ACCOUNT_OPTIONS_FIELDS(X) \
  X(Kind, Byte(4), Request)                       \
  X(Options, Str(5, 255), Request)                \
  X(DomainName, Str(261, 255), Request)           \
  X(Record, Record(520, kRemoteAccountRecordSize), Both)
#define CORVANE_CMD_PUT_ACCOUNT_BY_ADDRESS_FIELDS(X) \
  X(Address, Str(4, 255), Request)               \
  X(AccountRecord, Record(264, kRemoteAccountRecordSize), Request)
#define CORVANE_CMD_SERVER_INFO_FIELDS(X) \
  X(Version, Str(4, 127), Reply)      \
  X(Challenge, Str(132, 127), Reply)
#define CORVANE_CMD_SERVICE_MESSAGE_RESULT_FIELDS(X) \
  X(Service, Byte(4), Request)                   \
  X(Message, I32(8), Request)                    \
  X(Argument1, I32(12), Request)                 \
  X(Argument2, I32(16), Request)                 \
  X(Answer, I32(20), Reply)

// Every command that has fields: C(namespace, number, FIELDS).
#define CORVANE_REMOTE_COMMANDS(C)                                                         \
  C(LoginCommand, kCmdLogin, CORVANE_CMD_LOGIN_FIELDS)                                         \
  C(GetSettingsCommand, kCmdGetSettings, CORVANE_CMD_GET_SETTINGS_FIELDS)                      \
  C(PutSettingsCommand, kCmdPutSettings, CORVANE_CMD_PUT_SETTINGS_FIELDS)                      \
  C(PutDomainRecordCommand, kCmdPutDomainRecord, CORVANE_CMD_PUT_DOMAIN_RECORD_FIELDS)         \
  C(GetDomainRecordCommand, kCmdGetDomainRecord, CORVANE_CMD_GET_DOMAIN_RECORD_FIELDS)         \
  C(DeleteDomainCommand, kCmdDeleteDomain, CORVANE_CMD_DELETE_DOMAIN_FIELDS)                   \
  C(SaveAccountCommand, kCmdSaveAccount, CORVANE_CMD_SAVE_ACCOUNT_FIELDS)                      \
  C(DeleteAccountCommand, kCmdDeleteAccount, CORVANE_CMD_DELETE_ACCOUNT_FIELDS)                \
  C(PutRemoteAccountCommand, kCmdPutRemoteAccount, CORVANE_CMD_PUT_REMOTE_ACCOUNT_FIELDS)      \
  C(GetRemoteAccountCommand, kCmdGetRemoteAccount, CORVANE_CMD_GET_REMOTE_ACCOUNT_FIELDS)      \
  C(DeleteRemoteAccountCommand, kCmdDeleteRemoteAccount, CORVANE_CMD_DELETE_REMOTE_ACCOUNT_FIELDS) \
  C(OpenAccountListCommand, kCmdOpenAccountList, CORVANE_CMD_OPEN_ACCOUNT_LIST_FIELDS)         \
  C(NextAccountCommand, kCmdNextAccount, CORVANE_CMD_NEXT_ACCOUNT_FIELDS)                      \
  C(SetDomainBindingCommand, kCmdSetDomainBinding, CORVANE_CMD_SET_DOMAIN_BINDING_FIELDS)      \
  C(GetDomainBindingCommand, kCmdGetDomainBinding, CORVANE_CMD_GET_DOMAIN_BINDING_FIELDS)      \
  C(ControlServiceCommand, kCmdControlService, CORVANE_CMD_CONTROL_SERVICE_FIELDS)             \
  C(ServiceStatisticsCommand, kCmdServiceStatistics, CORVANE_CMD_SERVICE_STATISTICS_FIELDS)    \
  C(NextFreeFileNameCommand, kCmdNextFreeFileName, CORVANE_CMD_NEXT_FREE_FILE_NAME_FIELDS)     \
  C(ExportUserStatisticsCommand, kCmdExportUserStatistics, CORVANE_CMD_EXPORT_USER_STATISTICS_FIELDS) \
  C(GetDomainListCommand, kCmdGetDomainList, CORVANE_CMD_GET_DOMAIN_LIST_FIELDS)               \
  C(DomainCreatedCommand, kCmdDomainCreated, CORVANE_CMD_DOMAIN_CREATED_FIELDS)                \
  C(RenameDomainCommand, kCmdRenameDomain, CORVANE_CMD_RENAME_DOMAIN_FIELDS)                   \
  C(MakeDomainPrimaryCommand, kCmdMakeDomainPrimary, CORVANE_CMD_MAKE_DOMAIN_PRIMARY_FIELDS)   \
  C(FindMailboxDuplicateCommand, kCmdFindMailboxDuplicate, CORVANE_CMD_FIND_MAILBOX_DUPLICATE_FIELDS) \
  C(IsAliasFreeCommand, kCmdIsAliasFree, CORVANE_CMD_IS_ALIAS_FREE_FIELDS)                     \
  C(ServiceMessageCommand, kCmdServiceMessage, CORVANE_CMD_SERVICE_MESSAGE_FIELDS)             \
  C(AntiVirusInfoCommand, kCmdAntiVirusInfo, CORVANE_CMD_ANTIVIRUS_INFO_FIELDS)                \
  C(CreateBackupCommand, kCmdCreateBackup, CORVANE_CMD_CREATE_BACKUP_FIELDS)                   \
  C(DeleteAccountDataCommand, kCmdDeleteAccountData, CORVANE_CMD_DELETE_ACCOUNT_DATA_FIELDS)   \
  C(GetAccountByAddressCommand, kCmdGetAccountByAddress, CORVANE_CMD_GET_ACCOUNT_BY_ADDRESS_FIELDS) \
  C(EnableCompressionCommand, kCmdEnableCompression, CORVANE_CMD_ENABLE_COMPRESSION_FIELDS)    \
  C(StorageStatisticsCommand, kCmdStorageStatistics, CORVANE_CMD_STORAGE_STATISTICS_FIELDS)    \
  C(SpamDatabaseInfoCommand, kCmdSpamDatabaseInfo, CORVANE_CMD_SPAM_DATABASE_INFO_FIELDS)      \
  C(ConvertAccountOptionsCommand, kCmdConvertAccountOptions, CORVANE_CMD_CONVERT_ACCOUNT_OPTIONS_FIELDS) \
  C(PutAccountByAddressCommand, kCmdPutAccountByAddress, CORVANE_CMD_PUT_ACCOUNT_BY_ADDRESS_FIELDS) \
  C(ServerInfoCommand, kCmdServerInfo, CORVANE_CMD_SERVER_INFO_FIELDS)                         \
  C(ServiceMessageResultCommand, kCmdServiceMessageResult, CORVANE_CMD_SERVICE_MESSAGE_RESULT_FIELDS)

#define CORVANE_COMMAND_FIELD_ID(name, row, way) name,
#define CORVANE_COMMAND_FIELD_ROW(name, row, way) \
  CommandFieldRow(kCommand, (row).Named(#name), TCommandFieldWay::way),
#define CORVANE_COMMAND_FIELD_KEY(name, row, way)                                        \
  inline constexpr TCommandKey<Rows::kFields[static_cast<std::size_t>(Id::name)].Kind()> \
      name{&Rows::kFields[static_cast<std::size_t>(Id::name)]};
// The rows are built in a namespace of their own, where the kit's builders
// are in scope and a field named like one (ConvertAccountOptions' Record)
// does not hide it.
#define CORVANE_REMOTE_COMMAND_FIELDS(Space, number, FIELDS)                      \
  namespace Space {                                                               \
  inline constexpr int32_t kCommand = number;                                     \
  enum class Id : std::uint8_t { FIELDS(CORVANE_COMMAND_FIELD_ID) };              \
  namespace Rows {                                                                \
  CORVANE_USE_RECORD_BUILDERS;                                                    \
  inline constexpr TCommandField kFields[] = {FIELDS(CORVANE_COMMAND_FIELD_ROW)}; \
  static_assert(FieldRowsWellFormed(kFields));                                    \
  }                                                                               \
  FIELDS(CORVANE_COMMAND_FIELD_KEY)                                               \
  }

CORVANE_REMOTE_COMMANDS(CORVANE_REMOTE_COMMAND_FIELDS)
