#include "foundation/net/SMTPClient.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/net/SSLUseUnit.h"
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
  // The next reply; false when the connection ended or the reply did not
  // come whole within the time-out. The time-out bounds the whole reply,
  // not each wait: a peer that trickles a byte now and then cannot hold the
  // dialogue open.
  bool Read(std::string& reply, int& code) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs_);
    for (;;) {
      if (TakeSMTPReply(buffer_, reply, code, &whole_)) {
        last_ = reply;
        return true;
      }
      // A reply of endless continuation lines is no reply.
      if (buffer_.size() > kSMTPWholeReplyLimit) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !socket_.WaitReadable(static_cast<int>(left))) return false;
      char chunk[512];
      const int n = socket_.ReceiveData(chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool Send(const std::string& text) { return socket_.SendAll(text.data(), static_cast<int>(text.size())); }
  // Sends a command and reads its reply; true when the code is accepted.
  bool Step(const std::string& command, int accepted, int alsoAccepted = -1,
            std::size_t cut = kSMTPCommandLineLimit) {
    std::string reply;
    int code = 0;
    if (!Send(SMTPCommandLine(command, cut)) || !Read(reply, code)) return false;
    return code == accepted || code == alsoAccepted;
  }
  // Sends a command and reads its reply, whatever the code.
  bool Ask(const std::string& command, int& code, std::size_t cut = kSMTPCommandLineLimit) {
    std::string reply;
    return Send(SMTPCommandLine(command, cut)) && Read(reply, code);
  }
  const std::string& Last() const { return last_; }
  // Every line of the last reply.
  const std::string& Whole() const { return whole_; }
  // Bytes the peer sent ahead of the TLS handshake could be injected in
  // plain text; the dialogue drops them.
  bool Pending() const { return !buffer_.empty(); }
  void SetLast(const std::string& text) { last_ = text; }

 private:
  TCustomWinSocket& socket_;
  int waitMs_;
  std::string buffer_;
  std::string last_;
  std::string whole_;
};

std::mutex& SMTPOptionsLock() {
  static std::mutex lock;
  return lock;
}

TSMTPClientOptions& SMTPOptions() {
  static TSMTPClientOptions options;
  return options;
}

TSMTPClientOptions CurrentSMTPOptions() {
  std::lock_guard<std::mutex> hold(SMTPOptionsLock());
  return SMTPOptions();
}

bool SMTPIsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

int SMTPReplyClass(int code) { return code / 100; }

// Greets with EHLO and reads the capabilities.
bool SMTPGreet(TDialogue& d, const std::string& helo, TSMTPCapabilities& capabilities) {
  int code = 0;
  if (!d.Ask("EHLO " + helo, code, kSMTPGreetingLineLimit) || (code != 250 && code != 220)) return false;
  capabilities = ParseEHLOCapabilities(d.Whole());
  return true;
}

// Switches the dialogue to TLS; false ends it. The whole handshake gets
// the reply wait, as a reply does.
bool SMTPSwitchToTLS(TDialogue& d, TCustomWinSocket& socket, const std::string& peerName,
                     const TSMTPClientOptions& options, int waitMs) {
  int code = 0;
  if (!d.Ask("STARTTLS", code) || code != 220 || d.Pending()) return false;
  TSSLContext context;
  if (!CreateSSLClientContext(0, context)) return false;
  if (!options.TrustFile.empty()) AddSSLTrustFile(context, options.TrustFile);
  if (socket.StartTLS(context, TSSLPeerCheck{peerName, ""}, waitMs) <= 0) {
    d.SetLast("TLS connection could not be established with " + peerName);
    return false;
  }
  return true;
}

bool SMTPAuthenticate(TDialogue& d, const TSMTPCapabilities& capabilities, const std::string& user,
                  const std::string& password, bool clearTextAllowed) {
  const auto offered = [&](const char* name) { return capabilities.Mechanisms.count(name) != 0; };
  if (capabilities.Mechanisms.empty()) return true;
  int code = 0;
  if (offered("CRAM-MD5")) {
    if (!d.Ask("AUTH CRAM-MD5", code)) return false;
    std::string challenge;
    if (DecodeCRAMChallenge(d.Last(), challenge)) {
      if (!d.Ask(CRAMMD5Response(user, password, challenge), code)) return false;
      if (SMTPReplyClass(code) == 2) return true;
    } else if (SMTPReplyClass(code) == 3) {
      // A challenge we cannot read is cancelled as the exchange allows.
      if (!d.Ask("*", code)) return false;
    }
    if (!offered("PLAIN")) return false;
  }
  const bool wantsLogin = !offered("CRAM-MD5") && offered("LOGIN");
  if (!wantsLogin && !offered("PLAIN")) return false;
  // LOGIN and PLAIN carry the password itself.
  if (!clearTextAllowed) {
    d.SetLast("Authentication requires TLS");
    return false;
  }
  if (wantsLogin) {
    if (!d.Ask("AUTH LOGIN", code)) return false;
    if (SMTPReplyClass(code) == 3 && d.Ask(Base64Encode(user.substr(0, 255)), code) && SMTPReplyClass(code) == 3 &&
        d.Ask(Base64Encode(password.substr(0, 255)), code) && SMTPReplyClass(code) == 2)
      return true;
    if (!offered("PLAIN")) return false;
  }
  std::string plain;
  plain += '\0';
  plain += user.substr(0, 255);
  plain += '\0';
  plain += password.substr(0, 255);
  return d.Ask("AUTH PLAIN " + Base64Encode(plain), code) && SMTPReplyClass(code) == 2;
}

}  // namespace

