/*
 * Runs one IMAP download session on a thread of its own. Execute builds a TIMAPSession on the
 * thread's stack. The session connects (TLS at once, or STARTTLS after CAPABILITY), logs in, and
 * then either ends (run mode 1) or LISTs the folders. For each folder it SELECTs, compares uids
 * with the account's UIDL file, fetches new messages into temp files and hands them to
 * DeliverDownloadedMessage. It then records uids, flags messages deleted and EXPUNGEs. Loop reads
 * one reply per round and Turn acts on connection_.State (1 capability, 0 login, 3 login answer, 7
 * folders, 6 and 8 logout), leaving command_ for Loop to send. Finish always runs, unregistering
 * the thread, storing the session record and logging the summary.
 */
#include "download/IMAPClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <vector>

#include "antispam/SpamContentTests.h"
#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "download/IMAPResponse.h"
#include "download/Migration.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/SessionRegistry.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/net/SSLUseUnit.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServicePipe.h"

namespace {

// The session kind passed to InitSessionRecord.
constexpr std::uint8_t kIMAPSessionKind = 8;
// The service type passed to PostServiceWindowMessage when the session ends.
constexpr int kPOP3ServiceType = 1;
// The index into BandwidthLimits for IMAP downloads.
constexpr int kIMAPBandwidthIndex = 2;
// This is also the size of ReceiveInto's stack buffer, so no single receive for a reply line takes
// more than 255 bytes.
constexpr std::size_t kLineReceive = 255;
// Caps the greeting, and each line before a FETCH literal, at 1000 bytes without a line end.
constexpr std::size_t kUntaggedLimit = 1000;
constexpr std::size_t kMessageBufferSize = 65536;
constexpr std::size_t kMessageReceive = 2048;
// A tagged reply is read until its tagged line comes; a peer that never
// sends it must not make the text grow without end.
constexpr std::size_t kReplyLimit = 16 * 1024 * 1024;

// Raised in the thread's constructor and lowered in Finish. LiveCount reads it.
std::atomic<int> gLiveThreads{0};

// One "*" per character of the text (UTF-8 continuation bytes do not count).
std::string Stars(const std::string& text) {
  // Counts characters, not bytes, so "pä" (three bytes) becomes "**". The log then hides the
  // password but keeps its length in characters.
  std::string stars;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) stars += '*';
  return stars;
}

std::string CutText(const std::string& text, std::size_t length) {
  // Cuts by bytes to fit the session record's fixed text fields.
  return text.size() <= length ? text : text.substr(0, length);
}

// The working data and steps of one session, on the thread's own stack.
class TIMAPSession {
 public:
  TIMAPSession(TThreadClientSocket& thread, const TDownloadTarget& setup)
      : thread_(thread),
        socket_(thread.Socket()),
        setup_(setup),
        context_(DownloadServiceContext()),
        timeouts_(DownloadTimeouts()) {}

  // The whole session; the return value of run mode 1.
  int Run() {
    // Start may end the session without throwing, for example when the connect fails. Loop runs
    // only once a connection exists.
    try {
      Start();
      if (connected_) Loop();
    } catch (...) {
      // Outside a loop turn nothing is left to do but end the session.
      LogCaughtException("An IMAP download session");
    }
    // Finish runs even after a failed connect or an escaped exception, so the live count and
    // thread list are always released.
    Finish();
    return returnValue_;
  }

 private:
  const TRemoteAccountRecord& Account() const { return setup_.RemoteAccount; }
  TDownloadProtocolCounters* Counters() { return context_ != nullptr ? &context_->IMAP : nullptr; }
  // tag_ is raised before each command, so the tags run "a001", "a002" and so on, and "a0012"
  // after twelve commands.
  std::string Tag() const { return "a00" + std::to_string(tag_); }

