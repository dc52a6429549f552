// A stand-in of the Symantec scan engine client: "INFECTED-MARK" in a file
// is the problem "Fake.Symantec.Marker" (answer -1), "ERROR-MARK" an answer
// of -7 without a result, anything else clean.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// C names with default visibility, so a loader can find each entry by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Raised by each successful start-up and lowered by each shut-down.
int gClients = 0;
}

FAKE_EXPORT int FakeSymantecOpenClients() { return gClients; }
FAKE_EXPORT std::int32_t ScanClientStartUp(void** client, const char* server) {
  // A server string without the "server:" prefix fails with 1, and no client is made.
  if (!server || std::strncmp(server, "server:", 7) != 0) return 1;
  *client = new int(1);
  ++gClients;
  return 0;
}
FAKE_EXPORT std::int32_t ScanClientScanFile(void*, const char* path, const char* path2, std::int32_t,
                                            const char* policy, void** result) {
  // Both path arguments must be equal and the policy exactly "ScanOnly:1"; otherwise the call
  // fails with -9.
  if (std::strcmp(path, path2) != 0 || std::strcmp(policy, "ScanOnly:1") != 0) return -9;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The error answer allocates no result, so there is nothing for the caller to free.
  if (text.find("ERROR-MARK") != std::string::npos) return -7;
  *result = new int(2);
  return text.find("INFECTED-MARK") != std::string::npos ? -1 : 0;
}
FAKE_EXPORT std::int32_t ScanResultGetNumProblems(void*, std::int32_t* count) {
  *count = 1;
  return 0;
}
FAKE_EXPORT std::int32_t ScanResultGetProblem(void*, std::int32_t index, std::int32_t attribute, char* buffer,
                                              std::int32_t* length) {
  // Only index 0, attribute 1 and an incoming length of 512 are accepted; the name is copied with
  // its spaces and the length becomes 22.
  if (index != 0 || attribute != 1 || *length != 512) return 1;
  std::strcpy(buffer, " Fake.Symantec.Marker ");
  *length = static_cast<std::int32_t>(std::strlen(buffer));
  return 0;
}
FAKE_EXPORT std::int32_t ScanResultsFree(void* result) {
  delete static_cast<int*>(result);
  return 0;
}
FAKE_EXPORT std::int32_t ScanClientShutDown(void* client) {
  delete static_cast<int*>(client);
  --gClients;
  return 0;
}
