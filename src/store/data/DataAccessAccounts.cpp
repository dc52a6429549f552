// The account operations of TDataAccess: remote commands or the local
// account store.
#include "store/accounts/AccountDefaults.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/data/DataAccess.h"

bool TDataAccess::ServerGetAccountByAddress(const std::string& address, TAccountRecord& record) {
  // Locally the store's lookup answers directly, and a missing account reports nothing.
  if (!Remote()) return FindAccount(address, record, true);
  bool found = false;
  // found stays false when the exchange fails, so a lost reply reads as not found while the status
  // still reports the error.
  ReportRemoteError(RemoteGetAccountByAddress(address, record, found).Status);
  return found;
}

void TDataAccess::ServerPutAccountByAddress(const std::string& address, const TAccountRecord& record) {
  if (Remote()) {
    ReportRemoteError(RemotePutAccountByAddress(address, record).Status);
    return;
  }
  // Locally nothing is reported, and OperationFailed keeps its earlier value.
  SaveAccountByAddress(address, record, "");
}

std::int32_t TDataAccess::ServerSaveAccount(const std::string& domain, const TAccountRecord& record,
                                            std::int32_t index) {
  const bool isNew = Frame.NewAccount;
  // A new account is sent with number -1. An existing one is sent with its index, so index 7 saves
  // over record 7.
  std::int32_t number = isNew ? -1 : index;
  if (Remote()) {
    // It is returned only for a new account whose save succeeded; otherwise the given index comes
    // back.
    std::int32_t stored = index;
    const TRemoteResult result = RemoteSaveAccount(domain, record, number, stored);
    ReportRemoteError(result.Status);
    return isNew && result.Ok() ? stored : index;
  }
  if (!SaveAccount(domain, record, number, "")) {
    ReportFileError();
    return index;
  }
  // The local save gives no position, so a new account's index is looked up again by its aliases.
  return isNew ? FindAccountIndex(domain, record.Aliases()) : index;
}

void TDataAccess::ServerDeleteAccount(const std::string& domain, std::int32_t index) {
  if (Remote()) {
    ReportRemoteError(RemoteDeleteAccount(domain, index).Status);
    return;
  }
  if (!DeleteAccount(domain, index, "")) ReportFileError();
}

bool TDataAccess::ServerIsAliasFree(const std::string& domain, const std::string& aliases) {
  if (!Remote()) return IsAliasFree(domain, aliases);
  bool free = false;
  // The status is ignored: a failed exchange leaves free false, so the alias reads as taken and
  // nothing is reported.
  RemoteIsAliasFree(domain, aliases, free);
  return free;
}

bool TDataAccess::ServerFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                             const std::string& aliases, const std::string& domain) {
  if (!Remote()) return IsDuplicateLogin(mailbox, password, aliases, domain);
  bool duplicate = false;
  // A failed exchange leaves duplicate false, which reads as no duplicate.
  RemoteFindMailboxDuplicate(mailbox, password, aliases, domain, duplicate);
  return duplicate;
}

bool TDataAccess::ServerOpenAccountList(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                                        std::uint8_t flag, std::int32_t skip) {
  if (!Remote()) return OpenAccountList(domain, cursor, filter, flag, skip);
  // The old enumeration is closed and the cursor reset before asking, so a failed open leaves a
  // closed cursor at Position -1.
  CloseAccountList(cursor);
  cursor.Record = TAccountRecord();
  cursor.Position = -1;
  cursor.Count = 0;
  cursor.Domain = domain;
  cursor.Mode = flag;
  cursor.Filter = filter;
  const TRemoteResult result = RemoteOpenAccountList(domain, filter, flag, skip, cursor.Count);
  cursor.Open = result.Ok();
  return cursor.Open;
}

bool TDataAccess::ServerNextAccount(TAccountCursor& cursor) {
  if (!Remote()) return NextAccount(cursor);
  bool noFurther = true;
  const TRemoteResult result = RemoteNextAccount(cursor.Record, cursor.Position, noFurther);
  // Without a reply the enumeration cannot go on: a caller looping until
  // the end would otherwise never stop.
  return !result.Exchanged || noFurther;
}

void TDataAccess::ServerCloseAccountList(TAccountCursor& cursor) {
  if (!Remote()) {
    CloseAccountList(cursor);
    return;
  }
  RemoteCloseAccountList();
  // Only the cursor's Open flag changes here; the call's result is not looked at.
  cursor.Open = false;
}

std::int32_t TDataAccess::ServerGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index) {
  // An unset hook reads as zero records.
  if (!Remote()) return LocalHooks.ReadRemoteAccount ? LocalHooks.ReadRemoteAccount(record, index) : 0;
  std::int32_t count = 0;
  // count stays 0 on a lost reply, which looks like an empty list, and nothing is reported.
  RemoteGetRemoteAccount(record, index, count);
  return count;
}

void TDataAccess::ServerPutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index) {
  if (Remote()) {
    ReportRemoteError(RemotePutRemoteAccount(record, index).Status);
    return;
  }
  // An unset hook counts as a failed write and is reported like one.
  if (!LocalHooks.WriteRemoteAccount || !LocalHooks.WriteRemoteAccount(record, index)) ReportFileError();
}

void TDataAccess::ServerDeleteRemoteAccount(std::int32_t index) {
  if (Remote()) {
    ReportRemoteError(RemoteDeleteRemoteAccount(index).Status);
    return;
  }
  if (!LocalHooks.DeleteRemoteAccount || !LocalHooks.DeleteRemoteAccount(index)) ReportFileError();
}

void TDataAccess::ServerConvertAccountOptions(int kind, const std::string& domain, const std::string& options,
                                              std::span<std::uint8_t> record) {
  // Any kind other than 1 is handled as a domain record.
  const bool accountKind = kind == 1;
  if (Remote()) {
    // The sender copies the reply's record back only on status 0, which is
    // exactly when the report leaves the failure flag clear.
    ReportRemoteError(RemoteConvertAccountOptions(accountKind, domain, options, record).Status);
    return;
  }
  // A non-empty options text serves both as the flag and as the file name; locally nothing is
  // reported.
  LoadAccountDefaults(accountKind, domain, record, !options.empty(), options);
}
