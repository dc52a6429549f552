// A stand-in scanner library with the "avScanFile" entry: a file holding
// "INFECTED-MARK" is infected ("Test.Marker"), one holding "ERROR-MARK"
// makes the call fail, anything else is clean.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern "C" __attribute__((visibility("default"))) std::int32_t avScanFile(const char* path, std::int32_t context,
                                                                         std::uint32_t* flags, char* name) {
  if (context != 0) return 5;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 2;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("ERROR-MARK") != std::string::npos) return 3;
  if (text.find("INFECTED-MARK") != std::string::npos) {
    *flags |= 1;
    std::strcpy(name, "Test.Marker");
  }
  return 0;
}
