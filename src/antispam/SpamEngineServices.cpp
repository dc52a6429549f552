/*
 * Holds one process-wide services set behind a mutex. Setting it replaces the whole set, and
 * reading it returns a copy, so no caller sees a half-replaced set.
 */
#include "antispam/SpamEngineServices.h"

#include <mutex>

namespace {

std::mutex spamServicesMutex;

TSpamEngineServices& SpamServicesSlot() {
  static TSpamEngineServices services;
  return services;
}

}  // namespace

void SetSpamEngineServices(TSpamEngineServices services) {
  std::lock_guard lock(spamServicesMutex);
  SpamServicesSlot() = std::move(services);
}

TSpamEngineServices SpamEngineServices() {
  std::lock_guard lock(spamServicesMutex);
  return SpamServicesSlot();
}
