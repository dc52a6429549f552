#pragma once
// A self-signed certificate for "localhost" made by the program's own
// generator, a TLS server context serving it, and its SHA-256 fingerprint;
// made once per process (key generation is slow) in a private folder.
#include <string>

#include "foundation/net/SSLUnit.h"

namespace testsupport {

struct TestCertificate {
  // Stops the test program when the certificate cannot be made.
  static const TestCertificate& Shared();
  TSSLContext serverContext;
  std::string fingerprint;  // as CertificateSHA256Fingerprint writes it
  std::string file;         // PEM of the certificate and its key, for a client's trust store
};

}  // namespace testsupport
