/*
 * Loads the selected anti-virus engines (three loaded from shared libraries, and a daemon reached
 * over a socket), runs one file through every ready engine, repairs files with one of them, and
 * reads version and database date details for display. InitAntiVirusEngines loads everything once
 * under thread limiter 0's lock, ScanFileWithEngines and the other entry points call it first, and
 * DoneAntiVirusEngines unloads everything so the next call loads anew. All engine state lives in
 * the single TEngines object that Engines returns, and the daemon's address and timeout live in
 * mutex-guarded globals. A selected engine that failed to load, or any engine that could not scan,
 * makes the verdict NotScanned rather than Clean. The reply, greeting and database-block parsers
 * are exposed on their own so they can be checked without an engine.
 */
#include "antispam/AntiVirusEngines.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/DateTimeFormat.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/ThreadLimiter.h"
#include "foundation/net/SocketsUnit.h"
#include "platform/DynamicLibrary.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// --- the engines' entry points ----------------------------------------------

struct TAvastScanResult {
  // Filled in by AvastResultCallback during ScanReal, so it must start zeroed for each scan.
  std::uint32_t VirusId;
  std::uint32_t Flags;
};
using TAvastResultCallback = std::int32_t (*)(std::uint32_t, std::uint32_t virusId, std::uint32_t code,
                                              std::uint8_t flag, TAvastScanResult* result, std::uint8_t* stop);
using TAvastSizeCallback = std::int32_t (*)(std::uint8_t flag, std::uint32_t size);
using TAvworkInitialize = std::int32_t (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                           TAvastResultCallback, TAvastSizeCallback, std::int32_t, void** instance);
using TAvworkClose = std::int32_t (*)(void* instance);
using TAvworkCleanup = std::int32_t (*)();
using TAvfilesScanReal = std::int32_t (*)(void* instance, const char* path, TAvastScanResult* result, std::int32_t);
using TAvscanGetVirusDetails = std::int32_t (*)(void* instance, std::uint32_t virusId, char* buffer36);
using TAvscanRepair = std::int32_t (*)(void* instance, const char* path, std::uint32_t virusId, std::int32_t,
                                       std::uint32_t* out);
using TAvscanGetVpsInformation = std::int32_t (*)(unsigned char* buffer23);

using TScanClientStartUp = std::int32_t (*)(void** client, const char* server);
using TScanClientScanFile = std::int32_t (*)(void* client, const char* path, const char* path2, std::int32_t,
                                             const char* policy, void** result);
using TScanResultGetNumProblems = std::int32_t (*)(void* result, std::int32_t* count);
using TScanResultGetProblem = std::int32_t (*)(void* result, std::int32_t index, std::int32_t attribute, char* buffer,
                                               std::int32_t* length);
using TScanResultsFree = std::int32_t (*)(void* result);
using TScanClientShutDown = std::int32_t (*)(void* client);

using TDkavInit = std::uint8_t (*)();
using TDkavScanFile = std::uint8_t (*)(char* path1025, std::int32_t* result, char* name1025);
using TDkavLastError = void (*)(char* text1025);
using TDkavLogOutput = void (*)(int severity, const char* text);
using TDkavSetLog = void (*)(TDkavLogOutput output);

// Result code that AvastResultCallback turns into the password-protected flag.
constexpr std::uint32_t kAvastPasswordCode = 42056;
// Objects larger than this many bytes (16 MiB) are refused by AvastSizeCallback.
constexpr std::uint32_t kAvastLargestObject = 16777216;
// Size of each text buffer handed to DKAV, including the terminating NUL.
constexpr std::size_t kDkavBuffer = 1025;

struct TAvastEngine {
  TDynamicLibrary Library;
  TAvworkInitialize Initialize = nullptr;
  TAvworkClose Close = nullptr;
  TAvworkCleanup Cleanup = nullptr;
  TAvfilesScanReal ScanReal = nullptr;
  TAvscanGetVirusDetails VirusDetails = nullptr;
  TAvscanRepair Repair = nullptr;
  TAvscanGetVpsInformation VpsInformation = nullptr;
  // Opened by the first scan that finds no instance, kept open, and closed only by
  // DoneAntiVirusEngines.
  void* Shared = nullptr;     // the instance the first scan opened
  // Set under the engine lock while that first scan creates the instance outside the lock, so that
  // no second scan also claims the slot.
  bool SharedReserved = false;  // a scan is opening it
};

