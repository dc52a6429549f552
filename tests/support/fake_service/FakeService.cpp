// A stand-in service program for the service-control and pipe tests.
//
// It reads "<program>.conf" beside its program file (name=, run=, record=,
// ignore_term=1), listens on <run>/<name>, answers the pipe commands with
// canned data, and appends one line per event to the record file:
//   started cwd=<working folder> args=<arguments joined by blanks>
//   4096 <message> <first> <second>        4099 <message> <first> <second>
//   4098 <type>     4110 <request text>     4105 <decoded fields joined by |>
//   stopped
// Answers: 4099 the sum of message and arguments; 4098 2,048 bytes, a known
// statistics record followed by filler; 4110 "sessions:" + the request text;
// 4105 the decoded fields joined by "|", unless the conf names a GroupWare
// script (groupware=<file>): then the script answers. A script line is a
// function name, a tab and the answer, in which "\n" stands for a line
// feed; the lines of one name answer its calls in turn and the last one
// keeps answering; a name without a line gets an empty answer (a failed
// call). SIGTERM ends it unless ignore_term, which records "term ignored"
// for each SIGTERM instead, so a test sees that the stop arrived; the close
// message (4096 with message 16) ends it always.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/mime/Base64.h"
#include "foundation/RecordImage.h"

namespace {

volatile sig_atomic_t stopRequested = 0;
std::string recordFile;

// The scripted GroupWare answers by function name, and how many of each
// were used.
bool groupWareScripted = false;
std::map<std::string, std::vector<std::string>> groupWareAnswers;
std::map<std::string, std::size_t> groupWareUsed;

void LoadGroupWareScript(const std::string& path) {
  groupWareScripted = true;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string answer;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        answer += '\n';
        ++i;
      } else {
        answer += line[i];
      }
    }
    groupWareAnswers[line.substr(0, tab)].push_back(answer);
  }
}

std::string GroupWareAnswer(const std::string& name) {
  auto found = groupWareAnswers.find(name);
  if (found == groupWareAnswers.end() || found->second.empty()) return {};
  std::size_t& used = groupWareUsed[name];
  const std::string& answer = found->second[std::min(used, found->second.size() - 1)];
  ++used;
  return answer;
}

void OnTerm(int) { stopRequested = 1; }

// SIGTERMs received under ignore_term; the main loop records each.
volatile sig_atomic_t termsIgnored = 0;
void OnIgnoredTerm(int) { termsIgnored = termsIgnored + 1; }

void Record(const std::string& line) {
  int fd = ::open(recordFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

std::uint32_t LE32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}

std::string LE32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Reads until `bytes` holds at least `count` bytes; false when the peer
// closed first.
bool ReadUpTo(int fd, std::string& bytes, std::size_t count) {
  char piece[65536];
  while (bytes.size() < count) {
    ssize_t n = ::recv(fd, piece, sizeof piece, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  return true;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string Statistics(std::uint8_t type) {
  RecordImage<120> record;
  record.SetUInt32(0, 1000 + type);
  record.SetDouble(8, 45000.25);
  record.SetInt64(16, 0x100000001LL);
  record.SetUInt32(48, 3);
  record.SetUInt32(72, 100 + type);
  record.SetUInt32(116, 7);
  std::string bytes(reinterpret_cast<const char*>(record.data()), record.size());
  bytes.resize(2048, '\xEE');
  return bytes;
}

void Serve(int fd) {
  std::string request;
  if (!ReadUpTo(fd, request, 4)) return;
  std::uint32_t command = LE32At(request, 0);
  switch (command) {
    case 4096:
    case 4099: {
      if (!ReadUpTo(fd, request, 20)) return;
      std::uint32_t message = LE32At(request, 4), first = LE32At(request, 8), second = LE32At(request, 12);
      Record(std::to_string(command) + " " + std::to_string(message) + " " +
             std::to_string(static_cast<std::int32_t>(first)) + " " +
             std::to_string(static_cast<std::int32_t>(second)));
      if (command == 4099) WriteAll(fd, LE32(message + first + second));
      // The close message ends the service as its window would have.
      if (command == 4096 && message == 16) stopRequested = 1;
      break;
    }
    case 4098: {
      if (!ReadUpTo(fd, request, 5)) return;
      std::uint8_t type = static_cast<std::uint8_t>(request[4]);
      Record("4098 " + std::to_string(type));
      WriteAll(fd, Statistics(type));
      break;
    }
    case 4110: {
      std::string text = request.substr(4);
      Record("4110 " + text);
      std::string answer = "sessions:" + text;
      WriteAll(fd, LE32(static_cast<std::uint32_t>(answer.size())) + answer);
      break;
    }
    case 4105: {
      if (!ReadUpTo(fd, request, 8)) return;
      std::uint32_t count = LE32At(request, 4);
      if (count < 4 || count > 1000000 || !ReadUpTo(fd, request, 4 + count)) return;
      std::string payload = request.substr(8, count - 4);
      std::string joined, name;
      std::size_t start = 0;
      for (;;) {
        std::size_t end = payload.find(';', start);
        std::string field = payload.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (start > 0) joined += "|";
        else name = Base64Decode(field);
        joined += Base64Decode(field);
        if (end == std::string::npos) break;
        start = end + 1;
      }
      Record("4105 " + joined);
      const std::string answer = groupWareScripted ? GroupWareAnswer(name) : joined;
      WriteAll(fd, LE32(static_cast<std::uint32_t>(answer.size())) + answer);
      break;
    }
    default:
      Record("unknown " + std::to_string(command));
  }
}

std::map<std::string, std::string> ReadConf(const std::string& path) {
  std::map<std::string, std::string> conf;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return conf;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argv[0];
  std::map<std::string, std::string> conf = ReadConf(program + ".conf");
  std::string name = conf["name"], run = conf["run"];
  recordFile = conf["record"];
  if (!conf["groupware"].empty()) LoadGroupWareScript(conf["groupware"]);
  if (name.empty() || run.empty() || recordFile.empty()) return 2;

  struct sigaction action {};
  action.sa_handler = conf["ignore_term"] == "1" ? OnIgnoredTerm : OnTerm;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);

  // Recorded before the socket appears, so that whoever sees the service up
  // finds the line.
  char cwd[4096] = "";
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  Record(std::string("started cwd=") + cwd + " args=" + args);

  ::mkdir(run.c_str(), 0700);
  std::string path = run + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 3;
  std::memcpy(address.sun_path, path.data(), path.size());
  ::unlink(path.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0)
    return 4;


  sig_atomic_t termsRecorded = 0;
  while (!stopRequested) {
    for (; termsRecorded < termsIgnored; ++termsRecorded) Record("term ignored");
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Serve(client);
    ::close(client);
  }
  // Recorded before the socket goes, so that whoever sees the service gone
  // finds the line.
  Record("stopped");
  ::unlink(path.c_str());
  ::close(listener);
  return 0;
}
