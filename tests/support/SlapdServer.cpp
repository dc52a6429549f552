/*
 * Starts a private OpenLDAP server for a test and stops it again. Start checks that the slapd
 * binary, the module folder and three schema files exist. It then writes a slapd.conf with one mdb
 * database into the object's TempDir, picks a free loopback port and forks slapd in the
 * foreground. Finally it polls until the port accepts connections. pid_ holds the child while it
 * runs and is -1 when there is nothing to signal or reap; the destructor relies on that before the
 * TempDir member removes the folder.
 */
#include "support/SlapdServer.h"

#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

namespace {

// Every one of these paths is checked for existence before anything is written or forked, so a
// host without slapd gives a reason instead of a failed start.
constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kModules = "/usr/lib/ldap";
constexpr const char* kSchema = "/etc/ldap/schema/core.schema";
// The account mirror writes inetOrgPerson entries.
constexpr const char* kCosineSchema = "/etc/ldap/schema/cosine.schema";
constexpr const char* kPersonSchema = "/etc/ldap/schema/inetorgperson.schema";

bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

}  // namespace

std::unique_ptr<SlapdServer> SlapdServer::Start(const std::string& rootDN, const std::string& rootPassword,
                                                std::string& whyNot) {
  for (const char* needed : {kSlapd, kModules, kSchema, kCosineSchema, kPersonSchema}) {
    if (!std::filesystem::exists(needed)) {
      whyNot = std::string(needed) + " is missing (package slapd)";
      return nullptr;
    }
  }
  std::unique_ptr<SlapdServer> server(new SlapdServer());
  const std::string folder = server->dir_.path().string();
  std::filesystem::create_directories(folder + "/db");
  // The suffix is everything after the first comma, e.g. "cn=admin,dc=example,dc=com" gives
  // "dc=example,dc=com"; without a comma find gives npos, npos + 1 wraps to 0 and the whole DN
  // becomes the suffix.
  const std::string suffix = rootDN.substr(rootDN.find(',') + 1);
  // maxsize 10485760 caps the mdb map at 10 MiB; rootpw is written as given.
  const std::string config = server->dir_.write(
      "slapd.conf", std::string("include ") + kSchema + "\ninclude " + kCosineSchema + "\ninclude " +
                        kPersonSchema + "\nmodulepath " + kModules +
                        "\nmoduleload back_mdb\npidfile " + folder + "/slapd.pid\nargsfile " + folder +
                        "/slapd.args\ndatabase mdb\nmaxsize 10485760\ndirectory " + folder + "/db\nsuffix \"" +
                        suffix + "\"\nrootdn \"" + rootDN + "\"\nrootpw " + rootPassword + "\n");
  server->port_ = FreeLoopbackPort();
  if (server->port_ == 0) {
    whyNot = "no free port";
    return nullptr;
  }
  const std::string url = "ldap://127.0.0.1:" + std::to_string(server->port_) + "/";
  // Only the child runs the branch below; it ends in exec or _exit, so it never returns into the
  // parent's code or runs its destructors.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // -d 0 keeps it in the foreground, so that the pid is the server's.
    const int devnull = ::open("/dev/null", O_WRONLY);
    // When /dev/null cannot be opened the child keeps the inherited stdout and stderr.
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execl(kSlapd, kSlapd, "-d", "0", "-f", config.c_str(), "-h", url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // pid_ is still -1 here, so the destructor of the dropped server signals nothing and only
  // removes the folder.
  if (pid < 0) {
    whyNot = "fork failed";
    return nullptr;
  }
  server->pid_ = pid;
  // 500 tries 10 ms apart: about five seconds for slapd to start listening.
  for (int i = 0; i < 500; ++i) {
    if (Accepts(server->port_)) return server;
    int status = 0;
    // A child that already ended is reaped here; pid_ is reset so the destructor does not signal a
    // pid that may be reused.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      whyNot = "slapd ended at start";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Returning null destroys the server, whose destructor stops the slapd that is still running.
  whyNot = "slapd did not come up";
  return nullptr;
}

SlapdServer::~SlapdServer() {
  // Nothing to stop when the fork failed or the child was already reaped.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Grace of 300 polls of 10 ms, about three seconds, before SIGKILL and a blocking wait.
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
