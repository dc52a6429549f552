#pragma once
// A scripted POP3 server on 127.0.0.1 for tests of the download clients and
// of whatever checks a login at another server. It listens on a port the
// system chooses, serves one connection at a time on its own thread, and
// stops in its destructor.
//
// It serves one mailbox to every user it knows: USER/PASS and APOP (when a
// timestamp is set, the greeting carries it), CAPA (with STLS when TLS is
// offered), STAT, LIST, UIDL, RETR, DELE, NOOP, RSET and QUIT. Messages are
// given as their bytes with CR LF lines; RETR dot-stuffs them and ends them
// with "." CR LF. DELE only marks: the marked messages leave the mailbox at
// QUIT, as a real server does, so a session that breaks off deletes nothing.
//
// Every command line received is recorded as it came (PASS included, so a
// test can check what went over the wire; the recorder is the test's own).
// Set the script before the client connects; every member may be called
// from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LoopbackServer;

class FakePOP3Server {
 public:
  FakePOP3Server();
  ~FakePOP3Server();
  FakePOP3Server(const FakePOP3Server&) = delete;
  FakePOP3Server& operator=(const FakePOP3Server&) = delete;

  bool ok() const;
  std::uint16_t port() const;

  // The script.
  void AddUser(const std::string& user, const std::string& password);
  // Appends a message; its uid is "uid<number>" unless one is given. The
  // message number (1-based).
  int AddMessage(const std::string& bytes, const std::string& uid = "");
  // CAPA answered (on by default); off answers "-ERR".
  void SetCapa(bool on);
  // STLS offered in CAPA and served with the test certificate.
  void SetStls(bool on);
  // TLS from the first byte on (a server on a TLS port), with the test
  // certificate.
  void SetImplicitTls(bool on);
  // The greeting carries this timestamp ("<...>") and APOP is served.
  void SetApopTimestamp(const std::string& timestamp);
  // The greeting line after "+OK " (or the whole line when it begins "-").
  void SetGreeting(const std::string& text);
  // Commands with this verb (upper case, such as "DELE") are answered
  // "-ERR" from the given call on (1 = the first).
  void FailCommand(const std::string& verb, int fromCall = 1);
  // The STAT reply after "+OK " instead of the real count and size.
  void SetStatReply(const std::string& text);
  // RETR of message n sends only its first `bytes` bytes and then closes
  // the connection.
  void CloseDuringRetrieve(int n, std::size_t bytes);
  // LIST gives this size for message n instead of its real one (a server
  // whose announced sizes cannot be trusted).
  void SetListedSize(int n, std::size_t bytes);
  // RETR replies go out in pieces of this many bytes, each its own write
  // with a short pause between (0: in one write).
  void SetRetrievePieces(std::size_t bytes);
  // The replies to commands of this verb go out one byte at a time, each
  // after the pause (a server that trickles).
  void TrickleReplies(const std::string& verb, std::chrono::milliseconds pause);

  // What happened.
  std::vector<std::string> Commands() const;
  // The commands of one verb ("RETR", "DELE"), in order.
  std::vector<std::string> CommandsOf(const std::string& verb) const;
  // The uids still in the mailbox.
  std::vector<std::string> RemainingUids() const;
  int Connections() const;

 private:
  struct Message {
    std::string Bytes;
    std::string Uid;
  };
  class Session;
  void Serve(int handle);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> users_;
  std::vector<Message> messages_;
  bool capa_ = true;
  bool stls_ = false;
  bool implicitTls_ = false;
  std::string apopTimestamp_;
  std::string greeting_ = "POP3 server ready";
  std::map<std::string, int> failFrom_;
  std::map<std::string, int> calls_;
  std::string statReply_;
  int closeMessage_ = 0;
  std::size_t closeAfter_ = 0;
  std::size_t pieces_ = 0;
  std::string trickleVerb_;
  std::chrono::milliseconds tricklePause_{0};
  std::map<int, std::size_t> listed_;
  std::vector<std::string> commands_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace testsupport
