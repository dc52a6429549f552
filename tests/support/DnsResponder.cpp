/*
 * Answers DNS over UDP on loop-back for tests. DnsResponder receives each datagram in Run, records
 * the first question's name for names(), counts it and sends the datagrams the script returns,
 * from the listening socket or from a second socket bound to another port. The free helpers read a
 * query's question and build replies and record data in wire format. DnsmasqServer instead spawns
 * dnsmasq on a probed free port, queries it until it answers, and terminates it on Stop or
 * destruction.
 */
#include "support/DnsResponder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Writes big-endian, the DNS byte order.
void PutU16(std::string& packet, uint16_t value) {
  packet += static_cast<char>(value >> 8);
  packet += static_cast<char>(value & 0xFF);
}

// Offset behind the first question's name; 0 when there is none.
std::size_t QuestionNameEnd(const std::string& packet) {
  // Questions start after the 12-byte header. A length byte of 192 or more is a compression
  // pointer, two bytes long, which ends the name. E.g. header, 3 "www", 0 returns 17. A name that
  // runs past the end gives 0.
  std::size_t pos = 12;
  while (pos < packet.size()) {
    const auto length = static_cast<uint8_t>(packet[pos]);
    if (length == 0) return pos + 1;
    if (length >= 192) return pos + 2;
    pos += 1 + length;
  }
  return 0;
}

// Binds port 0 so the system picks a free port, then reports that port through `port`.
int BindUdp(uint16_t& port) {
  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle == -1) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(handle);
    return -1;
  }
  port = ntohs(address.sin_port);
  return handle;
}

}  // namespace

DnsResponder::DnsResponder(Script script) : script_(std::move(script)) {
  uint16_t unused = 0;
  // A second socket with its own port, so a script can send replies whose source port differs from
  // the queried one. It is -1 when binding failed.
  other_ = BindUdp(unused);
  server_ = std::make_unique<LoopbackServer>(
      "127.0.0.1", [this](int handle) { Run(handle); }, SOCK_DGRAM);
}

DnsResponder::~DnsResponder() {
  server_.reset();
  if (other_ != -1) close(other_);
}

std::string DnsResponder::server() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> DnsResponder::names() const {
  std::lock_guard<std::mutex> guard(lock_);
  return names_;
}

void DnsResponder::Run(int handle) {
  // Large enough for any UDP payload, so a query is never cut short.
  std::string buffer(65536, '\0');
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const ssize_t received = recvfrom(handle, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                                      &length);
    // A receive error or an empty datagram ends the loop.
    if (received <= 0) return;
    const std::string query = buffer.substr(0, static_cast<std::size_t>(received));
    {
      std::lock_guard<std::mutex> guard(lock_);
      names_.push_back(QuestionName(query));
    }
    ++queries_;
    // Each scripted datagram goes back to the querying address. sendto results are not checked.
    for (const TDatagramOut& out : script_(query)) {
      sendto(out.fromOtherPort ? other_ : handle, out.bytes.data(), out.bytes.size(), 0,
             reinterpret_cast<sockaddr*>(&peer), length);
    }
  }
}

std::string QuestionName(const std::string& packet) {
  std::string name;
  std::size_t pos = 12;
  while (pos < packet.size()) {
    const auto length = static_cast<uint8_t>(packet[pos]);
    if (length == 0 || length >= 192 || pos + 1 + length > packet.size()) break;
    if (!name.empty()) name += '.';
    name += packet.substr(pos + 1, length);
    pos += 1 + length;
  }
  return name;
}

uint16_t QuestionType(const std::string& packet) {
  const std::size_t end = QuestionNameEnd(packet);
  // The type is the two big-endian bytes right after the name. It is 0 when they are missing.
  if (end == 0 || end + 2 > packet.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(packet[end]) << 8) | static_cast<uint8_t>(packet[end + 1]));
}

std::string WireName(const std::string& name) {
  std::string wire;
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    // Each dot-separated label becomes its length byte and text, and the root byte ends the name.
    // "ready.test" gives 5 "ready" 4 "test" 0, and an empty name gives a single zero byte.
    wire += static_cast<char>(dot - start);
    wire += name.substr(start, dot - start);
    start = dot + 1;
  }
  wire += '\0';
  return wire;
}

