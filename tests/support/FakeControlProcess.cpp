/*
 * Starts the fake control program with posix_spawn, hands it the channel key and password over a
 * socket serving as its standard input, and reads its standard output line by line to learn its
 * port; Stop, run by the destructor, ends and reaps it. output_buffer_ carries bytes read past one
 * line into the next ReadOutputLine call, so the constructor's port line and later WaitForLine
 * calls share one stream without losing data. ReadRequestLog parses the length-prefixed log the
 * program writes, and CopyInstallation copies a folder and rewrites the settings paths that
 * pointed into the original.
 */
#include "support/FakeControlProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/settings/TServerSettings.h"

extern char** environ;

namespace testsupport {

namespace {

// send may take only part of the bytes, so it loops; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and both an error other than EINTR and a zero return give
// false.
bool SendAll(int handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next line of the program's output, within the time-out; `buffer`
// keeps what was read past it.
bool ReadOutputLine(int handle, int timeoutMs, std::string& buffer, std::string& line) {
  // The deadline is fixed once, so retries after EINTR or partial reads never stretch the total
  // wait past timeoutMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A line already in the buffer is returned without polling; for example, with "port
    // 4000\nready\n" buffered, line gets "port 4000" and "ready\n" stays for the next call.
    const std::size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{handle, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char piece[256];
    const ssize_t n = ::read(handle, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means the program closed its output, typically because it ended, so no further
    // line can come.
    if (n <= 0) return false;
    buffer.append(piece, static_cast<std::size_t>(n));
  }
}

}  // namespace

FakeControlProcess::FakeControlProcess(Options options) {
  // An early return leaves pid_ at -1 and port_ at 0, so ok() is false and Stop has nothing to
  // end; a line end inside either secret would break the two-line form sent below.
  if (options.program.empty() || options.channelKey.find('\n') != std::string::npos ||
      options.password.find('\n') != std::string::npos)
    return;
  // Standard input is a socket so that writing to a program that already
  // ended fails instead of raising SIGPIPE in the test.
  int input[2];
  int output[2];
  // With CLOEXEC the parent's ends do not leak into any program; the dup2 actions give the child
  // its own copies as standard input and output.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }

  std::vector<std::string> args = {options.program, "--root", options.root, "--admin", options.administrator};
  // The count and command travel only together with a non-zero status, matching the header's "with
  // status" options.
  if (options.status != 0) {
    args.insert(args.end(), {"--status", std::to_string(options.status), "--status-count",
                             std::to_string(options.statusCount), "--status-command",
                             std::to_string(options.statusCommand)});
  }
  if (options.shortReply) args.push_back("--short-reply");
  if (options.refuseCompression) args.push_back("--refuse-compression");
  if (!options.requestLog.empty()) args.insert(args.end(), {"--request-log", options.requestLog});
  if (!options.runFolder.empty()) args.insert(args.end(), {"--run-folder", options.runFolder});
  if (options.port != 0) args.insert(args.end(), {"--port", std::to_string(options.port)});
  if (options.untilSignal) args.push_back("--until-signal");
  std::vector<char*> argv;
  // argv points into args, so args must outlive posix_spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with no blocked signals and default handling of SIGTERM, SIGINT and SIGPIPE,
  // so the SIGTERM from Stop ends it whatever the test process blocks or ignores.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, options.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input[1]);
  ::close(output[1]);
  // Kept even when the spawn failed, so Stop still closes them.
  input_ = input[0];
  output_ = output[0];
  if (spawned != 0) return;
  pid_ = pid;

  std::string secrets = options.channelKey + "\n" + options.password + "\n";
  const bool sent = SendAll(input_, secrets);
  // Overwrites the local copy of the secrets once sent.
  std::fill(secrets.begin(), secrets.end(), '\0');
  if (options.untilSignal) {
    ::close(input_);
    input_ = -1;
  }
  std::string line;
  // The first line must start with "port "; for "port 40123" strtoul reads from offset 5 and gives
  // 40123. A value of 0 or at least 65536 leaves port_ at 0, so ok() is false while pid_ is still
  // set and the destructor still ends the program.
  if (!sent || !ReadOutputLine(output_, kStartTimeoutMs, output_buffer_, line) || line.rfind("port ", 0) != 0) return;
  const unsigned long port = std::strtoul(line.c_str() + 5, nullptr, 10);
  if (port > 0 && port < 65536) port_ = static_cast<uint16_t>(port);
}

FakeControlProcess::~FakeControlProcess() { Stop(); }

bool FakeControlProcess::WaitForLine(const std::string& line, int timeoutMs) {
  if (output_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string next;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Lines that differ are read and dropped; each call passes only the time left, so the whole
    // wait stays within timeoutMs.
    if (left.count() <= 0 || !ReadOutputLine(output_, static_cast<int>(left.count()), output_buffer_, next)) return false;
    if (next == line) return true;
  }
}

void FakeControlProcess::Stop() {
  // Input closes first, so the program can also see end of input before SIGTERM arrives.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      // Stops once the child is reaped or waitpid fails with anything but EINTR; otherwise it
      // polls every 2 ms until kStopTimeoutMs, then SIGKILL and a blocking wait.
      if (done == pid_ || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
  }
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

std::vector<std::string> ReadRequestLog(const std::string& file) {
  std::vector<std::string> requests;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::uint32_t length = 0;
    // Builds the little-endian length from the highest byte down; bytes 05 00 00 00 give 5.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    at += 4;
    // Compared against the bytes left, written as a subtraction so at plus length cannot overflow;
    // a cut-off last record is dropped and earlier ones kept, and a missing file yields an empty
    // list.
    if (length > bytes.size() - at) break;
    requests.push_back(bytes.substr(at, length));
    at += length;
  }
  return requests;
}

bool CopyInstallation(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::create_directories(to, error);
  if (error) return false;
  // copy_symlinks keeps links as links, and overwrite_existing lets the copy land on files already
  // present in `to`.
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
                            std::filesystem::copy_options::overwrite_existing,
                        error);
  if (error) return false;

  // A saved record holds its temp, mail and logs folders absolute: in the
  // copy they must name the copy's folders, or the copy would write into
  // the original.
  const std::string settingsFile = (std::filesystem::path(to) / "config" / "settings.cfg").string();
  std::string bytes = LoadFileToString(settingsFile);
  // No settings file, or an empty one, means no paths to rewrite.
  if (bytes.empty()) return true;
  XorScramble(bytes.data(), bytes.size(), 0);
  TServerSettings settings;
  settings.Overlay(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // Both roots end in a separator so that a folder under a sibling whose name merely starts with
  // the old root's name does not match; with oldRoot "R/" a folder "R/temp" becomes newRoot
  // followed by "temp".
  const std::string oldRoot = ServerPath((std::filesystem::path(from) / "").string());
  const std::string newRoot = ServerPath((std::filesystem::path(to) / "").string());
  auto moved = [&](std::string folder) {
    const std::string server = ServerPath(folder);
    // Folders outside the old root come back as given.
    return server.rfind(oldRoot, 0) == 0 ? newRoot + server.substr(oldRoot.size()) : folder;
  };
  settings.SetTempPath(moved(settings.TempPath()));
  settings.SetMailPath(moved(settings.MailPath()));
  settings.SetLogsPath(moved(settings.LogsPath()));
  // Only as many bytes as the original file held are overwritten, so the saved file keeps its
  // length.
  std::memcpy(bytes.data(), settings.Bytes().data(), std::min(bytes.size(), settings.Bytes().size()));
  XorScramble(bytes.data(), bytes.size(), 0);
  return SavePrivateStringToFile(bytes, settingsFile);
}

}  // namespace testsupport
