#include "delivery/download/IMAPClient.h"

// Stand-in until the IMAP client lands: the session ends at once.
TIMAPClientThread::TIMAPClientThread(const std::string&, TDownloadCallerState*, std::uint8_t, std::uint8_t,
                                   const TRemoteAccountRecord&, std::uint16_t, const std::string&) {
  Start();
}
TIMAPClientThread::~TIMAPClientThread() { WaitFor(); }
int TIMAPClientThread::ReturnValue() const { return returnValue_; }
void TIMAPClientThread::Execute() {}
