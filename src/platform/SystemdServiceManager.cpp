#include "platform/SystemdServiceManager.h"

#include <sys/stat.h>

#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"

namespace {

bool IsUnitStem(const std::string& name) {
  if (name.empty() || name.front() == '-') return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != ':' && c != '_' && c != '.' && c != '@' && c != '-') return false;
  }
  return true;
}

// The program path is quoted as one word; a quote or "|" in it would change
// how the command line is read, so such a path is refused.
bool IsQuotablePath(const std::string& path) {
  return !path.empty() && path.find_first_of("\"|") == std::string::npos;
}

// systemctl writes its answer on a line of its own; error texts may come
// with it on the same output.
bool HasLine(const std::string& output, const std::string& word) {
  for (const std::string& line : SplitLines(output))
    if (Trim(line) == word) return true;
  return false;
}

}  // namespace

bool SystemdServiceManager::Available() const {
  if (!options_.requireSystemd) return true;
  struct stat st;
  return ::lstat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool SystemdServiceManager::Run(const std::string& verb, const std::string& extra, const ServiceEntry& service,
                                int& exitCode, std::string& output) {
  exitCode = -1;
  output.clear();
  if (!IsUnitStem(service.name) || !IsQuotablePath(options_.systemctl) || !Available()) return false;
  std::string command = "\"" + options_.systemctl + "\"";
  if (options_.userUnits) command += " --user";
  command += " --no-ask-password " + verb;
  if (!extra.empty()) command += " " + extra;
  command += " " + service.name + ".service";
  return RunAndCapture(command, exitCode, kShowHidden, output, options_.timeoutMs) && exitCode >= 0;
}

bool SystemdServiceManager::IsInstalled(const ServiceEntry& service) {
  int exitCode;
  std::string output;
  return Run("show", "--property=LoadState --value", service, exitCode, output) && exitCode == 0 &&
         HasLine(output, "loaded");
}

ServiceState SystemdServiceManager::QueryState(const ServiceEntry& service) {
  int exitCode;
  std::string output;
  // is-active exits non-zero for every state but "active"; the word counts.
  if (!Run("is-active", "", service, exitCode, output)) return ssUnknown;
  if (HasLine(output, "active") || HasLine(output, "reloading")) return ssRunning;
  if (HasLine(output, "activating")) return ssStartPending;
  if (HasLine(output, "deactivating")) return ssStopPending;
  if (HasLine(output, "inactive") || HasLine(output, "failed")) return ssStopped;
  return ssUnknown;
}

bool SystemdServiceManager::Start(const ServiceEntry& service) {
  int exitCode;
  std::string output;
  return Run("start", "--no-block", service, exitCode, output) && exitCode == 0;
}

bool SystemdServiceManager::Stop(const ServiceEntry& service) {
  int exitCode;
  std::string output;
  return Run("stop", "--no-block", service, exitCode, output) && exitCode == 0;
}

bool SystemdServiceManager::Kill(const ServiceEntry& service) {
  int exitCode;
  std::string output;
  return Run("kill", "--signal=SIGKILL", service, exitCode, output) && exitCode == 0;
}
