#pragma once
// The senders of the domain commands of the remote-administration protocol:
// the domain record, deleting a domain's data, the domain's IP binding,
// and the notices of a created, renamed or newly primary domain.
//
// Each sender builds its command record (TCommandRecord, zero-filled),
// sends it and reads only the reply fields its command defines. None of them
// shows anything: the result tells whether a reply arrived (Exchanged) and
// the status field after the exchange (Status: 0 success; the server's
// status; on a failed exchange the command number, so a failure never reads
// as success). The data-access layer decides what to report.
//
// Threads: the user-interface thread, like SendCommand. Nothing throws; the
// caller owns every record passed in.
#include <cstdint>
#include <string>

#include "store/remote/RemoteCommands.h"
#include "store/accounts/TDomainRecord.h"

// 4099: stores the record as the domain at index; saveFlag is the created
// flag of the server's record save.
TRemoteResult RemotePutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag);
// 4100: the record of the domain at index, copied into `record` when the
// exchange succeeded (whatever the status); left alone otherwise.
TRemoteResult RemoteGetDomainRecord(TDomainRecord& record, std::int32_t index);
// 4101: deletes the data of the domain at index.
TRemoteResult RemoteDeleteDomain(std::int32_t index);

// 4112: binds the ";"-list of IP addresses (at most 255 bytes) to the
// domain at index.
TRemoteResult RemoteSetDomainBinding(std::int32_t index, const std::string& ipList);
// 4113: the domain's bound addresses, into ipList when the exchange
// succeeded; left alone otherwise.
TRemoteResult RemoteGetDomainBinding(std::int32_t index, std::string& ipList);

// 4124: a domain of that name was created.
TRemoteResult RemoteNotifyDomainCreated(const std::string& name);
// 4125: renames a domain (names at most 255 bytes).
TRemoteResult RemoteRenameDomain(const std::string& oldName, const std::string& newName);
// 4126: makes the domain at index the primary domain.
TRemoteResult RemoteMakeDomainPrimary(std::int32_t index);
