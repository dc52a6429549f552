// The program's own integrated anti-virus engine: ClamAV behind the
// engine contract of "DKAV.so" (see antispam/AntiVirusEngines.h).
//
//   uint8_t DKAV_Init(void)  true when the engine is ready: the signatures
//                            of its folder are loaded and compiled.
//   uint8_t DKAV_ScanFile(char path[1025], int32_t* result, char name[1025])
//                            true when the file was scanned; result 1 with
//                            the name for a find, 4 for an encrypted
//                            (password-protected) archive, 0 clean. False
//                            when the file could not be scanned whole (an
//                            error, or a limit below); the name then says
//                            why.
// Two more entries of this library, for the console:
//   void DKAV_LastError(char text[1025])  why the last DKAV_Init failed, one
//                            line naming the folder it looked in; empty
//                            after a success.
//   void DKAV_Info(char text[1025])       the ready engine's facts, a line
//                            each: the ClamAV version, the signature folder,
//                            the signature count, the database version and
//                            time; empty when the engine is not ready.
// And one for the program that scans, called before DKAV_Init:
//   void DKAV_SetLog(void (*output)(int severity, const char* text))
//                            where ClamAV's own messages go (severity 2
//                            an error, 1 a warning, 0 information; the
//                            text with ClamAV's "LibClamAV ...: " prefix).
// ClamAV writes its messages (such as "No supported database files found")
// to standard error unless it is given a message function: from the first
// DKAV_Init on they go to that output, or nowhere without one, so that a
// console or service prints nothing of its own accord. ClamAV keeps the
// function for the process: a copy of this library loaded later sets its
// own in DKAV_Init, before it calls ClamAV.
//
// Settings: "DKAV.cfg" beside the library, lines "Key=Value":
//   DatabaseFolder  the signature folder; without it ClamAV's own. A
//                   relative folder lies beside the library.
//   MaxFileSize, MaxScanSize (bytes), MaxRecursion, MaxFiles: ClamAV's scan
//                   limits (its defaults without them); a value that is not
//                   a whole number above 0 is ignored.
// Initialising again after a success keeps the loaded engine.
//
// Limits fail closed: a file that goes past one (archives nested too deep,
// too many entries, too much data, an entry larger than MaxFileSize) is not
// called clean: DKAV_ScanFile answers false, unless a virus was found in
// what could be scanned. An archive entry larger than MaxFileSize is seen
// by its declared size and by the size of each file ClamAV looks into.
// ClamAV inflates an entry past the size its header declares and stops,
// without a word, before the step of its output that would pass
// MaxFileSize (kDkavExtractStep), so an entry it extracted to within one
// step of the limit may have been cut there, and any file it looks into
// that has MaxFileSize bytes or more may be one: neither is called clean
// (a whole file of exactly that size, or an entry that really ends within
// that step, then is not scanned).
//
// Scans may run on many threads at once (a compiled engine is read-only);
// loading runs under a lock of its own. Nothing throws across the C entry
// points.
#include <clamav.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr std::size_t kDkavText = 1024;  // the buffers hold 1,025 bytes with the NUL
constexpr char kDkavLimitsPrefix[] = "Heuristics.Limits.Exceeded";
// The steps in which ClamAV writes what it extracts (8 KiB).
constexpr std::uint64_t kDkavExtractStep = 8192;

struct TDkavSettings {
  std::string Folder;
  long long MaxFileSize = 0, MaxScanSize = 0, MaxRecursion = 0, MaxFiles = 0;  // 0: ClamAV's default
};

std::mutex gDkavMutex;
cl_engine* gDkavEngine = nullptr;
std::string gDkavFolder;
unsigned int gDkavSignatures = 0;
std::string gDkavLastError;

using TDkavLogOutput = void (*)(int severity, const char* text);
std::atomic<TDkavLogOutput> gDkavLogOutput{nullptr};

