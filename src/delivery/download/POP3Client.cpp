#include "delivery/download/POP3Client.h"

// Stand-in until the POP3 client lands: the session ends at once.
TPOP3ClientThread::TPOP3ClientThread(const std::string&, TDownloadCallerState*, std::uint8_t, std::uint8_t,
                                   const TRemoteAccountRecord&, std::uint16_t, const std::string&) {
  Start();
}
TPOP3ClientThread::~TPOP3ClientThread() { WaitFor(); }
int TPOP3ClientThread::ReturnValue() const { return returnValue_; }
void TPOP3ClientThread::Execute() {}
