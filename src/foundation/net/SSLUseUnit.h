#pragma once
// TLS contexts and sessions over blocking sockets.
//
// Client contexts speak TLS 1.2 or newer whatever method number they are
// asked for, and verify every peer: its certificate chain against the
// system's trust store and its host name (sent as SNI as well), or, when the
// caller gives one, the SHA-256 fingerprint of a certificate the user
// accepted earlier (then only that exact certificate is accepted, and the
// chain and the name are not consulted). A peer that fails verification
// fails the handshake; nothing falls back to plain text.
//
// Results: handshakes give a value greater than 0 on success, else 0; reads
// and writes give the byte count, 0 on any failure (callers treat 0 as a
// closed connection). Nothing throws.
//
// Ownership: a session belongs to its PSSLSession; it keeps its own
// reference to the context it was made from. It does not own the socket
// handle it is attached to. Threads: a context may be shared by sessions on
// several threads; each session is used by one thread at a time (the
// library does its own internal locking).
#include <memory>
#include <string>

#include "foundation/net/SSLUnit.h"

struct x509_store_ctx_st;

// How a client session checks the certificate its peer presents.
struct TSSLPeerCheck {
  // The name the certificate must carry (an IP address text is matched
  // against the certificate's addresses); also sent as SNI when it is a
  // name. Empty: the chain alone is checked.
  std::string HostName;
  // The SHA-256 fingerprint of the one certificate to accept, as
  // CertificateSHA256Fingerprint writes it (case, ":" and blanks do not
  // matter). Empty: the trust store and HostName decide.
  std::string Fingerprint;
};

// Why a client handshake failed, so that a caller can say why and, for a
// certificate nobody vouches for, offer its fingerprint for acceptance.
enum class TSSLFailureKind {
  None,                // the handshake succeeded (or none ran)
  Untrusted,           // no trusted issuer vouches for the certificate (self-signed, unknown CA)
  NameMismatch,        // the certificate names another host or address
  NotAccepted,         // not the certificate whose fingerprint was accepted
  CertificateInvalid,  // expired, not yet valid, revoked, malformed and the like
  ProtocolTooOld,      // the peer offers nothing of TLS 1.2 or newer
  NotTLS,              // the peer does not speak TLS at all
  Closed,              // the peer closed the connection or did not answer in time
  Other,
};
struct TSSLFailure {
  TSSLFailureKind Kind = TSSLFailureKind::None;
  int VerifyCode = 0;  // the library's verification result (0 = verified)
  std::string Text;    // the library's text for it; empty for None
};

class TSSLSession {
 public:
  explicit TSSLSession(ssl_st* ssl);
  // Sends the closing alert (unless SetQuietShutdown was called) and frees
  // the library's session. Failures are ignored.
  ~TSSLSession();
  TSSLSession(const TSSLSession&) = delete;
  TSSLSession& operator=(const TSSLSession&) = delete;

  ssl_st* Handle() const { return ssl_; }
  const TSSLPeerCheck& PeerCheck() const { return check_; }
  // The SHA-256 fingerprint of the certificate the peer presented in the
  // last handshake, also when verification refused it; empty when the peer
  // presented none. A caller may show it and let the user accept it.
  const std::string& PeerFingerprint() const { return peerFingerprint_; }
  // The connection is already torn down: free without sending anything.
  void SetQuietShutdown() { quiet_ = true; }
  // Why the last handshake failed; Kind None after a success.
  const TSSLFailure& Failure() const { return failure_; }

 private:
  friend bool SSLSetPeerCheck(TSSLSession& session, const TSSLPeerCheck& check);
  friend bool CreateSSLClientContext(int method, TSSLContext& context);
  friend int SSLHandshake(TSSLSession& session, bool connect);
  friend int SSLConnectWithin(TSSLSession& session, int milliseconds);
  // Replaces the library's chain verification of client contexts.
  static int VerifyPeer(x509_store_ctx_st* store, void* argument);

  ssl_st* ssl_;
  TSSLPeerCheck check_;
  std::string peerFingerprint_;
  TSSLFailure failure_;
  bool quiet_ = false;
};
using PSSLSession = std::unique_ptr<TSSLSession>;

// A client context for method 0, 1, 2 or 3 (the old protocol numbers; each
// gives TLS 1.2 or newer, peer verification on, session cache off). Any
// other number, or a library that does not load, gives false and leaves the
// context empty. The library is initialised on the first call only.
bool CreateSSLClientContext(int method, TSSLContext& context);
// Adds the certificates of a PEM file to the client context's trust store
// (beside the system's): for a setting that names a private authority.
// False when the file cannot be read or holds no certificate.
bool AddSSLTrustFile(TSSLContext& context, const std::string& pemFile);

// The library locks itself; kept for the start-up and shutdown sequence.
void InitSSLThreadLocks();
void DoneSSLThreadLocks();

// A new session from the context; null on failure.
PSSLSession SSLNewSession(const TSSLContext& context);
// Shuts the session down and frees it; the pointer becomes null.
void SSLFreeSession(PSSLSession& session);

// Attaches the session to a connected socket handle (not taken over).
bool SSLSetHandle(TSSLSession& session, int handle);
// Sets how the peer is checked; call before the client handshake.
bool SSLSetPeerCheck(TSSLSession& session, const TSSLPeerCheck& check);

// One blocking handshake: client with connect set, else server. Greater than
// 0 on success, else 0 (the socket's time-out bounds the wait); the
// session's Failure() then says why.
int SSLHandshake(TSSLSession& session, bool connect);
int SSLConnect(TSSLSession& session);
// A client handshake with one deadline for the whole of it: a peer that
// sends its records a byte now and then cannot hold it longer than
// milliseconds (at least 1). The attached socket is switched to
// non-blocking for the handshake alone, each wait is a poll on the time
// left, and the socket's blocking mode is put back afterwards. Greater than
// 0 on success, else 0; past the deadline the session's Failure() is
// Closed with "handshake timed out".
int SSLConnectWithin(TSSLSession& session, int milliseconds);

int SSLWrite(TSSLSession& session, const void* buffer, int length);
int SSLRead(TSSLSession& session, void* buffer, int size);
// Decrypted bytes the session holds and a read returns without waiting.
int SSLPending(const TSSLSession& session);
// True when decrypted bytes are pending or the attached socket becomes
// readable within milliseconds.
bool SSLWaitReadable(TSSLSession& session, int milliseconds);

// The verification result of the last handshake (0 = verified; otherwise
// the library's verify code).
int SSLVerifyResult(const TSSLSession& session);

// After a client handshake: true when the handshake succeeded and the
// peer's certificate was verified. verifyCode is the session's verification
// result (6 without a session, which is never accepted). matched is set
// when an entry of a host trust table decided; there is no such table here,
// so it is false and decided is true: the result is final.
bool CheckCertificateTrust(const std::string& host, const TSSLSession* session, int handshakeResult, bool& matched,
                           bool& decided, int& verifyCode);
