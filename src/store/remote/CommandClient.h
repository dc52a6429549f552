#pragma once
// The client side of the remote-administration channel: one TCP connection
// to the server's control service (directly or through an HTTP proxy,
// optionally under TLS) that carries one command exchange at a time.
//
// Frame, the same in both directions: a 32-bit little-endian total length
// (including its own four bytes), then the cipher text of the payload. The
// payload of a request is the command record and its data, of a reply the
// reply record (status first, 0 = success); both are zlib streams once
// compression was agreed. Every message, request or reply, is enciphered
// from the channel cipher's initial state (CAST-256 keyed from the channel
// key setting, feedback mode), so the two ends never depend on each other's
// history.
//
// Results: ConnectServer, DisconnectServer, SendCommand and ExchangePayload
// give true or false; nothing throws. A failed exchange closes the
// connection; afterwards every exchange call runs the disconnect hook when
// the connection is closed. A reply that cannot be decoded (cipher or zlib)
// runs the command-error hook with "Command error." and fails; a failed
// transport shows nothing.
//
// Limits: a reply frame declares at least 5 and at most
// kMaxReplyFrameLength bytes, and exactly the declared bytes arrive; any
// other reply aborts the exchange. Replies are read in blocks of at most
// kReplyReadBlock bytes; an inflated reply is at most kMaxReplyFrameLength
// bytes. Before each read the worker polls readability in 1 ms steps, at
// most NetworkTimeout (StructureUnit.h) times; CommandAbort ends that wait.
// A proxy's answer is at most kMaxProxyAnswer bytes and must be
// "HTTP/1.x 200". Connecting, the proxy's answer and the TLS handshake each
// wait at most the connect time-out (SetConnectTimeout).
//
// TLS: TLS 1.2 or newer; the server's certificate is checked against the
// system's trust store and the host name, or, when the administrator
// accepted one for the saved connection, against that SHA-256 fingerprint
// alone. A refused or failed handshake fails the connect; a TLS connect
// without the TLS library fails too: nothing falls back to plain text.
//
// Threads: the user-interface thread is the one that installed the wait
// pump (SetCommandWaitPump). On it each exchange, and on any thread each
// connect with its proxy answer and TLS handshake, runs on a worker thread
// of its own while the caller waits in 1 ms steps and calls the wait pump
// after each (the worker's end wakes the wait at once), so posted messages
// (and nested exchanges, which then queue on lock 0) keep running. Any
// other thread (a loader's worker, a tool without a window) runs its
// exchanges itself: it has no messages to keep running, and a hand-off to a
// worker and back would cost more than the round trip. Either way the
// exchange holds global lock 0 from its first byte sent to its last byte
// read, so exchanges never interleave on the connection. The channel
// cipher, the compression flag and the caller's buffer are touched on the
// calling thread only; exchanges from two threads at once are for the
// caller to keep apart (the cipher is not locked).
//
// Ownership: the socket, the TLS client context and the channel cipher are
// module state that lives until exit. The caller owns its buffers; the
// hooks are copied.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/crypto/BuiltInKey.h"
#include "foundation/crypto/Cipher.h"
#include "foundation/net/SSLUseUnit.h"
#include "foundation/net/SocketsUnit.h"

// Command numbers the transport itself sends.
inline constexpr int32_t kCommandEnableCompression = 4137;

inline constexpr uint32_t kMaxReplyFrameLength = 209715200;  // 200 MiB
inline constexpr uint32_t kReplyReadBlock = 10485760;        // 10 MiB
inline constexpr size_t kMaxProxyAnswer = 16384;

// The text the command-error hook receives for a reply that cannot be decoded.
inline constexpr std::string_view kCommandErrorText = "Command error.";

// The default of the channel key setting: both ends of the channel must key
// their cipher with the same text. Only the setting's default; set the
// configured key with SetChannelKey.
inline constexpr std::string_view kDefaultChannelKey = kBuiltInKeyText;

// The one socket of the channel (unconnected between connections).
TCustomWinSocket& CommandSocket();

// The channel cipher, keyed from the channel key setting on first use.
TCipher& ChannelCipher();
// Sets the channel key setting and keys the channel cipher with it (no
// initial vector, feedback mode). The text is kept in memory only.
void SetChannelKey(std::string_view key);

// How long connecting, the proxy's answer and the TLS handshake each wait
// for the peer, in milliseconds: at most (and by default) the socket's
// default time-out, whatever NetworkTimeout allows a reply, and never more
// than NetworkTimeout either.
inline constexpr uint32_t kDefaultConnectTimeout = 60000;
// 0 restores the default; more than the default counts as the default.
void SetConnectTimeout(uint32_t milliseconds);

