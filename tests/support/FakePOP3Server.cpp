/*
 * Runs a scripted POP3 dialogue on each connection that the loopback listener accepts. Session
 * moves the bytes, plain or over TLS, and Serve reads commands from it one line at a time. For
 * every command, Serve copies the script out of the fields guarded by mutex_, so a script change
 * made mid-session applies from the next command on. Deletions are held per connection and reach
 * the shared mailbox only at a QUIT after login. Commands are recorded and counted per verb across
 * all connections.
 */
#include "support/FakePOP3Server.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/net/SSLUseUnit.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificate.h"

namespace testsupport {

// One connection: lines in, replies out, plain or (after STLS) TLS.
class FakePOP3Server::Session {
 public:
  explicit Session(int handle) : handle_(handle) {}

  // Keeps received bytes in pending_ and hands out one line at a time without its CR LF. Bytes
  // past that line stay buffered, so commands sent together are read in turn. It returns false on
  // close or error, or once more than 4096 bytes have arrived with no CR LF.
  bool ReadLine(std::string& line) {
    for (;;) {
      const std::size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return true;
      }
      if (pending_.size() > 4096) return false;
      char buffer[512];
      const int n = tls_ ? SSLRead(*tls_, buffer, sizeof buffer)
                         : static_cast<int>(recv(handle_, buffer, sizeof buffer, 0));
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The pause comes before every byte, so a 3-byte reply with a 100 ms pause takes at least 300
  // ms.
  bool Write(const std::string& bytes) {
    if (trickle_.count() > 0) {
      // One byte at a time, each after the pause: a peer that never stops
      // sending and never gets done.
      for (char c : bytes) {
        std::this_thread::sleep_for(trickle_);
        if (!WriteAll(std::string(1, c))) return false;
      }
      return true;
    }
    return WriteAll(bytes);
  }
  // Loops because send and SSLWrite may take only part of the buffer. MSG_NOSIGNAL turns a write
  // to a closed peer into an error return instead of SIGPIPE.
  bool WriteAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const int n = tls_ ? SSLWrite(*tls_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                         : static_cast<int>(send(handle_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Reply(const std::string& line) { return Write(line + "\r\n"); }
  // Once tls_ is set, ReadLine and WriteAll use it for every later byte, and Secure reports true.
  bool StartTLS() {
    tls_ = SSLNewSession(TestCertificate::Shared().serverContext);
    return tls_ && SSLSetHandle(*tls_, handle_) && SSLHandshake(*tls_, false) > 0;
  }
  bool Secure() const { return tls_ != nullptr; }
  void SetTrickle(std::chrono::milliseconds pause) { trickle_ = pause; }

 private:
  // Set by Serve before each command, so only replies to the trickled verb go out slowly.
  std::chrono::milliseconds trickle_{0};
  int handle_;
  std::string pending_;
  PSSLSession tls_;
};

FakePOP3Server::FakePOP3Server()
    : server_(std::make_unique<LoopbackServer>("127.0.0.1", [this](int handle) { Serve(handle); })) {}

FakePOP3Server::~FakePOP3Server() { server_.reset(); }

bool FakePOP3Server::ok() const { return server_->ok(); }
std::uint16_t FakePOP3Server::port() const { return server_->port(); }
int FakePOP3Server::Connections() const { return server_->accepted(); }

void FakePOP3Server::AddUser(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> guard(mutex_);
  users_[user] = password;
}

int FakePOP3Server::AddMessage(const std::string& bytes, const std::string& uid) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The number is the message's current position. After a QUIT removes messages, later numbers
  // shift: with three messages and the first deleted, the next one added gets number 3 again.
  const int number = static_cast<int>(messages_.size()) + 1;
  messages_.push_back({bytes, uid.empty() ? "uid" + std::to_string(number) : uid});
  return number;
}

void FakePOP3Server::SetCapa(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  capa_ = on;
}
void FakePOP3Server::SetStls(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  stls_ = on;
}
void FakePOP3Server::SetImplicitTls(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  implicitTls_ = on;
}
void FakePOP3Server::SetApopTimestamp(const std::string& timestamp) {
  std::lock_guard<std::mutex> guard(mutex_);
  apopTimestamp_ = timestamp;
}
void FakePOP3Server::SetGreeting(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  greeting_ = text;
}
void FakePOP3Server::FailCommand(const std::string& verb, int fromCall) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The verb is compared with the upper-cased command verb, and the count is shared by all
  // connections. FailCommand("DELE", 2) serves the first DELE and refuses every later one.
  failFrom_[verb] = fromCall;
}
void FakePOP3Server::SetStatReply(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  statReply_ = text;
}
// 0 matches no message, because message numbers start at 1.
void FakePOP3Server::CloseDuringRetrieve(int n, std::size_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  closeMessage_ = n;
  closeAfter_ = bytes;
}
void FakePOP3Server::SetListedSize(int n, std::size_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Changes only LIST output; STAT still sums the real sizes.
  listed_[n] = bytes;
}

void FakePOP3Server::TrickleReplies(const std::string& verb, std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> guard(mutex_);
  trickleVerb_ = verb;
  tricklePause_ = pause;
}

void FakePOP3Server::SetRetrievePieces(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  pieces_ = bytes;
}

std::vector<std::string> FakePOP3Server::Commands() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return commands_;
}

std::vector<std::string> FakePOP3Server::CommandsOf(const std::string& verb) const {
  std::vector<std::string> found;
  // The verb of a command is its text before the first space, or the whole line when it has none.
  for (const std::string& command : Commands())
    if (SameText(command.substr(0, command.find(' ')), verb)) found.push_back(command);
  return found;
}

std::vector<std::string> FakePOP3Server::RemainingUids() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> uids;
  for (const Message& message : messages_) uids.push_back(message.Uid);
  return uids;
}

void FakePOP3Server::Serve(int handle) {
  Session session(handle);
  std::string timestamp;
  std::string greeting;
  bool implicitTls = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    timestamp = apopTimestamp_;
    greeting = greeting_;
    implicitTls = implicitTls_;
  }
  // With implicit TLS the handshake comes before the greeting, and a failed handshake drops the
  // connection without a word.
  if (implicitTls && !session.StartTLS()) return;
  // A greeting that starts with "-" is sent as is, with no timestamp; otherwise it becomes "+OK
  // <text>", plus " <timestamp>" when one is set.
  if (!session.Reply(greeting.starts_with("-") ? greeting
                                               : "+OK " + greeting + (timestamp.empty() ? "" : " " + timestamp)))
    return;

