#pragma once
// The server's remote download accounts: the file "remote.cfg" in the config
// folder, records of TRemoteAccountRecord (1,828 bytes) one after another, no
// header; the record number (from 0) is the account's index. Each record is
// stored scrambled (XorScramble from phase 0 over its 1,828 bytes). The data-
// access layer (DataAccess.h) reaches these routines in local mode; the
// remote commands 4105 to 4107 reach the same routines of the server.
//
// ReadRemoteAccount(record, number): the number of whole records in the file
// (0 when it is missing, empty or not a regular file; a torn last record is
// not counted). When number is one of them, that record is read and
// descrambled into `record`; otherwise, and on a read error, `record` is
// left as it was. Not locked: a record is read with one call, and writers
// only ever replace whole records or the whole file.
//
// WriteRemoteAccount(record, number): number -1 (or the record count)
// appends; another number below the count replaces that record; anything
// else is refused (it would leave records that were never written). The
// file is created mode 0600 when missing and kept 0600 (it holds the
// accounts' passwords); the caller's record is not changed. A torn last
// record is copied aside (KeepTornTail) before an append covers it.
//
// DeleteRemoteAccount(number): "remote.cfg" is rewritten without the record
// (a temporary file in the config folder, mode 0600, flushed and renamed over
// the old one, so a failure leaves the old file whole); the later records
// move down one place. Only once the new file is in place are the deleted
// account's data file (RemoteDataFile, under the config folder unless
// absolute) and its ".hdr", ".dom" and ".rt" files beside it deleted, and
// only where they lie inside the config folder with every link of the path
// resolved (the last component is unlinked, never followed); a file outside
// is left and an error log line says so. False for a number outside the
// records or a failed rewrite.
//
// Write and delete hold global lock 0 and an exclusive lock on
// "remote.cfg.lock" in the config folder (the services share the file), and
// afterwards, whatever the result, tell the POP3 service that its list
// changed (NotifyService(POP3, 1280, 0, 0): sent only when it runs).
// Passwords are never logged. Nothing here throws.
#include <cstdint>
#include <string_view>

#include "store/remote/RemoteAccountCommands.h"

inline constexpr std::string_view kRemoteAccountsFileName = "remote.cfg";

std::int32_t ReadRemoteAccount(TRemoteAccountImage& record, std::int32_t number);
bool WriteRemoteAccount(const TRemoteAccountImage& record, std::int32_t number);
bool DeleteRemoteAccount(std::int32_t number);
