/*
 * Starts command lines as child processes and waits for them, optionally capturing their output. A
 * command line may end in a "|user;domain;password" logon; that logon is checked with PAM and the
 * program is forked and executed as that account, while other commands go through posix_spawnp.
 * Either way the child gets its own process group, empty signal mask, default handlers and stdin
 * from /dev/null. Its output goes to a pipe when captured, and all other descriptors are closed.
 * WaitUntil polls waitpid against a monotonic deadline, and EndChild ends the whole group when the
 * deadline passes.
 */
#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/FileUnit.h"
#include "foundation/SystemNotice.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

// Handed to posix_spawnp as is, and copied when building a logon user's environment.
extern char** environ;

namespace {


// PAM reads /etc/pam.d/corvane when present, else its "other" policy.
constexpr const char* kPamService = "corvane";

// Example: 5 s and 250,000,000 ns give 5250 ms; CLOCK_MONOTONIC is not moved by changes to the
// wall clock.
int64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// -1 for no deadline.
int64_t DeadlineAfter(uint32_t timeoutMs) {
  return timeoutMs == kInfiniteTimeout ? -1 : MonotonicMs() + timeoutMs;
}

// Owns one descriptor. It cannot be copied, so exactly one object closes it, and Close may be
// called again safely because it resets fd to -1.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// ---- the command line and its credentials ---------------------------------

struct Credentials {
  // Set whenever a "|" was found, even with an empty logon, so such a command still goes the logon
  // route and fails there.
  bool given = false;
  std::string user;
  std::string domain;
  std::string password;
  ~Credentials() {
    // Do not leave the password lying in freed memory.
    if (!password.empty()) ::explicit_bzero(password.data(), password.size());
  }
};

// "command|user;domain;password" -> the command and the credentials. Only a
// "|" outside double quotes starts the logon, so a quoted argument may hold
// one; everything behind it is the logon.
std::string SplitCredentials(const std::string& commandLine, Credentials& creds) {
  // Example: `"a|b" x|...` keeps `"a|b" x` as the command, because the first bar is inside quotes;
  // only the first unquoted bar splits the line.
  std::size_t bar = std::string::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < commandLine.size() && bar == std::string::npos; ++i) {
    if (commandLine[i] == '"') quoted = !quoted;
    else if (commandLine[i] == '|' && !quoted) bar = i;
  }
  if (bar == std::string::npos) return commandLine;
  std::string logon = commandLine.substr(bar + 1);
  creds.given = true;
  creds.user = GetToken(logon, 0, ';');
  creds.domain = GetToken(logon, 1, ';');
  creds.password = GetToken(logon, 2, ';');
  // The copy holds the password, so it is wiped before being freed.
  if (!logon.empty()) ::explicit_bzero(logon.data(), logon.size());
  return commandLine.substr(0, bar);
}

// ---- PAM ---------------------------------------------------------------------

struct ConversationData {
  const std::string* user;
  const std::string* password;
};

// Answers PAM's prompts: the password for hidden prompts, the user name for
// echoed ones; messages get no answer.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* appData) {
  // calloc zeroes the replies, so prompts that get no answer hand back a null resp. On success the
  // array and its strings pass to PAM, which frees them.
  auto* data = static_cast<ConversationData*>(appData);
  if (count <= 0) return PAM_CONV_ERR;
  auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (!replies) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* answer = nullptr;
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answer = data->password->c_str();
    else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answer = data->user->c_str();
    if (answer && !(replies[i].resp = ::strdup(answer))) {
      // On a failed strdup, every answer made so far is wiped and freed, so no copy of the
      // password is left behind.
      for (int j = 0; j < i; ++j) {
        if (replies[j].resp) {
          ::explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
          std::free(replies[j].resp);
        }
      }
      std::free(replies);
      return PAM_BUF_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

// Authentication and account checks; error explains a refusal.
bool PamLogon(const std::string& user, const std::string& password, std::string& error) {
  if (user.empty()) {
    error = "no user name";
    return false;
  }
  // Points at the caller's strings; this works because pam_end runs before this function returns.
  ConversationData data{&user, &password};
  struct pam_conv conv = {&Converse, &data};
  pam_handle_t* handle = nullptr;
  int rc = ::pam_start(kPamService, user.c_str(), &conv, &handle);
  if (rc != PAM_SUCCESS) {
    error = "PAM could not start";
    return false;
  }
  // Empty passwords are refused, and account checks such as expiry run only after authentication
  // succeeded.
  rc = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (rc == PAM_SUCCESS) rc = ::pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // The message is copied into error before pam_end releases the handle.
  if (rc != PAM_SUCCESS) error = ::pam_strerror(handle, rc);
  ::pam_end(handle, rc);
  return rc == PAM_SUCCESS;
}

// ---- starting ------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  Fd output;  // read end of the capture pipe
};

