/*
 * Implements the scripted IMAP server that the download client tests talk to. The loopback server
 * calls Serve once for each accepted connection; Serve sends the greeting, cuts the received bytes
 * into lines and hands each line to Answer. Answer records the line, reads the tag and verb, and
 * replies from the configuration and folder state. That state is guarded by lock_, which the
 * test-side setters and readers also take. SELECT sets the folder index that FETCH, STORE and
 * EXPUNGE need, and Answer returning false ends the connection.
 */
#include "download/FakeIMAPServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

// Loops until the whole text is written, because send may write less than asked. MSG_NOSIGNAL
// turns a closed peer into an error return instead of SIGPIPE, and an error or a zero-byte send
// yields false.
bool SendText(int handle, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t sent = ::send(handle, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    at += static_cast<std::size_t>(sent);
  }
  return true;
}

// The arguments of a command line: atoms and quoted strings (with "\"
// escapes), as a server reads them.
std::vector<std::string> Arguments(const std::string& line) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    std::string arg;
    if (line[at] == '"') {
      ++at;
      while (at < line.size() && line[at] != '"') {
        // A backslash takes the next character as it is, so `a\"b` gives a"b. A backslash as the
        // line's last character is kept as itself.
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        arg += line[at++];
      }
      // Steps past the closing quote. An unterminated quote runs to the line's end and leaves `at`
      // one past the size, which ends the outer loop.
      ++at;
    } else {
      while (at < line.size() && line[at] != ' ') arg += line[at++];
    }
    // An empty quoted string gives an empty argument, so `a003 LIST "" *` yields four arguments:
    // tag, LIST, empty, `*`.
    args.push_back(arg);
  }
  return args;
}

// Only ASCII letters change; other bytes pass through unchanged.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// The callback captures this, so Serve runs on the loopback server's thread and works on this
// object's members.
FakeIMAPServer::FakeIMAPServer()
    : server_(std::make_unique<LoopbackServer>("127.0.0.1", [this](int handle) { Serve(handle); })) {}

// Destroys the loopback server in the body, before any other member is destroyed, since Serve
// reads those members.
FakeIMAPServer::~FakeIMAPServer() { server_.reset(); }

void FakeIMAPServer::SetLogin(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> guard(lock_);
  user_ = user;
  password_ = password;
}

void FakeIMAPServer::SetDelimiter(const std::string& delimiter) {
  std::lock_guard<std::mutex> guard(lock_);
  delimiter_ = delimiter;
}

void FakeIMAPServer::AddFolder(const std::string& name, std::vector<Message> messages) {
  std::lock_guard<std::mutex> guard(lock_);
  folders_.push_back({name, std::move(messages)});
}

void FakeIMAPServer::Refuse(const std::string& verb) {
  std::lock_guard<std::mutex> guard(lock_);
  refused_.insert(verb);
}

void FakeIMAPServer::SetListLines(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> guard(lock_);
  listLines_ = std::move(lines);
  // The flag is never cleared, so once set, even an empty vector replaces the folder lines in
  // every later LIST reply.
  listOverride_ = true;
}

// A piece size of 0, the default, sends each literal in one send.
void FakeIMAPServer::SetLiteralPieces(std::size_t bytes, std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> guard(lock_);
  pieces_ = bytes;
  piecePause_ = pause;
}

void FakeIMAPServer::TrickleReplies(const std::string& verb, std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> guard(lock_);
  trickleVerb_ = verb;
  tricklePause_ = pause;
}

void FakeIMAPServer::CloseInLiteralAfter(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  closeAfter_ = bytes;
  // Answer clears the flag when it uses it, so only the next RFC822 fetch is cut.
  closeInLiteral_ = true;
}

void FakeIMAPServer::OfferStartTls() {
  std::lock_guard<std::mutex> guard(lock_);
  startTls_ = true;
}

void FakeIMAPServer::SetUntaggedBeforeFetch(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock_);
  untaggedBeforeFetch_ = line;
}

std::vector<std::string> FakeIMAPServer::Commands() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_;
}

