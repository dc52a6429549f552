#include "support/PostgresServer.h"

#include "support/LoopbackServer.h"

#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/ProcessRunner.h"

namespace testsupport {

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCommandTimeoutMs = 60000;
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kPidFileTimeout = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(10);

std::string FindServerBin() {
  std::error_code ec;
  std::string best;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best) best = bin.string();
  }
  return best;
}

std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths) {
    if (fs::exists(p)) return p;
  }
  return {};
}

bool DriverRegistered(const std::string& name) {
  std::ifstream in("/etc/odbcinst.ini");
  std::string line;
  while (std::getline(in, line)) {
    if (line == "[" + name + "]") return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::Start(std::string& whyNot) {
  std::unique_ptr<PostgresServer> server(new PostgresServer);
  server->bin_ = FindServerBin();
  if (server->bin_.empty()) {
    whyNot = "PostgreSQL server programs not installed (package postgresql)";
    return nullptr;
  }
  if (FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbca.so"})
          .empty() &&
      !DriverRegistered("PostgreSQL ANSI")) {
    whyNot = "PostgreSQL ODBC driver not installed (package odbc-postgresql)";
    return nullptr;
  }
  const std::string folder = server->dir_.path().string();
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    const std::string runuser = FirstExisting({"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"});
    if (!user || runuser.empty()) {
      whyNot = "running as root without a postgres user to run the server";
      return nullptr;
    }
    if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
      whyNot = "cannot hand the server folder to the postgres user";
      return nullptr;
    }
    server->runAs_ = runuser + " -u postgres -- ";
  }
  if (!server->MakeCluster(whyNot)) return nullptr;
  // A few rows per test: small shared memory and no autovacuum start faster.
  for (int attempt = 0; attempt < 3 && !server->started_; ++attempt) {
    server->port_ = FreeLoopbackPort();
    server->started_ = server->Run(server->bin_ + "/pg_ctl -D " + folder + "/data -l " + folder +
                                   "/server.log -W -o \"-c listen_addresses=127.0.0.1 -p " +
                                   std::to_string(server->port_) + " -k " + folder +
                                   " -c fsync=off -c shared_buffers=16MB -c autovacuum=off\" start") &&
                       server->WaitUntilReady();
    // One that is still coming up after the wait would outlive the test.
    if (!server->started_) server->Run(server->bin_ + "/pg_ctl -D " + folder + "/data -m immediate -w -t 60 stop");
  }
  if (!server->started_) {
    whyNot = "the PostgreSQL server did not start";
    return nullptr;
  }
  return server;
}

PostgresServer* PostgresServer::Shared(std::string& whyNot) {
  static std::string reason;
  static const std::unique_ptr<PostgresServer> server = Start(reason);
  whyNot = reason;
  return server.get();
}