  // Every session line passes here, so that the password never reaches the
  // log, whatever the server echoes.
  void Log(int kind, const std::string& source, std::uint8_t level, const std::string& text) {
    std::string line = text;
    const std::string& password = password_;
    // The replacement covers every line, including server replies that echo the LOGIN command.
    if (!password.empty()) StrReplace(line, password, Stars(password), true, true);
    WriteLog(LogThreadId(), kind, source, level, line);
  }
  void SessionLog(const std::string& source, const std::string& text) {
    Log(LogIMAP, source, kLogDetail, "Client session " + text);
  }

  void EndSession() {
    // Loop, WaitForData and the folder steps check the termination flag, so the session winds down
    // at its next check.
    if (!thread_.Terminated()) thread_.Terminate();
  }

  void Start() {
    // Settings are read once: the record belongs to the user-interface thread.
    const TServerSettings& settings = ServerSettings();
    // A limit of 0 or less means no speed limit.
    const std::int32_t bandwidth = settings.BandwidthLimits(kIMAPBandwidthIndex);
    startTlsAllowed_ = settings.OutgoingTLS();
    pop3LogFlags_ = settings.POP3LogFlags();
    tempFolder_ = settings.TempPath();
    // Falls back to the system temp folder. A trailing separator is added for UniqueFileName.
    if (tempFolder_.empty()) tempFolder_ = GetTempDir();
    tempFolder_ = IncludeSlash(tempFolder_);
    messageLimit_ = DownloadMessageLimit(settings);
    ResolveConfigPath(Account().RemoteDataFile(), "", uidlFile_);
    password_ = Account().RemotePassword();

    socket_.SetSpeedLimit(bandwidth > 0 ? static_cast<std::uint32_t>(bandwidth) : 0);
    socket_.OutgoingBindAddress = OutgoingBindAddress();

    InitSessionRecord(record_, kIMAPSessionKind, "", 0, 0);
    record_.SetStatus(2);
    if (context_ != nullptr) {
      // The thread list is shared with other threads, so it changes only under global lock 0, as
      // in Finish.
      GlobalLockGuard guard(0);
      context_->IMAP.Threads.push_back(&thread_);
    }
    startTime_ = std::chrono::steady_clock::now();

    SessionLog("SYSTEM", "Connecting to " + setup_.DisplayHost);
    if (socket_.Connect(setup_.HostName, setup_.HostIP, setup_.Port) != 0) {
      SessionLog("SYSTEM", "Could not connect");
      EndSession();
      return;
    }
    peer_ = socket_.GetRemoteAddress();
    SessionLog(peer_, "Connected");
    connected_ = true;

    // Direct TLS shakes hands before the greeting. Clearing startTlsAllowed_ keeps Capabilities
    // from trying STARTTLS on top of it, and a missing TLS context ends the session.
    if (setup_.TlsMode == kRemoteTLSDirect) {
      const TSSLContext* tls = DownloadTlsContext(context_);
      if (tls == nullptr) {
        EndSession();
        return;
      }
      tlsActive_ = true;
      startTlsAllowed_ = false;
      if (socket_.StartTLS(*tls, TSSLPeerCheck{setup_.DisplayHost, ""}, timeouts_.ReplyMs) <= 0) {
        EndSession();
        return;
      }
    }

    // Without TLS the greeting leads straight to Login (state 0). Both TLS modes pass through
    // Capabilities (state 1), where tlsActive_ blocks a second handshake.
    connection_.State = setup_.TlsMode == kRemoteTLSNone ? 0 : 1;
    connection_.RemoteAccount = Account();
    // A negative socket handle is stored as 0.
    record_.SetConnection(static_cast<std::uint32_t>(std::max(socket_.Handle(), 0)));
    record_.SetRemoteAddress(CutText(peer_, TSessionRecord::kRemoteAddressCapacity));
    userText_ = Account().RemoteUser() + "@" + Account().RemoteServer();
    record_.SetValueText(CutText(userText_, TSessionRecord::kValueTextCapacity));
  }

