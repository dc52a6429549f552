#pragma once
// A scripted IMAP server for tests of the download client: it listens on
// 127.0.0.1 on a port the system chooses, serves one connection after the
// other on its own thread and stops in its destructor.
//
// It knows one user, a list of folders holding messages (each with a uid
// and a deleted flag) and a handful of commands: CAPABILITY (STARTTLS only
// on request, and then never a real handshake),
// LOGIN, LIST, SELECT, FETCH n UID, FETCH n RFC822, STORE n +FLAGS
// \Deleted, EXPUNGE and LOGOUT. Every line it receives is kept in order. A
// test may make a verb answer NO, send message literals in small pieces,
// close the connection in the middle of a literal, or replace the LIST
// reply with lines of its own. Configure it before a client connects.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

namespace testsupport {

class FakeIMAPServer {
 public:
  struct Message {
    std::string Uid;
    std::string Body;
    bool Deleted = false;
  };
  struct Folder {
    std::string Name;
    std::vector<Message> Messages;
  };

  FakeIMAPServer();
  ~FakeIMAPServer();
  FakeIMAPServer(const FakeIMAPServer&) = delete;
  FakeIMAPServer& operator=(const FakeIMAPServer&) = delete;

  bool ok() const { return server_ && server_->ok(); }
  std::uint16_t port() const { return server_ ? server_->port() : 0; }

  void SetLogin(const std::string& user, const std::string& password);
  void SetDelimiter(const std::string& delimiter);
  void AddFolder(const std::string& name, std::vector<Message> messages);
  // Answers the verb (upper case, "LOGIN", "SELECT", ...) with NO.
  void Refuse(const std::string& verb);
  // LIST answers these untagged lines (without CR LF) instead of the folders.
  void SetListLines(std::vector<std::string> lines);
  // Literals go out in pieces of this many bytes, each sent on its own
  // after the pause.
  void SetLiteralPieces(std::size_t bytes, std::chrono::milliseconds pause = std::chrono::milliseconds(1));
  // The replies to this verb go out one byte at a time, each after the
  // pause (a server that trickles).
  void TrickleReplies(const std::string& verb, std::chrono::milliseconds pause);
  // The connection closes after this many bytes of the next literal.
  void CloseInLiteralAfter(std::size_t bytes);
  // A line sent before the FETCH response, as a server may send unsolicited
  // untagged data.
  void SetUntaggedBeforeFetch(const std::string& line);

  // CAPABILITY offers STARTTLS; a STARTTLS the server accepts is followed
  // by plain text and the end of the connection, so the handshake fails.
  void OfferStartTls();

  // Every line received so far, in order, without CR LF.
  std::vector<std::string> Commands() const;
  // The command lines with their tag removed.
  std::vector<std::string> Verbs() const;
  std::vector<Folder> Folders() const;

 private:
  void Serve(int handle);
  bool Answer(int handle, const std::string& line);

  mutable std::mutex lock_;
  std::string user_ = "user";
  std::string password_ = "secret";
  std::string delimiter_ = "/";
  std::vector<Folder> folders_;
  std::set<std::string> refused_;
  std::vector<std::string> listLines_;
  bool listOverride_ = false;
  std::size_t pieces_ = 0;
  std::chrono::milliseconds piecePause_{1};
  std::string trickleVerb_;
  std::chrono::milliseconds tricklePause_{0};
  std::size_t closeAfter_ = 0;
  bool closeInLiteral_ = false;
  std::string untaggedBeforeFetch_;
  bool startTls_ = false;
  std::vector<std::string> commands_;
  int selected_ = -1;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace testsupport
