/*
 * Wraps OpenSSL client contexts and sessions for blocking sockets. CreateSSLClientContext builds a
 * context whose certificate check is replaced by TSSLSession::VerifyPeer. Each TSSLSession
 * registers itself in a library slot on its handle, so VerifyPeer can reach the session's
 * TSSLPeerCheck and record the peer's fingerprint. The expected order is SSLNewSession,
 * SSLSetHandle, SSLSetPeerCheck, then SSLHandshake or SSLConnectWithin. These store a TSSLFailure,
 * classified from the verify result or the error queue, before reads and writes follow.
 */
#include "foundation/net/SSLUseUnit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "foundation/crypto/CertificateUnit.h"

namespace {

// The library slot that leads from a session handle back to its TSSLSession.
int SessionIndex() {
  // Allocated on the first call only, because a function-local static is initialised
  // thread-safely, so the constructor and VerifyPeer always use the same slot number.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Hexadecimal digits only, upper case, so "ab:cd" and "ABCD" compare equal.
std::string NormalizedFingerprint(const std::string& text) {
  std::string digits;
  // For example "ab:Cd 0f" becomes "ABCD0F": colons and blanks are dropped and letters are raised
  // to upper case.
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

bool IsAddressText(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

// VerifyPeer receives only the library's store context, so this registration is its only way back
// to check_ and peerFingerprint_.
TSSLSession::TSSLSession(ssl_st* ssl) : ssl_(ssl) { SSL_set_ex_data(ssl_, SessionIndex(), this); }

TSSLSession::~TSSLSession() {
  // The closing alert is sent only after a completed handshake. The error queue is cleared before
  // and after so that failures of the alert or the free do not linger for the next operation on
  // this thread.
  if (!quiet_ && SSL_is_init_finished(ssl_)) {
    ERR_clear_error();
    SSL_shutdown(ssl_);
  }
  SSL_free(ssl_);
  ERR_clear_error();
}

int TSSLSession::VerifyPeer(x509_store_ctx_st* store, void*) {
  // The store context carries the SSL handle in the library's standard slot, and the session's own
  // slot leads from it to this object. A store with no session behind it gets the library's normal
  // chain check.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl != nullptr ? static_cast<TSSLSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
  if (session == nullptr) return X509_verify_cert(store);

  X509* leaf = X509_STORE_CTX_get0_cert(store);
  // Recorded before any decision, so PeerFingerprint() holds the presented certificate even when
  // the handshake is then refused.
  session->peerFingerprint_ = CertificateSHA256Fingerprint(leaf);
  // With no pinned fingerprint, the library's chain check runs as usual, including the host or IP
  // match set by SSLSetPeerCheck.
  if (session->check_.Fingerprint.empty()) return X509_verify_cert(store);

  // The user accepted this exact certificate earlier; nothing else counts.
  const std::string expected = NormalizedFingerprint(session->check_.Fingerprint);
  // SHA-256 gives 32 bytes, which is 64 hex digits. An expected value of any other length matches
  // nothing, so it refuses every certificate.
  const bool same = leaf != nullptr && expected.size() == 64 &&
                    NormalizedFingerprint(session->peerFingerprint_) == expected;
  // The error code set here is what SSL_get_verify_result reports afterward; CERT_REJECTED is
  // turned into NotAccepted by VerifyFailureKind.
  X509_STORE_CTX_set_error(store, same ? X509_V_OK : X509_V_ERR_CERT_REJECTED);
  return same ? 1 : 0;
}

bool CreateSSLClientContext(int method, TSSLContext& context) {
  // Emptied first, so every false return below leaves the context empty.
  context.reset();
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = LoadSSLLibraries();
    if (ready) InitSSLThreadLocks();
  });
  if (!ready) return false;
  // The old numbers named SSLv2, SSLv23, SSLv3 and TLSv1; all of them are
  // broken, so every number gets the one method that negotiates TLS 1.2+.
  if (method < 0 || method > 3) return false;

  TSSLContext made(SSL_CTX_new(TLS_client_method()));
  if (!made) return false;
  if (SSL_CTX_set_min_proto_version(made.get(), TLS1_2_VERSION) != 1) return false;
  // No session is kept for resumption, so each connection runs a full handshake through
  // VerifyPeer.
  SSL_CTX_set_session_cache_mode(made.get(), SSL_SESS_CACHE_OFF);
  // Without a readable trust store nothing verifies, which refuses every
  // peer instead of accepting them unchecked.
  SSL_CTX_set_default_verify_paths(made.get());
  // SSL_VERIFY_PEER with no callback makes a failed verification abort the handshake instead of
  // only being recorded.
  SSL_CTX_set_verify(made.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(made.get(), &TSSLSession::VerifyPeer, nullptr);
  context = std::move(made);
  return true;
}

bool AddSSLTrustFile(TSSLContext& context, const std::string& pemFile) {
  if (!context || pemFile.empty()) return false;
  return SSL_CTX_load_verify_locations(context.get(), pemFile.c_str(), nullptr) == 1;
}

void InitSSLThreadLocks() {}

void DoneSSLThreadLocks() {}

PSSLSession SSLNewSession(const TSSLContext& context) {
  if (!context) return nullptr;
  SSL* ssl = SSL_new(context.get());
  if (ssl == nullptr) return nullptr;
  return std::make_unique<TSSLSession>(ssl);
}

void SSLFreeSession(PSSLSession& session) { session.reset(); }

bool SSLSetHandle(TSSLSession& session, int handle) { return SSL_set_fd(session.Handle(), handle) == 1; }

bool SSLSetPeerCheck(TSSLSession& session, const TSSLPeerCheck& check) {
  SSL* ssl = session.Handle();
  // Stored before the name setup, so a pinned fingerprint applies even when HostName is empty.
  session.check_ = check;
  if (check.HostName.empty()) return true;
  // An address literal is matched against the certificate's IP entries and is not sent as SNI,
  // because SNI carries host names only.
  if (IsAddressText(check.HostName)) {
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), check.HostName.c_str()) == 1;
  }
  // A wildcard only matches when it is the whole leftmost label, so a pattern such as
  // "w*.example.com" matches nothing.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // One name sets both the verified host and the SNI in the ClientHello; if either call fails, the
  // setup fails.
  return SSL_set1_host(ssl, check.HostName.c_str()) == 1 &&
         SSL_set_tlsext_host_name(ssl, check.HostName.c_str()) == 1;
}

namespace {

TSSLFailureKind VerifyFailureKind(long code) {
  // Issuer problems are grouped as Untrusted, the case a caller may offer for fingerprint
  // acceptance. CERT_REJECTED is the code VerifyPeer sets for a pin mismatch, and every other code
  // becomes CertificateInvalid.
  switch (code) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TSSLFailureKind::Untrusted;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TSSLFailureKind::NameMismatch;
    case X509_V_ERR_CERT_REJECTED:
      return TSSLFailureKind::NotAccepted;
    default:
      return TSSLFailureKind::CertificateInvalid;
  }
}

TSSLFailureKind LibraryFailureKind(unsigned long error) {
  // Only reasons that belong to the TLS part of the library are classified; errors from any other
  // library part give Other.
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) return TSSLFailureKind::Other;
  switch (ERR_GET_REASON(error)) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
      return TSSLFailureKind::ProtocolTooOld;
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_UNKNOWN_PROTOCOL:
    case SSL_R_RECORD_LENGTH_MISMATCH:
      return TSSLFailureKind::NotTLS;
    case SSL_R_UNEXPECTED_EOF_WHILE_READING:
      return TSSLFailureKind::Closed;
    default:
      return TSSLFailureKind::Other;
  }
}

