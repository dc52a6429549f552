// A stand-in of the Avast engine library for the dispatcher's tests: a file
// holding "INFECTED-MARK" is found (virus id 77, "Fake.Avast.Marker"), one
// holding "PASSWORD-MARK" is reported password protected; a repair replaces
// the marker. Instances are counted so tests can see that every one closes.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

// C names with default visibility, so a loader can find each entry by its plain name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Filled only through the caller's result callback; nothing here writes it directly.
struct ScanResult {
  std::uint32_t VirusId;
  std::uint32_t Flags;
};
using ResultCallback = std::int32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, ScanResult*,
                                        std::uint8_t*);
using SizeCallback = std::int32_t (*)(std::uint8_t, std::uint32_t);
// The handle given to the caller keeps the two callbacks from initialisation; it is freed by
// avworkClose.
struct Instance {
  ResultCallback Result;
  SizeCallback Size;
};
// Raised by each successful initialise and lowered by each close; balanced opens and closes leave
// it at 0.
int gOpen = 0;

// A missing file gives an empty string, so no marker matches and the scan reports nothing.
std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

FAKE_EXPORT int FakeAvastOpenInstances() { return gOpen; }

FAKE_EXPORT std::int32_t avworkInitialize(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                          std::int32_t e, ResultCallback result, SizeCallback size, std::int32_t,
                                          void** instance) {
  // Any unexpected argument or a null callback fails with 9 before anything is allocated.
  if (a != 0 || b != -1 || c != 253 || d != 0x820000 || e != 32 || !result || !size) return 9;
  // The size callback answers as the contract says.
  if (size(1, 16777217) != 0 || size(0, 16777217) != 1 || size(1, 10) != 1) return 8;
  *instance = new Instance{result, size};
  ++gOpen;
  return 0;
}
FAKE_EXPORT std::int32_t avworkClose(void* instance) {
  delete static_cast<Instance*>(instance);
  --gOpen;
  return 0;
}
FAKE_EXPORT std::int32_t avworkCleanup() { return 0; }
// Both markers are checked independently: a file with both gets the password callback, then the
// virus callback. The stop flag is ignored, and the call returns 0 in every case.
FAKE_EXPORT std::int32_t avfilesScanReal(void* instance, const char* path, ScanResult* result, std::int32_t) {
  auto* i = static_cast<Instance*>(instance);
  const std::string text = ReadAll(path);
  std::uint8_t stop = 0;
  if (text.find("PASSWORD-MARK") != std::string::npos) i->Result(0, 0, 42056, 1, result, &stop);
  if (text.find("INFECTED-MARK") != std::string::npos) i->Result(0, 77, 0, 0, result, &stop);
  return 0;
}
FAKE_EXPORT std::int32_t avscanGetVirusDetails(void*, std::uint32_t id, char* buffer) {
  // Other ids leave the buffer untouched.
  if (id == 77) std::strcpy(buffer, "  Fake.Avast.Marker");
  return 0;
}
FAKE_EXPORT std::int32_t avscanRepair(void*, const char* path, std::uint32_t id, std::int32_t, std::uint32_t* out) {
  if (id != 77) return 1;
  std::string text = ReadAll(path);
  const std::size_t at = text.find("INFECTED-MARK");
  if (at == std::string::npos) return 1;
  // 13 is the length of both "INFECTED-MARK" and "repaired-mark", so the file keeps its size; only
  // the first marker is replaced.
  text.replace(at, 13, "repaired-mark");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  *out = 1;
  return 0;
}
// Writes the version at offset 4, the count at 8 and ten bytes of text at 12 without a terminator;
// the block must hold at least 22 bytes, and bytes 0 to 3 are left as they were.
FAKE_EXPORT std::int32_t avscanGetVpsInformation(unsigned char* block) {
  const std::uint32_t version = 0x0A1B2C3D, count = 4242;
  std::memcpy(block + 4, &version, 4);
  std::memcpy(block + 8, &count, 4);
  std::memcpy(block + 12, "15.12.2026", 10);
  return 0;
}
// These entries do nothing and report success.
FAKE_EXPORT std::int32_t avscanGetVirusID() { return 0; }
FAKE_EXPORT std::int32_t avscanGetVirusCount() { return 0; }
FAKE_EXPORT std::int32_t fsSetAvastDataPath() { return 0; }
FAKE_EXPORT std::int32_t fsGetAvastDataPath() { return 0; }
