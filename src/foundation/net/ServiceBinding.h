#pragma once
// The local address client sockets of the services bind to before they
// connect.
//
// The addresses come from the server settings, which set them here whenever
// they are loaded: the "Outgoing_Bind" address of the bind settings and the
// server's own address list (";"-separated). Threads: set and read under a
// lock, from any thread.
#include <string>

class TCustomWinSocket;

void SetServiceBindingAddresses(const std::string& outgoingBind, const std::string& serverAddresses);

// The socket's outgoing bind address becomes the outgoing bind address when
// one is set, else the first ";"-field of the server's own addresses
// (trimmed; empty when there is none).
void SetOutgoingBindAddress(TCustomWinSocket& socket);