// Reads why a handshake that gave `result` failed, before anything else
// touches the library's error queue.
TSSLFailure HandshakeFailure(SSL* ssl, int result) {
  TSSLFailure failure;
  // Checked first because a refused certificate also leaves an entry in the queue, and the verify
  // code names the cause more exactly. VerifyCode is filled only on this path.
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    failure.Kind = VerifyFailureKind(verify);
    failure.VerifyCode = static_cast<int>(verify);
    failure.Text = X509_verify_cert_error_string(verify);
    return failure;
  }
  const int reason = SSL_get_error(ssl, result);
  // Peeked rather than taken, so the earliest error stays in the queue until the callers clear it.
  const unsigned long error = ERR_peek_error();
  if (error == 0) {
    // Nothing in the queue: the peer went away or the socket's wait ran out.
    failure.Kind = reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN || reason == SSL_ERROR_WANT_READ ||
                           reason == SSL_ERROR_WANT_WRITE
                       ? TSSLFailureKind::Closed
                       : TSSLFailureKind::Other;
    failure.Text = failure.Kind == TSSLFailureKind::Closed ? "connection closed or timed out" : "handshake failed";
    return failure;
  }
  failure.Kind = LibraryFailureKind(error);
  char text[256];
  ERR_error_string_n(error, text, sizeof text);
  failure.Text = text;
  return failure;
}

}  // namespace

