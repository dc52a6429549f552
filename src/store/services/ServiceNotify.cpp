/*
 * Wraps the socket requests of ServicePipe in a running check, so that stopped services are not
 * contacted. Sends reload messages out to fixed lists of services and gathers the seven counter
 * records. Each program's running state is asked once, and types hosted by that program reuse the
 * answer.
 */
#include "store/services/ServiceNotify.h"

#include "store/services/ServiceControl.h"

bool NotifyService(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  // PipeNotify runs only after the running check passed; a service that stops in between still
  // gives false, because its socket no longer opens.
  return IsServiceRunning(type, ssRunning) && PipeNotify(type, message, first, second);
}

std::int32_t NotifyServiceResult(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  return IsServiceRunning(type, ssRunning) ? PipeNotifyResult(type, message, first, second) : 0;
}

void NotifyServicesConfigReload(bool withControl) {
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare})
    SendServiceWindowMessage(type, smReload, rlConfiguration, 0);
  if (withControl) SendServiceWindowMessage(kServiceControl, smReload, rlConfiguration, 0);
}

void NotifyAllServicesReload() {
  // Goes through NotifyService, so stopped services are skipped, and nothing waits for an answer.
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare, kServiceControl})
    NotifyService(type, smReload, rlDatabaseTables, 0);
}

std::array<TServiceStatistics, 7> FetchLocalServiceStatistics(bool ftpActive) {
  std::array<TServiceStatistics, 7> records{};
  const bool smtp = IsServiceRunning(kServiceSMTP, ssRunning);
  const bool pop3 = IsServiceRunning(kServicePOP3, ssRunning);
  const bool im = IsServiceRunning(kServiceIM, ssRunning);
  const bool control = IsServiceRunning(kServiceControl, ssRunning);
  const bool groupWare = IsServiceRunning(kServiceGroupWare, ssRunning);
  GetServiceStatistics(kServiceSMTP, records[0], smtp);
  GetServiceStatistics(kServicePOP3, records[1], pop3);
  // IMAP is hosted by POP3's program, so POP3's running state decides whether its counters are
  // asked for.
  GetServiceStatistics(kServiceIMAP, records[2], pop3);
  GetServiceStatistics(kServiceControl, records[3], control);
  GetServiceStatistics(kServiceIM, records[4], im);
  GetServiceStatistics(kServiceGroupWare, records[5], groupWare);
  // FTP is hosted by Control; with either condition false, GetServiceStatistics leaves slot 6
  // zeroed.
  GetServiceStatistics(kServiceFTP, records[6], ftpActive && control);
  return records;
}
