#pragma once
// TIMAPClientThread: collects the mail of one remote IMAP mailbox in a
// thread of its own and hands each fetched message to the processing of
// downloaded mail; in run mode 1 it only tests a login.
//
// A session connects, switches to TLS (at once, or with STARTTLS when the
// server offers it), logs in, lists every folder, selects each in turn and
// fetches its messages one by one into temporary ".imap" files, marks them
// deleted as the account's leave-on-server rules say, expunges and logs
// out. Lines go to the IMAP log; the session record has service kind 8.
// Each reply, each message and the TLS handshake (at once or after
// STARTTLS, ReplyMs for the whole of it) has a whole deadline
// (TDownloadTimeouts, DownloadSession.h); past it the session ends at once,
// without STORE, EXPUNGE or LOGOUT.
//
// Ownership. Run mode 1: the creator waits with WaitFor, reads ReturnValue
// and deletes the thread. Run modes 0, 2 and 3: the thread frees itself.
// Such a thread must be made with new and never deleted, waited for or
// touched by its creator after the constructor returns; the download
// clients' shared list (DownloadSession.h) frees it once its session has
// ended (at the next adoption, at ReapDetachedSessions, or at process exit,
// which ends the sessions still running).
//
// Secrets: the password goes to the server in LOGIN only; the LOGIN line is
// logged with one "*" per password character and no other log line carries
// the password.
#include <cstdint>
#include <string>

#include "download/DownloadServiceContext.h"
#include "download/DownloadSession.h"
#include "foundation/net/ThreadClientSocket.h"
#include "store/accounts/TRemoteAccountRecord.h"

class TIMAPClientThread : public TThreadClientSocket {
 public:
  // Starts the session at once. runMode: 0 collect, 1 login check (the
  // creator waits with WaitFor, reads ReturnValue and deletes the thread),
  // 2 migration pass that creates the account, 3 migration finishing pass.
  // tlsMode: 0 detect, 1 TLS at once, 2 no TLS.
  TIMAPClientThread(const std::string& hostName, TDownloadCallerState* callerState, std::uint8_t runMode,
                   std::uint8_t tlsMode, const TRemoteAccountRecord& remoteAccount, std::uint16_t port,
                   const std::string& hostIP);
  ~TIMAPClientThread() override;

  // Run mode 1: 1 when the login succeeded, else 0.
  int ReturnValue() const;

  // IMAP client threads constructed and not yet at the end of their session.
  static int LiveCount();
  // Frees the self-freeing threads whose session has ended; with
  // waitForAll, first waits until every one of them has ended.
  static void ReapDetachedSessions(bool waitForAll = false);

 protected:
  void Execute() override;

 private:
  int returnValue_ = 0;
  const TDownloadTarget target_;
};
