/*
 * Builds the shared certificate once per process through a function-local static. It generates a
 * PEM holding the certificate and key, loads both into a fresh TLS server context and records the
 * fingerprint. Any failure aborts.
 */
#include "support/TestCertificate.h"

#include <openssl/ssl.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "foundation/crypto/CertificateUnit.h"
#include "support/TempDir.h"

namespace testsupport {

const TestCertificate& TestCertificate::Shared() {
  static const TestCertificate* shared = [] {
    static TempDir folder;
    const std::string file = folder.file("server.pem");
    auto made = std::make_unique<TestCertificate>();
    if (CreateSelfSignedCertificate(file, 2048, 2, "", "localhost", "", "Test", "", "", "")) {
      made->serverContext.reset(SSL_CTX_new(TLS_server_method()));
      made->fingerprint = CertificateSHA256Fingerprint(LoadCertificate(file, false).get());
      made->file = file;
    }
    if (!made->serverContext ||
        SSL_CTX_use_certificate_chain_file(made->serverContext.get(), file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(made->serverContext.get(), file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        made->fingerprint.empty()) {
      std::cerr << "the test certificate could not be made\n";
      std::abort();
    }
    // Released and never deleted, so the context outlives every test that borrows it.
    return made.release();
  }();
  return *shared;
}

}  // namespace testsupport
