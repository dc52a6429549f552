#pragma once
// The blocking socket every network exchange of the program goes through:
// TCP or UDP, IPv4 or IPv6, an optional outgoing bind address, time-outs,
// bandwidth limits and a switch to TLS; plus the address helpers around it.
//
// Results: Connect gives 0 or an error code (the system's errno value,
// SocketErrorHostNotFound for a name that does not resolve, -1 when already
// connected or no handle could be made). Sends and receives give the byte
// count, 0 on any error or at the end of the stream; callers treat 0 as a
// closed connection. Address queries give an empty text without a
// connection. Nothing throws.
//
// Ownership: a socket owns its handle and its TLS session and closes both
// when it is closed or destroyed. The owner frees the socket.
//
// Threads: a socket is used by one thread at a time, except that any thread
// may call Close (or CloseSocket) while another is blocked in it: the
// blocked call returns 0 at once, and the handle and TLS session are
// released when that call has left, never under it.
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/net/SSLUseUnit.h"
#include "foundation/SystemUnit.h"

// The error Connect gives when the host name (or IP text) does not resolve.
constexpr int SocketErrorHostNotFound = 11001;

// The text for a socket error code: "Host not found" for
// SocketErrorHostNotFound, else the system's text for the errno value.
std::string SocketErrorText(int code);

// Readies the process for sockets once: a peer that went away must give a
// failed send, not end the process with SIGPIPE, so SIGPIPE is ignored.
// Sockets call this themselves; calling it again does nothing.
void StartSocketLibrary();
void StopSocketLibrary();

// Fills address for host name, IP text and port and gives its length (28
// for IPv6, 16 for IPv4); resolved tells whether an address was found.
// IPv4: a host name is resolved with ResolveIPv4; else the IP text is read
// in dotted form; else, only when binding (connecting clear), the address is
// "any". IPv6: only the IP text is used (numeric, passive when binding);
// without one the address is all zeros ("any" for a bind) and resolved is
// false.
socklen_t FillSocketAddress(const std::string& hostName, const std::string& ipText, uint16_t port, bool& resolved,
                            sockaddr_storage& address, bool ipv6, bool connecting);

// The lookup ResolveIPv4 tries first: true when it took the question
// (address then holds its answer in network order, 0 when not found), false
// to leave the name to the system's lookup. The DNS resolver installs one;
// an empty function leaves every name to the system.
using TIPv4Resolver = std::function<bool(const std::string& hostName, bool noCache, uint32_t& address)>;
void SetIPv4Resolver(TIPv4Resolver resolver);

// The first IPv4 address of the host in network order; 0 when not found.
uint32_t ResolveIPv4(const std::string& hostName, bool noCache = false);

// The name of an address in reverse and block-list zones: an IPv6 text (one
// with ":") gives its 32 hexadecimal digits lowest first, joined by "."; an
// IPv4 text gives its "."-separated parts in reverse order.
std::string ReverseIPAddress(const std::string& text);

// The readiness count of a wait for readability (1 readable, 0 time-out,
// -1 error). A negative handle gives 0 at once.
int WaitSocketReadable(int handle, int milliseconds);

class TCustomWinSocket {
 public:
  enum : uint8_t { ModeStream = 0, ModeDatagram = 1 };

  // Without a handle (-1) the socket is unconnected; with one it is
  // connected and the socket options are applied to the handle at once.
  explicit TCustomWinSocket(int handle = -1);
  virtual ~TCustomWinSocket();
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Accepts one connection on a listening handle; the new handle or -1.
  virtual int Accept(int listeningHandle);
  // Closes the TLS session and the handle when the handle is this socket's
  // own; see Threads above for a close from another thread.
  virtual void CloseSocket(int handle);
  // Waits up to the time-out for data, then reads what is ready (under TLS:
  // what the session holds and the next record). False when nothing became
  // readable or the count could not be asked; an empty text then, or at the
  // end of the stream.
  virtual bool ReceiveText(std::string& text);

  void Close();

  // Connects to host name or IP text and port (datagram: only sets the
  // destination). With IPv6 enabled (SetIPv6Settings) an IP text chooses
  // the family by its ":"; a host name is tried with ResolveIPv6 first.
  int Connect(const std::string& hostName, const std::string& ipText, uint16_t port);
  // Connect, filling errorMessage with "Socket error: %s (%d), on API
  // 'open'" when it fails.
  bool Open(const std::string& hostName, const std::string& ipText, uint16_t port, std::string& errorMessage);

  int SendData(const void* buffer, int length);
  int ReceiveData(void* buffer, int size);
  // True when every byte was sent.
  bool SendAll(const void* buffer, int length);
  // Sets the destination, then sends (datagram sockets); 0 when the
  // destination does not resolve.
  int SendTo(const void* buffer, int length, const std::string& hostName, const std::string& ipText, uint16_t port);
  bool WaitReadable(int milliseconds);

  // Runs a TLS client handshake on the connected socket; greater than 0 on
  // success, else 0. The peer is checked as check says; an empty host name
  // there means the host name (else the IP text) given to Connect. The
  // whole handshake must end within deadlineMs (0: the socket's time-out,
  // taken as one deadline for all of it, not per read), so a peer that
  // trickles its records cannot hold the caller; the socket is non-blocking
  // during the handshake alone (SSLConnectWithin). After a failed or
  // expired handshake the session stays attached, so nothing more goes out
  // in plain text: the caller closes the socket.
  int StartTLS(const TSSLContext& context, const TSSLPeerCheck& check = {}, int deadlineMs = 0);
  // The session after StartTLS (for CheckCertificateTrust and the peer's
  // fingerprint); null without one.
  const TSSLSession* TLSSession() const { return tls_.get(); }

  std::string GetLocalAddress();
  std::string GetRemoteAddress();

  // Both directions, bytes per second; 0 = unlimited.
  void SetSpeedLimit(uint32_t bytesPerSecond);

  int Handle();
  bool Connected() const { return connected_; }
  int LastError() const { return lastError_; }
  uint32_t Timeout() const { return timeout_; }
  // Milliseconds for sends, receives (stream sockets) and ReceiveText; also
  // applied to the current handle.
  void SetTimeout(uint32_t milliseconds);
  // The destination of sends and, for datagram sockets, the source of the
  // last receive.
  const sockaddr_storage& Address() const { return address_; }

  uint8_t Mode = ModeStream;        // any value but ModeDatagram is a stream
  std::string OutgoingBindAddress;  // local address to bind before connecting
  uint16_t OutgoingBindPort = 0;    // 0 = any
  bool IPv6 = false;                // the socket uses the IPv6 family

 private:
  void ApplySocketOptions(int handle);
  // An I/O call in progress: a close from another thread then only shuts
  // the handle down, and the last call to leave releases it.
  bool BeginIO(int& handle, TSSLSession*& tls);
  void EndIO();
  void FinishCloseLocked();

  std::mutex lock_;
  int handle_ = -1;
  int busy_ = 0;
  bool closePending_ = false;
  std::atomic<bool> connected_{false};
  PSSLSession tls_;
  sockaddr_storage address_{};
  socklen_t addressLength_ = 0;
  std::string connectHost_;  // the name the TLS peer check expects
  TThrottleRecord sendThrottle_;
  TThrottleRecord receiveThrottle_;
  uint32_t timeout_ = 60000;
  int lastError_ = 0;
};