struct TSymantecEngine {
  TDynamicLibrary Library;
  TScanClientStartUp StartUp = nullptr;
  TScanClientScanFile ScanFile = nullptr;
  TScanResultGetNumProblems NumProblems = nullptr;
  TScanResultGetProblem Problem = nullptr;
  TScanResultsFree ResultsFree = nullptr;
  TScanClientShutDown ShutDown = nullptr;
  bool Ready = false;
  // Replaced when loading by the trimmed text of symcsapi.dat, if that text is not empty.
  std::string Server = "server:127.0.0.1:1344";
};

struct TDkavEngine {
  TDynamicLibrary Library;
  TDkavInit Init = nullptr;
  TDkavScanFile ScanFile = nullptr;
  // A null entry only means the failure reason is not logged.
  TDkavLastError LastError = nullptr;  // optional
  TDkavSetLog SetLog = nullptr;        // optional
  bool Ready = false;
};

struct TEngines {
  // Atomic so that InitAntiVirusEngines can return early without taking the engine lock; written
  // only under it.
  std::atomic<bool> Loaded{false};
  bool AnySelected = false;
  bool AnyFailed = false;  // a selected engine could not be loaded
  // Built up by EngineProblem, one "; "-separated part per failure.
  std::string Problem;     // why, of the last loading; kept after unloading
  TAvastEngine Avast;
  TSymantecEngine Symantec;
  std::atomic<bool> AvgReady{false};
  TDkavEngine Dkav;
};

TEngines& Engines() {
  // Initialisation of a function-local static is thread-safe, and because the object is never
  // deleted, late callers never see a destroyed one.
  static TEngines* engines = new TEngines;  // lives to the end of the process
  return *engines;
}

// Guards the three daemon settings below; TAvgExchange::Open copies them under it.
std::mutex gAvgMutex;
std::string gAvgHost = "localhost";
std::uint16_t gAvgPort = 55555;
std::uint32_t gAvgTimeoutMs = 30000;

// The engine lock: thread limiter 0's own lock.
class EngineLock {
 public:
  // RAII wrapper around EnterThreadLimiterLock and LeaveThreadLimiterLock, so every return path
  // releases the lock.
  EngineLock() { EnterThreadLimiterLock(0); }
  ~EngineLock() { LeaveThreadLimiterLock(0); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
};

// Passing the anti-virus limiter for one scan or information request.
class EngineGate {
 public:
  // The same state_ is handed to the entering and the leaving call.
  EngineGate() { ThreadLimitGate(0, state_, true); }
  ~EngineGate() { ThreadLimitGate(0, state_, false); }
  EngineGate(const EngineGate&) = delete;
  EngineGate& operator=(const EngineGate&) = delete;

