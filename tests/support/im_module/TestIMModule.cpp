// A stand-in IM service module for the tests of the module loader: it keeps
// what ModuleInit was given, refuses a service whose name starts with
// "refuse", and sends stanzas through the callback when a test asks it to.
// Built once with ModuleInit and once without it (CORVANE_NO_MODULE_INIT).
#include <cstdint>
#include <cstring>
#include <string>

#include "store/services/IMModuleContract.h"

namespace {
std::string gName;
std::string gPaths;
TIMModuleCallbackFunction gCallback = nullptr;
int gInitCalls = 0;
}  // namespace

extern "C" {

#ifndef CORVANE_NO_MODULE_INIT
__attribute__((visibility("default"))) int32_t ModuleInit(const char* name, const char* paths,
                                                           TIMModuleCallbackFunction callback) {
  ++gInitCalls;
  gName = name ? name : "";
  gPaths = paths ? paths : "";
  gCallback = callback;
  if (std::strncmp(gName.c_str(), "refuse", 6) == 0) return 1;
  // A module may hand a stanza back before it returns from ModuleInit.
  if (std::strncmp(gName.c_str(), "eager", 5) == 0 && callback)
    callback(0, "eager@example.com", "<message to='eager@example.com'><body>hello from init</body></message>");
  return 0;
}
#endif

__attribute__((visibility("default"))) int32_t ModuleDone() { return 0; }
__attribute__((visibility("default"))) int32_t ModuleXML(const char*) { return 0; }

// What the tests read back.
__attribute__((visibility("default"))) const char* TestIMModuleName() { return gName.c_str(); }
__attribute__((visibility("default"))) const char* TestIMModulePaths() { return gPaths.c_str(); }
__attribute__((visibility("default"))) int TestIMModuleInitCalls() { return gInitCalls; }
// Sends a stanza through the callback ModuleInit was given; -1 without one.
__attribute__((visibility("default"))) int32_t TestIMModuleSend(const char* jid, const char* stanza) {
  return gCallback ? gCallback(0, jid, stanza) : -1;
}
}
