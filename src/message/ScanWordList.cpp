/*
 * Holds one process-wide word-list factory behind a mutex; MakeScanWordList copies it under the
 * lock, calls the copy outside it, and returns nullptr while none is set.
 */
#include "message/ScanWordList.h"

#include <mutex>

namespace {
std::mutex gFactoryMutex;
TScanWordListFactory& FactorySlot() {
  static TScanWordListFactory factory;
  return factory;
}
}  // namespace

void SetScanWordListFactory(TScanWordListFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  FactorySlot() = std::move(factory);
}

std::unique_ptr<IScanWordList> MakeScanWordList() {
  TScanWordListFactory factory;
  {
    std::lock_guard lock(gFactoryMutex);
    factory = FactorySlot();
  }
  return factory ? factory() : nullptr;
}
