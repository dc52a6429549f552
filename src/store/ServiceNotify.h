#pragma once
// Notifications to the services that run on this machine: the requests of
// ServicePipe, sent only when the service runs, and the reloads sent to all
// of them after the configuration or the database tables changed.
#include <cstdint>

#include "store/ServicePipe.h"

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