// ClamAV's message function: any thread, during a scan too (the context is
// then the scan's, and not used).
void DkavClamMessage(enum cl_msg severity, const char* fullMessage, const char*, void*) {
  const TDkavLogOutput output = gDkavLogOutput.load();
  if (!output || !fullMessage) return;
  output(severity == CL_MSG_ERROR ? 2 : severity == CL_MSG_WARN ? 1 : 0, fullMessage);
}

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

// A whole number above 0; 0 for anything else.
long long DkavLimit(const std::string& text) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoll(text);
}

TDkavSettings DkavReadSettings() {
  TDkavSettings settings;
  const std::string own = DkavOwnFolder();
  std::ifstream in(own + "DKAV.cfg");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = DkavTrim(line.substr(0, eq));
    const std::string value = DkavTrim(line.substr(eq + 1));
    if (key == "DatabaseFolder" && settings.Folder.empty() && !value.empty())
      settings.Folder = value[0] == '/' ? value : own + value;
    else if (key == "MaxFileSize") settings.MaxFileSize = DkavLimit(value);
    else if (key == "MaxScanSize") settings.MaxScanSize = DkavLimit(value);
    else if (key == "MaxRecursion") settings.MaxRecursion = DkavLimit(value);
    else if (key == "MaxFiles") settings.MaxFiles = DkavLimit(value);
  }
  if (settings.Folder.empty()) settings.Folder = cl_retdbdir();
  return settings;
}

void DkavApplyLimits(cl_engine* engine, const TDkavSettings& settings) {
  const struct {
    cl_engine_field Field;
    long long Value;
  } limits[] = {{CL_ENGINE_MAX_FILESIZE, settings.MaxFileSize},
                {CL_ENGINE_MAX_SCANSIZE, settings.MaxScanSize},
                {CL_ENGINE_MAX_RECURSION, settings.MaxRecursion},
                {CL_ENGINE_MAX_FILES, settings.MaxFiles}};
  for (const auto& limit : limits)
    if (limit.Value > 0) cl_engine_set_num(engine, limit.Field, limit.Value);
}

// What one scan saw of the limits.
struct TDkavScanState {
  std::uint64_t MaxFileSize = 0;
  bool EntryTooLarge = false;
};

// An archive entry by its declared size.
cl_error_t DkavEntrySize(const char*, unsigned long, const char*, unsigned long realSize, int, unsigned int,
                         void* context) {
  auto* state = static_cast<TDkavScanState*>(context);
  if (state && state->MaxFileSize > 0 && realSize > state->MaxFileSize) state->EntryTooLarge = true;
  return CL_CLEAN;
}

// Every file ClamAV looks into, by the size it has: one that reaches the
// limit, or an extracted one (a level below the scanned file) that came
// within ClamAV's last step of it, may have been cut there.
cl_error_t DkavInspectFile(int, const char*, const char**, size_t, const char*, size_t size, const char*,
                           uint32_t level, uint32_t, void* context) {
  auto* state = static_cast<TDkavScanState*>(context);
  if (!state || state->MaxFileSize == 0) return CL_CLEAN;
  const std::uint64_t bytes = size;
  if (bytes >= state->MaxFileSize || (level > 0 && bytes + kDkavExtractStep > state->MaxFileSize))
    state->EntryTooLarge = true;
  return CL_CLEAN;
}

void DkavCopyText(char* buffer, const std::string& text) {
  std::strncpy(buffer, text.c_str(), kDkavText);
  buffer[kDkavText] = '\0';
}

