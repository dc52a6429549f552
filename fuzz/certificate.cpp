// Certificate texts the certificate pages read (PEM, from a file a user
// names or a server holds): any text gives a certificate or none, and the
// facts read from it keep their limits.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/crypto/CertificateUnit.h"

CORVANE_FUZZ_TARGET(certificate) {
  const std::string text(fuzz::AsText(data, size));
  const TX509Certificate certificate = LoadCertificate(text, true);
  const std::string fingerprint = CertificateFingerprint(certificate.get());
  const std::string sha256 = CertificateSHA256Fingerprint(certificate.get());
  CORVANE_FUZZ_CHECK(certificate ? fingerprint.size() == 47 && sha256.size() == 95
                                 : fingerprint.empty() && sha256.empty());
  for (bool issuer : {false, true}) {
    TCertificateInfo info;
    ReadCertificateInfo(text, info, issuer, true);
    for (const std::string* field : {&info.SubjectLine, &info.IssuerLine, &info.Organization,
                                     &info.OrganizationalUnit, &info.Country, &info.CommonName})
      CORVANE_FUZZ_CHECK(field->size() <= 255);
    CORVANE_FUZZ_CHECK(info.Fingerprint == fingerprint);
  }
  return 0;
}