 private:
  std::uint32_t state_ = 0;
};

// Notes why a selected engine is not ready (loading runs under the engine
// lock) and logs it.
void EngineProblem(const std::string& text) {
  // Appends rather than replaces, so one load that fails on two engines reports both, for example
  // "A; B".
  std::string& problem = Engines().Problem;
  if (!problem.empty()) problem += "; ";
  problem += text;
  WriteLog(0, LogAntiVirus, "SYSTEM", kLogSummary, "Antivirus - " + text);
}

bool OpenEngineLibrary(TDynamicLibrary& library, const std::string& path) {
  std::string error;
  // On failure the loader's error text comes back through error.
  library = TDynamicLibrary::Open(NativePath(path), error);
  if (library.Loaded()) return true;
  LogApiFailure("LoadLibrary", path, false);
  // The loader's own text names the file it looked for.
  EngineProblem("The engine library could not be loaded: " + (error.empty() ? NativePath(path) : error));
  return false;
}

// strnlen stops at size, so a buffer the engine did not NUL-terminate is never read past its end.
std::string TextUntilNul(const char* buffer, std::size_t size) { return std::string(buffer, ::strnlen(buffer, size)); }

// --- Avast --------------------------------------------------------------------

std::int32_t AvastResultCallback(std::uint32_t, std::uint32_t virusId, std::uint32_t code, std::uint8_t flag,
                                 TAvastScanResult* result, std::uint8_t* stop) {
  // Returning 0 in every case; only the result block and the stop byte carry information back.
  if (!result) return 0;
  if (code == kAvastPasswordCode) result->Flags |= kEnginePasswordProtected;
  // A report with flag 0 and a nonzero virus id is a find; stop is set so the engine can end the
  // scan at the first virus.
  if (flag == 0 && virusId != 0) {
    if (stop) *stop = 1;
    result->Flags |= kEngineFoundVirus;
    result->VirusId = virusId;
  }
  return 0;
}

std::int32_t AvastSizeCallback(std::uint8_t flag, std::uint32_t size) {
  // Returns 0 only when flag is nonzero and size exceeds the limit, and 1 otherwise. For example,
  // flag 1 with size 16777217 gives 0, while flag 0 gives 1 at any size.
  return flag != 0 && size > kAvastLargestObject ? 0 : 1;
}

bool LoadAvastEngine() {
  TAvastEngine& a = Engines().Avast;
  // Already loaded from an earlier call, since InitAntiVirusEngines retries while nothing has
  // loaded.
  if (a.Library.Loaded()) return true;
  // The engine finds its data beside itself; the native loader needs no
  // change of the current folder for that.
  const std::string path = IncludeSlash(InstallFolder()) + "avast\\aswengin.so";
  if (!OpenEngineLibrary(a.Library, path)) return false;
  a.Initialize = a.Library.Entry<TAvworkInitialize>("avworkInitialize");
  a.Close = a.Library.Entry<TAvworkClose>("avworkClose");
  a.Cleanup = a.Library.Entry<TAvworkCleanup>("avworkCleanup");
  a.ScanReal = a.Library.Entry<TAvfilesScanReal>("avfilesScanReal");
  a.VirusDetails = a.Library.Entry<TAvscanGetVirusDetails>("avscanGetVirusDetails");
  a.Repair = a.Library.Entry<TAvscanRepair>("avscanRepair");
  a.VpsInformation = a.Library.Entry<TAvscanGetVpsInformation>("avscanGetVpsInformation");
  // The other entry points are optional; callers check them for null before use.
  if (!a.Initialize || !a.Close || !a.ScanReal) {
    a.Library.Release();
    EngineProblem("The engine library " + NativePath(path) + " lacks its entry points");
    return false;
  }
  return true;
}

void* NewAvastInstance() {
  TAvastEngine& a = Engines().Avast;
  void* instance = nullptr;
  // A nonzero answer from Initialize gives null, which callers treat as "could not scan".
  if (a.Initialize(0, -1, 253, 0x820000, 32, AvastResultCallback, AvastSizeCallback, 0, &instance) != 0) return nullptr;
  return instance;
}

TScanVerdict ScanFileAvast(const std::string& path, std::string& name, std::uint32_t& flags) {
  TAvastEngine& a = Engines().Avast;
  bool reserved = false;
  {
    EngineLock lock;
    if (!a.Shared && !a.SharedReserved) reserved = a.SharedReserved = true;
  }
  void* instance = NewAvastInstance();
  if (!instance) {
    // Undoing the reservation lets a later scan try to open the shared instance again.
    if (reserved) {
      EngineLock lock;
      a.SharedReserved = false;
    }
    return TScanVerdict::NotScanned;
  }
  // The first successful scan publishes its instance as Shared and does not close it at the end.
  if (reserved) {
    EngineLock lock;
    a.Shared = instance;
    a.SharedReserved = false;
  }
  TAvastScanResult result{};
  const std::int32_t answer = a.ScanReal(instance, NativePath(path).c_str(), &result, 0);
  TScanVerdict verdict = TScanVerdict::Clean;
  // Any nonzero answer from ScanReal counts as unscanned, whatever the callback reported.
  if (answer != 0) {
    verdict = TScanVerdict::NotScanned;
  } else if (result.Flags & kEngineFoundVirus) {
    flags |= kEngineFoundVirus;
    char details[36] = {};
    if (a.VirusDetails) a.VirusDetails(instance, result.VirusId, details);
    // Only the first 30 of the 36 bytes are taken as the name.
    name = Trim(TextUntilNul(details, 30));
    if (name.empty()) name = kUnknownVirus;
    verdict = TScanVerdict::Infected;
  } else if (result.Flags & kEnginePasswordProtected) {
    flags |= kEnginePasswordProtected;
    if (ServerSettings().AVRejectPasswordProtected()) {
      name = kPasswordProtectedName;
      verdict = TScanVerdict::Infected;
    }
  }
  // Instances other than the shared one belong to this scan alone and are closed here.
  if (!reserved) a.Close(instance);
  return verdict;
}

bool RepairFileAvast(const std::string& path) {
  TAvastEngine& a = Engines().Avast;
  if (!a.Repair) return false;
  // Uses its own instance, which is closed at the end whatever happens.
  void* instance = NewAvastInstance();
  if (!instance) return false;
  const std::string native = NativePath(path);
  TAvastScanResult result{};
  bool repaired = false;
  // Any flag (virus or password) starts a repair. The file counts as repaired only when a fresh
  // scan of the same path returns 0 and reports no flags at all.
  if (a.ScanReal(instance, native.c_str(), &result, 0) == 0 && result.Flags != 0) {
    std::uint32_t out = 0;
    if (a.Repair(instance, native.c_str(), result.VirusId, 1, &out) == 0) {
      TAvastScanResult again{};
      repaired = a.ScanReal(instance, native.c_str(), &again, 0) == 0 && again.Flags == 0;
    }
  }
  a.Close(instance);
  return repaired;
}

// --- Symantec -------------------------------------------------------------------

bool LoadSymantecEngine() {
  TSymantecEngine& s = Engines().Symantec;
  if (s.Library.Loaded()) return true;
  const std::string path = IncludeSlash(InstallFolder()) + "symcsapi\\symcsapi.so";
  if (!OpenEngineLibrary(s.Library, path)) return false;
  s.StartUp = s.Library.Entry<TScanClientStartUp>("ScanClientStartUp");
  s.ScanFile = s.Library.Entry<TScanClientScanFile>("ScanClientScanFile");
  s.NumProblems = s.Library.Entry<TScanResultGetNumProblems>("ScanResultGetNumProblems");
  s.Problem = s.Library.Entry<TScanResultGetProblem>("ScanResultGetProblem");
  s.ResultsFree = s.Library.Entry<TScanResultsFree>("ScanResultsFree");
  s.ShutDown = s.Library.Entry<TScanClientShutDown>("ScanClientShutDown");
  // NumProblems, Problem and ResultsFree may be missing; the scan checks each before calling it.
  if (!s.StartUp || !s.ScanFile || !s.ShutDown) {
    s.Library.Release();
    EngineProblem("The engine library " + NativePath(path) + " lacks its entry points");
    return false;
  }
  // The server text comes from the program folder, while the library comes from the install
  // folder.
  const std::string server = Trim(LoadFileToString(IncludeSlash(ProgramFolder()) + "symcsapi\\symcsapi.dat"));
  s.Server = server.empty() ? "server:127.0.0.1:1344" : server;
  s.Ready = true;
  return true;
}

TScanVerdict ScanFileSymantec(const std::string& path, std::string& name, std::uint32_t& flags) {
  TSymantecEngine& s = Engines().Symantec;
  void* client = nullptr;
  // Each scan starts and shuts down its own client, so no client is shared between threads.
  if (s.StartUp(&client, s.Server.c_str()) != 0) return TScanVerdict::NotScanned;
  const std::string native = NativePath(path);
  void* result = nullptr;
  const std::int32_t answer = s.ScanFile(client, native.c_str(), native.c_str(), 0, "ScanOnly:1", &result);
  // An answer of 0 is clean. A nonzero answer is unscanned unless a result block came back with -1
  // or -3, which mark a find.
  TScanVerdict verdict = answer == 0 ? TScanVerdict::Clean : TScanVerdict::NotScanned;
  if (result) {
    if (answer == -1 || answer == -3) {
      flags |= kEngineFoundVirus;
      std::int32_t count = 0;
      if (s.NumProblems) s.NumProblems(result, &count);
      char buffer[513] = {};
      std::int32_t length = 512;
      if (s.Problem && s.Problem(result, 0, 1, buffer, &length) == 0)
        name = Trim(std::string(buffer, static_cast<std::size_t>(std::clamp<std::int32_t>(length, 0, 512))));
      // The name is cut at the first NUL in case the reported length ran past the end of the text.
      // For example, "W32.X\0junk" becomes "W32.X".
      name = TextUntilNul(name.c_str(), name.size());
      if (name.empty()) name = kUnknownVirus;
      verdict = TScanVerdict::Infected;
    }
    // Each result block is freed here, whatever verdict it gave.
    if (s.ResultsFree) s.ResultsFree(result);
  }
  s.ShutDown(client);
  return verdict;
}

// --- AVG ----------------------------------------------------------------------

// Reads one reply; empty when it did not complete.
std::string ReadAvgReply(TCustomWinSocket& socket, std::uint32_t timeoutMs) {
  std::string reply;
  char piece[255];
  // A reply longer than this is not one the daemon gives; stop reading.
  constexpr std::size_t kLongestReply = 65536;
  // Each read takes up to 255 bytes. The reply is complete once the bytes received so far end with
  // '\n'; a piece that ends mid-line makes it read on.
  while (reply.size() < kLongestReply) {
    // A timeout or a closed connection gives an empty reply, and AvgReplyCode turns that into code
    // 0.
    if (!socket.WaitReadable(static_cast<int>(timeoutMs))) return {};
    const int got = socket.ReceiveData(piece, sizeof piece);
    if (got <= 0) return {};
    reply.append(piece, static_cast<std::size_t>(got));
    if (reply.back() == '\n') return reply;
  }
  return {};
}

struct TAvgExchange {
  TCustomWinSocket Socket;
  std::string Greeting;
  std::uint32_t TimeoutMs = 30000;
  // Copies the host, port and timeout once, so changes made during an exchange apply only to the
  // next one.
  bool Open() {
    std::string host;
    std::uint16_t port;
    {
      std::lock_guard<std::mutex> guard(gAvgMutex);
      host = gAvgHost;
      port = gAvgPort;
      TimeoutMs = gAvgTimeoutMs;
    }
    Socket.SetTimeout(TimeoutMs);
    std::string error;
    if (!Socket.Open(host, "", port, error)) return false;
    Greeting = ReadAvgReply(Socket, TimeoutMs);
    // The connection is usable only when the greeting's code is in the 200s.
    return AvgReplyCode(Greeting) / 100 == 2;
  }
  int Ask(const std::string& line, std::string& reply) {
    // A failed send returns code 0, which ScanFileAvg treats as unscanned.
    if (!Socket.SendAll(line.data(), static_cast<int>(line.size()))) return 0;
    reply = ReadAvgReply(Socket, TimeoutMs);
    return AvgReplyCode(reply);
  }
};

TScanVerdict ScanFileAvg(const std::string& path, std::string& name, std::uint32_t& flags) {
  TAvgExchange avg;
  // A new connection per scan, so concurrent scans never share a socket.
  if (!avg.Open()) return TScanVerdict::NotScanned;
  std::string reply;
  const int code = avg.Ask("SCAN \"" + NativePath(path) + "\"\r\n", reply);
  // 403 is the only code read as a find; other codes outside the 200s leave the file unscanned.
  if (code == 403) {
    flags |= kEngineFoundVirus;
    name = AvgVirusName(reply);
    return TScanVerdict::Infected;
  }
  return code / 100 == 2 ? TScanVerdict::Clean : TScanVerdict::NotScanned;
}

// --- DKAV ---------------------------------------------------------------------

// ClamAV's own messages (any thread): errors and warnings in the summary,
// the rest in the debug lines.
void DkavLogLine(int severity, const char* text) {
  if (!text) return;
  // Severity above 0 goes to the summary log, and 0 or below goes to the debug log.
  WriteLog(0, LogAntiVirus, "SYSTEM", severity > 0 ? kLogSummary : kLogDebug, "Antivirus - " + Trim(text));
}

bool LoadDkavEngine() {
  TDkavEngine& d = Engines().Dkav;
  const std::string path = IncludeSlash(InstallFolder()) + "DKAV.so";
  // The library is opened and the log hook set only once, but Init runs on every load call.
  if (!d.Library.Loaded()) {
    if (!OpenEngineLibrary(d.Library, path)) return false;
    d.ScanFile = d.Library.Entry<TDkavScanFile>("DKAV_ScanFile");
    d.Init = d.Library.Entry<TDkavInit>("DKAV_Init");
    d.LastError = d.Library.Entry<TDkavLastError>("DKAV_LastError");
    d.SetLog = d.Library.Entry<TDkavSetLog>("DKAV_SetLog");
    if (d.SetLog) d.SetLog(DkavLogLine);
  }
  // Checked even when the library was already open, so a library missing DKAV_Init or
  // DKAV_ScanFile is never marked ready.
  if (!d.Init || !d.ScanFile) {
    EngineProblem("The engine library " + NativePath(path) + " lacks its entry points");
    return false;
  }
  // Init returning 0 means not ready.
  d.Ready = d.Init() != 0;
  if (!d.Ready) {
    // The engine's own line says which folder it looked in and what it
    // found there.
    std::vector<char> text(kDkavBuffer, '\0');
    if (d.LastError) d.LastError(text.data());
    const std::string why = Trim(TextUntilNul(text.data(), kDkavBuffer - 1));
    EngineProblem("The DKAV engine is not ready" + (why.empty() ? std::string() : ": " + why));
  }
  return d.Ready;
}

TScanVerdict ScanFileDkav(const std::string& path, std::string& name, std::uint32_t& flags) {
  TDkavEngine& d = Engines().Dkav;
  const std::string native = NativePath(path);
  // A path the buffer cannot hold whole would name another file.
  if (native.size() >= kDkavBuffer) return TScanVerdict::NotScanned;
  std::vector<char> buffer(kDkavBuffer, '\0');
  std::vector<char> found(kDkavBuffer, '\0');
  // The buffer was zero-filled, so the copied path is already NUL-terminated.
  std::memcpy(buffer.data(), native.data(), native.size());
  std::int32_t result = 0;
  // On failure, found holds the engine's reason rather than a virus name.
  if (!d.ScanFile(buffer.data(), &result, found.data())) {
    // The engine names the limit a file went past.
    const std::string why = Trim(TextUntilNul(found.data(), kDkavBuffer - 1));
    if (!why.empty())
      WriteLog(0, LogAntiVirus, "SYSTEM", kLogSummary, "Antivirus - '" + native + "' could not be scanned: " + why);
    return TScanVerdict::NotScanned;
  }
  // Codes 1 and 3 are finds, and 4 is a password-protected file. Any other code with a successful
  // call is clean.
  if (result == 1 || result == 3) {
    flags |= kEngineFoundVirus;
    name = Trim(TextUntilNul(found.data(), kDkavBuffer - 1));
    if (name.empty()) name = kUnknownVirus;
    return TScanVerdict::Infected;
  }
  if (result == 4) {
    flags |= kEnginePasswordProtected;
    if (ServerSettings().AVRejectPasswordProtected()) {
      name = kPasswordProtectedName;
      return TScanVerdict::Infected;
    }
  }
  return TScanVerdict::Clean;
}

// Only the setting value 1 selects an engine.
bool EngineSelected(std::uint8_t value) { return value == 1; }

}  // namespace

