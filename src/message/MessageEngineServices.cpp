/*
 * Keeps one process-wide TMessageEngineServices behind a mutex. Setting replaces it whole, and
 * reading returns a copy taken under the lock.
 */
#include "message/MessageEngineServices.h"

#include <mutex>

namespace {

std::mutex servicesMutex;

TMessageEngineServices& Services() {
  // A function-local static, built on first use as a default set whose members are all empty.
  static TMessageEngineServices services;
  return services;
}

}  // namespace

void SetMessageEngineServices(TMessageEngineServices services) {
  std::lock_guard lock(servicesMutex);
  Services() = std::move(services);
}

TMessageEngineServices MessageEngineServices() {
  std::lock_guard lock(servicesMutex);
  return Services();
}
