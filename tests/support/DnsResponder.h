#pragma once
// DNS servers for tests of the resolver, both on 127.0.0.1:
// - DnsResponder answers each query by a script: the script sees the query
//   bytes and gives the datagrams to send back (none for silence), each
//   from the server's own port or from another one;
// - DnsmasqServer runs dnsmasq with the records given as its options and
//   stops it (by its pid) when destroyed; DnsmasqBinary() is empty when
//   dnsmasq is not installed, and tests then skip.
// The helpers below build replies and record data byte by byte, so the
// tests do not depend on the encoder under test.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace testsupport {

struct TDatagramOut {
  std::string bytes;
  bool fromOtherPort = false;
};

class DnsResponder {
 public:
  using Script = std::function<std::vector<TDatagramOut>(const std::string& query)>;

  explicit DnsResponder(Script script);
  ~DnsResponder();

  bool ok() const { return server_->ok(); }
  uint16_t port() const { return server_->port(); }
  // "127.0.0.1:port"
  std::string server() const;
  int queries() const { return queries_; }
  // The names asked so far, in order.
  std::vector<std::string> names() const;

 private:
  void Run(int handle);

  Script script_;
  std::atomic<int> queries_{0};
  mutable std::mutex lock_;
  std::vector<std::string> names_;
  int other_ = -1;
  std::unique_ptr<LoopbackServer> server_;
};

// The first question of a query or reply (no compression expected).
std::string QuestionName(const std::string& packet);
uint16_t QuestionType(const std::string& packet);

// Wire form of a name (labels, zero byte).
std::string WireName(const std::string& name);

struct TTestAnswer {
  std::string name;  // wire form (WireName, or a pointer such as "\xC0\x0C")
  uint16_t type = 1;
  uint32_t ttl = 300;
  std::string data;
};

// A reply to query: its id and question, QR and RD set, RA set, the rcode
// and extra flag bits, and the answers.
std::string DnsReply(const std::string& query, int rcode, const std::vector<TTestAnswer>& answers,
                     uint16_t extraFlags = 0);

// Record data.
std::string AData(const std::string& dotted);
std::string TxtData(const std::vector<std::string>& pieces);
std::string MxData(uint16_t preference, const std::string& exchange);

// The dnsmasq program, or empty when it is not installed.
std::string DnsmasqBinary();

class DnsmasqServer {
 public:
  // options: record options such as "--host-record=a.test,10.0.0.1".
  explicit DnsmasqServer(const std::vector<std::string>& options);
  ~DnsmasqServer();
  DnsmasqServer(const DnsmasqServer&) = delete;
  DnsmasqServer& operator=(const DnsmasqServer&) = delete;

  bool ok() const { return pid_ > 0; }
  uint16_t port() const { return port_; }
  std::string server() const;

 private:
  bool Start(const std::vector<std::string>& options);
  void Stop();

  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
