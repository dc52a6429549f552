// A stand-in for the server's control service, for tests that compare a
// local store operation with the same operation done remotely: it loads one
// installation folder and answers the remote-administration commands on it
// with the store's own routines (CommandDispatcher.h).
//
//   corvane_fake_control --root <installation folder> --admin <name>
//       [--status N [--status-count C] [--status-command K]]
//       [--short-reply] [--refuse-compression] [--request-log FILE]
//       [--run-folder FOLDER] [--port N] [--until-signal]
//
// Services are started and stopped through the tests' stand-in service
// manager (LocalServerRoutines.h), never for real; messages to a service and
// its counters go to whatever listens in the run folder. The anti-virus and
// word database information is read as the console reads it locally. A
// configuration backup (4133) is packed into a private temporary file,
// removed at exit, from which the virtual file "-" hands it out.
//
// Standard input first carries two lines, the channel key (an empty line:
// the console's built-in key) and the administrator's password, so that
// neither appears on a command line; afterwards the program runs until
// standard input closes (with --until-signal: until it is told to end; the
// end of its input then only prints the line "input closed") or it
// receives SIGTERM or SIGINT. It serves on 127.0.0.1, on the port given or
// on a free one, and prints "port N" on standard output once it listens.
// Errors go to standard error with exit code 2.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/PipeUnit.h"
#include "store/remote/CommandClient.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/CommandDispatcher.h"
#include "support/FakeControlService.h"
#include "support/FileTransferResponder.h"
#include "support/LocalServerRoutines.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "corvane_fake_control: %s\n", message.c_str());
  return 2;
}