// Where the last ConnectServer failed, and why.
enum class TConnectStage { None, Connect, Proxy, TLS, Cancelled };
struct TConnectFailure {
  TConnectStage Stage = TConnectStage::None;
  int SocketError = 0;  // Connect: the socket's error code (SocketErrorText)
  TSSLFailure TLS;      // TLS: why the handshake failed (its fingerprint: ServerCertificateFingerprint)
};

// Closes any connection, then connects to host and port, or to the proxy and
// through it with "CONNECT host:port HTTP/1.0"; then TLS when SetConnectSSL
// asked for it. Only the low 16 bits of the ports are used. A host or proxy
// host that ends in a letter is resolved as a name, anything else is an
// address text. True when the channel is open; on false it is closed and
// LastConnectFailure says why. Clears the compression flag and CommandAbort.
// The work runs on a worker under lock 0 while the caller waits in 1 ms
// steps calling the wait pump, so the window stays live; SetCommandAbort
// (the dialog's Cancel) closes the socket and ends the attempt as
// Cancelled. A host name lookup itself is not interrupted.
bool ConnectServer(const std::string& host, int port, bool useProxy, int proxyPort, const std::string& proxyHost);
TConnectFailure LastConnectFailure();
// True when a connection was open and has been closed.
bool DisconnectServer();
bool IsServerConnected();
// True while the channel is open under TLS whose peer was verified (against
// the trust store and the host name, or the accepted fingerprint).
bool ServerChannelVerified();

// Whether the next ConnectServer switches to TLS.
void SetConnectSSL(bool useSSL);
// The SHA-256 fingerprint (as CertificateSHA256Fingerprint writes it) the
// administrator accepted for the saved connection; empty: the system's trust
// store and the host name decide. Applies to the next ConnectServer.
void SetConnectSSLFingerprint(const std::string& fingerprint);
// The fingerprint of the certificate the server presented in the last TLS
// handshake, also when it was refused (so it can be shown and accepted);
// empty when no certificate was presented.
std::string ServerCertificateFingerprint();

// Asks the server for compression (command 4137: byte 1 at offset 4); when
// the server answers status 0 its byte at offset 4 decides. Send once per
// connection, right after ConnectServer.
void EnableCompression();
bool PayloadsCompressed();

// Sends the first `size` bytes of the caller's record as command `command`
// (written into its first 32 bits) and, when a reply arrived and was
// decoded, copies the reply record back: at most `capacity` bytes when it is
// not 0, else at most the buffer's size; a shorter reply leaves the rest of
// the buffer as it was. True when a reply arrived; the caller tests its
// status field. On false the buffer holds the request as sent; a reply
// shorter than its 4-byte status counts as none.
bool SendCommand(int32_t command, std::span<uint8_t> buffer, size_t size, size_t capacity = 0);
// The same for a reply whose length the caller cannot know in advance: the
// request is the first `size` bytes of the buffer, which on success becomes
// the reply record whole (at least its 4-byte status).
bool SendCommand(int32_t command, std::string& buffer, size_t size);

// The exchange under SendCommand, for requests built whole by the caller:
// compress when agreed, encipher, frame, exchange on a worker thread,
// decipher, inflate. True with the decoded reply; on false reply is empty.
// Runs the command-error and disconnect hooks as SendCommand does.
bool ExchangePayload(const std::string& payload, std::string& reply);

// While set, a reply wait ends as soon as no data is readable. Any thread.
void SetCommandAbort(bool abort);
bool CommandAbort();

// Called after each 1 ms step of the caller's wait (the form model's message
// loop installs one); an empty function does nothing. The thread that
// installs a pump becomes the user-interface thread; an empty one leaves no
// such thread.
void SetCommandWaitPump(std::function<void()> pump);
// Called after an exchange call when the connection is closed.
void SetOnCommandDisconnect(std::function<void()> hook);
// Called with kCommandErrorText when a reply cannot be decoded.
void SetCommandErrorHook(std::function<void(const std::string& message)> hook);

// Compresses (inflate false) the text into its zlib stream (RFC 1950, the
// default level) or, with inflate, replaces a zlib stream by its bytes. False
// for a corrupt or truncated stream, bytes after its end, or inflated bytes
// over `limit`; the text is then left as it was.
bool PackPayload(std::string& text, bool inflate, std::size_t limit = kMaxReplyFrameLength);
