/*
 * Frees one library reference per handle and initialises OpenSSL with its error strings once per
 * process, keeping whether that first attempt succeeded for every later call.
 */
#include "foundation/net/SSLUnit.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

void TSSLContextFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

void TX509Free::operator()(x509_st* certificate) const { X509_free(certificate); }

bool LoadSSLLibraries() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    loaded = OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  });
  return loaded;
}

void UnloadSSLLibraries() {}