// Drops everything up to the first space, so "a001 LOGIN user secret" becomes "LOGIN user secret";
// a line without a space is kept whole. It locks only through Commands.
std::vector<std::string> FakeIMAPServer::Verbs() const {
  std::vector<std::string> verbs;
  for (const std::string& line : Commands()) {
    const std::size_t blank = line.find(' ');
    verbs.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return verbs;
}

std::vector<FakeIMAPServer::Folder> FakeIMAPServer::Folders() const {
  std::lock_guard<std::mutex> guard(lock_);
  return folders_;
}

void FakeIMAPServer::Serve(int handle) {
  const int one = 1;
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Each connection starts with no folder selected, so a new session cannot FETCH before its own
    // SELECT.
    selected_ = -1;
  }
  if (!SendText(handle, "* OK fake IMAP server ready\r\n")) return;
  std::string pending;
  char buffer[512];
  for (;;) {
    std::size_t lf;
    // Reads until a newline is buffered. Bytes after it stay in pending for the next command, so
    // several commands in one packet are answered in order.
    while ((lf = pending.find('\n')) == std::string::npos) {
      const ssize_t received = ::recv(handle, buffer, sizeof buffer, 0);
      // A closed peer or a receive error ends the connection quietly.
      if (received <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(received));
    }
    std::string line = pending.substr(0, lf);
    pending.erase(0, lf + 1);
    // Strips a trailing CR, so lines ending in CR LF and in bare LF are recorded alike.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Answer(handle, line)) return;
  }
}

