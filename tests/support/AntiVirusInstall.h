#pragma once
// The anti-virus engines in a test installation: the program's own engine
// (DKAV.so) with a signature folder of the test's own (no download), and
// the stand-ins of the vendor engines, each copied where the dispatcher
// looks for it. Signatures: the anti-virus test file by its MD5
// ("Test.File.Sample") and the bytes "INFECTED-MARK" anywhere in a file
// ("Test.Marker.Ndb").
#include <clamav.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "antispam/EicarTestFile.h"
#include "support/TestInstallation.h"

namespace testsupport {

inline std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    hex += b;
  }
  return hex;
}

inline std::string HexOf(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", c);
    hex += b;
  }
  return hex;
}

// Writes the signature files into the folder (relative to the install
// folder); returns its native path.
inline std::string WriteTestSignatures(TestInstallation& install, const std::string& folder = "avdb/") {
  const std::string eicar = EicarTestFile();
  install.Write(folder + "test.hdb", Md5Hex(eicar) + ":" + std::to_string(eicar.size()) + ":Test.File.Sample\n");
  install.Write(folder + "test.ndb", "Test.Marker.Ndb:0:*:" + HexOf("INFECTED-MARK") + "\n");
  return install.file(folder);
}

// A new file put in place by a rename: a library still mapped from an
// earlier copy keeps its pages.
inline void CopyEngine(TestInstallation& install, const std::string& from, const std::string& relative) {
  const std::filesystem::path target = install.file(relative);
  std::filesystem::create_directories(target.parent_path());
  const std::filesystem::path fresh = target.string() + ".new";
  std::filesystem::copy_file(from, fresh, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(fresh, target);
}

// The program's engine with the test signatures in "avdb/".
inline void InstallDkavEngine(TestInstallation& install) {
  // The test program uses ClamAV itself, so the library stays loaded when
  // the engine is unloaded and what it keeps for the process is known by
  // name (tests/lsan.supp).
  (void)cl_retver();
  WriteTestSignatures(install);
  CopyEngine(install, CORVANE_DKAV_ENGINE, "DKAV.so");
  install.Write("DKAV.cfg", "DatabaseFolder=avdb\n");
}

inline void InstallFakeAvast(TestInstallation& install) { CopyEngine(install, CORVANE_FAKE_AVAST, "avast/aswengin.so"); }
inline void InstallFakeSymantec(TestInstallation& install) {
  CopyEngine(install, CORVANE_FAKE_SYMANTEC, "symcsapi/symcsapi.so");
}

}  // namespace testsupport