  std::string user;
  bool loggedIn = false;
  // Numbers marked by DELE on this connection only; RSET clears them and QUIT applies them.
  std::set<int> marked;
  std::string line;
  while (session.ReadLine(line)) {
    // Upper-casing lets "retr 1" match "RETR".
    const std::string verb = UpperCase(line.substr(0, line.find(' ')));
    const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    std::vector<Message> messages;
    bool fail = false;
    bool capa = false;
    bool stls = false;
    std::string statReply;
    int closeMessage = 0;
    std::size_t closeAfter = 0;
    std::size_t pieces = 0;
    std::map<std::string, std::string> users;
    std::map<int, std::size_t> listed;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      commands_.push_back(line);
      // The count goes up before any other check, so refused or not-logged-in commands still move
      // a FailCommand threshold.
      const int call = ++calls_[verb];
      const auto failing = failFrom_.find(verb);
      // A failing verb is refused before anything else, including USER, PASS and QUIT.
      fail = failing != failFrom_.end() && call >= failing->second;
      messages = messages_;
      capa = capa_;
      stls = stls_;
      statReply = statReply_;
      closeMessage = closeMessage_;
      closeAfter = closeAfter_;
      pieces = pieces_;
      listed = listed_;
      session.SetTrickle(verb == trickleVerb_ ? tricklePause_ : std::chrono::milliseconds(0));
      users = users_;
    }
    // Returns 0 for a non-numeric, out-of-range or already-marked argument. With three messages
    // and 2 marked, "RETR 2" and "RETR 4" both give 0.
    const auto number = [&]() -> int {
      std::int64_t n = 0;
      if (!ParseWholeNumber(argument, n)) return 0;
      return n >= 1 && n <= static_cast<std::int64_t>(messages.size()) && !marked.contains(static_cast<int>(n)) ? static_cast<int>(n) : 0;
    };
    bool sent = true;
    if (fail) {
      sent = session.Reply("-ERR refused");
    } else if (verb == "QUIT") {
      if (loggedIn) {
        std::lock_guard<std::mutex> guard(mutex_);
        // Erases from the highest number down so that each erase leaves the lower positions in
        // place: marks {1, 3} erase index 2, then index 0.
        for (auto at = marked.rbegin(); at != marked.rend(); ++at)
          messages_.erase(messages_.begin() + (*at - 1));
      }
      // No deletions happen for a QUIT before login. The reply's result is not checked, because
      // the session ends either way.
      session.Reply("+OK bye");
      return;
    } else if (verb == "CAPA") {
      // CAPA works before login. STLS is listed only when it is offered and TLS is not yet
      // running.
      sent = capa ? session.Write(std::string("+OK\r\nUSER\r\nUIDL\r\n") + (stls && !session.Secure() ? "STLS\r\n" : "") +
                                  ".\r\n")
                  : session.Reply("-ERR unknown command");
    } else if (verb == "STLS" && stls && !session.Secure() && !loggedIn) {
      // The "+OK" goes out in plain text before the handshake starts.
      if (!session.Reply("+OK begin TLS") || !session.StartTLS()) return;
    } else if (verb == "USER" && !loggedIn) {
      user = argument;
      sent = session.Reply("+OK");
    } else if (verb == "PASS" && !loggedIn) {
      // Checks the name from the last USER. With no USER, the name is empty and matches only an
      // empty name that was added.
      loggedIn = users.contains(user) && users[user] == argument;
      sent = session.Reply(loggedIn ? "+OK logged in" : "-ERR invalid login");
    } else if (verb == "APOP" && !loggedIn && !timestamp.empty()) {
      const std::string name = argument.substr(0, argument.find(' '));
      const std::string digest = argument.find(' ') == std::string::npos ? "" : argument.substr(argument.find(' ') + 1);
      loggedIn = users.contains(name) && Md5OfString(timestamp + users[name], true) == digest;
      sent = session.Reply(loggedIn ? "+OK logged in" : "-ERR invalid login");
    } else if (!loggedIn) {
      sent = session.Reply("-ERR not logged in");
    } else if (verb == "STAT") {
      std::size_t count = 0;
      std::size_t size = 0;
      // Counts only unmarked messages, and sizes are their bytes before dot-stuffing.
      for (std::size_t i = 0; i < messages.size(); ++i)
        if (!marked.contains(static_cast<int>(i) + 1)) {
          ++count;
          size += messages[i].Bytes.size();
        }
      sent = session.Reply("+OK " + (statReply.empty() ? std::to_string(count) + " " + std::to_string(size) : statReply));
    } else if (verb == "UIDL" || verb == "LIST") {
      // Any argument is ignored; the reply is always the full multi-line listing of unmarked
      // messages.
      std::string listing = "+OK\r\n";
      for (std::size_t i = 0; i < messages.size(); ++i)
        if (!marked.contains(static_cast<int>(i) + 1))
          listing += std::to_string(i + 1) + " " +
                     (verb == "UIDL"                          ? messages[i].Uid
                      : listed.contains(static_cast<int>(i) + 1) ? std::to_string(listed[static_cast<int>(i) + 1])
                                                                 : std::to_string(messages[i].Bytes.size())) +
                     "\r\n";
      sent = session.Write(listing + ".\r\n");
    } else if (verb == "RETR") {
      const int n = number();
      if (n == 0) {
        sent = session.Reply("-ERR no such message");
      } else {
        std::string body = "+OK message follows\r\n";
        std::string text = messages[static_cast<std::size_t>(n) - 1].Bytes;
        // Dot-stuffing: a line that begins with "." gets another.
        std::size_t at = 0;
        while (at < text.size()) {
          if (text[at] == '.') body += '.';
          const std::size_t end = text.find("\r\n", at);
          const std::size_t next = end == std::string::npos ? text.size() : end + 2;
          body += text.substr(at, next - at);
          at = next;
        }
        // Makes sure the closing "." stands on its own line when the message does not end in CR
        // LF.
        if (!body.ends_with("\r\n")) body += "\r\n";
        body += ".\r\n";
        if (n == closeMessage) {
          // The cut counts from the start of the "+OK" line. Returning ends the session with no
          // QUIT, so this connection's marks are dropped.
          session.Write(body.substr(0, std::min(closeAfter, body.size())));
          return;
        }
        if (pieces == 0) {
          sent = session.Write(body);
        } else {
          // A 100-byte body with pieces of 40 goes out as 40, 40 and 20 bytes, each followed by a
          // 5 ms pause. A failed write stops the loop.
          for (std::size_t from = 0; sent && from < body.size(); from += pieces) {
            sent = session.Write(body.substr(from, pieces));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }
      }
    } else if (verb == "DELE") {
      const int n = number();
      // A second DELE of the same message gets "-ERR" because number() rejects marked messages.
      if (n != 0) marked.insert(n);
      sent = session.Reply(n != 0 ? "+OK deleted" : "-ERR no such message");
    } else if (verb == "NOOP") {
      sent = session.Reply("+OK");
    } else if (verb == "RSET") {
      marked.clear();
      sent = session.Reply("+OK");
    } else {
      sent = session.Reply("-ERR unknown command");
    }
    // A failed write ends the session, with no deletions applied.
    if (!sent) return;
  }
}

}  // namespace testsupport