// Returns whether the connection should go on. The lock is held while configuration and folders
// are read; it is released only by trickling or by the RFC822 path.
bool FakeIMAPServer::Answer(int handle, const std::string& line) {
  std::unique_lock<std::mutex> guard(lock_);
  // Every line is recorded before it is parsed, malformed ones included, so Commands shows exactly
  // what the client sent.
  commands_.push_back(line);
  const std::vector<std::string> args = Arguments(line);
  // A line without both a tag and a verb gets an untagged BAD, and the connection stays open.
  if (args.size() < 2) return SendText(handle, "* BAD no command\r\n");
  const std::string& tag = args[0];
  const std::string verb = Upper(args[1]);
  // The replies to a trickled verb go out one byte at a time, each after
  // the pause, with the lock left so that the test can look meanwhile.
  const std::chrono::milliseconds trickle = verb == trickleVerb_ ? tricklePause_ : std::chrono::milliseconds(0);
  // Without trickling, the text goes out in one send. With trickling, the lock is released for the
  // rest of the command. The owns_lock check is there because the RFC822 path has already unlocked
  // before it sends.
  const auto out = [&guard, trickle](int to, const std::string& text) {
    if (trickle.count() == 0) return SendText(to, text);
    if (guard.owns_lock()) guard.unlock();
    for (char c : text) {
      std::this_thread::sleep_for(trickle);
      if (!SendText(to, std::string(1, c))) return false;
    }
    return true;
  };
  const std::string ok = tag + " OK " + verb + " completed\r\n";
  // Refusal is checked before any verb is handled, so every verb can be refused, LOGOUT and
  // STARTTLS included. The connection stays open after a NO.
  if (refused_.count(verb) != 0) return out(handle, tag + " NO " + verb + " refused\r\n");

  if (verb == "CAPABILITY")
    return out(handle, std::string("* CAPABILITY IMAP4rev1 ") + (startTls_ ? "STARTTLS " : "") +
                                "AUTH=PLAIN\r\n" + ok);
  if (verb == "STARTTLS") {
    // The client's hello is answered with plain text, and the connection ends.
    if (!out(handle, ok)) return false;
    char hello[2048];
    // Waits for one read of the client's first bytes and answers them with plain text. If nothing
    // arrives, it just closes; either way the connection ends.
    if (::recv(handle, hello, sizeof hello, 0) > 0) out(handle, "this is no TLS record\r\n");
    return false;
  }
  if (verb == "LOGIN") {
    // Requires exactly two arguments after the verb, compared case-sensitively with the configured
    // login.
    if (args.size() == 4 && args[2] == user_ && args[3] == password_) return out(handle, ok);
    return out(handle, tag + " NO [AUTHENTICATIONFAILED] invalid credentials\r\n");
  }
  if (verb == "LOGOUT") {
    out(handle, "* BYE logging out\r\n" + ok);
    // Ends the connection whether or not the goodbye could be sent.
    return false;
  }
  if (verb == "LIST") {
    std::string reply;
    if (listOverride_) {
      for (const std::string& l : listLines_) reply += l + "\r\n";
    } else {
      for (const Folder& folder : folders_)
        reply += "* LIST (\\HasNoChildren) \"" + delimiter_ + "\" \"" + folder.Name + "\"\r\n";
    }
    return out(handle, reply + ok);
  }
  // The name must match a folder exactly, after quote removal. A SELECT without a name falls
  // through to the checks below.
  if (verb == "SELECT" && args.size() >= 3) {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      if (folders_[i].Name != args[2]) continue;
      // A failed SELECT returns before this assignment, so an earlier selection stays in force.
      selected_ = static_cast<int>(i);
      return out(handle, "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* " +
                                  std::to_string(folders_[i].Messages.size()) + " EXISTS\r\n* 0 RECENT\r\n" +
                                  tag + " OK [READ-WRITE] SELECT completed\r\n");
    }
    return out(handle, tag + " NO no such folder\r\n");
  }
  // Every verb below needs a selected folder; an unknown verb with nothing selected also gets this
  // BAD.
  if (selected_ < 0) return out(handle, tag + " BAD nothing selected\r\n");
  Folder& folder = folders_[static_cast<std::size_t>(selected_)];
  // A missing or non-numeric argument gives 0, which the 1-based range checks reject. stoul reads
  // a leading number, so "3x" counts as 3.
  const auto number = [&](std::size_t at) -> std::size_t {
    if (args.size() <= at) return 0;
    try {
      return static_cast<std::size_t>(std::stoul(args[at]));
    } catch (...) {
      return 0;
    }
  };
  // n is a 1-based sequence number into the selected folder's current message list.
  if (verb == "FETCH" && args.size() >= 4) {
    const std::size_t n = number(2);
    if (n < 1 || n > folder.Messages.size()) return out(handle, tag + " BAD no such message\r\n");
    const Message& message = folder.Messages[n - 1];
    const std::string item = Upper(args[3]);
    if (item == "UID")
      return out(handle, "* " + std::to_string(n) + " FETCH (UID " + message.Uid + ")\r\n" + ok);
    if (item != "RFC822") return out(handle, tag + " BAD unknown item\r\n");
    std::string head;
    // The extra untagged line comes before the FETCH announcement, as its own CR LF line.
    if (!untaggedBeforeFetch_.empty()) head = untaggedBeforeFetch_ + "\r\n";
    // Announces the literal by byte count; a 40-byte body gives "* 1 FETCH (RFC822 {40}" followed
    // by CR LF.
    head += "* " + std::to_string(n) + " FETCH (RFC822 {" + std::to_string(message.Body.size()) + "}\r\n";
    const std::string body = message.Body;
    const std::string tail = ")\r\n" + ok;
    // Copies everything the send needs, so the lock can be released for slow or piecewise sending
    // while the test reads state.
    const std::size_t pieces = pieces_;
    const std::chrono::milliseconds piecePause = piecePause_;
    const bool close = closeInLiteral_;
    const std::size_t closeAfter = closeAfter_;
    closeInLiteral_ = false;
    guard.unlock();
    if (!out(handle, head)) return false;
    if (close) {
      // Sends at most closeAfter bytes of the body and then closes, whatever the send returned. A
      // count beyond the body's size sends the whole body, still without the tail.
      out(handle, body.substr(0, closeAfter));
      return false;
    }
    if (pieces == 0) return out(handle, body + tail);
    // For a 300-byte body in pieces of 7, this makes 43 sends: 42 of 7 bytes and one of 6, each
    // followed by the pause. An empty body sends nothing before the tail.
    for (std::size_t at = 0; at < body.size(); at += pieces) {
      if (!out(handle, body.substr(at, pieces))) return false;
      std::this_thread::sleep_for(piecePause);
    }
    return out(handle, tail);
  }
  // Needs the five parts of "tag STORE n +FLAGS \Deleted", but the flag text is not checked: any
  // such STORE marks the message deleted.
  if (verb == "STORE" && args.size() >= 5) {
    const std::size_t n = number(2);
    if (n < 1 || n > folder.Messages.size()) return out(handle, tag + " BAD no such message\r\n");
    folder.Messages[n - 1].Deleted = true;
    return out(handle, "* " + std::to_string(n) + " FETCH (FLAGS (\\Deleted))\r\n" + ok);
  }
  if (verb == "EXPUNGE") {
    std::string reply;
    // Walks from the end, so erasing never shifts an index still to be visited. With messages 1
    // and 2 both deleted, the reply is "* 2 EXPUNGE" then "* 1 EXPUNGE".
    for (std::size_t i = folder.Messages.size(); i > 0; --i) {
      if (!folder.Messages[i - 1].Deleted) continue;
      folder.Messages.erase(folder.Messages.begin() + static_cast<std::ptrdiff_t>(i - 1));
      reply += "* " + std::to_string(i) + " EXPUNGE\r\n";
    }
    return out(handle, reply + ok);
  }
  // Also reached by SELECT, FETCH or STORE with too few arguments once a folder is selected.
  return out(handle, tag + " BAD unknown command\r\n");
}

}  // namespace testsupport
