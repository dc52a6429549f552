/*
 * Runs one POP3 download session on a thread of its own. The constructor copies what it needs from
 * the settings and starts the thread; Execute runs RunSession and then FinishSession, each in its
 * own try block, so the end bookkeeping still runs after an exception. RunSession connects, starts
 * TLS at once in TLS mode 1, then loops: it reads a reply unless SkipRead is set, reduces it to
 * "+OK" or "-ERR", calls TSession::Turn, and sends Command unless SkipSend is set. Turn dispatches
 * on Connection.State, and Retrieve fetches messages through ReceiveMessage and
 * TPOP3MessageReceiver. EndSession only sets the thread's terminated flag, which every loop polls.
 */
#include "download/POP3Client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>

#include "antispam/SpamContentTests.h"
#include "download/DownloadSession.h"
#include "download/DownloadedMail.h"
#include "download/Migration.h"
#include "download/POP3Replies.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/SessionRegistry.h"
#include "foundation/SystemUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/ServiceBinding.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServicePipe.h"

namespace {

// Raised in the constructor and lowered in FinishSession under global lock 0; LiveCount reads it.
std::atomic<int> gLiveCount{0};

constexpr int kPOP3ClientLineReceive = 255;        // bytes per receive of a single-line reply
constexpr int kMultiLineReceive = 2048;  // bytes per receive of a multi-line reply
constexpr std::uint8_t kSessionConnected = 2;  // connected, not logged in
// Set once the server accepts PASS or APOP; kSessionLoginFailed follows a refused password or an
// APOP login without a server timestamp.
constexpr std::uint8_t kSessionLoggedIn = 1;
constexpr std::uint8_t kSessionLoginFailed = 3;

// The protocol states of a session.
enum : std::uint8_t {
  StateLogin = 0,     // greeting taken (or CAPA done): log in
  StateGreeting = 1,  // greeting expected, CAPA and STLS follow
  StateUser = 2,      // USER sent
  StatePass = 3,      // PASS or APOP sent
  StateUIDL = 4,      // count > 0 and the UIDL list is wanted
  StateStat = 5,      // STAT sent
  StateQuit = 6,      // QUIT sent
  StateRetrieve = 7,  // the message list is known
  // Set by SendQuit after a refusal. Turn ends the session on it as on StateQuit, but
  // FinishSession's summary range (StateUIDL to StateRetrieve) leaves it out.
  StateQuitFailed = 8,
};

// Uses the settings' temp path, or the system temp directory when that is empty, always passed
// through IncludeSlash.
std::string TempFolder(const TServerSettings& settings) {
  std::string folder = settings.TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

// One '*' per character, so "abc" is logged as "***": the length shows but no character does.
std::string Masked(const std::string& secret) { return std::string(secret.size(), '*'); }

}  // namespace

// Per-session state, built on Execute's stack and handed to RunSession and then FinishSession;
// Turn and its helpers share it between loop rounds.
struct TPOP3ClientThread::TSession {
  explicit TSession(TPOP3ClientThread& owner)
      : Owner(owner), Context(DownloadServiceContext()), Timeouts(DownloadTimeouts()) {}