// argv as the char* array exec wants; the strings stay owned by args.
std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

bool StartSpawn(std::vector<std::string>& args, int pipeWrite, Child& child) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (::posix_spawn_file_actions_init(&actions) != 0) return false;
  if (::posix_spawnattr_init(&attr) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Process group 0 makes the child lead a group whose id is its pid, so EndChild can signal the
  // whole group with -pid. An empty mask and default handlers stop the child from inheriting
  // blocked or ignored signals.
  bool ok = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0 &&
            ::posix_spawnattr_setpgroup(&attr, 0) == 0 && ::posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            ::posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  // Without capture, stdout and stderr are inherited from this process.
  if (ok && pipeWrite >= 0)
    ok = ::posix_spawn_file_actions_adddup2(&actions, pipeWrite, 1) == 0 &&
         ::posix_spawn_file_actions_adddup2(&actions, pipeWrite, 2) == 0;
  // Closes every descriptor from 3 up in the child, including both pipe ends after they were
  // duplicated.
  if (ok) ok = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (ok) {
    std::vector<char*> argv = ArgvOf(args);
    ok = ::posix_spawnp(&child.pid, argv[0], &actions, &attr, argv.data(), environ) == 0;
  }
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// The file exec would run for name, searching PATH when it has no "/".
std::string ResolveProgram(const std::string& name) {
  auto runnable = [](const std::string& path) {
    struct stat st;
    // Any execute bit is enough here; whether this user may run the file is left to execve.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH element stands for the current folder: in "/bin::/usr/bin" the middle entry
    // gives "./name".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

// Starts args as another user; everything that may allocate or lock is done
// before fork, the child only makes system calls.
bool StartAsUser(std::vector<std::string>& args, int pipeWrite, const Credentials& creds, Child& child) {
  // Changing groups and user ids needs root, so a logon run is refused early without one.
  if (::geteuid() != 0) {
    WriteSystemNotice("Running '" + args[0] + "' as user '" + creds.user +
                      "' needs the server to run as root; the program was not started");
    return false;
  }
  std::string error;
  if (!PamLogon(creds.user, creds.password, error)) {
    WriteSystemNotice("Logon of user '" + creds.user + "' failed (" + error + "); '" + args[0] +
                      "' was not started");
    return false;
  }
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> pwBuf(16384);
  if (::getpwnam_r(creds.user.c_str(), &pw, pwBuf.data(), pwBuf.size(), &found) != 0 || !found) {
    WriteSystemNotice("User '" + creds.user + "' has no system account; '" + args[0] + "' was not started");
    return false;
  }
  // When the list is too small, getgrouplist returns -1 and sets groupCount to the needed size.
  // Example: a user in 70 groups fails the first call, the list grows to 70, and the second call
  // fills it.
  int groupCount = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(groupCount));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &groupCount) < 0) {
    groups.resize(static_cast<std::size_t>(groupCount));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &groupCount) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(groupCount));

  // Resolved before fork, because the child uses execve, which does no PATH search.
  std::string program = ResolveProgram(args[0]);
  if (program.empty()) return false;
  std::vector<char*> argv = ArgvOf(args);

  // The user's own identity in the environment, the rest inherited.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("USER=", 0) == 0 || entry.rfind("LOGNAME=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back(std::string("HOME=") + pw.pw_dir);
  env.push_back(std::string("USER=") + pw.pw_name);
  env.push_back(std::string("LOGNAME=") + pw.pw_name);
  std::vector<char*> envp = ArgvOf(env);

  // The report pipe is close-on-exec. A successful execve closes its write end and the parent
  // reads EOF; a failure sends errno instead.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  Fd reportRead(report[0]), reportWrite(report[1]);
  uid_t uid = pw.pw_uid;
  gid_t gid = pw.pw_gid;

  pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child only makes system calls and repeats the StartSpawn setup by hand; sigaction simply
  // fails for signals like SIGKILL that cannot be changed.
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    int devNull = ::open("/dev/null", O_RDONLY);
    // If open already returned 0, stdin is /dev/null and needs no dup.
    if (devNull >= 0 && devNull != 0) {
      ::dup2(devNull, 0);
      ::close(devNull);
    }
    if (pipeWrite >= 0) {
      ::dup2(pipeWrite, 1);
      ::dup2(pipeWrite, 2);
    }
    // CLOSE_RANGE_CLOEXEC marks descriptors instead of closing them, so the report pipe stays
    // usable until execve. The fallback marks descriptors 3 to 4095 one by one.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    int err = 0;
    // Groups and the group id must change before the user id, because after setuid the process may
    // no longer change them.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      err = errno;
    else {
      ::execve(program.c_str(), argv.data(), envp.data());
      err = errno;
    }
    (void)!::write(reportWrite.fd, &err, sizeof err);
    ::_exit(127);
  }
  // The parent's copy of the write end must be closed first; otherwise read would never see EOF
  // after a successful exec.
  reportWrite.Close();
  int err = 0;
  ssize_t n;
  do n = ::read(reportRead.fd, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  // Any bytes mean the child reported an errno and exited with 127, so it is reaped here to leave
  // no zombie. EOF counts as a successful start.
  if (n > 0) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  child.pid = pid;
  return true;
}