// initdb takes seconds and every test runs in a process of its own, so the
// first one keeps a copy of its fresh cluster in the build tree and the
// others start from a copy of that (under a file lock).
bool PostgresServer::MakeCluster(std::string& whyNot) {
  const std::string folder = dir_.path().string();
  const fs::path templ = fs::path(CORVANE_BINARY_DIR) / "tests" / "pg-cluster-template";
  std::error_code ec;
  fs::create_directories(templ.parent_path(), ec);
  const int lockFile = ::open((templ.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (lockFile < 0 || ::flock(lockFile, LOCK_EX) != 0) {
    if (lockFile >= 0) ::close(lockFile);
    whyNot = "cannot lock the cluster template";
    return false;
  }
  struct TUnlock {
    int fd;
    ~TUnlock() { ::close(fd); }
  } unlock{lockFile};

  std::ifstream binIn(templ / "bin");
  std::string templateBin;
  std::getline(binIn, templateBin);
  std::ifstream passwordIn(templ / "password");
  std::getline(passwordIn, password_);
  if (templateBin == bin_ && !password_.empty() && fs::exists(templ / "data")) {
    if (!Run("cp -a " + (templ / "data").string() + " " + folder + "/data", false)) {
      whyNot = "cannot copy the cluster template";
      return false;
    }
    return true;
  }

  std::random_device random;
  password_ = "pg-" + std::to_string(random()) + "-" + std::to_string(random());
  const std::string pwfile = folder + "/pwfile";
  {
    std::ofstream out(pwfile);
    out << password_ << "\n";
  }
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (::chown(pwfile.c_str(), user->pw_uid, user->pw_gid) != 0) {
      whyNot = "cannot hand the password file to the postgres user";
      return false;
    }
  }
  const bool made = Run(bin_ + "/initdb -D " + folder + "/data -U corvane --auth=scram-sha-256 --pwfile=" + pwfile +
                        " -E UTF8 --no-locale --no-sync");
  fs::remove(pwfile, ec);
  if (!made) {
    whyNot = "initdb failed";
    return false;
  }
  fs::remove_all(templ, ec);
  fs::create_directories(templ, ec);
  if (Run("cp -a " + folder + "/data " + (templ / "data").string(), false)) {
    std::ofstream(templ / "password") << password_ << "\n";
    std::ofstream(templ / "bin") << bin_ << "\n";
    fs::permissions(templ / "password", fs::perms::owner_read | fs::perms::owner_write, ec);
  }
  return true;
}

// pg_ctl looks at the server's state a few times a second; every test
// process starts and stops a server, so the waits poll more often.
bool PostgresServer::WaitUntilReady() const {
  const fs::path pidFile = dir_.path() / "data" / "postmaster.pid";
  const auto start = Clock::now();
  bool seen = false;
  for (; Clock::now() - start < kStartTimeout; std::this_thread::sleep_for(kPollStep)) {
    std::ifstream in(pidFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A server that gave up (e.g. the port was taken) removes its pid file;
    // one that never wrote it did not get far.
    if (lines.empty()) {
      if (seen || Clock::now() - start > kPidFileTimeout) return false;
      continue;
    }
    seen = true;
    // The first line is the server's process id; the eighth its state once
    // it takes connections.
    const pid_t pid = static_cast<pid_t>(std::atoi(lines[0].c_str()));
    if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) return false;
    if (lines.size() >= 8 && lines[7].rfind("ready", 0) == 0) return true;
  }
  return false;
}

// The cluster is thrown away, so an immediate shutdown (no checkpoint) is
// enough; the server removes its pid file as the last thing it does.
PostgresServer::~PostgresServer() {
  if (!started_) return;
  const fs::path pidFile = dir_.path() / "data" / "postmaster.pid";
  std::ifstream in(pidFile);
  std::string first;
  std::getline(in, first);
  const pid_t pid = static_cast<pid_t>(std::atoi(first.c_str()));
  if (pid <= 0 || ::kill(pid, SIGQUIT) != 0) {
    Run(bin_ + "/pg_ctl -D " + dir_.path().string() + "/data -m immediate -w -t 60 stop");
    return;
  }
  for (auto deadline = Clock::now() + kStartTimeout; Clock::now() < deadline && fs::exists(pidFile);) {
    std::this_thread::sleep_for(kPollStep);
  }
}

bool PostgresServer::Run(const std::string& commandLine, bool asServerUser) const {
  int exitCode = -1;
  return RunAndWait((asServerUser ? runAs_ : std::string()) + commandLine, exitCode, kShowHidden, kCommandTimeoutMs) &&
         exitCode == 0;
}

std::string PostgresServer::ConnectionString() const {
  std::string driver =
      FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbca.so"});
  if (driver.empty()) driver = "PostgreSQL ANSI";
  return "Driver=" + driver + ";Server=127.0.0.1;Port=" + std::to_string(port_) +
         ";Database=postgres;UID=corvane;PWD=" + password_;
}

std::string SqliteConnectionString(const std::string& file) {
  std::string driver = "SQLite3";
  if (!DriverRegistered(driver)) {
    driver = FirstExisting(
        {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so"});
  }
  return "Driver=" + driver + ";Database=" + file;
}

std::string BackendName(const testing::TestParamInfo<TBackend>& info) {
  return info.param == TBackend::SQLite ? "SQLite" : "PostgreSQL";
}

std::string BackendConnection(TBackend backend, const std::string& sqliteFile, std::string& whyNot) {
  if (backend == TBackend::SQLite) return SqliteConnectionString(sqliteFile);
  PostgresServer* server = PostgresServer::Shared(whyNot);
  return server ? server->ConnectionString() : std::string();
}

}  // namespace testsupport