  // Waits for data within the deadline; false once it has passed or the
  // session was ended.
  bool WaitForData(const TPeerDeadline& deadline) {
    const int wait = deadline.WaitMs();
    // False once the session is ended or the deadline has no time left, without waiting.
    return !thread_.Terminated() && wait > 0 && socket_.WaitReadable(wait);
  }

  // Receives once, up to `most` bytes, into the reply text.
  bool ReceiveInto(std::string& text, std::size_t most, TPeerDeadline& deadline) {
    if (!WaitForData(deadline)) return false;
    char buffer[kLineReceive];
    // A receive takes at most 255 bytes, however large `most` is.
    const int received = socket_.ReceiveData(buffer, static_cast<int>(std::min(most, sizeof buffer)));
    if (received <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(received));
    if (Counters() != nullptr) Counters()->BytesReceived += received;
    deadline.Received(received);
    return true;
  }

  // One reply: the greeting, or everything up to the current tag's line.
  // False, with the session ended, when the reply does not come whole.
  bool ReadReply(bool untagged, bool keepText = false) {
    // With keepText, Transfer has already put the bytes after the literal into text_, and the
    // tagged line is searched from there.
    if (!keepText) text_.clear();
    std::size_t scanFrom = 0;
    // The greeting gets a line deadline. Tagged replies get the listing deadline, since a LIST or
    // SELECT reply can be long.
    TPeerDeadline deadline(untagged ? TPeerDeadline::TKind::Line : TPeerDeadline::TKind::Listing, timeouts_);
    for (;;) {
      if (untagged) {
        if (IMAPGreetingComplete(text_, status_)) break;
        // The greeting may not reach 1000 bytes, and a tagged reply may not exceed 16 MiB. Either
        // ends the session.
        if (text_.size() >= kUntaggedLimit) return Fail();
      } else {
        if (FindIMAPTaggedLine(text_, Tag(), scanFrom, status_)) break;
        if (text_.size() > kReplyLimit) return Fail();
      }
      if (!ReceiveInto(text_, kLineReceive, deadline)) return Fail();
    }
    std::string logged = text_;
    while (!logged.empty() && (logged.back() == '\n' || logged.back() == '\r')) logged.pop_back();
    SessionLog(peer_, "<<< " + logged);
    return true;
  }

  bool Fail() {
    EndSession();
    return false;
  }

  bool SendLine(const std::string& line) {
    const std::string wire = line + "\r\n";
    // A failed send ends the session. The counters only see bytes that went out.
    if (!socket_.SendAll(wire.data(), static_cast<int>(wire.size()))) return Fail();
    if (Counters() != nullptr) Counters()->BytesSent += static_cast<std::int64_t>(wire.size());
    return true;
  }

  bool SendCommand(const std::string& text) {
    ++tag_;
    const std::string line = Tag() + " " + text;
    SessionLog(peer_, ">>> " + line);
    return SendLine(line);
  }

  // LOGOUT is sent here, so Loop must not send again. The next reply reaches Turn's default case,
  // which ends the session.
  void SendLogout() {
    SendCommand("LOGOUT");
    connection_.State = 8;
    skipSend_ = true;
  }

  void Loop() {
    greetingExpected_ = true;
    while (!thread_.Terminated() && socket_.Connected()) {
      try {
        // skipRead_ is set when the previous turn already read its own reply, as Capabilities
        // does. The first round waits for the untagged greeting.
        if (!skipRead_ && !ReadReply(greetingExpected_)) break;
        skipRead_ = skipSend_ = greetingExpected_ = false;
        command_.clear();
        Turn();
        // command_ is set by Turn and sent here, and its reply is read at the start of the next
        // round.
        if (!skipSend_ && !command_.empty() && !thread_.Terminated()) SendCommand(command_);
      } catch (const std::exception& error) {
        Log(LogError, "SYSTEM", kLogDetail, std::string("IMAP Client ") + error.what());
        EndSession();
      } catch (...) {
        Log(LogError, "SYSTEM", kLogDetail, "IMAP Client unknown exception");
        EndSession();
      }
    }
  }