int SSLHandshake(TSSLSession& session, bool connect) {
  // Cleared before so that an older entry from this thread is not taken as this handshake's cause,
  // and cleared after so that none leaks into the next call.
  ERR_clear_error();
  const int result = connect ? SSL_connect(session.Handle()) : SSL_accept(session.Handle());
  // A success resets the failure to Kind None, dropping the reason left by an earlier attempt.
  // Negative results are folded into 0 below.
  session.failure_ = result > 0 ? TSSLFailure{} : HandshakeFailure(session.Handle(), result);
  ERR_clear_error();
  return result > 0 ? result : 0;
}

int SSLConnect(TSSLSession& session) { return SSLHandshake(session, true); }

int SSLConnectWithin(TSSLSession& session, int milliseconds) {
  SSL* ssl = session.Handle();
  const int handle = SSL_get_fd(ssl);
  // The original flags are kept so the blocking mode can be put back at the end. With no fd
  // attached, or a failing fcntl, the call gives up before any handshake step.
  const int flags = handle < 0 ? -1 : fcntl(handle, F_GETFL);
  if (flags == -1 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) == -1) {
    session.failure_ = TSSLFailure{TSSLFailureKind::Other, 0, "handshake failed"};
    return 0;
  }
  // One deadline covers the whole loop. A value of 0 or less becomes 1 ms, so at least one connect
  // attempt runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 1));
  bool expired = false;
  int result;
  for (;;) {
    ERR_clear_error();
    result = SSL_connect(ssl);
    if (result > 0) break;
    const int reason = SSL_get_error(ssl, result);
    // Only want-read or want-write means waiting for the socket; any other outcome, success
    // included, leaves the loop.
    if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) break;
    // Example: with a 5000 ms deadline and 4200 ms already spent, left is 800, so the next poll
    // waits at most 800 ms.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      expired = true;
      break;
    }
    // The library names the direction it needs; polling the other direction would either spin or
    // sleep until the deadline.
    pollfd entry{handle, static_cast<short>(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    // A close from another thread shuts the handle down, which wakes the
    // poll; the next SSL_connect then fails.
    if (poll(&entry, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  // A timeout is reported here because HandshakeFailure's empty-queue path would give only generic
  // text.
  if (expired) {
    session.failure_ = TSSLFailure{TSSLFailureKind::Closed, 0, "handshake timed out"};
  } else {
    session.failure_ = result > 0 ? TSSLFailure{} : HandshakeFailure(ssl, result);
  }
  ERR_clear_error();
  // Restored on every path once the handshake has started, including failure and timeout.
  fcntl(handle, F_SETFL, flags);
  return result > 0 ? result : 0;
}

int SSLWrite(TSSLSession& session, const void* buffer, int length) {
  if (length <= 0) return 0;
  ERR_clear_error();
  const int result = SSL_write(session.Handle(), buffer, length);
  // A library error (-1) and a closed peer (0) both come back as 0.
  return result > 0 ? result : 0;
}

int SSLRead(TSSLSession& session, void* buffer, int size) {
  if (size <= 0) return 0;
  ERR_clear_error();
  const int result = SSL_read(session.Handle(), buffer, size);
  return result > 0 ? result : 0;
}

int SSLPending(const TSSLSession& session) { return SSL_pending(session.Handle()); }

bool SSLWaitReadable(TSSLSession& session, int milliseconds) {
  // Decrypted bytes already held by the session do not make the socket readable, so they are
  // checked before polling.
  if (SSL_pending(session.Handle()) > 0) return true;
  const int handle = SSL_get_fd(session.Handle());
  if (handle < 0) return false;
  pollfd entry{handle, POLLIN, 0};
  // A negative wait becomes 0, a check without waiting, and a poll error counts as not readable.
  return poll(&entry, 1, milliseconds < 0 ? 0 : milliseconds) > 0;
}

int SSLVerifyResult(const TSSLSession& session) {
  return static_cast<int>(SSL_get_verify_result(session.Handle()));
}

bool CheckCertificateTrust(const std::string&, const TSSLSession* session, int handshakeResult, bool& matched,
                           bool& decided, int& verifyCode) {
  matched = false;
  decided = true;
  verifyCode = session != nullptr ? SSLVerifyResult(*session) : 6;
  // The host argument is never read; the name was already checked inside the handshake.
  return session != nullptr && handshakeResult >= 1 && verifyCode == 0;
}
