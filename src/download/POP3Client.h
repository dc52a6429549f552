#pragma once
// TPOP3ClientThread: collects the mail of one remote POP3 mailbox in a
// thread of its own and hands each fetched message to the processing of
// downloaded mail; in run mode 1 it only tests a login.
//
// A session connects, switches to TLS when asked (TLS mode 1) or offered
// (mode 0, STLS in the CAPA reply), logs in with USER/PASS or APOP, decides
// message by message what to fetch and what to delete (the account's UIDL
// file when messages stay on the server), stores each fetched message in a
// temporary file ending "p.tmp" and hands it to DeliverDownloadedMessage,
// then quits. A message larger than DownloadMessageLimit (DownloadSession.h)
// is not fetched when the LIST reply gives its size, and is given up when
// its transfer passes the limit anyway; either way it stays on the server
// and a log line says so. A message whose local delivery failed
// (DeliverDownloadedMessage answered false) is neither deleted nor recorded
// in the UIDL file, so the next session fetches it again. A DELE refused or
// a failed retrieval ends the session without QUIT, so the server keeps
// every message not yet deleted.
//
// Time-outs: each reply, each message and the TLS handshake (at once or
// after STLS, ReplyMs for the whole of it) has a whole deadline
// (TDownloadTimeouts, DownloadSession.h); past it the session ends without
// QUIT, as on a failed retrieval.
//
// Lifetime: run modes 0, 2 and 3 free themselves: make them with new and
// forget them; the download thread list (DownloadSession.h) deletes each
// when its session has ended, and waits for the rest at process exit. Run
// mode 1 is the creator's: it waits with WaitFor, reads ReturnValue and
// deletes the thread.
//
// TLS: the client context comes from the hosting service's context; without
// one (the console) the process's own client context is used, so a login
// never goes out in plain text where the server offers TLS. A handshake
// that fails ends the session: there is no retry in plain text. Secrets:
// the password is never logged (PASS is logged masked, APOP only as its
// digest).
//
// Threads: any number of sessions may run at once; each owns its socket,
// buffer, file and connection record. The live count and the context's
// thread list are changed under global lock 0.
#include <atomic>
#include <cstdint>
#include <string>

#include "download/DownloadServiceContext.h"
#include "download/DownloadSession.h"
#include "foundation/net/ThreadClientSocket.h"
#include "store/accounts/TRemoteAccountRecord.h"

class TPOP3ClientThread : public TThreadClientSocket {
 public:
  // Starts the session at once. runMode: 0 collect, 1 login check (the
  // creator waits with WaitFor, reads ReturnValue and deletes the thread),
  // 2 migration pass that creates the account, 3 migration finishing pass.
  // tlsMode: 0 detect, 1 TLS at once, 2 no TLS.
  TPOP3ClientThread(const std::string& hostName, TDownloadCallerState* callerState, std::uint8_t runMode,
                   std::uint8_t tlsMode, const TRemoteAccountRecord& remoteAccount, std::uint16_t port,
                   const std::string& hostIP);
  ~TPOP3ClientThread() override;

  // Run mode 1: 1 when the login succeeded, else 0.
  int ReturnValue() const;

  // Sessions constructed and not yet ended, in this process.
  static int LiveCount();

 protected:
  void Execute() override;

 private:
  struct TSession;

  void RunSession(TSession& session);
  void EndSession();
  void FinishSession(TSession& session);

  const TDownloadTarget target_;
  // Copied from the settings when the session is made: the record belongs
  // to the thread that makes sessions.
  std::uint32_t bandwidth_ = 0;
  bool secureDelivery_ = true;
  std::uint8_t logFlags_ = 0;
  std::string tempFolder_;
  std::string uidlFile_;  // the account's UIDL file, resolved; empty: none
  std::int64_t messageLimit_ = 0;  // DownloadMessageLimit of the settings
  bool adopted_ = false;
  std::atomic<int> returnValue_{0};
};
