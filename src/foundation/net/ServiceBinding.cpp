/*
 * Keeps two process-wide address strings behind one mutex. The settings write both together, and
 * each outgoing socket copies its bind address from them under the same lock.
 */
#include "foundation/net/ServiceBinding.h"

#include <mutex>

#include "foundation/net/SocketsUnit.h"
#include "foundation/StringUnit.h"

namespace {

std::mutex bindingLock;
std::string outgoingBindAddress;
std::string serverAddressList;

}  // namespace

void SetServiceBindingAddresses(const std::string& outgoingBind, const std::string& serverAddresses) {
  std::lock_guard<std::mutex> guard(bindingLock);
  outgoingBindAddress = outgoingBind;
  serverAddressList = serverAddresses;
}

void SetOutgoingBindAddress(TCustomWinSocket& socket) {
  std::lock_guard<std::mutex> guard(bindingLock);
  socket.OutgoingBindAddress =
      !outgoingBindAddress.empty() ? outgoingBindAddress : GetToken(serverAddressList, 0, ';');
}
