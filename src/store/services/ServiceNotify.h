#pragma once
// Notifications to the services that run on this machine: the requests of
// ServicePipe, sent only when the service runs, the reloads sent to all of
// them after the configuration or the database tables changed, and the
// counters of those that run.
#include <array>
#include <cstdint>

#include "store/services/ServicePipe.h"

// When the service runs (IsServiceRunning, ssRunning): pcNotify, true when
// written. A stopped service is sent nothing: false.
bool NotifyService(int type, std::uint32_t message, std::int32_t first, std::int32_t second);
// When the service runs: pcNotifyWithAnswer and its answer; else 0.
std::int32_t NotifyServiceResult(int type, std::uint32_t message, std::int32_t first, std::int32_t second);

// smReload (rlConfiguration) to SMTP, POP3, IM and GroupWare, and Control
// when withControl is set, through SendServiceWindowMessage; after a restored
// configuration backup.
void NotifyServicesConfigReload(bool withControl);
// NotifyService smReload (rlDatabaseTables) to SMTP, POP3, IM, GroupWare and
// Control; after the database tables were created or changed.
void NotifyAllServicesReload();

// The seven counter records of the services on this machine, in the
// monitor's slot order (0 SMTP, 1 POP3, 2 IMAP, 3 Control, 4 IM, 5 GroupWare,
// 6 FTP): each asked through its socket when it runs (IMAP with POP3's
// program), FTP only when `ftpActive` and Control runs; the others zeroed.
// May block on a service that does not answer: call it off the
// user-interface thread.
std::array<TServiceStatistics, 7> FetchLocalServiceStatistics(bool ftpActive);