// One line of standard input without its line end; false at the end of
// input before a line end. Read byte by byte so that nothing past the line
// is taken from the descriptor the program watches afterwards.
bool ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool ParseNumber(const char* text, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::string administrator;
  long long status = 0;
  long long statusCount = -1;
  long long statusCommand = 0;
  bool shortReply = false;
  bool refuseCompression = false;
  std::string requestLog;
  std::string runFolder;
  long long port = 0;
  bool untilSignal = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--root" && hasValue) {
      root = argv[++i];
    } else if (arg == "--admin" && hasValue) {
      administrator = argv[++i];
    } else if (arg == "--status" && hasValue) {
      if (!ParseNumber(argv[++i], status) || status < 0 || status > 0xFFFFFFFFLL) return Fail("bad --status");
    } else if (arg == "--status-count" && hasValue) {
      if (!ParseNumber(argv[++i], statusCount)) return Fail("bad --status-count");
    } else if (arg == "--status-command" && hasValue) {
      if (!ParseNumber(argv[++i], statusCommand)) return Fail("bad --status-command");
    } else if (arg == "--short-reply") {
      shortReply = true;
    } else if (arg == "--refuse-compression") {
      refuseCompression = true;
    } else if (arg == "--request-log" && hasValue) {
      requestLog = argv[++i];
    } else if (arg == "--run-folder" && hasValue) {
      runFolder = argv[++i];
    } else if (arg == "--port" && hasValue) {
      if (!ParseNumber(argv[++i], port) || port < 0 || port > 65535) return Fail("bad --port");
    } else if (arg == "--until-signal") {
      untilSignal = true;
    } else {
      return Fail("unknown argument " + std::string(arg));
    }
  }
  if (root.empty() || administrator.empty()) return Fail("--root and --admin are required");

  std::string key;
  std::string password;
  if (!ReadLine(key) || !ReadLine(password)) return Fail("standard input must give the channel key and the password");
  if (key.empty()) key = kDefaultChannelKey;

  // SIGTERM and SIGINT arrive through a descriptor; blocked before the
  // service starts its thread, so that thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  sigdelset(&signals, SIGPIPE);
  const int signalHandle = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalHandle < 0) return Fail("signalfd failed");

  // The console's view of an installation: no DNS set-up, no caches that
  // could hide a change a test made to the files.
  SetDNSCacheSetup(false);
  SetCacheSizeDefaults(0, 0);
  SetInstallFolder(root.back() == '/' || root.back() == '\\' ? root : root + "/");
  LoadServerPaths();
  LoadServerSettings(false, false);
  // After the paths, which point the run folder into the installation.
  if (!runFolder.empty()) SetServiceRunFolder(runFolder);
  SetServiceManagers(testsupport::StandInServiceManager(), nullptr);
  testsupport::UseLocalEngineInformation();
  // The backup package's file: private, removed at exit.
  std::string package = (std::filesystem::temp_directory_path() / "fake-control-backup-XXXXXX").string();
  const int packageHandle = ::mkstemp(package.data());
  if (packageHandle < 0) return Fail("no temporary file for backups");
  ::close(packageHandle);
  struct TRemoveAtExit {
    std::string file;
    ~TRemoveAtExit() { ::unlink(file.c_str()); }
  } removePackage{package};

  testsupport::CommandDispatcher::Options options;
  options.root = root;
  options.administrator = administrator;
  options.password = password;
  testsupport::CommandDispatcher dispatcher(std::move(options));
  if (status != 0)
    dispatcher.SetStatusKnob(static_cast<uint32_t>(status), static_cast<int>(statusCount),
                             static_cast<int32_t>(statusCommand));
  dispatcher.SetShortReply(shortReply);
  testsupport::FileTransferResponder files(root, ConfigFolder(), ServerSettings().MailPath());
  files.SetBackupPackage(package);
  for (const int32_t command : {kCmdGetFile, kCmdPutFile})
    dispatcher.Register(command, [files](testsupport::CommandDispatcher&, const std::string& request) {
      return files(request);
    });
  dispatcher.Register(kCmdCreateBackup, [files](testsupport::CommandDispatcher&, const std::string& request) {
    TCommandRecord record(kCmdCreateBackup);
    if (!testsupport::CommandDispatcher::DecodeRequest(request, record))
      return testsupport::CommandDispatcher::StatusReply(kCmdCreateBackup, testsupport::kStatusBadRequest);
    const int32_t size = files.CreateBackupPackage();
    record.Set(CreateBackupCommand::PackageSize, size < 0 ? 0 : size);
    return testsupport::CommandDispatcher::ReplyOf(record, size < 0 ? testsupport::kStatusFailed : 0u);
  });

  testsupport::FakeControlService::Options serviceOptions;
  serviceOptions.channelKey = key;
  serviceOptions.agreeToCompression = !refuseCompression;
  serviceOptions.onConnection = [&dispatcher] { dispatcher.BeginConnection(); };
  serviceOptions.port = static_cast<uint16_t>(port);
  testsupport::FakeControlService service(
      [&dispatcher, &requestLog](const std::string& request) {
        if (!requestLog.empty()) {
          // Length first, so a test reads the requests back whole.
          std::string record(4, '\0');
          for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<char>(request.size() >> (8 * i));
          if (std::FILE* log = std::fopen(requestLog.c_str(), "ab")) {
            std::fwrite(record.data(), 1, record.size(), log);
            std::fwrite(request.data(), 1, request.size(), log);
            std::fclose(log);
          }
        }
        return dispatcher.Dispatch(request);
      },
      serviceOptions);
  if (!service.ok())
    return Fail(port != 0 ? "cannot listen on 127.0.0.1 port " + std::to_string(port) + " (in use?)"
                          : "cannot listen on 127.0.0.1");
  dispatcher.SetCompressionSource([&service] { return service.Compressing(); });

  std::printf("port %u\n", static_cast<unsigned>(service.port()));
  std::fflush(stdout);

  // With --until-signal the end of standard input is only announced, so a
  // test can see it came and the program serves on; then the input is left
  // out of the poll (a negative handle).
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {signalHandle, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) break;
    if (watched[0].revents != 0) {
      char ignored[256];
      const ssize_t n = ::read(STDIN_FILENO, ignored, sizeof ignored);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        if (!untilSignal) break;
        std::printf("input closed\n");
        std::fflush(stdout);
        watched[0].fd = -1;
      }
    }
  }
  ::close(signalHandle);
  return 0;
}
