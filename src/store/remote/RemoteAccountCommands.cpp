#include "store/remote/RemoteAccountCommands.h"

#include <algorithm>
#include <cassert>
#include <cstring>

TRemoteResult RemoteSaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t index,
                                std::int32_t& newIndex) {
  TCommandRecord request(kCmdSaveAccount);
  request.SetInt32("RecordIndex", index);
  request.SetRecord("AccountRecord", record.Bytes());
  request.SetString("DomainName", domain);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) newIndex = request.GetInt32("RecordIndex");
  return result;
}

TRemoteResult RemoteDeleteAccount(const std::string& domain, std::int32_t index) {
  TCommandRecord request(kCmdDeleteAccount);
  request.SetInt32("RecordIndex", index);
  request.SetString("DomainName", domain);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetAccountByAddress(const std::string& address, TAccountRecord& record, bool& found) {
  TCommandRecord request(kCmdGetAccountByAddress);
  request.SetString("Address", address);
  const TRemoteResult result = ExchangeRecord(request);
  // The request carries zeros where the reply puts the record, so a failed
  // exchange hands back an empty record rather than a stale one.
  record.Overlay(request.GetRecord("AccountRecord"));
  found = request.GetByte("Found") == 1;
  return result;
}

TRemoteResult RemotePutAccountByAddress(const std::string& address, const TAccountRecord& record) {
  TCommandRecord request(kCmdPutAccountByAddress);
  request.SetString("Address", address);
  request.SetRecord("AccountRecord", record.Bytes());
  return ExchangeRecord(request);
}

TRemoteResult RemoteOpenAccountList(const std::string& domain, const std::string& filter, std::uint8_t flag,
                                    std::int32_t skip, std::int32_t& recordCount) {
  TCommandRecord request(kCmdOpenAccountList);
  request.SetInt32("Skip", skip);
  request.SetString("DomainName", domain);
  request.SetString("Filter", filter);
  request.SetByte("EnumerationFlag", flag);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) recordCount = request.GetInt32("RecordCount");
  return result;
}

TRemoteResult RemoteNextAccount(TAccountRecord& record, std::int32_t& position, bool& noFurther) {
  TCommandRecord request(kCmdNextAccount);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    record.Overlay(request.GetRecord("AccountRecord"));
    position = request.GetInt32("Position");
    noFurther = request.GetByte("NoFurtherRecord") == 1;
  }
  return result;
}

TRemoteResult RemoteCloseAccountList() {
  TCommandRecord request(kCmdCloseAccountList);
  return ExchangeRecord(request);
}

TRemoteResult RemoteIsAliasFree(const std::string& domain, const std::string& aliases, bool& free) {
  TCommandRecord request(kCmdIsAliasFree);
  request.SetString("Aliases", aliases);
  request.SetString("DomainName", domain);
  const TRemoteResult result = ExchangeRecord(request);
  free = result.Exchanged && request.GetByte("AliasFree") == 1;
  return result;
}

TRemoteResult RemoteFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                         const std::string& aliases, const std::string& domain, bool& duplicate) {
  TCommandRecord request(kCmdFindMailboxDuplicate);
  request.SetString("Mailbox", mailbox);
  request.SetString("Password", password);
  request.SetString("Aliases", aliases);
  request.SetString("DomainName", domain);
  const TRemoteResult result = ExchangeRecord(request);
  duplicate = result.Exchanged && request.GetByte("Duplicate") == 1;
  return result;
}

TRemoteResult RemotePutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index) {
  TCommandRecord request(kCmdPutRemoteAccount);
  request.SetInt32("RecordIndex", index);
  request.SetRecord("RemoteAccountRecord", record);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index, std::int32_t& count) {
  TCommandRecord request(kCmdGetRemoteAccount);
  request.SetInt32("RecordIndex", index);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.GetRecord("RemoteAccountRecord");
    std::copy(reply.begin(), reply.end(), record.begin());
    count = request.GetInt32("RecordCount");
  }
  return result;
}

TRemoteResult RemoteDeleteRemoteAccount(std::int32_t index) {
  TCommandRecord request(kCmdDeleteRemoteAccount);
  request.SetInt32("RecordIndex", index);
  return ExchangeRecord(request);
}

TRemoteResult RemoteConvertAccountOptions(bool accountKind, const std::string& domain, const std::string& options,
                                          std::span<std::uint8_t> record) {
  const std::size_t expected = accountKind ? kRemoteAccountRecordSize : kRemoteDomainRecordSize;
  assert(record.size() == expected);
  const std::size_t size = std::min(record.size(), expected);

  TCommandRecord request(kCmdConvertAccountOptions);
  request.SetByte("Kind", accountKind ? 1 : 0);
  request.SetString("Options", options);
  request.SetString("DomainName", domain);
  // The field spans the larger (account) record; a domain record fills its
  // start and the rest stays zero.
  std::array<std::uint8_t, kRemoteAccountRecordSize> image{};
  std::copy_n(record.begin(), size, image.begin());
  request.SetRecord("Record", image);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Ok()) {
    const auto reply = request.GetRecord("Record");
    std::copy_n(reply.begin(), size, record.begin());
  }
  return result;
}