std::string DnsReply(const std::string& query, int rcode, const std::vector<TTestAnswer>& answers,
                     uint16_t extraFlags) {
  const std::size_t end = QuestionNameEnd(query);
  // Keeps the query's ID, then sets response, recursion desired and recursion available plus
  // extraFlags, with the rcode in the low four bits. The counts are one question, answers.size()
  // answers, and no authority or additional records.
  std::string reply = query.substr(0, 2);
  PutU16(reply, static_cast<uint16_t>(0x8180 | extraFlags | (rcode & 0x0F)));
  PutU16(reply, 1);
  PutU16(reply, static_cast<uint16_t>(answers.size()));
  PutU16(reply, 0);
  PutU16(reply, 0);
  // Copies the question: its name plus the 4 bytes of type and class that follow it.
  reply += query.substr(12, end + 4 - 12);
  for (const TTestAnswer& answer : answers) {
    // answer.name must already be in wire form. Each record has class 1 (IN), and its 32-bit TTL
    // is written as two big-endian halves.
    reply += answer.name;
    PutU16(reply, answer.type);
    PutU16(reply, 1);
    PutU16(reply, static_cast<uint16_t>(answer.ttl >> 16));
    PutU16(reply, static_cast<uint16_t>(answer.ttl & 0xFFFF));
    PutU16(reply, static_cast<uint16_t>(answer.data.size()));
    reply += answer.data;
  }
  return reply;
}

std::string AData(const std::string& dotted) {
  in_addr address{};
  // inet_pton writes network byte order, so the four bytes are used as they are.
  inet_pton(AF_INET, dotted.c_str(), &address);
  return std::string(reinterpret_cast<const char*>(&address), 4);
}

std::string TxtData(const std::vector<std::string>& pieces) {
  std::string data;
  for (const std::string& piece : pieces) {
    // Each piece becomes a DNS character-string: one length byte, then the text.
    data += static_cast<char>(piece.size());
    data += piece;
  }
  return data;
}

std::string MxData(uint16_t preference, const std::string& exchange) {
  std::string data;
  PutU16(data, preference);
  return data + WireName(exchange);
}

// ---------------------------------------------------------------------------

std::string DnsmasqBinary() {
  // The first executable candidate wins. An empty result makes Start fail.
  for (const char* path : {"/usr/sbin/dnsmasq", "/sbin/dnsmasq", "/usr/bin/dnsmasq", "/usr/local/sbin/dnsmasq"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

DnsmasqServer::DnsmasqServer(const std::vector<std::string>& options) {
  // The port is chosen free just before dnsmasq binds it; another program
  // may take it in between, so a failed start tries another.
  for (int attempt = 0; attempt < 3 && !ok(); ++attempt) Start(options);
}

DnsmasqServer::~DnsmasqServer() { Stop(); }

std::string DnsmasqServer::server() const { return "127.0.0.1:" + std::to_string(port_); }

bool DnsmasqServer::Start(const std::vector<std::string>& options) {
  const std::string binary = DnsmasqBinary();
  if (binary.empty()) return false;
  // Learns a free port by binding and closing a probe socket; dnsmasq then binds that number
  // itself.
  const int probe = BindUdp(port_);
  if (probe == -1) return false;
  close(probe);

  std::vector<std::string> args = {binary,
                                   "--keep-in-foreground",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--conf-file=/dev/null",
                                   "--pid-file=",
                                   "--user=nobody",
                                   "--bind-interfaces",
                                   "--listen-address=127.0.0.1",
                                   "-p",
                                   std::to_string(port_),
                                   "--local=/test/",
                                   "--local=/in-addr.arpa/",
                                   "--local=/ip6.arpa/"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard streams go to /dev/null so that dnsmasq's output does not mix with the test's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  pid_ = pid;

  // Ready once it answers a query.
  std::string query("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  // The probe asks for the A record (type 1, class IN) of ready.test.
  query += WireName("ready.test") + std::string("\x00\x01\x00\x01", 4);
  uint16_t unused = 0;
  const int handle = BindUdp(unused);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  bool ready = false;
  // Up to 250 rounds with a 20 ms poll each, about five seconds in all. Any reply, even an error
  // code, counts as ready. A dnsmasq that has already exited is reaped here and ends the wait.
  for (int i = 0; i < 250 && !ready && handle != -1; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it gave up, the port probably being taken
      break;
    }
    sendto(handle, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd entry{handle, POLLIN, 0};
    if (poll(&entry, 1, 20) == 1) {
      char buffer[512];
      ready = recv(handle, buffer, sizeof buffer, 0) > 0;
    }
  }
  if (handle != -1) close(handle);
  // Kills and reaps a process that never answered, so the next attempt in the constructor starts
  // clean.
  if (!ready) Stop();
  return ready;
}

void DnsmasqServer::Stop() {
  // pid_ is -1 after reaping, so a second Stop, as in the destructor after a failed start, does
  // nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testsupport