bool InitAntiVirusEngines() {
  TEngines& e = Engines();
  // Fast path without the lock, then checked again under it so that only one thread loads.
  if (e.Loaded) return true;
  EngineLock lock;
  if (!e.Loaded) {
    const TServerSettings& s = ServerSettings();
    bool loaded = false;
    bool failed = false;
    e.AnySelected = false;
    e.Problem.clear();
    // Records that something was selected, then whether it loaded. Loaded ends up true when at
    // least one engine succeeded, and AnyFailed when at least one selected engine failed.
    auto attempt = [&](bool selected, bool (*load)()) {
      if (!selected) return;
      e.AnySelected = true;
      if (load()) loaded = true;
      else failed = true;
    };
    attempt(EngineSelected(s.AVEngineAvast()), LoadAvastEngine);
    attempt(EngineSelected(s.AVEngineSymantec()), LoadSymantecEngine);
    // The daemon needs nothing loaded; it only becomes ready to be asked, and its connection is
    // tried per scan.
    attempt(EngineSelected(s.AVEngineAvg()), [] {
      Engines().AvgReady = true;
      return true;
    });
    attempt(EngineSelected(s.AVEngineDkav()), LoadDkavEngine);
    if (!e.AnySelected) e.Problem = "No engine is selected";
    e.AnyFailed = failed;
    // While nothing has loaded, Loaded stays false, so the next call tries every selected engine
    // again.
    e.Loaded = loaded;
  }
  return e.Loaded;
}

