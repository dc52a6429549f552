#pragma once
// Starts the fake control service program (corvane_fake_control) on an
// installation folder and stops it again: the remote side of tests that
// compare a local store operation with the same operation done remotely.
//
// The program is started directly (posix_spawn, no shell) with the sandbox
// and the knobs as arguments; the channel key and the password travel on its
// standard input, never on the command line, and that input stays open for
// as long as the object lives. ok() tells whether the program printed its
// port within kStartTimeoutMs. The destructor closes the input, sends
// SIGTERM to the program's own pid and reaps it (SIGKILL after
// kStopTimeoutMs).
//
// CopyInstallation copies a whole installation folder into another folder,
// symbolic links as links, so the local and the remote operation can each
// work on their own copy; the temp, mail and logs folders that the copied
// "config/settings.cfg" holds below the original are moved to the copy.
//
// Threads: one object belongs to one thread. Nothing here throws.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class FakeControlProcess {
 public:
  static constexpr int kStartTimeoutMs = 10000;
  static constexpr int kStopTimeoutMs = 5000;

  struct Options {
    std::string root;           // the installation folder the program serves (native)
    std::string channelKey;     // one line: no line end inside
    std::string administrator;  // the accepted login name
    std::string password;       // one line: no line end inside
    uint32_t status = 0;        // non-zero: the status knob (CommandDispatcher::SetStatusKnob)
    int statusCount = -1;       // with status: only the next this many replies (-1: all)
    int32_t statusCommand = 0;  // with status: only replies to this command (0: all)
    bool shortReply = false;    // replies cut to their status dword
    bool refuseCompression = false;
    // Non-empty: every decoded request is appended to this file as it
    // arrives (ReadRequestLog reads it back).
    std::string requestLog;
    // Non-empty: the folder of the services' sockets the program calls
    // (the GroupWare calls of the virtual file "=" go to the service there).
    std::string runFolder;
    // As scripts/demo-remote runs it: the port to listen on (0: a free one),
    // and standard input closed once the secrets went, the program running
    // on until it is stopped (it prints "input closed" when it saw the end).
    uint16_t port = 0;
    bool untilSignal = false;
#ifdef CORVANE_FAKE_CONTROL
    std::string program = CORVANE_FAKE_CONTROL;
#else
    std::string program;        // the path of corvane_fake_control
#endif
  };

  explicit FakeControlProcess(Options options);
  ~FakeControlProcess();
  FakeControlProcess(const FakeControlProcess&) = delete;
  FakeControlProcess& operator=(const FakeControlProcess&) = delete;

  bool ok() const { return port_ != 0; }
  // Reads the program's standard output up to a line that is `line`; false
  // when the output ended or timeoutMs (a failure guard) passed first.
  bool WaitForLine(const std::string& line, int timeoutMs);
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  int input_ = -1;   // the program's standard input (our end)
  int output_ = -1;  // the program's standard output (our end)
  uint16_t port_ = 0;
  std::string output_buffer_;  // read from the output, not yet taken as a line
};

// The requests a program started with a request log received, in order:
// the file holds each as a 4-byte little-endian length and its bytes.
std::vector<std::string> ReadRequestLog(const std::string& file);

// Copies the folder `from` with everything below it into `to` (created when
// missing). True when every entry was copied.
bool CopyInstallation(const std::string& from, const std::string& to);

}  // namespace testsupport
