/*
 * Starts, stops and queries the server's services. It goes through an installed service manager
 * (systemd by default) or, for a service not installed there, through a process manager and the
 * service's socket. The install-folder override, both managers and the wait timings live in one
 * mutex-guarded static. The managers are created on first use unless SetServiceManagers supplied
 * them. ServiceEntryOf builds the description both managers receive, and SetServiceRunning tries
 * the installed manager before the process manager, polling through WaitFor when asked to wait.
 */
#include "store/services/ServiceControl.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/FileUnit.h"
#include "foundation/PipeUnit.h"
#include "store/services/ServicePipe.h"  // a program started elsewhere is asked to close over its socket
#include "platform/ProcessServiceManager.h"
#include "platform/SystemdServiceManager.h"

namespace {

// "/" is kept as it is; "/opt/x//" becomes "/opt/x".
std::string StripTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Every field is read or written only under `lock`. With the defaults, a wait polls about every 10
// ms for up to 10 s.
struct Settings {
  std::mutex lock;
  std::string installFolder;
  std::shared_ptr<ServiceManager> installed;
  std::shared_ptr<ServiceManager> programs;
  std::uint32_t waitMs = 10000;
  std::uint32_t stepMs = 10;
};

Settings& ServiceControlState() {
  static Settings settings;
  return settings;
}

// Returns a shared copy, so a manager replaced by SetServiceManagers stays alive for callers
// already holding it.
std::shared_ptr<ServiceManager> InstalledManager() {
  Settings& s = ServiceControlState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.installed) s.installed = std::make_shared<SystemdServiceManager>();
  return s.installed;
}

std::shared_ptr<ServiceManager> ProgramManager() {
  Settings& s = ServiceControlState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.programs) s.programs = std::make_shared<ProcessServiceManager>();
  return s.programs;
}

// Polls until the condition holds or the wait is over; true when it held.
bool WaitFor(const std::function<bool()>& condition) {
  // The timings are copied under the lock and the lock is released, so it is not held while
  // polling or sleeping.
  std::uint32_t waitMs, stepMs;
  {
    Settings& s = ServiceControlState();
    std::lock_guard<std::mutex> guard(s.lock);
    waitMs = s.waitMs;
    stepMs = s.stepMs;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // Tested before the deadline, so a condition is checked at least once even with a wait of 0.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

}  // namespace

std::string ServiceInstallFolder() {
  {
    Settings& s = ServiceControlState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.installFolder.empty()) return s.installFolder;
  }
  return StripTrailingSlashes(NativePath(ProgramFolder()));
}

void SetServiceInstallFolder(const std::string& folder) {
  Settings& s = ServiceControlState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.installFolder = StripTrailingSlashes(folder);
}

// Example: "x.exe" in folder "/srv" gives "/srv/x"; in folder "/" it gives "/x", not "//x".
std::string ServiceProgramPath(int type) {
  std::string exe = GetServiceExeName(type);
  if (exe.empty()) return "";
  // The programs carry no ".exe" on this platform.
  if (exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0) exe.resize(exe.size() - 4);
  std::string folder = ServiceInstallFolder();
  return (folder == "/" ? "" : folder) + "/" + exe;
}

// For an unknown type the entry comes back with an empty name, which every caller checks.
ServiceEntry ServiceEntryOf(int type) {
  ServiceEntry entry;
  entry.name = GetServiceName(type, false);
  if (entry.name.empty()) return entry;
  entry.program = ServiceProgramPath(type);
  entry.arguments = {"/systray"};
  entry.workFolder = ServiceInstallFolder();
  std::string pipe = ServicePipePath(entry.name);
  // The pid file is named after the socket path; with no path it stays empty.
  if (!pipe.empty()) entry.pidFile = pipe + ".pid";
  return entry;
}

void SetServiceManagers(std::shared_ptr<ServiceManager> installed, std::shared_ptr<ServiceManager> programs) {
  Settings& s = ServiceControlState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.installed = std::move(installed);
  s.programs = std::move(programs);
}

void SetServiceWaitTimes(std::uint32_t totalMs, std::uint32_t stepMs) {
  Settings& s = ServiceControlState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.waitMs = totalMs;
  s.stepMs = stepMs;
}

bool FindServiceWindow(int type) {
  std::string name = GetServiceName(type & 0x7F, false);
  return !name.empty() && ServicePipeListening(name);
}

bool IsInstalledAsService(const std::string& serviceName) {
  if (serviceName.empty()) return false;
  ServiceEntry entry;
  entry.name = serviceName;
  return InstalledManager()->IsInstalled(entry);
}

// When the installed manager does not report `state`, the answer falls back to whether the
// service's socket listens, whatever `state` was asked.
bool IsServiceRunning(int type, int state) {
  type &= 0x7F;  // only the low seven bits name the service
  ServiceEntry entry = ServiceEntryOf(type);
  if (entry.name.empty()) return false;
  std::shared_ptr<ServiceManager> installed = InstalledManager();
  if (installed->IsInstalled(entry) && installed->QueryState(entry) == state) return true;
  return FindServiceWindow(type);
}

bool SetServiceRunning(int type, bool start, bool wait) {
  ServiceEntry entry = ServiceEntryOf(type);
  if (entry.name.empty()) return false;
  std::shared_ptr<ServiceManager> installed = InstalledManager();
  if (installed->IsInstalled(entry)) {
    if (start) {
      if (!installed->Start(entry)) return false;
      return !wait || WaitFor([&] { return installed->QueryState(entry) == ssRunning; });
    }
    // If the service has not stopped by the deadline, it is killed and the kill decides the
    // result.
    if (!installed->Stop(entry)) return false;
    if (!wait || WaitFor([&] { return installed->QueryState(entry) == ssStopped; })) return true;
    return installed->Kill(entry);
  }

  std::shared_ptr<ServiceManager> programs = ProgramManager();
  if (start) {
    // A program start needs a program path, and the process manager must accept the entry.
    if (entry.program.empty() || !programs->IsInstalled(entry)) return false;
    if (!programs->Start(entry)) return false;
    return !wait || WaitFor([&] { return FindServiceWindow(type); });
  }
  // A program whose socket does not listen is taken as not running, and stopping it fails.
  if (!FindServiceWindow(type)) return false;
  // A program the console started is known by its pid file; one started
  // otherwise is asked over its socket to close, as its window would be.
  if (!programs->Stop(entry) && !PostServiceWindowMessage(type, smClose, 0, 0)) return false;
  return !wait || WaitFor([&] { return !FindServiceWindow(type); });
}

bool TerminateProcessById(int processId) {
  // kill with 0 or a negative id targets process groups and 1 is init, so only ids of 2 or more
  // other than this process are signalled.
  if (processId < 2 || processId == ::getpid()) return false;
  return ::kill(processId, SIGKILL) == 0;
}