std::string SMTPCommandLine(const std::string& command, std::size_t cut) {
  const std::size_t most = std::min(cut, kSMTPCommandLineLimit);
  return command.substr(0, most) + "\r\n";
}

bool TakeSMTPReply(std::string& buffer, std::string& reply, int& code, std::string* whole) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = buffer.find("\r\n", start);
    if (end == std::string::npos || end - start >= kSMTPReplyLimit) {
      // A line that does not end is taken as it stands once it is longer
      // than the limit (not at the limit: a "\r" there may yet begin its
      // end), so that the bytes give the same replies however they came.
      if (end == std::string::npos && buffer.size() - start <= kSMTPReplyLimit) return false;
      reply = buffer.substr(start, kSMTPReplyLimit);
      if (whole != nullptr) *whole = buffer.substr(0, start) + reply + "\r\n";
      buffer.erase(0, start + kSMTPReplyLimit);
      code = ReplyCode(reply);
      return true;
    }
    const bool continued = end - start > 3 && buffer[start + 3] == '-';
    if (!continued) {
      reply = buffer.substr(start, end - start);
      if (whole != nullptr) *whole = buffer.substr(0, end + 2);
      buffer.erase(0, end + 2);
      code = ReplyCode(reply);
      return true;
    }
    start = end + 2;
  }
}

TSMTPCapabilities ParseEHLOCapabilities(const std::string& whole) {
  TSMTPCapabilities capabilities;
  std::size_t start = 0;
  while (start < whole.size()) {
    // A line ends at LF, with or without a CR before it: a peer that ends
    // lines with a bare LF still gives clean keywords.
    std::size_t end = whole.find('\n', start);
    if (end == std::string::npos) end = whole.size();
    std::string line = whole.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 5 || (line[3] != '-' && line[3] != ' ')) continue;
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 4; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : ' ';
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!word.empty()) words.push_back(UpperCase(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (words.empty()) continue;
    std::string keyword = words[0];
    if (keyword == "STARTTLS") capabilities.StartTLS = true;
    if (keyword.rfind("AUTH=", 0) == 0) {
      words[0] = keyword.substr(5);
      keyword = "AUTH";
    } else if (keyword == "AUTH") {
      words.erase(words.begin());
    } else {
      continue;
    }
    for (const std::string& mechanism : words)
      if (!mechanism.empty()) capabilities.Mechanisms.insert(mechanism);
  }
  return capabilities;
}

bool DecodeCRAMChallenge(const std::string& reply, std::string& challenge) {
  challenge.clear();
  if (reply.size() < 4 || reply.compare(0, 3, "334") != 0 || reply[3] != ' ') return false;
  std::string word = Trim(reply.substr(4));
  word = word.substr(0, word.find(' '));
  challenge = Base64Decode(word.substr(0, 1024));
  if (challenge.size() > 255) challenge.resize(255);
  return true;
}

std::string CRAMMD5Response(const std::string& user, const std::string& password, const std::string& challenge) {
  return Base64Encode(user.substr(0, 255) + " " + HmacMd5(password.substr(0, 255), challenge));
}

void SetSMTPClientOptions(TSMTPClientOptions options) {
  std::lock_guard<std::mutex> hold(SMTPOptionsLock());
  SMTPOptions() = std::move(options);
}

bool SendMailBySMTP(std::string& reply, const std::string& hostText, const std::string& message,
                    const std::string& sender, const std::string& recipients, const std::string& heloName,
                    const std::string& user, const std::string& password, int waitMs) {
  reply.clear();
  const TSMTPClientOptions options = CurrentSMTPOptions();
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
  const bool authenticate = !Trim(user).empty();
  std::string text = message;
  if (text.size() < 5 || text.compare(text.size() - 5, 5, "\r\n.\r\n") != 0) text += "\r\n.\r\n";
  bool greeted = d.Read(line, code) && (code == 220 || code == 250);
  if (greeted && !authenticate) {
    greeted = d.Step("HELO " + helo, 250, 220, kSMTPGreetingLineLimit);
  } else if (greeted) {
    TSMTPCapabilities capabilities;
    greeted = SMTPGreet(d, helo, capabilities);
    bool secure = false;
    if (greeted && capabilities.StartTLS) {
      const std::string peerName = hostName.empty() ? address : hostName;
      greeted = SMTPSwitchToTLS(d, socket, peerName, options, waitMs) && SMTPGreet(d, helo, capabilities);
      secure = greeted;
    }
    const bool loopback = !options.LoopbackIsRemote && SMTPIsLoopback(socket.GetRemoteAddress());
    greeted = greeted && SMTPAuthenticate(d, capabilities, user, password, secure || loopback);
  }
  if (greeted && d.Step("MAIL From:" + from, 250, -1, kSMTPMailLineLimit) && !to.empty()) {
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
