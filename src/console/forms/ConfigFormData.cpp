// The main window's server data access: the pages call these by the names
// they know; the work and its reports are Data's (store/DataAccess.h).
#include "console/forms/ConfigForm.h"

// Each method here passes its arguments to Data's method of the same name unchanged and returns
// Data's result as is, so behaviour on bad indexes or names is Data's.
void TConfigForm::ServerNotifyDomainCreated(const std::string& name) { Data.ServerNotifyDomainCreated(name); }

// The bool is Data's rename result.
bool TConfigForm::ServerRenameDomain(const std::string& oldName, const std::string& newName) {
  return Data.ServerRenameDomain(oldName, newName);
}

void TConfigForm::ServerDeleteDomain(std::int32_t index) { Data.ServerDeleteDomain(index); }

// `reload` goes straight through to Data.
void TConfigForm::ServerGetDomainRecord(TDomainRecord& record, std::int32_t index, bool reload) {
  Data.ServerGetDomainRecord(record, index, reload);
}

// `saveFlag` goes straight through to Data.
void TConfigForm::ServerPutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag) {
  Data.ServerPutDomainRecord(record, index, saveFlag);
}

void TConfigForm::ServerGetDomainBinding(std::int32_t index, std::string& ipList) {
  Data.ServerGetDomainBinding(index, ipList);
}

void TConfigForm::ServerSetDomainBinding(std::int32_t index, const std::string& ipList) {
  Data.ServerSetDomainBinding(index, ipList);
}

// The result is Data's bool, and `record` is filled by Data.
bool TConfigForm::ServerGetAccountByAddress(const std::string& address, TAccountRecord& record) {
  return Data.ServerGetAccountByAddress(address, record);
}

void TConfigForm::ServerPutAccountByAddress(const std::string& address, const TAccountRecord& record) {
  Data.ServerPutAccountByAddress(address, record);
}

// The returned index is whatever Data's save returns.
std::int32_t TConfigForm::ServerSaveAccount(const std::string& domain, const TAccountRecord& record,
                                            std::int32_t index) {
  return Data.ServerSaveAccount(domain, record, index);
}

void TConfigForm::ServerDeleteAccount(const std::string& domain, std::int32_t index) {
  Data.ServerDeleteAccount(domain, index);
}

bool TConfigForm::ServerIsAliasFree(const std::string& domain, const std::string& aliases) {
  return Data.ServerIsAliasFree(domain, aliases);
}

bool TConfigForm::ServerFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                             const std::string& aliases, const std::string& domain) {
  return Data.ServerFindMailboxDuplicate(mailbox, password, aliases, domain);
}

// The cursor is held by the caller. The same object is then passed to ServerNextAccount and
// ServerCloseAccountList, which also forward to Data.
bool TConfigForm::ServerOpenAccountList(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                                        std::uint8_t flag, std::int32_t skip) {
  return Data.ServerOpenAccountList(cursor, domain, filter, flag, skip);
}

bool TConfigForm::ServerNextAccount(TAccountCursor& cursor) { return Data.ServerNextAccount(cursor); }

void TConfigForm::ServerCloseAccountList(TAccountCursor& cursor) { Data.ServerCloseAccountList(cursor); }

std::int32_t TConfigForm::ServerGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index) {
  return Data.ServerGetRemoteAccount(record, index);
}

void TConfigForm::ServerPutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index) {
  Data.ServerPutRemoteAccount(record, index);
}

void TConfigForm::ServerDeleteRemoteAccount(std::int32_t index) { Data.ServerDeleteRemoteAccount(index); }

// `record` is a std::span, a writable view of the caller's bytes, so Data writes into the caller's
// buffer directly.
void TConfigForm::ServerConvertAccountOptions(int kind, const std::string& domain, const std::string& options,
                                              std::span<std::uint8_t> record) {
  Data.ServerConvertAccountOptions(kind, domain, options, record);
}

void TConfigForm::ServerGetStorageStatistics(TStorageStatisticsImage& statistics, const std::string& first,
                                             const std::string& second) {
  Data.ServerGetStorageStatistics(statistics, first, second);
}

bool TConfigForm::ServerGetSpamDatabaseInfo(TSpamDatabaseInfo& info) { return Data.ServerGetSpamDatabaseInfo(info); }

// `fileName` and `number` are out-parameters filled by Data; `firstNumber` is passed as given.
void TConfigForm::ServerNextFreeFileName(const std::string& folder, const std::string& extension,
                                         std::string& fileName, std::int32_t firstNumber, std::int32_t& number) {
  Data.ServerNextFreeFileName(folder, extension, fileName, firstNumber, number);
}

// This variant returns Data's bool, while SendServiceMessageResult returns Data's integer result
// for the same arguments.
bool TConfigForm::SendServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second) {
  return Data.SendServiceMessage(service, message, first, second);
}

std::int32_t TConfigForm::SendServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                                   std::int32_t second) {
  return Data.SendServiceMessageResult(service, message, first, second);
}

// `result` receives the call's text output; the four string arguments go through in order.
bool TConfigForm::ServerCallGroupWare(std::string& result, const std::string& functionName, const std::string& a,
                                      const std::string& b, const std::string& c, const std::string& d) {
  return Data.ServerCallGroupWare(result, functionName, a, b, c, d);
}

// The fetch result is Data's, and `text` is filled by Data.
TFetchResult TConfigForm::ServerLoadFileText(const std::string& path, std::string& text) {
  return Data.ServerLoadFileText(path, text);
}