std::string AntiVirusEngineProblem() {
  EngineLock lock;
  return Engines().Problem;
}

// Always unloads the engines at the end, so a later scan loads them again from the current
// settings.
bool ReadAntiVirusEngineStatus(TAntiVirusEngineInfo& info, std::string& problem) {
  info = TAntiVirusEngineInfo{};
  const bool loaded = InitAntiVirusEngines();
  if (loaded) GetAntiVirusEngineInfo(info);
  problem = loaded ? std::string() : AntiVirusEngineProblem();
  DoneAntiVirusEngines();
  return loaded;
}

bool DoneAntiVirusEngines() {
  TEngines& e = Engines();
  EngineLock lock;
  // Nothing was loaded or selected, so there is nothing to release.
  if (!e.Loaded && !e.AnySelected) return true;
  TAvastEngine& a = e.Avast;
  if (a.Library.Loaded()) {
    // Cleanup runs only when a shared instance existed.
    if (a.Shared) {
      a.Close(a.Shared);
      if (a.Cleanup) a.Cleanup();
    }
    // Problem is left as it was, so the last failure can still be read after unloading.
    a.Shared = nullptr;
    a.SharedReserved = false;
    a.Library.Release();
  }
  e.Symantec.Library.Release();
  e.Symantec.Ready = false;
  e.AvgReady = false;
  e.Dkav.Library.Release();
  e.Dkav.Ready = false;
  e.AnySelected = false;
  e.AnyFailed = false;
  e.Loaded = false;
  return true;
}