  void Turn() {
    switch (connection_.State) {
      case 1:
        // State 1 is the greeting of a TLS-capable connection. A bad greeting ends the session
        // without LOGOUT.
        if (status_ == "OK") Capabilities();
        else EndSession();
        break;
      case 0:
        // The greeting of a plain connection, or the state Capabilities leaves with status_ forced
        // to "OK", leads to LOGIN.
        if (status_ == "OK") Login();
        else SendLogout();
        break;
      case 3:
        if (status_ == "OK") {
          record_.SetStatus(1);
          // Run mode 1 only tests the login: a successful login sets the return value 1 and logs
          // out.
          if (setup_.RunMode == 1) {
            returnValue_ = 1;
            connection_.State = 6;
            command_ = "LOGOUT";
          } else {
            connection_.State = 7;
            // The LIST reply returns in state 7 and stays in text_ for FolderLoop.
            command_ = "LIST \"\" *";
          }
        } else {
          record_.SetStatus(3);
          SendLogout();
        }
        break;
      case 7:
        FolderLoop();
        // An ended session sends no LOGOUT.
        if (!thread_.Terminated()) {
          connection_.State = 6;
          command_ = "LOGOUT";
        }
        break;
      default:  // 6 and 8: LOGOUT answered
        EndSession();
        skipSend_ = true;
        break;
    }
  }

  void Capabilities() {
    // CAPABILITY is sent and read within this turn. skipRead_ and skipSend_ then make the next
    // round call Turn in state 0 directly, which sends LOGIN.
    if (!SendCommand("CAPABILITY") || !ReadReply(false)) return;
    const std::string capabilities = text_;
    connection_.State = 0;
    status_ = "OK";
    skipRead_ = skipSend_ = true;
    int handshake = 0;
    const TSSLContext* tls = DownloadTlsContext(context_);
    // STARTTLS is tried only with a TLS context, when STARTTLS appears anywhere in the CAPABILITY
    // reply, the settings allow it and TLS is not yet active.
    if (tls != nullptr && capabilities.find("STARTTLS") != std::string::npos && startTlsAllowed_ && !tlsActive_) {
      if (!SendCommand("STARTTLS") || !ReadReply(false)) return;
      // When the server refuses STARTTLS, the session goes on without TLS. handshake stays 0 for
      // the trust check.
      if (UpperCase(status_) == "OK") {
        tlsActive_ = true;
        handshake = socket_.StartTLS(*tls, TSSLPeerCheck{setup_.DisplayHost, ""}, timeouts_.ReplyMs);
        if (handshake < 1) {
          // The server promised TLS and it failed: going on in plain text
          // would hand the password to whoever broke the handshake.
          SessionLog("SYSTEM", "TLS connection could not be established");
          EndSession();
          return;
        }
      }
    }
    bool matched = false, decided = false;
    int verifyCode = 0;
    // Without TLS, handshake is 0. The session ends only when the trust check fails and also
    // reports matched.
    if (!CheckCertificateTrust(setup_.DisplayHost, socket_.TLSSession(), handshake, matched, decided, verifyCode) &&
        matched)
      EndSession();
  }

  void Login() {
    // State 3 is set first, so the LOGIN reply is taken as the login answer. skipSend_ is set
    // because LOGIN is sent here.
    connection_.State = 3;
    skipSend_ = true;
    std::string user, password;
    if (!IMAPLoginArgument(Account().RemoteUser(), user) || !IMAPLoginArgument(password_, password)) {
      // A line break cannot travel inside LOGIN; the login fails here.
      SessionLog(peer_, "LOGIN not sent: the user name or password holds a line break");
      record_.SetStatus(3);
      SendLogout();
      return;
    }
    ++tag_;
    // The log shows stars in place of the password, while the line sent carries the real argument.
    SessionLog(peer_, ">>> " + Tag() + " LOGIN " + user + " " + Stars(password_));
    SendLine(Tag() + " LOGIN " + user + " " + password);
  }