// Starts the command; with capture, standard output and error go into a pipe
// whose read end ends up in child.output.
bool Start(const std::string& commandLine, bool capture, Child& child) {
  // Its destructor wipes the password when Start returns, whatever path it takes.
  Credentials creds;
  std::string command = SplitCredentials(commandLine, creds);
  std::vector<std::string> args = SplitCommandLine(command);
  if (args.empty() || args[0].empty()) return false;
  args[0] = NativePath(args[0]);
  // Closed when Start returns, so that afterwards only the child's copies of the write end keep
  // the pipe open and the reader sees EOF when they end.
  Fd pipeWrite;
  if (capture) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    child.output.fd = fds[0];
    pipeWrite.fd = fds[1];
  }
  bool started = creds.given ? StartAsUser(args, pipeWrite.fd, creds, child)
                             : StartSpawn(args, pipeWrite.fd, child);
  if (!started) child.output.Close();
  return started;
}

// ---- waiting ---------------------------------------------------------------

// Waits until pid ends or the deadline (-1: none) passes; true with its exit
// code when it ended.
bool WaitUntil(pid_t pid, int64_t deadline, int& exitCode) {
  int status = 0;
  // The pause doubles from 500 µs up to 20 ms (500, 1000, …, 16000, 20000) and is never longer
  // than the time left, so short deadlines are still met closely.
  int pauseUs = 500;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, deadline < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      exitCode = -1;  // reaped elsewhere (SIGCHLD ignored): its code is lost
      return true;
    }
    if (r == 0) {
      int64_t left = deadline - MonotonicMs();
      if (left <= 0) return false;
      ::usleep(static_cast<useconds_t>(std::min<int64_t>(pauseUs, left * 1000)));
      pauseUs = std::min(pauseUs * 2, 20000);
    }
  }
  // Example: a program killed by SIGTERM (15) reports 143.
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) exitCode = 128 + WTERMSIG(status);
  else exitCode = -1;
  return true;
}

