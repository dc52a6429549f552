#pragma once
// The senders of the account commands of the remote-administration
// protocol: saving, deleting and finding accounts, the enumeration of a
// domain's accounts, the alias and login checks, the remote download
// accounts and the conversion of account options.
//
// Each sender builds its command record (TCommandRecord, zero-filled),
// sends it and reads only the reply fields its command defines; a reply
// field is taken only when a reply arrived, unless the sender says
// otherwise. None of them shows anything: TRemoteResult (RemoteCommands.h)
// tells whether a reply arrived and the status; the data-access layer
// decides what to report. Texts longer than their fields are cut on a UTF-8
// character boundary (domain names at 127 bytes in 4102/4104/4127, 95 bytes
// in 4109; other texts at 255).
//
// Secrets: the password of the duplicate-login check travels in a record
// that is wiped after the exchange.
//
// Threads: the user-interface thread, like SendCommand. Nothing throws; the
// caller owns every record passed in.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "store/remote/RemoteCommands.h"
#include "store/accounts/TAccountRecord.h"

// The image of a remote download account record, as the commands carry it.
using TRemoteAccountImage = std::array<std::uint8_t, kRemoteRemoteAccountRecordSize>;

// 4102: stores the account at index of the domain (-1: a new account);
// newIndex receives the index the server stored it at (reply +4) when a
// reply arrived.
TRemoteResult RemoteSaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t index,
                                std::int32_t& newIndex);
// 4104: deletes the account at index of the domain.
TRemoteResult RemoteDeleteAccount(const std::string& domain, std::int32_t index);

// 4135: the account that owns the address. The record is taken from the
// reply in any case: zeros when no reply arrived. found: the reply's flag.
TRemoteResult RemoteGetAccountByAddress(const std::string& address, TAccountRecord& record, bool& found);
// 4141: stores the account under the address.
TRemoteResult RemotePutAccountByAddress(const std::string& address, const TAccountRecord& record);

// 4109: opens the server's enumeration of the domain's accounts (one per
// connection). recordCount receives the reply's count when a reply arrived.
TRemoteResult RemoteOpenAccountList(const std::string& domain, const std::string& filter, std::uint8_t flag,
                                    std::int32_t skip, std::int32_t& recordCount);
// 4110: the next record of the open enumeration: record, position and the
// no-further-record flag, when a reply arrived.
TRemoteResult RemoteNextAccount(TAccountRecord& record, std::int32_t& position, bool& noFurther);
// 4111: closes the enumeration.
TRemoteResult RemoteCloseAccountList();

// 4128: free receives the reply's flag (1: no account of the domain uses any
// of the aliases); false when no reply arrived.
TRemoteResult RemoteIsAliasFree(const std::string& domain, const std::string& aliases, bool& free);
// 4127: duplicate receives the reply's flag (1: another account answers
// the same mailbox and password); false when no reply arrived.
TRemoteResult RemoteFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                         const std::string& aliases, const std::string& domain, bool& duplicate);

// 4105: stores the remote download account at index.
TRemoteResult RemotePutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index);
// 4106: the remote download account at index and the number of such
// records on the server, when a reply arrived.
TRemoteResult RemoteGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index, std::int32_t& count);
// 4107: deletes the remote download account at index.
TRemoteResult RemoteDeleteRemoteAccount(std::int32_t index);

// 4140: applies the account defaults (the options text) of the domain to
// the record: an account record (accountKind true, 2,848 bytes) or a domain
// record (1,169 bytes). The record is replaced by the reply's only when the
// server answered status 0.
TRemoteResult RemoteConvertAccountOptions(bool accountKind, const std::string& domain, const std::string& options,
                                          std::span<std::uint8_t> record);
