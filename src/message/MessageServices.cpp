// The small message services of the body-editing unit: the RFC 822 check
// and repair of a message file, template messages, and the address routing
// of downloaded mail. The contracts are in MimeBodyEdit.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "foundation/FileHandle.h"
#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeReader.h"
#include "message/MessageEngineServices.h"
#include "message/MimeBodyEdit.h"
#include "message/MimeBodyEditPrivate.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/PathResolution.h"

using namespace mimebodyedit;

namespace {

// A template given as its text (not a file) names at most this much for the
// header directives.
constexpr std::size_t kTemplateNameLimit = 255;

}  // namespace

// Scans the file once in 64 KiB reads and returns at the first requested violation. Zero flags
// answer false without opening the file, and so does a file that cannot be opened.
bool MessageViolatesRFC822(const std::string& messageFile, std::uint8_t flags) {
  if (flags == 0) return false;
  TFileHandle fd(::open(NativePath(messageFile).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  const bool lineEnds = (flags & 1) != 0;
  const bool dotLine = (flags & 2) != 0;
  const bool eof = (flags & 4) != 0;
  const bool nul = (flags & 8) != 0;
  // The last five bytes read, newest in the low byte.
  std::uint64_t window = 0;
  // The five bytes CR LF "." CR LF. The mask in the loop keeps 40 bits, which is exactly five
  // bytes.
  constexpr std::uint64_t kDotLine = 0x0D0A2E0D0AULL;  // CR LF "." CR LF
  bool afterCR = false;
  bool dotLineSeen = false;
  std::vector<char> buffer(65536);
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      const auto b = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      // The sequence counts only when the file goes on after it: at the
      // very end it is the message's own terminator.
      if (dotLineSeen && dotLine) return true;
      // A CR must be followed by LF, and an LF must follow a CR. In "a\nb" the LF arrives with
      // afterCR false. afterCR carries across reads, so a CR LF split between two buffers still
      // passes.
      if (lineEnds && ((afterCR && b != '\n') || (!afterCR && b == '\n'))) return true;
      if (eof && b == 26) return true;
      if (nul && b == 0) return true;
      afterCR = b == '\r';
      window = ((window << 8) | b) & 0xFFFFFFFFFFULL;
      if (window == kDotLine) dotLineSeen = true;
    }
  }
  // A file that ends in a CR has a bare CR as its last line end.
  return lineEnds && afterCR;
}

// Rewrites the message into a new temp file with CR LF line ends and a single final "." line. On
// success, MessageFile names the new file and the old one is deleted.
bool FixRFC822Message(TSMTPConnection& connection) {
  const std::string oldFile = connection.MessageFile;
  std::ifstream in(NativePath(oldFile), std::ios::binary);
  if (oldFile.empty() || !in) return false;
  const std::string newFile = NewTempFile();
  if (newFile.empty()) return false;
  bool written = false;
  {
    std::ofstream out(NativePath(newFile), std::ios::binary | std::ios::trunc);
    std::string line, pending;
    bool havePending = false;
    while (out && std::getline(in, line, '\n')) {
      // Every CR is removed, including any inside the line, before CR LF is written back.
      std::erase(line, '\r');
      // Each line is held until the next one is read, so the final line can be checked as the
      // terminator. Only earlier lines that are exactly "." are doubled. Other lines starting with
      // a dot are written as they are.
      if (havePending) out << (pending == "." ? std::string("..") : pending) << "\r\n";
      pending.swap(line);
      havePending = true;
    }
    // Only the last line may be the terminator.
    if (havePending) out << pending << "\r\n";
    // For example, "text\n" becomes "text\r\n.\r\n", while a file ending in ".\n" keeps its one
    // ".\r\n". An empty file becomes ".\r\n" alone.
    if (!havePending || pending != ".") out << ".\r\n";
    out.flush();
    // End-of-file and fail states from getline are normal. Only a bad input stream or a failed
    // output counts as failure.
    written = out.good() && !in.bad();
  }
  if (!written) {
    RemoveFile(newFile);
    return false;
  }
  // On failure, the original file and MessageFile stay untouched.
  connection.MessageFile = newFile;
  RemoveFile(oldFile);
  return true;
}