// SIGTERM to the program's group, SIGKILL after the grace time; reaps it.
void EndChild(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int ignored;
  if (WaitUntil(pid, MonotonicMs() + kKillGraceMs, ignored)) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // A blocking wait for the child after SIGKILL, so it is always reaped before EndChild returns.
  WaitUntil(pid, -1, ignored);
}

}  // namespace

// The program name only toggles on quotes and keeps backslashes. In the arguments, 2n backslashes
// before a quote give n backslashes and the quote toggles; 2n+1 give n backslashes and a literal
// quote; other backslashes stay. A doubled quote inside quotes is a literal quote. Example:
// `a\\\"b` gives `a\"b`, and `"x y" z` gives "x y" and "z".
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  const std::string& s = commandLine;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  if (i >= s.size()) return args;

  std::string program;
  bool quoted = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (!quoted && blank(s[i])) break;
    else program += s[i];
  }
  args.push_back(program);

  for (;;) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string arg;
    quoted = false;
    while (i < s.size()) {
      char c = s[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < s.size() && s[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < s.size() && s[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && blank(c)) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(arg);
  }
  return args;
}

// True whenever the program started; a time-out ends it and reports exitCode -1.
bool RunAndWait(const std::string& commandLine, int& exitCode, int /*showState*/, uint32_t timeoutMs) {
  exitCode = -1;
  int64_t deadline = DeadlineAfter(timeoutMs);
  Child child;
  if (!Start(commandLine, false, child)) return false;
  if (!WaitUntil(child.pid, deadline, exitCode)) {
    EndChild(child.pid);
    exitCode = -1;
  }
  return true;
}

// args is taken by value, so NativePath changes only the copy. There is no logon splitting or
// capture, so output is inherited, and timedOut tells a time-out apart from an exit code of -1.
bool RunArgvAndWait(std::vector<std::string> args, int& exitCode, uint32_t timeoutMs, bool* timedOut) {
  exitCode = -1;
  if (timedOut) *timedOut = false;
  if (args.empty() || args[0].empty()) return false;
  args[0] = NativePath(args[0]);
  int64_t deadline = DeadlineAfter(timeoutMs);
  Child child;
  if (!StartSpawn(args, -1, child)) return false;
  if (!WaitUntil(child.pid, deadline, exitCode)) {
    EndChild(child.pid);
    exitCode = -1;
    if (timedOut) *timedOut = true;
  }
  return true;
}

bool RunAndCapture(const std::string& commandLine, int& exitCode, int /*showState*/, std::string& output,
                   uint32_t timeoutMs) {
  output.clear();
  exitCode = 0;
  int64_t deadline = DeadlineAfter(timeoutMs);
  Child child;
  if (!Start(commandLine, true, child)) return false;
  char piece[2048];
  for (;;) {
    // No deadline means poll waits without limit; otherwise the wait is capped at 2^30 ms so it
    // fits an int.
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = deadline - MonotonicMs();
      if (left <= 0) {
        EndChild(child.pid);
        exitCode = -1;
        return true;
      }
      wait = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    struct pollfd p = {child.output.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    // A time-out or EINTR goes back to the deadline check at the top of the loop.
    if (ready <= 0) continue;
    ssize_t n = ::read(child.output.fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    // EOF comes once every process holding the write end has closed it, including any that
    // inherited it from the program.
    if (n <= 0) break;  // every writer has closed the pipe
    output.append(piece, static_cast<std::size_t>(n));
  }
  child.output.Close();
  // The output closes as the program exits; give it the moment it needs to
  // finish, so that its exit code is not lost to the kill. One that keeps
  // running without output is ended.
  int64_t exitBy = MonotonicMs() + kKillGraceMs;
  // Waits for the earlier of the grace time and the caller's deadline.
  if (deadline >= 0 && deadline < exitBy) exitBy = deadline;
  if (!WaitUntil(child.pid, exitBy, exitCode)) {
    EndChild(child.pid);
    exitCode = -1;
  }
  return true;
}

// The domain is ignored; this is the same PAM check a logon run makes.
bool CheckWindowsLogon(const std::string& user, const std::string& /*domain*/, const std::string& password) {
  std::string error;
  return PamLogon(user, password, error);
}
