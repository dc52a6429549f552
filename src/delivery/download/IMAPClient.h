#pragma once
// TIMAPClientThread: collects the mail of one remote IMAP mailbox in a
// thread of its own and hands each fetched message to the processing of
// downloaded mail; in run mode 1 it only tests a login.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>
#include <string>

#include "delivery/download/DownloadServiceContext.h"
#include "foundation/net/ThreadClientSocket.h"
#include "store/TRemoteAccountRecord.h"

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

 protected:
  void Execute() override;

 private:
  int returnValue_ = 0;
};