std::string DkavTimeText(long long seconds) {
  if (seconds <= 0) return "none";
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return "none";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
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
    gDkavLastError.clear();
    cl_set_clcb_msg(DkavClamMessage);
    if (const cl_error_t started = cl_init(CL_INIT_DEFAULT); started != CL_SUCCESS) {
      gDkavLastError = std::string("ClamAV could not start: ") + cl_strerror(started);
      return 0;
    }
    const TDkavSettings settings = DkavReadSettings();
    cl_engine* engine = cl_engine_new();
    if (!engine) {
      gDkavLastError = "ClamAV could not make an engine";
      return 0;
    }
    DkavApplyLimits(engine, settings);
    cl_engine_set_clcb_meta(engine, DkavEntrySize);
    cl_engine_set_clcb_file_inspection(engine, DkavInspectFile);
    unsigned int signatures = 0;
    const cl_error_t loaded = cl_load(settings.Folder.c_str(), engine, &signatures, CL_DB_STDOPT);
    cl_error_t compiled = CL_SUCCESS;
    if (loaded != CL_SUCCESS)
      gDkavLastError = "No signatures could be loaded from '" + settings.Folder + "': " + cl_strerror(loaded);
    else if (signatures == 0)
      gDkavLastError = "No signatures in '" + settings.Folder + "'";
    else if ((compiled = cl_engine_compile(engine)) != CL_SUCCESS)
      gDkavLastError = "The signatures of '" + settings.Folder + "' could not be compiled: " + cl_strerror(compiled);
    if (!gDkavLastError.empty()) {
      cl_engine_free(engine);
      return 0;
    }
    gDkavEngine = engine;
    gDkavFolder = settings.Folder;
    gDkavSignatures = signatures;
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" __attribute__((visibility("default"))) void DKAV_SetLog(TDkavLogOutput output) {
  gDkavLogOutput.store(output);
}

extern "C" __attribute__((visibility("default"))) void DKAV_LastError(char* text) {
  if (!text) return;
  try {
    std::lock_guard<std::mutex> guard(gDkavMutex);
    DkavCopyText(text, gDkavLastError);
  } catch (...) {
    text[0] = '\0';
  }
}

extern "C" __attribute__((visibility("default"))) void DKAV_Info(char* text) {
  if (!text) return;
  try {
    std::lock_guard<std::mutex> guard(gDkavMutex);
    if (!gDkavEngine) {
      text[0] = '\0';
      return;
    }
    int error = 0;
    const long long version = cl_engine_get_num(gDkavEngine, CL_ENGINE_DB_VERSION, &error);
    const long long time = cl_engine_get_num(gDkavEngine, CL_ENGINE_DB_TIME, &error);
    DkavCopyText(text, std::string("ClamAV version: ") + cl_retver() + "\nSignature folder: " + gDkavFolder +
                           "\nSignatures: " + std::to_string(gDkavSignatures) +
                           "\nDatabase version: " + std::to_string(version) + "\nDatabase time: " + DkavTimeText(time));
  } catch (...) {
    text[0] = '\0';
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
    // Past a limit ClamAV stops looking; it must say so rather than answer
    // clean.
    options.heuristic = CL_SCAN_HEURISTIC_ENCRYPTED_ARCHIVE | CL_SCAN_HEURISTIC_EXCEEDS_MAX;
    int error = 0;
    TDkavScanState state;
    const long long maxFileSize = cl_engine_get_num(engine, CL_ENGINE_MAX_FILESIZE, &error);
    state.MaxFileSize = maxFileSize > 0 ? static_cast<std::uint64_t>(maxFileSize) : 0;
    const char* found = nullptr;
    unsigned long scanned = 0;
    const cl_error_t answer = cl_scanfile_callback(path, &found, &scanned, engine, &options, &state);
    if (answer != CL_CLEAN && answer != CL_VIRUS) return 0;
    const std::string virus = answer == CL_VIRUS && found ? found : "";
    const bool limited = virus.rfind(kDkavLimitsPrefix, 0) == 0;
    const bool encrypted = virus.rfind("Heuristics.Encrypted", 0) == 0;
    // A find in what could be scanned stands.
    if (answer == CL_VIRUS && !virus.empty() && !limited && !encrypted) {
      *result = 1;
      DkavCopyText(name, virus);
      return 1;
    }
    // ClamAV names no find for a file that is itself past MaxFileSize.
    if (limited || state.EntryTooLarge || (answer == CL_VIRUS && virus.empty())) {
      DkavCopyText(name, limited ? virus : std::string(kDkavLimitsPrefix) + ".MaxFileSize");
      return 0;
    }
    // An encrypted archive cannot be looked into: the caller decides.
    if (encrypted) *result = 4;
    return 1;
  } catch (...) {
    return 0;
  }
}