// sendType 0 delivers, 1 forwards as an instant message, and 2 does both. Any other value writes
// the file and then removes it without sending.
void SendTemplateMessage(const TSMTPConnection* connection, const std::string& from, const std::string& to,
                         bool nullSender, std::uint8_t sendType, bool templateIsFile, const std::string& templateText,
                         const std::string& subject) {
  std::string sendFrom = from, sendTo = to, sendSubject = subject;
  if (connection) {
    // Subject, recipient and sender are expanded only when a triggering record is given.
    sendSubject = ExpandSystemVariables(*connection, subject);
    sendTo = ExpandSystemVariables(*connection, to);
    sendFrom = ExpandSystemVariables(*connection, from);
  }
  const std::string file = NewTempFile();
  if (file.empty()) return;
  TSMTPConnection record;
  if (connection) {
    // Nesting and MessageId come from the triggering record. Without one, a fresh id is made.
    record.Nesting = connection->Nesting;
    record.MessageId = connection->MessageId.str();
  } else {
    record.MessageId = NewMessageId();
  }
  record.MessageFile = file;
  record.Sender = nullSender ? std::string("<>") : sendFrom;
  // Template lines are expanded against the triggering record when there is one, else against the
  // new record.
  const TSMTPConnection& expandFor = connection ? *connection : record;

  bool written = false;
  {
    std::ofstream out(NativePath(file), std::ios::binary | std::ios::trunc);
    // Passed to the header directives: the file name when templateIsFile, else the start of the
    // template text.
    const std::string templateName = templateText.substr(0, Utf8CutLength(templateText, kTemplateNameLimit));
    WriteTemplateHeaders(record, templateName, connection, out, sendFrom, sendTo, sendSubject, nullptr, false);
    out << "\r\n";
    std::vector<std::string> lines;
    if (templateIsFile) {
      TMessageReader reader(templateText);
      std::string line;
      while (reader.IsOpen() && reader.ReadLine(line)) lines.push_back(line);
    } else {
      // Lines of a text template are trimmed, and lines read from a template file are kept as
      // read.
      for (const std::string& line : SplitLines(templateText)) lines.push_back(Trim(line));
    }
    for (const std::string& line : lines) {
      bool keepLine = true;
      // A line whose keepLine comes back false is not written to the body.
      const std::string expanded = ExpandTemplateLine(expandFor, line, &out, false, false, keepLine);
      if (keepLine) WriteBodyLines(out, expanded);
    }
    out << "\r\n.\r\n";
    out.flush();
    written = out.good();
  }
  if (written) {
    // Taken after the stream is closed. A negative FileSizeOf (missing file) gives 0.
    record.MessageSize = static_cast<std::uint32_t>(std::max<std::int64_t>(0, FileSizeOf(file)));
    if (sendType == 1 || sendType == 2) {
      // Works on a copy of the services. An empty member skips the instant message, but delivery
      // still happens for type 2.
      const auto forward = MessageEngineServices().ForwardAsInstantMessage;
      if (forward) forward(record, sendTo, "", false);
    }
    if (sendType == 0 || sendType == 2) DeliverMessageTo(record, sendTo, false);
  }
  // The temp file is removed whether or not anything was sent.
  RemoveFile(file);
  ResetSMTPConnection(record, false);
}

// Lines read "pattern=target;flags;relay". The first line whose pattern matches rewrites address
// and returns true. False when no file or no line applies, leaving address as it was.
bool RouteAddress(std::string& address, const std::string& routingFile, bool& flag) {
  if (routingFile.empty()) return false;
  std::string path;
  ResolveConfigPath(routingFile, "", path);
  if (path.empty()) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(path, false, &ioError);
  if (ioError || text.empty()) return false;
  const std::string bare = LowerCase(ExtractAddress(address, true));
  const std::string local = LowerCase(GetAddressLocalPart(bare));
  const std::string domain = GetAddressDomain(bare);
  // -1 means not looked up yet, and 1 or 0 caches the FindAccount answer.
  int isAccount = -1;  // looked up once, when a line asks
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = StripComments(raw);
    // A quick skip for lines with no "=" anywhere. The rule token is checked again below, since
    // the "=" may lie only in the flags or relay part.
    if (line.find('=') == std::string::npos) continue;
    const std::string rule = GetToken(line, 0, ';');
    const std::size_t equals = rule.find('=');
    if (equals == std::string::npos) continue;
    std::string pattern = LowerCase(Trim(std::string_view(rule).substr(0, equals)));
    std::string target = Trim(std::string_view(rule).substr(equals + 1));
    const std::int64_t lineFlags = StrToNum(GetToken(line, 1, ';'));
    const std::string relay = GetToken(line, 2, ';');
    // "@old.com=..." is the domain pattern "old.com".
    if (!pattern.empty() && pattern[0] == '@') pattern.erase(0, 1);
    // A line without a pattern or a target names no rewrite.
    if (pattern.empty() || target.empty()) continue;
    // A pattern with "@" is tested against the whole bare address, one without against the domain
    // alone.
    const std::string& subject = pattern.find('@') != std::string::npos ? bare : domain;
    if (!WildcardMatch(subject, pattern)) continue;
    // Flag bit 1 limits the line to addresses that are existing accounts.
    if ((lineFlags & 1) != 0) {
      if (isAccount < 0) {
        TAccountRecord account;
        isAccount = FindAccount(bare, account, true) ? 1 : 0;
      }
      if (isAccount == 0) continue;
    }
    // Flag bit 2 sets the caller's flag. The flag is never cleared here.
    if ((lineFlags & 2) != 0) flag = true;
    if (!target.empty() && target[0] == '@' && target.find("%%") == std::string::npos) target.erase(0, 1);
    if (target.find('@') == std::string::npos) target = local + "@" + target;
    StrReplace(target, "%%alias%%", local, false, true);
    StrReplace(target, "%%domain%%", domain, false, true);
    target = Trim(target);
    if (relay.empty()) {
      address = target;
    } else {
      std::string host = relay;
      std::replace(host.begin(), host.end(), ':', '#');
      address = "@" + host + ":" + target;
    }
    return true;
  }
  return false;
}