  void FolderLoop() {
    failed_ = false;
    // A size of 0 or more means the UIDL file exists.
    uidlFileExists_ = !uidlFile_.empty() && FileSizeOf(uidlFile_) >= 0;
    oldList_.clear();
    // Without LeaveOnServer or a UIDL file, the old list stays empty and uids are not fetched, so
    // every message is fetched and deleted.
    if (Account().LeaveOnServer() || uidlFileExists_) ParseUIDLList(uidlFile_, 0, true, oldList_);
    // Copied because Folder overwrites text_ with each reply.
    const std::string listReply = text_;
    std::size_t at = 0;
    while (at < listReply.size() && !thread_.Terminated()) {
      std::size_t lf = listReply.find('\n', at);
      if (lf == std::string::npos) lf = listReply.size();
      const std::string line = listReply.substr(at, lf - at);
      at = lf + 1;
      std::string rawName, delimiter;
      // Lines that are not LIST entries, such as the tagged OK, are passed over. An empty folder
      // name stops the walk.
      if (!ParseIMAPListLine(line, rawName, delimiter)) continue;
      if (rawName.empty()) break;
      connection_.ImapFolder = IMAPLocalFolderName(rawName, delimiter);
      // A failed fetch stops the remaining folders as well.
      if (!Folder(rawName) || failed_) break;
    }
  }

  // One folder; false when the session ended meanwhile.
  bool Folder(const std::string& rawName) {
    if (!SendCommand("SELECT \"" + rawName + "\"") || !ReadReply(false)) return false;
    const std::int64_t count = IMAPExistsCount(text_);
    // A SELECT reply without an EXISTS count skips the folder, but the session goes on.
    if (count < 0) return true;
    expungeNeeded_ = false;
    // An empty remote folder still gets its local target folder created.
    if (count == 0 && !Account().RemoteFolder().empty()) {
      const std::string folder = DownloadTargetFolder(connection_);
      if (!folder.empty()) ForceDirs(folder);
    }
    const bool leave = Account().LeaveOnServer();
    for (std::int64_t n = 1; n <= count; ++n) {
      if (thread_.Terminated()) return false;
      deleteThis_ = true;
      bool fetch = true;
      std::string key;
      if (leave || uidlFileExists_) {
        if (!SendCommand("FETCH " + std::to_string(n) + " UID") || !ReadReply(false)) return false;
        // With LeaveOnServer, a message is deleted only through the age rule below.
        if (leave) deleteThis_ = false;
        key = IMAPUidKey(connection_.ImapFolder, IMAPFetchUid(text_));
        std::int32_t date = 0, size = 0;
        // FindUIDL answers true for an unknown uid, meaning fetch it.
        fetch = FindUIDL(key, oldList_, date, size);
        const int days = Account().DeleteOlderDays();
        // Only for messages already fetched before. With DeleteOlderDays 7 and a recorded date 10
        // days ago, date + 7 days is before now, so the message is flagged deleted.
        if (!fetch && days > 0)
          deleteThis_ = static_cast<double>(TimeOfDosDateTime(date)) + days * 86400.0 <
                        static_cast<double>(std::time(nullptr));
      }
      if (fetch) {
        ResetFilterResults(connection_);
        connection_.CurrentUid = key;
        // Each message gets a fresh unique temp name ending ".imap".
        connection_.MessageFile = UniqueFileName(tempFolder_, ".imap");
        if (!ReceiveMessage(n)) {
          if (Counters() != nullptr) ++Counters()->Failed;
          failed_ = true;
          if (thread_.Terminated()) return false;
          // After a failed fetch the folder loop stops. failed_ also blocks the flag for this
          // message and stops FolderLoop.
          break;
        }
        if (Counters() != nullptr) ++Counters()->Downloaded;
        // Date and size are read before DeliverDownloadedMessage, which removes the local file.
        const std::int32_t fileDate = FileDateOf(connection_.MessageFile);
        const auto fileSize =
            static_cast<std::int32_t>(std::min<std::int64_t>(FileSizeOrZero(connection_.MessageFile), INT32_MAX));
        // Recorded and flagged for deletion only once delivered here: a
        // failed delivery leaves the message for the next session.
        if (!DeliverDownloadedMessage(connection_, Account().DomainPOP(), &socket_, setup_.RunMode)) continue;
        // Only LeaveOnServer records the uid. Without it the message is deleted on the server
        // instead.
        if (leave) AppendUIDLLine(uidlFile_, key, fileDate, fileSize);
      }
      // Without LeaveOnServer, every delivered message is flagged deleted.
      if (deleteThis_ && !failed_) {
        expungeNeeded_ = true;
        if (!SendCommand("STORE " + std::to_string(n) + " +FLAGS \\Deleted") || !ReadReply(false)) return false;
      }
    }
    // EXPUNGE is sent only when at least one message was flagged in this folder.
    if (expungeNeeded_ && (!SendCommand("EXPUNGE") || !ReadReply(false))) return false;
    return true;
  }

