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
#include <cstdio>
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
  auto dir = std::make_unique<TempDir>();
  std::unique_ptr<PostgresServer> server = Launch(dir->path(), whyNot);
  if (server) server->dir_ = std::move(dir);
  return server;
}

std::unique_ptr<PostgresServer> PostgresServer::Launch(const fs::path& folderPath, std::string& whyNot) {
  std::unique_ptr<PostgresServer> server(new PostgresServer);
  server->folder_ = folderPath;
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
  const std::string folder = folderPath.string();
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
  static const std::unique_ptr<PostgresServer> server = [] {
    const char* stateFile = std::getenv(kRunStateVariable);
    if (stateFile && *stateFile) {
      std::string whyNotJoined;
      if (auto joined = Join(stateFile, whyNotJoined)) return joined;
      // The run's server failed to start or went away: say so beside the
      // test's output, and try a server of the test's own.
      std::fprintf(stderr, "Not on the run's PostgreSQL server: %s\n", whyNotJoined.c_str());
    }
    return Start(reason);
  }();
  whyNot = reason;
  return server.get();
}

namespace {

// The state of the run's server: its folder, programs, port and password,
// one a line, in a file only its owner reads (like the cluster template).
struct TRunState {
  std::string folder, bin, runAs, password;
  int port = 0;
};

bool ReadRunState(const std::string& stateFile, TRunState& state) {
  std::ifstream in(stateFile);
  std::string port;
  if (!std::getline(in, state.folder) || !std::getline(in, state.bin) || !std::getline(in, state.runAs) ||
      !std::getline(in, port) || !std::getline(in, state.password)) {
    return false;
  }
  state.port = std::atoi(port.c_str());
  return !state.folder.empty() && state.port > 0;
}

// The server's process id from its pid file, when it is running.
pid_t RunningServerPid(const fs::path& folder) {
  std::ifstream in(folder / "data" / "postmaster.pid");
  std::string first;
  std::getline(in, first);
  const pid_t pid = static_cast<pid_t>(std::atoi(first.c_str()));
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return 0;
  return pid;
}

std::string PassFileOf(const std::string& stateFile) { return stateFile + ".pgpass"; }

}  // namespace

std::unique_ptr<PostgresServer> PostgresServer::Join(const std::string& stateFile, std::string& whyNot) {
  TRunState state;
  if (!ReadRunState(stateFile, state)) {
    whyNot = "no server described in " + stateFile;
    return nullptr;
  }
  if (RunningServerPid(state.folder) == 0) {
    whyNot = "the server described in " + stateFile + " is not running";
    return nullptr;
  }
  std::unique_ptr<PostgresServer> server(new PostgresServer);
  server->folder_ = state.folder;
  server->bin_ = state.bin;
  server->runAs_ = state.runAs;
  server->port_ = state.port;
  server->password_ = state.password;
  server->passFile_ = PassFileOf(stateFile);
  // A name of this process alone: every test process of the run has its
  // own tables, whatever the others do beside it.
  std::random_device random;
  const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(random() % 1000000);
  if (!server->Sql("CREATE DATABASE " + name)) {
    whyNot = "cannot make a database on the server described in " + stateFile;
    return nullptr;
  }
  server->database_ = name;
  server->joined_ = true;
  return server;
}

bool PostgresServer::StartForRun(const std::string& stateFile, std::string& whyNot) {
  std::error_code ec;
  StopForRun(stateFile);
  fs::create_directories(fs::path(stateFile).parent_path(), ec);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvane-postgres-run-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    whyNot = "cannot make a folder for the server";
    return true;
  }
  const fs::path folder = buf.data();
  std::unique_ptr<PostgresServer> server = Launch(folder, whyNot);
  if (!server) {
    fs::remove_all(folder, ec);
    return true;
  }
  // The state and psql's password file are for this user alone.
  const std::string temp = stateFile + ".new";
  const std::string passTemp = PassFileOf(stateFile) + ".new";
  const int stateFd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  const int passFd = ::open(passTemp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (stateFd >= 0) ::close(stateFd);
  if (passFd >= 0) ::close(passFd);
  bool written = stateFd >= 0 && passFd >= 0;
  if (written) {
    std::ofstream state(temp, std::ios::trunc);
    state << folder.string() << "\n" << server->bin_ << "\n" << server->runAs_ << "\n" << server->port_ << "\n"
          << server->password_ << "\n";
    std::ofstream pass(passTemp, std::ios::trunc);
    pass << "127.0.0.1:" << server->port_ << ":*:corvane:" << server->password_ << "\n";
    state.close();
    pass.close();
    written = state && pass;
  }
  // The password file first: a state file names a server ready to join.
  if (written) fs::rename(passTemp, PassFileOf(stateFile), ec);
  if (written && !ec) fs::rename(temp, stateFile, ec);
  if (!written || ec) {
    fs::remove(temp, ec);
    fs::remove(passTemp, ec);
    whyNot = "cannot write " + stateFile;
    server->Stop();
    server->started_ = false;
    fs::remove_all(folder, ec);
    return false;
  }
  // The server outlives this program; StopForRun ends it.
  server->started_ = false;
  return true;
}

void PostgresServer::StopForRun(const std::string& stateFile) {
  TRunState state;
  std::error_code ec;
  if (ReadRunState(stateFile, state)) {
    PostgresServer server;
    server.folder_ = state.folder;
    server.bin_ = state.bin;
    server.runAs_ = state.runAs;
    server.Stop();
    fs::remove_all(state.folder, ec);
  }
  fs::remove(stateFile, ec);
  fs::remove(PassFileOf(stateFile), ec);
}

// initdb takes seconds and every test runs in a process of its own, so the
// first one keeps a copy of its fresh cluster in the build tree and the
// others start from a copy of that (under a file lock).
bool PostgresServer::MakeCluster(std::string& whyNot) {
  const std::string folder = folder_.string();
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
  const fs::path pidFile = folder_ / "data" / "postmaster.pid";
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

PostgresServer::~PostgresServer() {
  // A database left behind would only cost the run's server some disk; the
  // server itself goes at the end of the run.
  if (joined_) Sql("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  if (started_) Stop();
}

// The cluster is thrown away, so an immediate shutdown (no checkpoint) is
// enough; the server removes its pid file as the last thing it does.
void PostgresServer::Stop() const {
  const fs::path pidFile = folder_ / "data" / "postmaster.pid";
  const pid_t pid = RunningServerPid(folder_);
  if (pid == 0) return;
  if (::kill(pid, SIGQUIT) != 0) {
    Run(bin_ + "/pg_ctl -D " + (folder_ / "data").string() + " -m immediate -w -t 60 stop");
    return;
  }
  for (auto deadline = Clock::now() + kStartTimeout; Clock::now() < deadline && fs::exists(pidFile);) {
    std::this_thread::sleep_for(kPollStep);
  }
}

bool PostgresServer::Sql(const std::string& statement) const {
  const std::string target = "host=127.0.0.1 port=" + std::to_string(port_) +
                             " user=corvane dbname=postgres connect_timeout=10 passfile=" + passFile_;
  int exitCode = -1;
  return RunArgvAndWait({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", target, "-c", statement}, exitCode,
                        kCommandTimeoutMs) &&
         exitCode == 0;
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
         ";Database=" + database_ + ";UID=corvane;PWD=" + password_;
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
