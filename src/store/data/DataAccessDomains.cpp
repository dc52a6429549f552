// The domain operations of TDataAccess: remote commands or the local domain
// list and domain store, and the domain-record cache.
#include "store/data/DataAccess.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/settings/ServerSettingsStore.h"

void TDataAccess::ServerNotifyDomainCreated(const std::string& name) {
  if (Remote()) {
    ReportRemoteError(RemoteNotifyDomainCreated(name).Status);
    return;
  }
  if (!NotifyDomainCreated(name)) ReportFileError();
}

bool TDataAccess::ServerRenameDomain(const std::string& oldName, const std::string& newName) {
  if (!Remote()) {
    // A refused rename must reach the caller's failure test like any other.
    if (RenameDomain(oldName, newName)) return true;
    ReportFileError();
    return false;
  }
  const TRemoteResult result = RemoteRenameDomain(oldName, newName);
  ReportRemoteError(result.Status);
  // The list shows the server's domains: a rename the server refused or
  // never saw must not show the new name.
  if (!result.Ok()) return false;
  return SetDomainName(GetDomainIndex(oldName, true), newName);
}

void TDataAccess::FetchDomainList() {
  if (!Remote()) return;
  ReportRemoteError(::FetchDomainList(ServerSettings()));
}

void TDataAccess::ServerDeleteDomain(std::int32_t index) {
  if (Remote()) {
    ReportRemoteError(RemoteDeleteDomain(index).Status);
    return;
  }
  if (!DeleteDomainData(index)) ReportFileError();
}

void TDataAccess::ServerGetDomainRecord(TDomainRecord& record, std::int32_t index, bool reload) {
  record = TDomainRecord();
  record.SetAdministratorAlias(kDefaultReservedNames);
  if (reload) {
    Frame.NewDomain = false;
    Frame.ForgetDomainRecord();
  }
  if (!Frame.NewDomain) {
    if (Frame.CachedDomainIndex == index) {
      record = Frame.CachedDomainRecord;
      return;
    }
    bool read = false;
    if (Remote()) {
      const TRemoteResult result = RemoteGetDomainRecord(record, index);
      ReportRemoteError(result.Status);
      read = result.Ok();
    } else {
      read = LoadDomainRecordByIndex(record, index);
    }
    // A failed read is not the server's record: cached, the next read would
    // hand it out without asking and a later save would store it.
    if (!read) {
      Frame.ForgetDomainRecord();
      return;
    }
  }
  Frame.CachedDomainIndex = index;
  Frame.CachedDomainRecord = record;
}

void TDataAccess::ServerPutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag) {
  bool stored = false;
  if (Remote()) {
    const TRemoteResult result = RemotePutDomainRecord(record, index, saveFlag);
    ReportRemoteError(result.Status);
    stored = result.Ok();
  } else {
    stored = SaveDomainRecord(record, index, saveFlag);
    if (!stored) ReportFileError();
  }
  // Only what the store holds now may answer the next read.
  if (stored) {
    Frame.CachedDomainIndex = index;
    Frame.CachedDomainRecord = record;
  } else {
    Frame.ForgetDomainRecord();
  }
  if (Frame.OnDomainStored) Frame.OnDomainStored();
}

void TDataAccess::ServerGetDomainBinding(std::int32_t index, std::string& ipList) {
  ipList.clear();
  if (index >= ServerSettings().DomainCount()) return;
  if (!Remote()) {
    GetDomainBinding(index, ipList);
    return;
  }
  const TRemoteResult result = RemoteGetDomainBinding(index, ipList);
  if (!result.Exchanged) ipList = Frame.BoundIPText;
  ReportRemoteError(result.Status);
}

void TDataAccess::ServerSetDomainBinding(std::int32_t index, const std::string& ipList) {
  if (!Remote()) {
    if (!SetDomainBinding(index, ipList, false)) ReportFileError();
    return;
  }
  const TRemoteResult result = RemoteSetDomainBinding(index, ipList);
  ReportRemoteError(result.Status);
  // Only the in-memory flag follows the server; its "bind.dat" is not ours.
  if (result.Ok()) SetDomainBinding(index, ipList, true);
}