  // FETCH n RFC822 into MessageFile: exactly the literal's bytes. False,
  // with the file deleted, when the message did not come whole.
  bool ReceiveMessage(std::int64_t n) {
    const std::string& file = connection_.MessageFile;
    const int handle =
        file.empty() ? -1 : ::open(NativePath(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0) {
      // The file is ready before the command goes out, so a refused file
      // leaves no reply unread in the stream.
      Log(LogError, peer_, kLogDetail, "IMAP Client File I/O error");
      if (!file.empty()) ::unlink(NativePath(file).c_str());
      return false;
    }
    bool ok = false;
    try {
      ok = Transfer(handle, n);
    } catch (...) {
      ::close(handle);
      ::unlink(NativePath(file).c_str());
      // The handle is closed and the partial file removed, then the exception is rethrown to Loop.
      throw;
    }
    ::close(handle);
    if (!ok) {
      ::unlink(NativePath(file).c_str());
      return false;
    }
    return true;
  }

  bool Transfer(int handle, std::int64_t n) {
    if (!SendCommand("FETCH " + std::to_string(n) + " RFC822")) return false;
    // The 64 KiB buffer is made once per session and freed in Finish.
    if (buffer_.empty()) buffer_.resize(kMessageBufferSize);
    // The line that announces the literal; lines the server sends before it
    // (unsolicited untagged data) are passed over, and a tagged line ends
    // the reply without a message.
    text_.clear();
    std::int64_t size = -1;
    std::string rest;
    // The lines up to the literal (unsolicited ones included) share one
    // reply deadline.
    TPeerDeadline lineDeadline(TPeerDeadline::TKind::Line, timeouts_);
    for (;;) {
      std::size_t lf;
      while ((lf = text_.find('\n')) == std::string::npos) {
        // A line over 1000 bytes without a LF, or a receive that fails, ends the session.
        if (text_.size() >= kUntaggedLimit || !ReceiveInto(text_, kLineReceive, lineDeadline)) return Fail();
      }
      std::string line = text_.substr(0, lf);
      rest = text_.substr(lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      SessionLog(peer_, "<<< " + line);
      // A tagged line before any literal, such as "a0005 NO ...", means no message came. The
      // session stays open but the fetch fails.
      if (line.compare(0, Tag().size() + 1, Tag() + " ") == 0) return false;
      // A nonnegative size marks the line that announces the literal.
      size = IMAPLiteralSize(line);
      if (size >= 0) break;
      text_ = rest;
    }
    // messageLimit_ comes from DownloadMessageLimit.
    if (size > messageLimit_) {
      // The literal is on its way and cannot be skipped cheaply: the session
      // ends before it is read, and the message stays on the server.
      Log(LogIMAP, peer_, kLogSummary,
          "Client session message " + std::to_string(n) + " of " + std::to_string(size) + " bytes is larger than " +
              std::to_string(messageLimit_) + " bytes and stays on the server");
      return Fail();
    }
    // Bytes after the announcing line already belong to the literal and start the buffer.
    std::size_t buffered = std::min(rest.size(), buffer_.size());
    std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(buffered), buffer_.begin());
    std::int64_t written = 0;
    // The literal must keep to the least transfer rate once its grace time
    // is over; the bytes behind the announcing line count already.
    TPeerDeadline transfer(TPeerDeadline::TKind::Transfer, timeouts_);
    transfer.Received(static_cast<std::int64_t>(buffered));
    for (;;) {
      // With size 100 and 120 bytes buffered, the first 100 go to the file and the 20 left over
      // start the rest of the reply. ReadReply then continues with them until the tagged line.
      if (written + static_cast<std::int64_t>(buffered) > size) {
        const auto missing = static_cast<std::size_t>(size - written);
        if (!WriteAll(handle, buffer_.data(), missing)) return Fail();
        written += static_cast<std::int64_t>(missing);
        text_.assign(buffer_.data() + missing, buffered - missing);
        if (!ReadReply(false, true)) return false;
        break;
      }
      // A full buffer is flushed to the file before more is received.
      if (buffered == buffer_.size()) {
        if (!WriteAll(handle, buffer_.data(), buffered)) return Fail();
        written += static_cast<std::int64_t>(buffered);
        buffered = 0;
        continue;
      }
      if (!WaitForData(transfer)) return Fail();
      // Each receive takes at most 2048 bytes and never more than the buffer has room for.
      const std::size_t most = std::min(kMessageReceive, buffer_.size() - buffered);
      const int received = socket_.ReceiveData(buffer_.data() + buffered, static_cast<int>(most));
      if (received <= 0) return Fail();
      if (Counters() != nullptr) Counters()->BytesReceived += received;
      transfer.Received(received);
      buffered += static_cast<std::size_t>(received);
    }
    // Counts feed the session summary and the record's volume.
    ++messages_;
    bytes_ += written;
    return true;
  }

  bool WriteAll(int handle, const char* data, std::size_t length) {
    while (length > 0) {
      // Partial writes continue until every byte is written. A write of 0 or an error fails.
      const ssize_t done = ::write(handle, data, length);
      if (done <= 0) {
        Log(LogError, peer_, kLogDetail, "IMAP Client File I/O error");
        return false;
      }
      data += done;
      length -= static_cast<std::size_t>(done);
    }
    return true;
  }

  void Finish() {
    // Swapping with an empty vector releases the buffer's memory.
    std::vector<char>().swap(buffer_);
    {
      // The live count, the caller's running flag and the thread list change together under global
      // lock 0.
      GlobalLockGuard guard(0);
      --gLiveThreads;
      if (setup_.CallerState != nullptr) setup_.CallerState->DownloadRunning = 0;
      if (context_ != nullptr) {
        auto& threads = context_->IMAP.Threads;
        threads.erase(std::remove(threads.begin(), threads.end(), &thread_), threads.end());
      }
    }
    // The volume is clamped to 32 bits.
    record_.SetVolume(static_cast<std::uint32_t>(std::min<std::int64_t>(bytes_, UINT32_MAX)));
    StoreSessionRecord(record_);
    // Run modes 2 and 3 finish the migrated mailbox with the aliases and counts the session
    // collected.
    if (setup_.RunMode == 2 || setup_.RunMode == 3) FinishMigratedMailbox(connection_, setup_.RunMode);
    PostServiceWindowMessage(kPOP3ServiceType, smMigration, 0, 0);
    const std::uint8_t state = connection_.State;
    // The summary is written only with POP3 log flags 2 or 3, a state from 4 to 7 and at least one
    // message. State 6, a normal LOGOUT, reads "OK" and the others read "ERROR".
    if ((pop3LogFlags_ == 2 || pop3LogFlags_ == 3) && state >= 4 && state <= 7 && messages_ > 0) {
      const double days =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count() / 86400.0;
      Log(LogIMAP, peer_, kLogSummary,
          "Client session " + FormatSessionSummary("\"" + userText_ + "\"", messages_, bytes_,
                                                   state == 6 ? "OK" : "ERROR", days));
    }
    SessionLog("SYSTEM", "Disconnected");
  }

  // Owned by the thread. The session lives inside Execute, so these references stay valid.
  TThreadClientSocket& thread_;
  TCustomWinSocket& socket_;
  const TDownloadTarget& setup_;
  TDownloadServiceContext* context_;
  const TDownloadTimeouts timeouts_;
  TPOP3ClientConnection connection_;
  TSessionRecord record_;
  std::string password_;
  std::string peer_;
  std::string userText_;
  std::string tempFolder_;
  std::string uidlFile_;
  std::uint8_t pop3LogFlags_ = 0;
  // The largest literal accepted. A larger message ends the session and stays on the server.
  std::int64_t messageLimit_ = kDefaultDownloadMessageLimit;
  std::string text_;
  std::string status_;
  std::string command_;
  int tag_ = 0;
  bool connected_ = false;
  // Set when a step already read or sent on its own, so Loop skips its read or send once.
  bool skipRead_ = false;
  bool skipSend_ = false;
  bool greetingExpected_ = true;
  bool tlsActive_ = false;
  bool startTlsAllowed_ = true;
  // Set by a failed fetch. It stops the folder walk and the deletion of that message.
  bool failed_ = false;
  bool deleteThis_ = false;
  bool expungeNeeded_ = false;
  bool uidlFileExists_ = false;
  TUIDLList oldList_;
  std::vector<char> buffer_;
  std::int64_t messages_ = 0;
  std::int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
  int returnValue_ = 0;
};

}  // namespace