  TPOP3ClientThread& Owner;
  TDownloadServiceContext* Context;
  const TDownloadTimeouts Timeouts;
  // Set by RunSession to the thread's socket before any read or send; every I/O helper
  // dereferences it.
  TCustomWinSocket* Socket = nullptr;
  TPOP3ClientConnection Connection;
  std::string Reply;
  std::string Status;
  std::string Command;
  std::string Peer;
  // RunSession clears both flags before each Turn. SkipRead makes the next round call Turn without
  // reading a reply; SkipSend keeps the loop from sending Command because Turn has already sent,
  // or has nothing to send.
  bool SkipRead = false;
  bool SkipSend = false;
  bool TlsActive = false;
  bool StartTlsAllowed = false;
  bool GreetingPending = false;  // state 0 entered straight from the greeting
  // Set in StateStat. Retrieve consults the old UIDL list whenever this file existed, even when
  // the account does not leave mail on the server.
  bool UidlFileExisted = false;
  int Count = 0;
  // DeleteAll is decided once per Retrieve; DeleteThis is reset for each message number.
  bool DeleteAll = false;
  bool DeleteThis = false;
  bool Failed = false;
  TUIDLList OldList;
  TUIDLList NewList;
  // Made at the first retrieval and kept for the session; its writer goes
  // to the file of the message being received, which each retrieval sets.
  std::unique_ptr<TPOP3MessageReceiver> Receiver;
  // Open only within ReceiveMessage; the receiver's writer writes to it and marks MessageIoError
  // on any short write.
  std::FILE* MessageOut = nullptr;
  bool MessageIoError = false;
  // Counted only for messages received completely; FinishSession's summary reports them.
  std::int64_t Messages = 0;
  std::int64_t Bytes = 0;
  // LocalDateTimeNow at the session start; FinishSession passes the difference to the end time to
  // the summary.
  double StartDays = 0;
  TSessionRecord Record;

  void Log(const std::string& source, const std::string& text) {
    WriteLog(LogThreadId(), LogPOP3, source, kLogDetail, "Client session " + text);
  }
  void CountReceived(std::int64_t n) {
    if (Context != nullptr) Context->POP3.BytesReceived += n;
  }

  // One reply into Reply, its trailing CR LF cut, its status word into
  // Status; false (the session ended) when none came.
  bool ReadReply(bool multiLine) {
    Reply.clear();
    char buffer[kMultiLineReceive];
    // The buffer always has room for a multi-line receive; a single-line reply takes at most 255
    // bytes per receive.
    const int size = multiLine ? kMultiLineReceive : kPOP3ClientLineReceive;
    TPeerDeadline deadline(multiLine ? TPeerDeadline::TKind::Listing : TPeerDeadline::TKind::Line, Timeouts);
    // Loops until the reply is complete. The deadline covers the whole reply, not each receive.
    while (!(multiLine ? POP3MultiLineComplete(Reply) : POP3LineComplete(Reply))) {
      const bool tooLong = multiLine ? Reply.size() > kPOP3MultiLineLimit : Reply.size() >= kPOP3LineLimit;
      // A reply over its size limit, a stop request, a lost connection or a passed deadline each
      // end the session.
      if (tooLong || Owner.Terminated() || !Socket->Connected() || !WaitForData(deadline)) {
        Owner.EndSession();
        return false;
      }
      const int n = Socket->ReceiveData(buffer, size);
      if (n <= 0) {
        Owner.EndSession();
        return false;
      }
      Reply.append(buffer, static_cast<std::size_t>(n));
      CountReceived(n);
      deadline.Received(n);
    }
    // Cuts only the final CR LF; a multi-line reply keeps its inner lines, so "+OK\r\n1
    // a\r\n.\r\n" becomes "+OK\r\n1 a\r\n.".
    Reply.resize(Reply.size() - 2);
    Status = POP3StatusWord(Reply);
    Log(Peer, "<<< " + Reply);
    return true;
  }

  // Waits for data within the deadline; false once it has passed.
  bool WaitForData(const TPeerDeadline& deadline) {
    // A deadline already passed gives a wait of 0 or less, and the socket is not polled at all.
    const int wait = deadline.WaitMs();
    return wait > 0 && Socket->WaitReadable(wait);
  }

  // Sends one command line; false (the session ended) when it could not.
  bool Send(const std::string& command, const std::string& logged) {
    const std::string line = command + "\r\n";
    Log(Peer, ">>> " + logged);
    if (!Socket->SendAll(line.data(), static_cast<int>(line.size()))) {
      Owner.EndSession();
      return false;
    }
    // The count includes the CR LF appended here.
    if (Context != nullptr) Context->POP3.BytesSent += static_cast<std::int64_t>(line.size());
    return true;
  }
  bool Send(const std::string& command) { return Send(command, command); }

