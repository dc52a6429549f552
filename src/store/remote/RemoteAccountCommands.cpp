/*
 * Runs account and remote-account operations as single remote command exchanges. Each function
 * builds a TCommandRecord for its command, sets the request fields, hands it to ExchangeRecord,
 * and then reads its answers out of that same record, which holds the reply once the exchange is
 * done. The TRemoteResult is passed back unchanged, so the caller decides how to treat a failed
 * exchange. RemoteNextAccount sends no filter or position: it walks the list the server set up in
 * RemoteOpenAccountList, and RemoteCloseAccountList ends that list.
 */
#include "store/remote/RemoteAccountCommands.h"

#include <algorithm>
#include <cassert>
#include <cstring>

TRemoteResult RemoteSaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t index,
                                std::int32_t& newIndex) {
  TCommandRecord request(kCmdSaveAccount);
  request.Set(SaveAccountCommand::RecordIndex, index);
  request.Set(SaveAccountCommand::AccountRecord, record.Bytes());
  request.Set(SaveAccountCommand::DomainName, domain);
  const TRemoteResult result = ExchangeRecord(request);
  // newIndex is written only when a reply arrived. After a failed exchange the caller's variable
  // keeps whatever it held before, so the caller must test the result before using it.
  if (result.Exchanged) newIndex = request.Get(SaveAccountCommand::RecordIndex);
  return result;
}

TRemoteResult RemoteDeleteAccount(const std::string& domain, std::int32_t index) {
  TCommandRecord request(kCmdDeleteAccount);
  request.Set(DeleteAccountCommand::RecordIndex, index);
  request.Set(DeleteAccountCommand::DomainName, domain);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetAccountByAddress(const std::string& address, TAccountRecord& record, bool& found) {
  TCommandRecord request(kCmdGetAccountByAddress);
  request.Set(GetAccountByAddressCommand::Address, address);
  const TRemoteResult result = ExchangeRecord(request);
  // The request carries zeros where the reply puts the record, so a failed
  // exchange hands back an empty record rather than a stale one.
  record.Overlay(request.Get(GetAccountByAddressCommand::AccountRecord));
  // found is read whether or not the exchange succeeded, like the record above. Only a field value
  // of exactly 1 counts as found, so any other value reports not found.
  found = request.Get(GetAccountByAddressCommand::Found) == 1;
  return result;
}

TRemoteResult RemotePutAccountByAddress(const std::string& address, const TAccountRecord& record) {
  TCommandRecord request(kCmdPutAccountByAddress);
  request.Set(PutAccountByAddressCommand::Address, address);
  request.Set(PutAccountByAddressCommand::AccountRecord, record.Bytes());
  return ExchangeRecord(request);
}

TRemoteResult RemoteOpenAccountList(const std::string& domain, const std::string& filter, std::uint8_t flag,
                                    std::int32_t skip, std::int32_t& recordCount) {
  TCommandRecord request(kCmdOpenAccountList);
  request.Set(OpenAccountListCommand::Skip, skip);
  request.Set(OpenAccountListCommand::DomainName, domain);
  request.Set(OpenAccountListCommand::Filter, filter);
  request.Set(OpenAccountListCommand::EnumerationFlag, flag);
  const TRemoteResult result = ExchangeRecord(request);
  // recordCount is set only when a reply arrived; otherwise it keeps its previous value.
  if (result.Exchanged) recordCount = request.Get(OpenAccountListCommand::RecordCount);
  return result;
}

TRemoteResult RemoteNextAccount(TAccountRecord& record, std::int32_t& position, bool& noFurther) {
  TCommandRecord request(kCmdNextAccount);
  const TRemoteResult result = ExchangeRecord(request);
  // After a failed exchange, record, position and noFurther are all left untouched. A loop that
  // waits for noFurther must therefore also stop on a failed result.
  if (result.Exchanged) {
    record.Overlay(request.Get(NextAccountCommand::AccountRecord));
    position = request.Get(NextAccountCommand::Position);
    noFurther = request.Get(NextAccountCommand::NoFurtherRecord) == 1;
  }
  return result;
}

TRemoteResult RemoteCloseAccountList() {
  TCommandRecord request(kCmdCloseAccountList);
  return ExchangeRecord(request);
}

TRemoteResult RemoteIsAliasFree(const std::string& domain, const std::string& aliases, bool& free) {
  TCommandRecord request(kCmdIsAliasFree);
  request.Set(IsAliasFreeCommand::Aliases, aliases);
  request.Set(IsAliasFreeCommand::DomainName, domain);
  const TRemoteResult result = ExchangeRecord(request);
  // free is false whenever no reply arrived, so a failed exchange never reports the aliases as
  // available. Only a field value of exactly 1 means free.
  free = result.Exchanged && request.Get(IsAliasFreeCommand::AliasFree) == 1;
  return result;
}

TRemoteResult RemoteFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                         const std::string& aliases, const std::string& domain, bool& duplicate) {
  TCommandRecord request(kCmdFindMailboxDuplicate);
  request.Set(FindMailboxDuplicateCommand::Mailbox, mailbox);
  request.Set(FindMailboxDuplicateCommand::Password, password);
  request.Set(FindMailboxDuplicateCommand::Aliases, aliases);
  request.Set(FindMailboxDuplicateCommand::DomainName, domain);
  const TRemoteResult result = ExchangeRecord(request);
  // This works like the alias check above: duplicate is true only when a reply arrived and its
  // Duplicate field is exactly 1.
  duplicate = result.Exchanged && request.Get(FindMailboxDuplicateCommand::Duplicate) == 1;
  return result;
}