TIMAPClientThread::TIMAPClientThread(const std::string& hostName, TDownloadCallerState* callerState,
                                     std::uint8_t runMode, std::uint8_t tlsMode,
                                     const TRemoteAccountRecord& remoteAccount, std::uint16_t port,
                                     const std::string& hostIP)
    : target_(hostName, callerState, runMode, tlsMode, remoteAccount, port, hostIP) {
  // The count rises before the thread starts, so LiveCount already includes it.
  const int live = ++gLiveThreads;
  if (TDownloadServiceContext* context = DownloadServiceContext()) CountStartedDownloadThread(context->IMAP, live);
  // Threads outside run mode 1 are registered for reaping and unregistered in the destructor.
  if (target_.RunMode != 1) AdoptDownloadThread(this);
  // The thread starts only after target_ is complete, since Execute reads it.
  Start();
}

TIMAPClientThread::~TIMAPClientThread() {
  // The thread must have ended before it is unregistered and destroyed.
  WaitFor();
  if (target_.RunMode != 1) ForgetDownloadThread(this);
}

int TIMAPClientThread::ReturnValue() const { return returnValue_; }

int TIMAPClientThread::LiveCount() { return gLiveThreads.load(); }

void TIMAPClientThread::ReapDetachedSessions(bool waitForAll) {
  // With waitForAll it waits for every download thread; otherwise it only reaps those that have
  // finished.
  if (waitForAll) WaitForDownloadThreads(false);
  else ReapDownloadThreads();
}

void TIMAPClientThread::Execute() {
  // Run's value is stored for ReturnValue. Run mode 1 reports 1 for a successful login.
  TIMAPSession session(*this, target_);
  returnValue_ = session.Run();
}
