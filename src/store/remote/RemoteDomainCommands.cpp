/*
 * Each domain sender builds a zero-filled TCommandRecord for its command number, sets the request
 * fields by their keys and hands the record to ExchangeRecord, which sends it, logs any failure
 * and returns whether a reply arrived with its status. Nothing is shown to the user here. The two
 * readers copy a reply field out whenever Exchanged is true, even when the status is non-zero, and
 * leave the caller's value untouched when no reply came.
 */
#include "store/remote/RemoteDomainCommands.h"

TRemoteResult RemotePutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag) {
  TCommandRecord request(kCmdPutDomainRecord);
  request.Set(PutDomainRecordCommand::DomainIndex, index);
  request.Set(PutDomainRecordCommand::DomainRecord, record.Bytes());
  // The save flag travels as the byte 1 or 0.
  request.Set(PutDomainRecordCommand::SaveFlag, saveFlag ? 1 : 0);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetDomainRecord(TDomainRecord& record, std::int32_t index) {
  TCommandRecord request(kCmdGetDomainRecord);
  request.Set(GetDomainRecordCommand::DomainIndex, index);
  const TRemoteResult result = ExchangeRecord(request);
  // A reply with a refusal status still reaches Overlay, so the caller must check Status before
  // trusting the record.
  if (result.Exchanged) record.Overlay(request.Get(GetDomainRecordCommand::DomainRecord));
  return result;
}

TRemoteResult RemoteDeleteDomain(std::int32_t index) {
  TCommandRecord request(kCmdDeleteDomain);
  request.Set(DeleteDomainCommand::DomainIndex, index);
  return ExchangeRecord(request);
}

TRemoteResult RemoteSetDomainBinding(std::int32_t index, const std::string& ipList) {
  TCommandRecord request(kCmdSetDomainBinding);
  request.Set(SetDomainBindingCommand::DomainIndex, index);
  // Set cuts a list longer than the field's capacity on a UTF-8 character boundary, so the server
  // sees a shortened list rather than an error.
  request.Set(SetDomainBindingCommand::Bindings, ipList);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetDomainBinding(std::int32_t index, std::string& ipList) {
  TCommandRecord request(kCmdGetDomainBinding);
  request.Set(GetDomainBindingCommand::DomainIndex, index);
  const TRemoteResult result = ExchangeRecord(request);
  // As with the domain record, a non-zero status still replaces ipList with the reply's text.
  if (result.Exchanged) ipList = request.Get(GetDomainBindingCommand::Bindings);
  return result;
}

TRemoteResult RemoteNotifyDomainCreated(const std::string& name) {
  TCommandRecord request(kCmdDomainCreated);
  request.Set(DomainCreatedCommand::DomainName, name);
  return ExchangeRecord(request);
}

TRemoteResult RemoteRenameDomain(const std::string& oldName, const std::string& newName) {
  TCommandRecord request(kCmdRenameDomain);
  request.Set(RenameDomainCommand::OldName, oldName);
  request.Set(RenameDomainCommand::NewName, newName);
  return ExchangeRecord(request);
}

TRemoteResult RemoteMakeDomainPrimary(std::int32_t index) {
  TCommandRecord request(kCmdMakeDomainPrimary);
  request.Set(MakeDomainPrimaryCommand::DomainIndex, index);
  return ExchangeRecord(request);
}