  // QUIT goes out whatever the send result. The next round reads its reply, and Turn ends the
  // session on StateQuitFailed.
  void SendQuit() {
    Send("QUIT");
    Connection.State = StateQuitFailed;
    SkipSend = true;
  }

  void Turn();
  void Greeting();
  void Login();
  void Retrieve();
  bool ReceiveMessage();
};

void TPOP3ClientThread::TSession::Greeting() {
  // A greeting without "+OK" ends the session before anything is sent.
  if (Status != "+OK") {
    Owner.EndSession();
    SkipSend = true;
    return;
  }
  // Kept for APOP; empty when the greeting has no "<...>" part.
  Connection.ApopTimestamp = POP3ApopTimestamp(Reply);
  // The CAPA reply is not examined beyond the STLS offer: a server without
  // CAPA answers "-ERR" and the login goes on.
  if (!Send("CAPA") || !ReadReply(true)) return;
  // The CAPA reply is already consumed, so Status is forced to "+OK" and the next round runs Login
  // at once without reading.
  Connection.State = StateLogin;
  Status = "+OK";
  SkipRead = true;
  SkipSend = true;
  const TSSLContext* tls = DownloadTlsContext(Context);
  int handshake = 0;
  // STLS is tried only with a client context, an STLS offer in the CAPA reply, STARTTLS allowed by
  // the settings, and no TLS yet.
  if (tls != nullptr && Reply.find("STLS") != std::string::npos && StartTlsAllowed && !TlsActive) {
    if (!Send("STLS") || !ReadReply(false)) return;
    if (POP3ReplyOK(Reply)) {
      TlsActive = true;
      // Gets the whole ReplyMs for the handshake; a result below 1 means it failed.
      handshake = Socket->StartTLS(*tls, TSSLPeerCheck{Owner.target_.DisplayHost, ""}, Timeouts.ReplyMs);
      if (handshake < 1) {
        // No second attempt in plain text: a handshake that an attacker can
        // break must not turn into a login in the clear.
        WriteLog(LogThreadId(), LogPOP3, "SYSTEM", kLogDetail,
                 "Client session TLS connection could not be established");
        Owner.EndSession();
        return;
      }
    }
  }
  // handshake stays 0 when no TLS was started here. The session ends only when
  // CheckCertificateTrust answers false and reports matched.
  bool matched = false;
  bool decided = false;
  int verifyCode = 0;
  if (!CheckCertificateTrust(Owner.target_.DisplayHost, Socket->TLSSession(), handshake, matched, decided, verifyCode) &&
      matched)
    Owner.EndSession();
}

void TPOP3ClientThread::TSession::Login() {
  // Set in TLS mode 2, where Login is the first Turn and Reply still holds the greeting.
  if (GreetingPending) {
    GreetingPending = false;
    Connection.ApopTimestamp = POP3ApopTimestamp(Reply);
  }
  if (Status != "+OK") {
    SendQuit();
    return;
  }
  const TRemoteAccountRecord& account = Connection.RemoteAccount;
  // APOP skips USER: its single command proves the password, so the state goes straight to
  // StatePass.
  if (account.UseAPOP()) {
    if (Connection.ApopTimestamp.empty()) {
      // Without the server's timestamp the digest would be a bare hash of
      // the password: log in no further.
      Log("SYSTEM", "APOP is not offered by the server");
      Record.SetStatus(kSessionLoginFailed);
      SendQuit();
      return;
    }
    Connection.State = StatePass;
    // The digest of the server timestamp followed by the password; the password itself is never
    // sent.
    Command = "APOP " + account.RemoteUser() + " " +
              Md5OfString(Connection.ApopTimestamp + account.RemotePassword(), true);
  } else {
    Connection.State = StateUser;
    Command = "USER " + account.RemoteUser();
  }
}

// Runs one protocol step on the last reply; it either fills Command for RunSession to send or
// sends and reads by itself and sets SkipSend.
void TPOP3ClientThread::TSession::Turn() {
  switch (Connection.State) {
    case StateGreeting:
      Greeting();
      break;
    case StateLogin:
      Login();
      break;
    case StateUser:
      if (Status != "+OK") {
        SendQuit();
        break;
      }
      Connection.State = StatePass;
      // Sent here so that the log gets the masked form.
      Send("PASS " + Connection.RemoteAccount.RemotePassword(),
           "PASS " + Masked(Connection.RemoteAccount.RemotePassword()));
      SkipSend = true;
      break;
    case StatePass:
      if (Status != "+OK") {
        Record.SetStatus(kSessionLoginFailed);
        SendQuit();
        break;
      }
      Record.SetStatus(kSessionLoggedIn);
      // Run mode 1 only checks the login: ReturnValue becomes 1, and the session quits without
      // STAT.
      if (Owner.target_.RunMode == 1) {
        Owner.returnValue_ = 1;
        Connection.State = StateQuit;
        Command = "QUIT";
      } else {
        Connection.State = StateStat;
        Command = "STAT";
      }
      break;
    case StateStat: {
      if (Status != "+OK") {
        SendQuit();
        break;
      }
      // POP3StatCount answers -1 for an unreadable or too large count.
      Count = POP3StatCount(Reply);
      if (Count < 0) {
        // An unreadable count must not pass for an empty mailbox, which
        // would throw the UIDL bookkeeping away.
        SendQuit();
        break;
      }
      const std::string& uidlFile = Owner.uidlFile_;
      // FileSizeOf answers less than 0 when the file is missing.
      UidlFileExisted = !uidlFile.empty() && FileSizeOf(uidlFile) >= 0;
      if (Count == 0) {
        // An empty mailbox leaves no uid to remember, so the UIDL file is removed.
        if (UidlFileExisted) ::unlink(NativePath(uidlFile).c_str());
        Connection.State = StateQuit;
        Command = "QUIT";
        break;
      }
      // Without leave-on-server and without an old UIDL file, every message is fetched and
      // deleted, so no UIDL list is needed.
      if (!Connection.RemoteAccount.LeaveOnServer() && !UidlFileExisted) {
        Connection.State = StateRetrieve;
      } else {
        Connection.State = StateUIDL;
        OldList.clear();
        if (UidlFileExisted) ParseUIDLList(uidlFile, Count, true, OldList);
      }
      // No reply is due, so the next round enters the new state at once.
      SkipRead = true;
      SkipSend = true;
      break;
    }
    case StateUIDL:
      SkipSend = true;
      if (!Send("UIDL") || !ReadReply(true)) break;
      if (!POP3ReplyOK(Reply)) {
        SendQuit();
        break;
      }
      NewList.clear();
      // NewList takes the server's uids; Retrieve looks them up by message position.
      ParseUIDLList(Reply, Count, false, NewList);
      Connection.State = StateRetrieve;
      SkipRead = true;
      break;
    case StateRetrieve:
      Retrieve();
      break;
    case StateQuit:
    case StateQuitFailed:
    default:
      Owner.EndSession();
      SkipSend = true;
      break;
  }
}

void TPOP3ClientThread::TSession::Retrieve() {
  const TRemoteAccountRecord& account = Connection.RemoteAccount;
  const bool leave = account.LeaveOnServer();
  // For example, with DeleteAboveCount 100 and 120 messages, every message is deleted once
  // handled, even when mail is left on the server.
  DeleteAll = leave && account.DeleteAboveCount() > 0 && Count >= account.DeleteAboveCount();
  Failed = false;
  SkipSend = true;
  // The sizes the server announces keep a message above the limit from
  // being fetched at all; without them the transfer itself is bounded.
  std::map<int, std::int64_t> sizes;
  // A refused LIST leaves sizes empty, and then only the receiver's limit bounds a message.
  if (!Send("LIST") || !ReadReply(true)) return;
  if (POP3ReplyOK(Reply)) sizes = POP3ListSizes(Reply);
  const std::time_t now = std::time(nullptr);
  for (int n = 1; n <= Count && !Owner.Terminated(); ++n) {
    // By default each handled message is deleted; leave-on-server turns this off unless DeleteAll
    // holds.
    DeleteThis = true;
    bool fetch = true;
    std::string uid;
    if (leave || UidlFileExisted) {
      if (leave) DeleteThis = DeleteAll;
      // A message number past the end of NewList keeps an empty uid.
      if (static_cast<std::size_t>(n) <= NewList.size()) uid = NewList[static_cast<std::size_t>(n) - 1].Uid;
      std::int32_t date = 0;
      std::int32_t size = 0;
      // fetch follows FindUIDL's answer. When it answers false and DeleteOlderDays is 7, a DOS
      // date from date more than 7 × 86400 seconds before now marks the message for DELE.
      fetch = FindUIDL(uid, OldList, date, size);
      if (!fetch && account.DeleteOlderDays() > 0 &&
          TimeOfDosDateTime(date) + static_cast<std::time_t>(account.DeleteOlderDays()) * 86400 < now)
        DeleteThis = true;
    }
    if (fetch) {
      const auto listed = sizes.find(n);
      // continue also skips DELE, so the oversized message stays on the server.
      if (listed != sizes.end() && listed->second > Owner.messageLimit_) {
        WriteLog(LogThreadId(), LogPOP3, Peer, kLogSummary,
                 "Client session message " + std::to_string(n) + " of " + std::to_string(listed->second) +
                     " bytes is larger than " + std::to_string(Owner.messageLimit_) +
                     " bytes and stays on the server");
        continue;
      }
      Connection.MessageFile = UniqueFileName(Owner.tempFolder_, "p.tmp");
      Connection.CurrentUid = uid;
      ResetFilterResults(Connection);
      // A failed RETR breaks the loop, and the session then ends without QUIT.
      if (!Send("RETR " + std::to_string(n)) || !ReceiveMessage()) {
        if (Context != nullptr) ++Context->POP3.Failed;
        Failed = true;
        break;
      }
      if (Context != nullptr) ++Context->POP3.Downloaded;
      // Taken before delivery; the size is clamped to INT32_MAX to fit the UIDL line's 32-bit
      // field.
      const std::int32_t fileDate = FileDateOf(Connection.MessageFile);
      const auto fileSize =
          static_cast<std::int32_t>(std::min<std::int64_t>(FileSizeOrZero(Connection.MessageFile), INT32_MAX));
      // The uid is known, and the message deleted remotely, only once it
      // was delivered here: a failed delivery leaves it for the next session.
      if (!DeliverDownloadedMessage(Connection, account.DomainPOP(), Socket, Owner.target_.RunMode)) continue;
      // Recorded only when mail stays on the server, since otherwise the message is deleted below.
      if (leave && !Owner.uidlFile_.empty()) AppendUIDLLine(Owner.uidlFile_, uid, fileDate, fileSize);
    }
    // A refused DELE fails the session, so no QUIT commits the deletions marked so far.
    if (DeleteThis && !Failed) {
      if (!Send("DELE " + std::to_string(n)) || !ReadReply(false) || !POP3ReplyOK(Reply)) {
        Failed = true;
        break;
      }
    }
  }
  if (Failed || Owner.Terminated()) {
    Owner.EndSession();
    return;
  }
  // The QUIT reply is read in the next round, where Turn's StateQuit case ends the session.
  Connection.State = StateQuit;
  Send("QUIT");
}

bool TPOP3ClientThread::TSession::ReceiveMessage() {
  const std::string& file = Connection.MessageFile;
  // A new file for each message; a failed open sets MessageIoError and skips reading from the
  // network.
  MessageOut = file.empty() ? nullptr : std::fopen(NativePath(file).c_str(), "wb");
  MessageIoError = MessageOut == nullptr;
  // Made once per session. Its writer captures this and writes to whichever MessageOut the current
  // retrieval opened.
  if (!Receiver)
    Receiver = std::make_unique<TPOP3MessageReceiver>([this](const char* data, std::size_t size) {
      if (MessageOut != nullptr && std::fwrite(data, 1, size, MessageOut) == size) return true;
      MessageIoError = true;
      return false;
    });
  Receiver->SetLimit(static_cast<std::uint64_t>(Owner.messageLimit_));
  Receiver->Reset();
  bool ok = false;
  if (!MessageIoError) {
    // The status line: a refusal ("-ERR", the message is gone) fails the
    // retrieval at once instead of waiting for a body that never comes.
    std::string line;
    char buffer[TPOP3MessageReceiver::kReceiveSize];
    std::size_t end = std::string::npos;
    TPeerDeadline lineDeadline(TPeerDeadline::TKind::Line, Timeouts);
    // Reads up to the status line's CR LF; the same receives may already carry body bytes.
    while ((end = line.find("\r\n")) == std::string::npos) {
      if (line.size() >= kPOP3LineLimit || Owner.Terminated() || !WaitForData(lineDeadline)) break;
      const int n = Socket->ReceiveData(buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
      CountReceived(n);
    }
    if (end != std::string::npos) {
      Log(Peer, "<<< " + line.substr(0, end));
      if (POP3ReplyOK(line)) {
        // The message must keep to the least transfer rate once its grace
        // time is over; the bytes behind the status line count already.
        TPeerDeadline transfer(TPeerDeadline::TKind::Transfer, Timeouts);
        // The body bytes received with the status line are counted toward the transfer rate and
        // fed to the receiver first.
        transfer.Received(static_cast<std::int64_t>(line.size() - end - 2));
        TPOP3MessageReceiver::TResult result = Receiver->Feed(std::string_view(line).substr(end + 2));
        while (result == TPOP3MessageReceiver::TResult::NeedMore) {
          if (Owner.Terminated() || !WaitForData(transfer)) break;
          // Receives straight into the receiver's buffer, at most ReceiveSpace bytes.
          const int n = Socket->ReceiveData(Receiver->ReceiveArea(), static_cast<int>(Receiver->ReceiveSpace()));
          if (n <= 0) break;
          CountReceived(n);
          transfer.Received(n);
          result = Receiver->Received(static_cast<std::size_t>(n));
        }
        ok = result == TPOP3MessageReceiver::TResult::Done;
        if (result == TPOP3MessageReceiver::TResult::TooLarge) {
          // The rest of the reply is still on its way: the session cannot go
          // on, and ends without QUIT, so the server keeps the message.
          WriteLog(LogThreadId(), LogPOP3, Peer, kLogSummary,
                   "Client session message larger than " + std::to_string(Owner.messageLimit_) +
                       " bytes given up; it stays on the server");
          Owner.EndSession();
        }
        // NeedMore here means a stop request, a passed deadline or a closed socket.
        if (result == TPOP3MessageReceiver::TResult::NeedMore) Owner.EndSession();
      }
    } else {
      Owner.EndSession();
    }
  }
  // A failed fclose counts as an I/O error, so a file that may be incomplete is never delivered.
  if (MessageOut != nullptr && std::fclose(MessageOut) != 0) MessageIoError = true;
  MessageOut = nullptr;
  if (MessageIoError) {
    WriteLog(LogThreadId(), LogError, Peer, kLogSummary, "POP3 Client File I/O error");
    ok = false;
  }
  if (!ok) {
    // Any failure removes the partial file.
    if (!file.empty()) ::unlink(NativePath(file).c_str());
    return false;
  }
  ++Messages;
  // Written includes the final "\r\n.\r\n" that the receiver writes to the file.
  Bytes += static_cast<std::int64_t>(Receiver->Written());
  return true;
}

TPOP3ClientThread::TPOP3ClientThread(const std::string& hostName, TDownloadCallerState* callerState,
                                     std::uint8_t runMode, std::uint8_t tlsMode,
                                     const TRemoteAccountRecord& remoteAccount, std::uint16_t port,
                                     const std::string& hostIP)
    : target_(hostName, callerState, runMode, tlsMode, remoteAccount, port, hostIP) {
  // Counted before Start, so LiveCount includes sessions still connecting.
  const int live = ++gLiveCount;
  if (TDownloadServiceContext* context = DownloadServiceContext()) CountStartedDownloadThread(context->POP3, live);
  const TServerSettings& settings = ServerSettings();
  // A negative bandwidth setting is clamped to 0.
  bandwidth_ = static_cast<std::uint32_t>(std::max<std::int32_t>(settings.BandwidthLimits(kServicePOP3), 0));
  secureDelivery_ = settings.OutgoingTLS();
  logFlags_ = settings.POP3LogFlags();
  tempFolder_ = TempFolder(settings);
  messageLimit_ = DownloadMessageLimit(settings);
  // Resolved only when the account names a data file; otherwise uidlFile_ stays empty and no UIDL
  // file is used.
  if (!target_.RemoteAccount.RemoteDataFile().empty()) ResolveConfigPath(target_.RemoteAccount.RemoteDataFile(), "", uidlFile_);
  // Every run mode but 1 is handed to the download thread list, which deletes it; adopted_ tells
  // the destructor to take it off that list.
  if (target_.RunMode != 1) {
    adopted_ = true;
    AdoptDownloadThread(this);
  }
  // Started last, because Execute reads every field set above.
  Start();
}

TPOP3ClientThread::~TPOP3ClientThread() {
  // Waits for the thread to finish before anything is released.
  WaitFor();
  if (adopted_) ForgetDownloadThread(this);
}

int TPOP3ClientThread::ReturnValue() const { return returnValue_; }

int TPOP3ClientThread::LiveCount() { return gLiveCount; }

void TPOP3ClientThread::EndSession() {
  // Only sets the terminated flag; the loops stop at their next check.
  if (!Terminated()) Terminate();
}

void TPOP3ClientThread::Execute() {
  TSession session(*this);
  try {
    RunSession(session);
  } catch (...) {
    // The session end below still runs.
    LogCaughtException("A POP3 download session");
  }
  try {
    FinishSession(session);
  } catch (...) {
    LogCaughtException("Ending a POP3 download session");
  }
}

void TPOP3ClientThread::RunSession(TSession& session) {
  session.Socket = &Socket();
  TCustomWinSocket& socket = *session.Socket;
  socket.SetSpeedLimit(bandwidth_);
  SetOutgoingBindAddress(socket);
  InitSessionRecord(session.Record, kServicePOP3, target_.DisplayHost, 0, 0);
  session.Record.SetStatus(kSessionConnected);
  if (session.Context != nullptr) {
    // The context's thread list is shared between sessions, and global lock 0 guards it.
    GlobalLockGuard lock(0);
    session.Context->POP3.Threads.push_back(this);
  }
  session.StartTlsAllowed = secureDelivery_;
  session.StartDays = LocalDateTimeNow();

  WriteLog(LogThreadId(), LogPOP3, "SYSTEM", kLogDetail, "Client session Connecting to " + target_.DisplayHost);
  std::string error;
  // A thread already stopped does not connect at all.
  if (Terminated() || !socket.Open(target_.HostName, target_.HostIP, target_.Port, error)) {
    WriteLog(LogThreadId(), LogPOP3, "SYSTEM", kLogDetail, "Client session Could not connect");
    return;
  }
  session.Peer = socket.GetRemoteAddress();
  session.Log(session.Peer, "Connected");

  if (target_.TlsMode == 1) {
    const TSSLContext* tls = DownloadTlsContext(session.Context);
    session.TlsActive = true;
    // STLS is not tried again after TLS is already up.
    session.StartTlsAllowed = false;
    if (tls == nullptr || socket.StartTLS(*tls, TSSLPeerCheck{target_.DisplayHost, ""}, session.Timeouts.ReplyMs) <= 0) {
      WriteLog(LogThreadId(), LogPOP3, "SYSTEM", kLogDetail,
               "Client session TLS connection could not be established");
      EndSession();
      return;
    }
  }

  session.Connection = TPOP3ClientConnection{};
  // TLS mode 2 skips CAPA and STLS: the first Turn runs Login on the greeting.
  session.Connection.State = target_.TlsMode == 2 ? StateLogin : StateGreeting;
  session.GreetingPending = target_.TlsMode == 2;
  session.Connection.RemoteAccount = target_.RemoteAccount;
  // A negative socket handle is recorded as 0.
  session.Record.SetConnection(static_cast<std::uint32_t>(std::max(socket.Handle(), 0)));
  session.Record.SetRemoteAddress(session.Peer);
  session.Record.SetValueText(target_.RemoteAccount.RemoteUser() + "@" + target_.RemoteAccount.RemoteServer());

  while (!Terminated() && socket.Connected()) {
    try {
      if (!session.SkipRead) {
        if (!session.ReadReply(false)) break;
        // Turn compares Status only with "+OK", so every other reply counts as "-ERR".
        session.Status = POP3ReplyOK(session.Reply) ? "+OK" : "-ERR";
      }
      session.SkipRead = false;
      session.SkipSend = false;
      session.Command.clear();
      session.Turn();
      if (!session.SkipSend && !Terminated()) session.Send(session.Command);
    } catch (const std::exception& e) {
      WriteLog(LogThreadId(), LogError, "SYSTEM", kLogSummary, std::string("POP3 Client ") + e.what());
      EndSession();
    } catch (...) {
      WriteLog(LogThreadId(), LogError, "SYSTEM", kLogSummary, "POP3 Client unknown exception");
      EndSession();
    }
  }
}

void TPOP3ClientThread::FinishSession(TSession& session) {
  // Frees the receiver and its buffer before the end bookkeeping.
  session.Receiver.reset();
  {
    GlobalLockGuard lock(0);
    --gLiveCount;
    // Under lock 0: the caller's running flag and the context's thread list may be read by other
    // threads.
    if (target_.CallerState != nullptr) target_.CallerState->DownloadRunning = 0;
    if (session.Context != nullptr) {
      auto& threads = session.Context->POP3.Threads;
      threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
    }
  }
  StoreSessionRecord(session.Record);
  // Run modes 2 and 3 are migration passes, and they finish the migrated mailbox here.
  if (target_.RunMode == 2 || target_.RunMode == 3) FinishMigratedMailbox(session.Connection, target_.RunMode);
  // The hosting service learns that a session ended; the console hosts none.
  if (session.Context != nullptr) PostServiceWindowMessage(kServicePOP3, smMigration, 0, 0);
  const std::uint8_t state = session.Connection.State;
  // A summary only with log flag 2 or 3, a state from StateUIDL to StateRetrieve, and at least one
  // message; "OK" only when QUIT was reached.
  if ((logFlags_ == 2 || logFlags_ == 3) && state >= StateUIDL && state <= StateRetrieve && session.Messages > 0)
    WriteLog(LogThreadId(), LogPOP3, session.Peer, kLogSummary,
             "Client session " + FormatSessionSummary(session.Record.ValueText(), session.Messages, session.Bytes,
                                                      state == StateQuit ? "OK" : "ERROR",
                                                      LocalDateTimeNow() - session.StartDays));
  WriteLog(LogThreadId(), LogPOP3, "SYSTEM", kLogDetail, "Client session Disconnected");
}
