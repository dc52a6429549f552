/*
 * Sends pipe notifications only after IsServiceRunning reports ssRunning. The configuration reload
 * goes out through SendServiceWindowMessage without that check.
 */
#include "store/ServiceNotify.h"

#include "store/ServiceControl.h"

bool NotifyService(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  return IsServiceRunning(type, ssRunning) && PipeNotify(type, message, first, second);
}

// A stopped service and an answer of zero both return 0.
std::int32_t NotifyServiceResult(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  return IsServiceRunning(type, ssRunning) ? PipeNotifyResult(type, message, first, second) : 0;
}

void NotifyServicesConfigReload(bool withControl) {
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare})
    SendServiceWindowMessage(type, smReload, rlConfiguration, 0);
  if (withControl) SendServiceWindowMessage(kServiceControl, smReload, rlConfiguration, 0);
}

void NotifyAllServicesReload() {
  // Goes through NotifyService, so stopped services are skipped and the pipe results are not
  // collected.
  for (int type : {kServiceSMTP, kServicePOP3, kServiceIM, kServiceGroupWare, kServiceControl})
    NotifyService(type, smReload, rlDatabaseTables, 0);
}
