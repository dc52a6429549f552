/*
 * Computes the digests declared in Digest.h through OpenSSL. RawDigest runs one EVP digest over a
 * buffer, Form chooses raw bytes or hexadecimal, and Concat joins the colon-separated pieces that
 * the challenge and HTTP digest formulas hash. The composite functions stop at the first empty
 * intermediate digest and return an empty text, so a library failure never yields a digest of
 * partial input.
 */
#include "foundation/crypto/Digest.h"

#include "foundation/mime/Base64.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

namespace {

// A failed EVP_Digest returns an empty string, which every caller treats as the failure mark. On
// success outLength is 16 for MD5 and 20 for SHA-1.
std::string RawDigest(const EVP_MD* md, const void* buffer, size_t length) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  if (EVP_Digest(buffer, length, out, &outLength, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(out), outLength);
}

std::string Form(const std::string& raw, bool hexadecimal) {
  if (!hexadecimal) return raw;
  return BinToHex(raw);
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

}  // namespace

std::string Md5OfString(const void* buffer, size_t length, bool hexadecimal) {
  return Form(RawDigest(EVP_md5(), buffer, length), hexadecimal);
}

std::string Md5OfString(std::string_view text, bool hexadecimal) {
  return Md5OfString(text.data(), text.size(), hexadecimal);
}

std::string Sha1OfString(std::string_view text, bool hexadecimal) {
  return Form(RawDigest(EVP_sha1(), text.data(), text.size()), hexadecimal);
}

std::string HmacMd5(std::string_view key, std::string_view message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  // HMAC hashes a key longer than the block first, as the digest requires.
  if (HMAC(EVP_md5(), key.data(), int(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out,
           &outLength) == nullptr)
    return {};
  return BinToHex(std::string(reinterpret_cast<const char*>(out), outLength));
}

std::string Md5ChallengeDigest(std::string_view user, std::string_view challenge,
                               std::string_view password, bool base64Result) {
  // a holds the 16 raw bytes; its Base64 form, 24 characters, is what enters the second hash
  // together with the challenge.
  const std::string a = Md5OfString(Concat({user, ":", password}), false);
  if (a.empty()) return {};
  const std::string b = Md5OfString(Concat({Base64Encode(a), ":", challenge}), false);
  if (b.empty()) return {};
  return base64Result ? Base64Encode(b) : b;
}

std::string DigestAuthResponse(std::string_view user, std::string_view realm,
                               std::string_view password, std::string_view method,
                               std::string_view uri, std::string_view algorithm,
                               std::string_view qop, std::string_view nonce,
                               std::string_view nonceCount, std::string_view clientNonce) {
  std::string a1 = Concat({user, ":", realm, ":", password});
  // For MD5-sess, A1 becomes the raw 16-byte MD5 of user:realm:password followed by
  // :nonce:clientNonce; for any other algorithm text, A1 stays user:realm:password.
  if (SameText(algorithm, "md5-sess")) {
    const std::string secret = Md5OfString(a1, false);
    if (secret.empty()) return {};
    a1 = Concat({secret, ":", nonce, ":", clientNonce});
  }
  const std::string ha1 = Md5OfString(a1, true);
  const std::string ha2 = Md5OfString(Concat({method, ":", uri}), true);
  if (ha1.empty() || ha2.empty()) return {};

  // Without qop the response is MD5(HA1:nonce:HA2). With qop, the nonce count, client nonce and
  // qop go between the nonce and HA2, all in hexadecimal text form.
  if (qop.empty()) return Md5OfString(Concat({ha1, ":", nonce, ":", ha2}), true);
  return Md5OfString(
      Concat({ha1, ":", nonce, ":", nonceCount, ":", clientNonce, ":", qop, ":", ha2}), true);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty texts count as equal without calling CRYPTO_memcmp.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
