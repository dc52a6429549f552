#include "foundation/net/SMTPClient.h"

#include <vector>

#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/SocketsUnit.h"

namespace {

// The reply's code when its first three characters are digits.
int ReplyCode(const std::string& reply) {
  if (reply.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    const char c = reply[static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::string Bracketed(const std::string& address) {
  const std::string bare = Trim(ExtractAddress(address, true));
  return "<" + bare + ">";
}

// The recipients: one address, or addresses each followed by ";".
std::vector<std::string> Recipients(const std::string& list) {
  const std::string text = Trim(list);
  std::vector<std::string> items;
  if (text.find(';') == std::string::npos) {
    if (!text.empty()) items.push_back(text);
    return items;
  }
  std::size_t start = 0;
  for (std::size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start)) {
    const std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

class TDialogue {
 public:
  TDialogue(TCustomWinSocket& socket, int waitMs) : socket_(socket), waitMs_(waitMs) {}
  // The next reply; false when the connection ended or no reply came in time.
  bool Read(std::string& reply, int& code) {
    for (;;) {
      if (TakeSMTPReply(buffer_, reply, code)) {
        last_ = reply;
        return true;
      }
      if (!socket_.WaitReadable(waitMs_)) return false;
      char chunk[512];
      const int n = socket_.ReceiveData(chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool Send(const std::string& text) { return socket_.SendAll(text.data(), static_cast<int>(text.size())); }
  // Sends a command and reads its reply; true when the code is accepted.
  bool Step(const std::string& command, int accepted, int alsoAccepted = -1) {
    std::string reply;
    int code = 0;
    if (!Send(command + "\r\n") || !Read(reply, code)) return false;
    return code == accepted || code == alsoAccepted;
  }
  const std::string& Last() const { return last_; }

 private:
  TCustomWinSocket& socket_;
  int waitMs_;
  std::string buffer_;
  std::string last_;
};

}  // namespace

bool TakeSMTPReply(std::string& buffer, std::string& reply, int& code) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = buffer.find("\r\n", start);
    if (end == std::string::npos || end - start >= kSMTPReplyLimit) {
      // A line that does not end is taken as it stands once it is longer
      // than the limit (not at the limit: a "\r" there may yet begin its
      // end), so that the bytes give the same replies however they came.
      if (end == std::string::npos && buffer.size() - start <= kSMTPReplyLimit) return false;
      reply = buffer.substr(start, kSMTPReplyLimit);
      buffer.erase(0, start + kSMTPReplyLimit);
      code = ReplyCode(reply);
      return true;
    }
    const bool continued = end - start > 3 && buffer[start + 3] == '-';
    if (!continued) {
      reply = buffer.substr(start, end - start);
      buffer.erase(0, end + 2);
      code = ReplyCode(reply);
      return true;
    }
    start = end + 2;
  }
}

bool SendMailBySMTP(std::string& reply, const std::string& hostText, const std::string& message,
                    const std::string& sender, const std::string& recipients, const std::string& heloName,
                    const std::string& user, const std::string& password, int waitMs) {
  (void)password;
  reply.clear();
  if (!Trim(user).empty()) {
    reply = "Authentication is not supported.";
    return false;
  }
  std::string address, hostName;
  uint16_t port = 25;
  ParseHostPort(hostText, 25, address, hostName, port);
  TCustomWinSocket socket;
  socket.SetTimeout(static_cast<uint32_t>(waitMs));
  std::string error;
  if ((address.empty() && hostName.empty()) || !socket.Open(hostName, address, port, error)) {
    reply = "Could not connect to host " + hostText;
    return false;
  }
  TDialogue d(socket, waitMs);
  std::string line;
  int code = 0;
  bool delivered = false;
  const std::vector<std::string> to = Recipients(recipients);
  const std::string helo = Trim(heloName).empty() ? std::string("localhost") : Trim(heloName);
  const std::string from = Trim(sender).empty() ? std::string("<>") : Bracketed(sender);
  std::string text = message;
  if (text.size() < 5 || text.compare(text.size() - 5, 5, "\r\n.\r\n") != 0) text += "\r\n.\r\n";
  if (d.Read(line, code) && (code == 220 || code == 250) && d.Step("HELO " + helo, 250, 220) &&
      d.Step("MAIL From:" + from, 250) && !to.empty()) {
    bool accepted = true;
    for (const std::string& recipient : to)
      if (accepted) accepted = d.Step("RCPT To:" + Bracketed(recipient), 250, 251);
    if (accepted && d.Step("DATA", 354) && d.Send(text) && d.Read(line, code) && code == 250) {
      delivered = true;
      // The goodbye is waited for (within the time-out), so the server saw
      // the end of the dialogue before the connection closes.
      (void)d.Step("QUIT", 221);
    }
  }
  socket.Close();
  if (delivered) return true;
  reply = d.Last();
  return false;
}
