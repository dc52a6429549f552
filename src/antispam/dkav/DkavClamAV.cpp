// The program's own integrated anti-virus engine: ClamAV behind the
// engine contract of "DKAV.so" (see antispam/AntiVirusEngines.h).
//
//   uint8_t DKAV_Init(void)  true when the engine is ready: the signatures
//                            of its folder are loaded and compiled.
//   uint8_t DKAV_ScanFile(char path[1025], int32_t* result, char name[1025])
//                            true when the file was scanned; result 1 with
//                            the name for a find, 4 for an encrypted
//                            (password-protected) archive, 0 clean.
//
// The signature folder is the engine's setting: the line
// "DatabaseFolder=FOLDER" of "DKAV.cfg" beside the library; without it
// ClamAV's own folder. A relative folder lies beside the library.
// Initialising again after a success keeps the loaded engine.
//
// Scans may run on many threads at once (a compiled engine is read-only);
// loading runs under a lock of its own. Nothing throws across the C entry
// points.
#include <clamav.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace {

std::mutex gDkavMutex;
cl_engine* gDkavEngine = nullptr;

std::string DkavOwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DkavOwnFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DkavTrim(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string DkavDatabaseFolder() {
  const std::string own = DkavOwnFolder();
  std::ifstream in(own + "DKAV.cfg");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || DkavTrim(line.substr(0, eq)) != "DatabaseFolder") continue;
    std::string folder = DkavTrim(line.substr(eq + 1));
    if (folder.empty()) break;
    return folder[0] == '/' ? folder : own + folder;
  }
  return cl_retdbdir();
}

struct DkavCleanup {
  ~DkavCleanup() {
    std::lock_guard<std::mutex> guard(gDkavMutex);
    if (gDkavEngine) cl_engine_free(gDkavEngine);
    gDkavEngine = nullptr;
  }
} gDkavCleanup;

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint8_t DKAV_Init() {
  try {
    std::lock_guard<std::mutex> guard(gDkavMutex);
    if (gDkavEngine) return 1;
    if (cl_init(CL_INIT_DEFAULT) != CL_SUCCESS) return 0;
    cl_engine* engine = cl_engine_new();
    if (!engine) return 0;
    unsigned int signatures = 0;
    const std::string folder = DkavDatabaseFolder();
    if (cl_load(folder.c_str(), engine, &signatures, CL_DB_STDOPT) != CL_SUCCESS || signatures == 0 ||
        cl_engine_compile(engine) != CL_SUCCESS) {
      cl_engine_free(engine);
      return 0;
    }
    gDkavEngine = engine;
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) std::uint8_t DKAV_ScanFile(char* path, std::int32_t* result,
                                                                            char* name) {
  try {
    if (!path || !result || !name) return 0;
    *result = 0;
    name[0] = '\0';
    const cl_engine* engine;
    {
      std::lock_guard<std::mutex> guard(gDkavMutex);
      engine = gDkavEngine;
    }
    if (!engine) return 0;
    path[1024] = '\0';
    cl_scan_options options{};
    options.parse = ~0u;
    options.general = CL_SCAN_GENERAL_HEURISTICS;
    options.heuristic = CL_SCAN_HEURISTIC_ENCRYPTED_ARCHIVE;
    const char* found = nullptr;
    unsigned long scanned = 0;
    const cl_error_t answer = cl_scanfile(path, &found, &scanned, engine, &options);
    if (answer == CL_CLEAN) return 1;
    if (answer != CL_VIRUS) return 0;
    const std::string virus = found ? found : "";
    // An encrypted archive cannot be looked into: the caller decides.
    if (virus.rfind("Heuristics.Encrypted", 0) == 0) {
      *result = 4;
      return 1;
    }
    *result = 1;
    std::strncpy(name, virus.c_str(), 1024);
    name[1024] = '\0';
    return 1;
  } catch (...) {
    return 0;
  }
}
