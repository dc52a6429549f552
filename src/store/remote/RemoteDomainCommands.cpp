#include "store/remote/RemoteDomainCommands.h"

TRemoteResult RemotePutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag) {
  TCommandRecord request(kCmdPutDomainRecord);
  request.SetInt32("DomainIndex", index);
  request.SetRecord("DomainRecord", record.Bytes());
  request.SetByte("SaveFlag", saveFlag ? 1 : 0);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetDomainRecord(TDomainRecord& record, std::int32_t index) {
  TCommandRecord request(kCmdGetDomainRecord);
  request.SetInt32("DomainIndex", index);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) record.Overlay(request.GetRecord("DomainRecord"));
  return result;
}

TRemoteResult RemoteDeleteDomain(std::int32_t index) {
  TCommandRecord request(kCmdDeleteDomain);
  request.SetInt32("DomainIndex", index);
  return ExchangeRecord(request);
}

TRemoteResult RemoteSetDomainBinding(std::int32_t index, const std::string& ipList) {
  TCommandRecord request(kCmdSetDomainBinding);
  request.SetInt32("DomainIndex", index);
  request.SetString("Bindings", ipList);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetDomainBinding(std::int32_t index, std::string& ipList) {
  TCommandRecord request(kCmdGetDomainBinding);
  request.SetInt32("DomainIndex", index);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) ipList = request.GetString("Bindings");
  return result;
}

TRemoteResult RemoteNotifyDomainCreated(const std::string& name) {
  TCommandRecord request(kCmdDomainCreated);
  request.SetString("DomainName", name);
  return ExchangeRecord(request);
}

TRemoteResult RemoteRenameDomain(const std::string& oldName, const std::string& newName) {
  TCommandRecord request(kCmdRenameDomain);
  request.SetString("OldName", oldName);
  request.SetString("NewName", newName);
  return ExchangeRecord(request);
}

TRemoteResult RemoteMakeDomainPrimary(std::int32_t index) {
  TCommandRecord request(kCmdMakeDomainPrimary);
  request.SetInt32("DomainIndex", index);
  return ExchangeRecord(request);
}