TScanVerdict ScanFileWithEngines(const std::string& path, std::string& virusName, std::uint32_t& flags) {
  virusName.clear();
  flags = 0;
  // An empty path is reported clean without loading anything.
  if (path.empty()) return TScanVerdict::Clean;
  TEngines& e = Engines();
  if (!InitAntiVirusEngines()) {
    // Selected engines that could not be loaded leave the file unscanned.
    EngineLock lock;
    // With no engine selected, files pass as clean. With selected engines that all failed, every
    // file stays unscanned.
    return e.AnySelected ? TScanVerdict::NotScanned : TScanVerdict::Clean;
  }
  EngineGate gate;
  // One selected engine that failed to load keeps the verdict at NotScanned even when all the
  // others find the file clean.
  TScanVerdict verdict = e.AnyFailed ? TScanVerdict::NotScanned : TScanVerdict::Clean;
  // Engines run in a fixed order and stop after the first find. A find overrides an earlier
  // NotScanned, and NotScanned overrides Clean. For example: Avast clean, Symantec unscanned, AVG
  // infected gives Infected, and DKAV is not asked. The flags collect the bits from every engine
  // that ran.
  auto run = [&](bool ready, TScanVerdict (*scan)(const std::string&, std::string&, std::uint32_t&)) {
    if (!ready || verdict == TScanVerdict::Infected) return;
    std::string name;
    const TScanVerdict one = scan(path, name, flags);
    if (one == TScanVerdict::Infected) {
      virusName = name;
      verdict = one;
    } else if (one == TScanVerdict::NotScanned) {
      verdict = one;
    }
  };
  run(e.Avast.Library.Loaded(), ScanFileAvast);
  run(e.Symantec.Ready, ScanFileSymantec);
  run(e.AvgReady, ScanFileAvg);
  run(e.Dkav.Ready, ScanFileDkav);
  return verdict;
}

