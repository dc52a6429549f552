/*
 * Runs service programs as detached children and decides whether a service is running by checking
 * the process that its pid file names. Start spawns the program, records the child in a set
 * guarded by a lock, and writes its id to the pid file. QueryState, Stop and Kill all go through
 * LivePid, which accepts a pid only when the process exists, is not a zombie, and runs the entry's
 * program. LivePid also reaps the process when it is one of our own children that has ended.
 */
#include "platform/ProcessServiceManager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"

// The child receives this process's environment unchanged.
extern char** environ;

namespace {

// Process ids of the children started here and not yet reaped.
std::mutex childrenLock;
// Filled by SpawnDetached and emptied by ReapedChild and Start, always under childrenLock.
std::set<pid_t> children;

// Reaps pid when it is one of our children that has ended; true then.
bool ReapedChild(pid_t pid) {
  std::lock_guard<std::mutex> guard(childrenLock);
  if (children.count(pid) == 0) return false;
  int status;
  // WNOHANG returns 0 at once while the child still runs. ECHILD means it was already reaped
  // elsewhere, so it leaves the set in that case as well.
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid || (r < 0 && errno == ECHILD)) {
    children.erase(pid);
    return true;
  }
  return false;
}

// The start of a small file; /proc files report no size, so this reads
// until the end instead of trusting one.
std::string ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  // At most 4096 bytes are kept, which covers a pid file or a /proc stat line.
  std::string text(4096, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

pid_t ReadPidFile(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string text = Trim(ReadSmallFile(path));
  // Ten digits are enough for any accepted pid, and they fit in long long, so the loop cannot
  // overflow. For example, "12345\n" trims to "12345" and gives 12345; 0 and 1 are refused.
  if (text.empty() || text.size() > 10) return 0;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value > 1 && value <= 0x7FFFFFFF ? static_cast<pid_t>(value) : 0;
}

bool IsZombie(pid_t pid) {
  std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) S ...": the state follows the last ")"; the name may hold
  // blanks and parentheses.
  std::size_t close = stat.rfind(')');
  // With "42 (a) b) S 1", the last ")" is the one before " S", and close+2 points at 'S'. An
  // unreadable file (the process is gone) counts as dead.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
         stat[close + 2] == 'X';
}

bool RunsProgram(pid_t pid, const std::string& program) {
  std::error_code ec;
  // This fails when the process has ended or when the caller may not inspect it, and the service
  // then counts as stopped.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  std::filesystem::path expected = std::filesystem::weakly_canonical(program, ec);
  if (ec) return false;
  // A program file replaced while it runs shows as "<path> (deleted)".
  return exe == expected || exe.native() == expected.native() + " (deleted)";
}

// The process id of the running service, 0 when it does not run.
pid_t LivePid(const ServiceEntry& service) {
  if (service.program.empty()) return 0;
  pid_t pid = ReadPidFile(service.pidFile);
  // Reaping goes first: an ended child that has not been reaped would still pass kill(pid, 0) as a
  // zombie.
  if (pid <= 0 || ReapedChild(pid)) return 0;
  // Signal 0 only probes whether the process exists. EPERM is passed on to the checks that follow.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return 0;
  if (IsZombie(pid) || !RunsProgram(pid, service.program)) return 0;
  return pid;
}

bool Runnable(const std::string& program) {
  struct stat st;
  return !program.empty() && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(program.c_str(), X_OK) == 0;
}

bool EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  // Errors here are ignored, and mkdir below reports the result; only the last folder gets mode
  // 0700.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  // EEXIST covers a folder made at the same moment by someone else.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Starts the program detached from us; 0 when it could not be started.
pid_t SpawnDetached(const ServiceEntry& service) {
  std::vector<std::string> args;
  args.push_back(service.program);
  args.insert(args.end(), service.arguments.begin(), service.arguments.end());
  std::vector<char*> argv;
  // argv points into args, so args must stay alive until posix_spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (::posix_spawn_file_actions_init(&actions) != 0) return 0;
  if (::posix_spawnattr_init(&attr) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The child gets a new session, an empty signal mask and default handling for all signals,
  // whatever this process has set.
  bool ok = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0 &&
            ::posix_spawnattr_setsigmask(&attr, &none) == 0 && ::posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (ok && !service.workFolder.empty())
    ok = ::posix_spawn_file_actions_addchdir_np(&actions, service.workFolder.c_str()) == 0;
  pid_t pid = 0;
  if (ok) {
    // Holding the lock over the spawn and the insert means other threads never see the child
    // running but missing from the set.
    std::lock_guard<std::mutex> guard(childrenLock);
    if (::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0) children.insert(pid);
    else pid = 0;
  }
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

bool ProcessServiceManager::IsInstalled(const ServiceEntry& service) { return Runnable(service.program); }

ServiceState ProcessServiceManager::QueryState(const ServiceEntry& service) {
  return LivePid(service) > 0 ? ssRunning : ssStopped;
}

bool ProcessServiceManager::Start(const ServiceEntry& service) {
  if (!Runnable(service.program) || service.pidFile.empty()) return false;
  if (LivePid(service) > 0) return true;
  std::string folder = std::filesystem::path(service.pidFile).parent_path().string();
  if (!EnsurePrivateFolder(folder)) return false;
  pid_t pid = SpawnDetached(service);
  if (pid <= 0) return false;
  if (SaveStringToFile(std::to_string(pid) + "\n", service.pidFile)) return true;
  // Without its pid file the service could never be stopped from here.
  ::kill(pid, SIGKILL);
  {
    std::lock_guard<std::mutex> guard(childrenLock);
    ::waitpid(pid, nullptr, 0);
    children.erase(pid);
  }
  return false;
}

bool ProcessServiceManager::Stop(const ServiceEntry& service) {
  pid_t pid = LivePid(service);
  // True only means that the signal was sent; callers poll QueryState for the result.
  return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool ProcessServiceManager::Kill(const ServiceEntry& service) {
  pid_t pid = LivePid(service);
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}
