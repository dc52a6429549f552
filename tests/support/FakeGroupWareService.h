#pragma once
// The stand-in service program (fake_service) run as the GroupWare service
// with scripted answers, for tests of the console's GroupWare calls: local
// calls reach it through the run folder it listens in (made the process's
// service run folder while the object lives), remote ones through a fake
// control program started with that run folder (FakeControlProcess's
// runFolder).
//
// The script: one line a function name, a tab and its answer ("\n" in the
// answer is a line feed); the lines of one name answer its calls in turn,
// the last one repeating; a name without a line fails (an empty answer).
//
// Calls() reads back what the service received, in order, each as
// "Name(a,b,c,d)" with the arguments in the caller's order (the wire
// carries them as a, d, c, b). The program is started directly (no shell)
// and ended with SIGTERM when the object goes.
//
// Threads: one object belongs to one thread. Nothing here throws.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/PipeUnit.h"
#include "support/TempDir.h"

extern char** environ;

namespace testsupport {

class FakeGroupWareService {
 public:
#ifdef CORVANE_FAKE_SERVICE
  explicit FakeGroupWareService(const std::string& socketName, const std::string& script,
                                const std::string& program = CORVANE_FAKE_SERVICE)
#else
  FakeGroupWareService(const std::string& socketName, const std::string& script, const std::string& program)
#endif
      : socketName_(socketName) {
    run_ = dir_.file("run");
    record_ = dir_.file("calls.log");
    const std::string self = dir_.file("groupware");
    std::filesystem::create_symlink(program, self);
    dir_.write("script", script);
    dir_.write("groupware.conf", "name=" + socketName + "\nrun=" + run_ + "\nrecord=" + record_ +
                                     "\ngroupware=" + dir_.file("script") + "\n");
    SetServiceRunFolder(run_);
    std::vector<std::string> args = {self};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !ServicePipeListening(socketName_) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeGroupWareService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    SetServiceRunFolder("");
  }
  FakeGroupWareService(const FakeGroupWareService&) = delete;
  FakeGroupWareService& operator=(const FakeGroupWareService&) = delete;

  bool ok() const { return pid_ > 0 && ServicePipeListening(socketName_); }
  const std::string& runFolder() const { return run_; }

  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::istringstream in(TempDir::read(record_));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("4105 ", 0) != 0) continue;
      std::vector<std::string> fields;
      std::size_t start = 5;
      for (;;) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      if (fields.size() != 5) {
        calls.push_back("?" + line);
        continue;
      }
      calls.push_back(fields[0] + "(" + fields[1] + "," + fields[4] + "," + fields[3] + "," + fields[2] + ")");
    }
    return calls;
  }
  // Forgets the calls recorded so far.
  void ClearCalls() { dir_.write("calls.log", ""); }

 private:
  TempDir dir_;
  std::string socketName_;
  std::string run_;
  std::string record_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