bool RepairFileWithEngines(const std::string& path) {
  // Only the Avast engine can repair; with it not loaded, nothing is repaired.
  if (path.empty() || !InitAntiVirusEngines() || !Engines().Avast.Library.Loaded()) return false;
  return RepairFileAvast(path);
}

bool GetAntiVirusEngineInfo(TAntiVirusEngineInfo& info) {
  info = TAntiVirusEngineInfo{};
  if (!InitAntiVirusEngines()) return false;
  EngineGate gate;
  TEngines& e = Engines();
  bool answer = false;
  // Version, signature count and date come from Avast's 23-byte database block.
  if (e.Avast.Library.Loaded() && e.Avast.VpsInformation) {
    unsigned char block[23] = {};
    e.Avast.VpsInformation(block);
    std::string version, date;
    std::int32_t count = 0;
    AvastVpsInfo(block, version, count, date);
    info.SetDate(date);
    info.SetVersion(version);
    info.SetSize(count);
    answer = true;
  }
  // The daemon's version and date come from the greeting of a new connection; if that connection
  // fails they stay empty.
  if (e.AvgReady) {
    TAntiVirusEngineInfo avgInfo;
    TAvgExchange avg;
    if (avg.Open()) {
      std::string version, date;
      AvgGreetingInfo(avg.Greeting, version, date);
      avgInfo.SetVersion(version);
      avgInfo.SetDate(date);
    }
    info = avgInfo;
    answer = true;
  }
  return answer;
}

std::string VirusDatabaseDateText() {
  TAntiVirusEngineInfo info;
  // Empty when no loaded engine can give details.
  return GetAntiVirusEngineInfo(info) ? info.Date() : std::string();
}

TEngineSetupFile SelectedEngineSetupFile() {
  const TServerSettings& s = ServerSettings();
  const std::string install = IncludeSlash(InstallFolder());
  // Avast is checked before DKAV; with neither selected, the returned paths are empty.
  if (EngineSelected(s.AVEngineAvast()))
    return {install + "avast\\setup\\setup.ini", install + "avast\\aswengin.so", "setup.ini"};
  if (EngineSelected(s.AVEngineDkav())) return {install + "DKAV.cfg", install + "DKAV.so", "DKAV.cfg"};
  return {};
}

void SetAvgDaemonAddress(const std::string& host, std::uint16_t port) {
  // Used by the next exchange opened; one already running keeps the values it copied.
  std::lock_guard<std::mutex> guard(gAvgMutex);
  gAvgHost = host;
  gAvgPort = port;
}

void SetAvgReplyTimeout(std::uint32_t milliseconds) {
  std::lock_guard<std::mutex> guard(gAvgMutex);
  gAvgTimeoutMs = milliseconds;
}