TRemoteResult RemotePutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index) {
  TCommandRecord request(kCmdPutRemoteAccount);
  request.Set(PutRemoteAccountCommand::RecordIndex, index);
  request.Set(PutRemoteAccountCommand::RemoteAccountRecord, record);
  return ExchangeRecord(request);
}

TRemoteResult RemoteGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index, std::int32_t& count) {
  TCommandRecord request(kCmdGetRemoteAccount);
  request.Set(GetRemoteAccountCommand::RecordIndex, index);
  const TRemoteResult result = ExchangeRecord(request);
  if (result.Exchanged) {
    const auto reply = request.Get(GetRemoteAccountCommand::RemoteAccountRecord);
    // The reply field is copied over the start of the caller's image, and count is set with it.
    // Both happen only when a reply arrived.
    std::copy(reply.begin(), reply.end(), record.begin());
    count = request.Get(GetRemoteAccountCommand::RecordCount);
  }
  return result;
}

TRemoteResult RemoteDeleteRemoteAccount(std::int32_t index) {
  TCommandRecord request(kCmdDeleteRemoteAccount);
  request.Set(DeleteRemoteAccountCommand::RecordIndex, index);
  return ExchangeRecord(request);
}

TRemoteResult RemoteConvertAccountOptions(bool accountKind, const std::string& domain, const std::string& options,
                                          std::span<std::uint8_t> record) {
  const std::size_t expected = accountKind ? kRemoteAccountRecordSize : kRemoteDomainRecordSize;
  assert(record.size() == expected);
  // The min keeps every copy below within the caller's span and within expected, even when the
  // assert is compiled out. expected is at most the account record size that image has. For
  // example, with accountKind false only kRemoteDomainRecordSize bytes go into the request and
  // come back.
  const std::size_t size = std::min(record.size(), expected);

  TCommandRecord request(kCmdConvertAccountOptions);
  request.Set(ConvertAccountOptionsCommand::Kind, accountKind ? 1 : 0);
  request.Set(ConvertAccountOptionsCommand::Options, options);
  request.Set(ConvertAccountOptionsCommand::DomainName, domain);
  // The field spans the larger (account) record; a domain record fills its
  // start and the rest stays zero.
  std::array<std::uint8_t, kRemoteAccountRecordSize> image{};
  std::copy_n(record.begin(), size, image.begin());
  request.Set(ConvertAccountOptionsCommand::Record, image);
  const TRemoteResult result = ExchangeRecord(request);
  // The record is written back only when result.Ok() holds, not merely Exchanged as elsewhere.
  // Only its first size bytes are written, so the zero tail of a domain record never reaches the
  // caller's span.
  if (result.Ok()) {
    const auto reply = request.Get(ConvertAccountOptionsCommand::Record);
    std::copy_n(reply.begin(), size, record.begin());
  }
  return result;
}
