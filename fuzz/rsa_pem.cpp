// RSA keys in PEM or bare Base64, as "domainkey.dat", pasted keys and DNS
// key records bring them: any text reads or is refused with a cleared key,
// and a key that reads writes a PEM text that reads back to the same key.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/crypto/RSAUnit.h"

CORVANE_FUZZ_TARGET(rsa_pem) {
  const std::string text(fuzz::AsText(data, size));
  TRSAKey key;
  if (LoadRSAPrivateKey(text, key, true, true)) {
    CORVANE_FUZZ_CHECK(!key.Modulus.empty() && key.Modulus[0] != '\0');
    std::string pem;
    CORVANE_FUZZ_CHECK(SaveRSAPrivateKey(key, "", true, pem));
    TRSAKey again;
    CORVANE_FUZZ_CHECK(LoadRSAPrivateKey(pem, again, true, false));
    CORVANE_FUZZ_CHECK(again.Modulus == key.Modulus && again.PrivateExponent == key.PrivateExponent &&
                       again.Coefficient == key.Coefficient);
  } else {
    CORVANE_FUZZ_CHECK(key.Modulus.empty() && key.Size == 0);
  }
  TRSAKey pub;
  if (LoadRSAPublicKey(text, pub, true, true)) {
    std::string pem;
    CORVANE_FUZZ_CHECK(SaveRSAPublicKey(pub, "", true, pem));
    TRSAKey again;
    CORVANE_FUZZ_CHECK(LoadRSAPublicKey(pem, again, true, false) && again.Modulus == pub.Modulus &&
                       again.PublicExponent == pub.PublicExponent);
  }
  // The raw bytes as DER as well.
  TRSAKey der;
  (void)ReadRSAPrivateKeyDer(std::string_view(reinterpret_cast<const char*>(data), size), der);
  (void)ReadRSAPublicKeyDer(std::string_view(reinterpret_cast<const char*>(data), size), der);
  return 0;
}