int AvgReplyCode(std::string_view reply) {
  // A reply that is empty or does not end in '\n' is incomplete and gives 0.
  if (reply.empty() || reply.back() != '\n') return 0;
  std::size_t start = 0;
  // Leading continuation lines ("250-...") are dropped.
  while (start < reply.size()) {
    const std::size_t end = reply.find('\n', start);
    const std::string_view line = reply.substr(start, end - start);
    // A line is skipped only when another line follows it. For example, "250-AVG\r\n250 ok\r\n"
    // gives 250 from the second line, and a single "250-x\n" is read as 250 itself.
    if (line.size() >= 4 && line[3] == '-' && end != std::string_view::npos && end + 1 < reply.size()) {
      start = end + 1;
      continue;
    }
    break;
  }
  const std::string_view code = reply.substr(start, 3);
  // Anything other than three digits at the start of the chosen line gives 0.
  if (code.size() < 3) return 0;
  int value = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string AvgVirusName(std::string_view reply) {
  const std::size_t colon = reply.find(':');
  // The name is everything after the first ':', trimmed. For example, "403 found: X" gives "X";
  // with no colon or an empty rest the name is kUnknownVirus.
  std::string name = colon == std::string_view::npos ? std::string() : Trim(reply.substr(colon + 1));
  if (name.empty()) name = kUnknownVirus;
  return name;
}

std::string EngineShortDate(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return {};
  // Gregorian rule: a year divisible by 100 but not by 400, such as 1900, is not leap.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return {};
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  // Formatted with the "ddddd" pattern of FormatDateTimePattern; an invalid date gives empty text
  // instead.
  return FormatDateTimePattern("ddddd", t);
}

namespace {

std::vector<std::string> EngineWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of spaces are skipped, so "a  b c" gives three words.
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    const std::size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? text.size() : end;
  }
  return words;
}

// Three numbers split at sep, in the order given; false when not three.
bool EngineDateParts(const std::string& text, char sep, std::int64_t (&parts)[3]) {
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // The third part runs to the end of the text, so "1-2-3-4" fails because "3-4" is not one
    // number.
    const std::size_t end = i < 2 ? text.find(sep, start) : text.size();
    if (end == std::string::npos) return false;
    if (!ParseWholeNumber(Trim(text.substr(start, end - start)), parts[i])) return false;
    start = end + 1;
  }
  return true;
}

// Keeps the first Utf8CutLength(text, max) bytes of text.
std::string CutText(const std::string& text, std::size_t max) { return text.substr(0, Utf8CutLength(text, max)); }

}  // namespace

void AvgGreetingInfo(std::string_view greeting, std::string& version, std::string& date) {
  version.clear();
  date.clear();
  std::size_t start = 0;
  // The version and date are on the third line. A greeting with fewer than two '\n' leaves both
  // empty.
  for (int line = 0; line < 2; ++line) {
    const std::size_t end = greeting.find('\n', start);
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
  std::size_t end = greeting.find('\n', start);
  std::string third(greeting.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  // Tabs and CR become blanks so that they split words like spaces do.
  for (char& c : third)
    if (c == '\t' || c == '\r') c = ' ';
  const std::vector<std::string> words = EngineWords(third);
  // The fourth word is the version, up to 63 bytes. The fifth is a year-month-day date; when that
  // does not parse, it is kept as text of up to 31 bytes.
  if (words.size() > 3) version = CutText(words[3], 63);
  if (words.size() > 4) {
    std::int64_t p[3];
    if (EngineDateParts(words[4], '-', p)) date = EngineShortDate(static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]));
    if (date.empty()) date = CutText(words[4], 31);
  }
}

void AvastVpsInfo(const unsigned char (&block)[23], std::string& version, std::int32_t& count, std::string& date) {
  auto dword = [&block](int at) {
    // Reads four bytes little-endian, starting at the given offset.
    return static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
           static_cast<std::uint32_t>(block[at + 2]) << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
  };
  std::string hex = LowerCase(IntToHexStr(static_cast<std::int32_t>(dword(4)), true));
  // Padded to an even digit count and cut to the last six digits, then dotted after each pair. For
  // example, "30a1f" becomes "030a1f", giving "03.0a.1f", and "1234abcd" becomes "34.ab.cd".
  if (hex.size() % 2) hex = "0" + hex;
  if (hex.size() > 6) hex = hex.substr(hex.size() - 6);
  version.clear();
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if ((i == 2 || i == 4) && i < hex.size()) version += '.';
    version += hex[i];
  }
  // The dword at offset 8 is taken as the signature count.
  count = static_cast<std::int32_t>(dword(8));
  // Bytes 12 to 22 hold a day.month.year text, read up to its first NUL.
  const std::string text = Trim(TextUntilNul(reinterpret_cast<const char*>(block + 12), 11));
  std::int64_t p[3];
  date.clear();
  // The parts are passed in reverse order because the text gives the day first and the year last.
  // When they do not form a valid date, the text itself is kept, up to 31 bytes.
  if (EngineDateParts(text, '.', p)) date = EngineShortDate(static_cast<int>(p[2]), static_cast<int>(p[1]), static_cast<int>(p[0]));
  if (date.empty()) date = CutText(text, 31);
}
