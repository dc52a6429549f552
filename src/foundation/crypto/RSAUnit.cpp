/*
 * Reads, writes, generates and uses RSA keys held in TRSAKey as big-endian byte strings. Loading
 * goes from a file or text to a PEM body or bare Base64, then to DER, and TDerCursor parsing fills
 * the key fields with their leading zeros stripped. Saving runs the reverse path: DerItem and
 * DerInteger build the DER, and PemText wraps it in CRLF lines. Generation and signing go through
 * OpenSSL EVP keys that are built from, or read back into, the same fields, while verification
 * does the modular exponentiation itself with BIGNUMs and compares the whole PKCS #1 v1.5 block.
 */
#include "foundation/crypto/RSAUnit.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/Base64.h"

namespace {

// These deleters let unique_ptr release OpenSSL objects; BN_clear_free also wipes a number's bytes
// before freeing it.
struct TBnFree {
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
using TBn = std::unique_ptr<BIGNUM, TBnFree>;
struct TBnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct TPkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
struct TPkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TPkeyCtxFree>;
struct TParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct TParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

// The bytes are cleansed before clear because clear keeps the string's storage, and the key bytes
// would otherwise stay in memory.
void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

// Removing leading zero bytes turns both a DER sign byte and a padded number into the minimal
// form; an all-zero input gives an empty string.
std::string StripZeros(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] == '\0') ++i;
  return std::string(bytes.substr(i));
}

// BN_bin2bn reads the bytes big-endian. A null result means allocation failed, and callers test
// for it.
TBn ToBn(std::string_view bytes) {
  return TBn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// A zero number has no bytes, so the result is an empty string for it.
std::string FromBn(const BIGNUM* n) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  if (!out.empty()) BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// --- DER -----------------------------------------------------------------

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagOid = 0x06;
constexpr unsigned char kTagSequence = 0x30;

// The DER of OID 1.2.840.113549.1.1.1 (rsaEncryption).
constexpr std::string_view kRsaEncryptionOid = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01";
// DigestInfo of SHA-1 up to the digest: SEQUENCE { SEQUENCE { OID
// 1.3.14.3.2.26, NULL }, OCTET STRING (20 bytes) }.
// (Sized explicitly: it holds a zero byte.)
constexpr std::string_view kSha1DigestInfoPrefix{"\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14", 15};

// A bounds-checked reader over one DER item's content.
class TDerCursor {
 public:
  explicit TDerCursor(std::string_view data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  // The next item of the tag; its content in content. False (and the cursor
  // unmoved) for another tag, a bad length or an item past the end.
  bool Next(unsigned char tag, std::string_view& content) {
    std::size_t p = pos_;
    if (p >= data_.size() || static_cast<unsigned char>(data_[p]) != tag) return false;
    ++p;
    if (p >= data_.size()) return false;
    std::size_t length = static_cast<unsigned char>(data_[p++]);
    // In the long form, the low seven bits count the length bytes that follow. For example, 82 01
    // 2C gives a count of 2 and a length of 0x012C = 300. A count of zero (indefinite length) or
    // one above 4 is refused.
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      if (count == 0 || count > 4 || data_.size() - p < count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(data_[p++]);
    }
    // The check compares against the remaining size rather than computing p + length, so a huge
    // length cannot wrap around.
    if (length > data_.size() - p) return false;
    content = data_.substr(p, length);
    // The cursor moves only when the whole item lies inside the data; every earlier return leaves
    // pos_ where it was.
    pos_ = p + length;
    return true;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Lengths below 128 use the short form. Larger ones are written as 0x80 plus the count of
// big-endian length bytes, with no leading zero, so 300 becomes 82 01 2C.
void AppendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out += static_cast<char>(length);
    return;
  }
  std::string bytes;
  while (length) {
    bytes.insert(bytes.begin(), static_cast<char>(length & 0xFF));
    length >>= 8;
  }
  out += static_cast<char>(0x80 | bytes.size());
  out += bytes;
}

std::string DerItem(unsigned char tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  AppendLength(out, content.size());
  out.append(content);
  return out;
}

std::string DerInteger(std::string_view number) {
  std::string content = StripZeros(number);
  // DER integers are signed, so a leading byte with its top bit set gets a zero byte in front to
  // keep the number positive. An empty or all-zero input becomes the single byte 00.
  if (content.empty() || (static_cast<unsigned char>(content[0]) & 0x80)) content.insert(content.begin(), '\0');
  std::string item = DerItem(kTagInteger, content);
  Wipe(content);
  return item;
}

// The bit size is the content length rounded down to whole 8-byte units, times 64. A 2048-bit
// modulus stored as 257 bytes, sign byte included, gives 257 / 8 = 32, and 32 times 64 = 2048.
int32_t SizeFromModulusContent(std::string_view content) {
  return static_cast<int32_t>(content.size() / 8 * 64);
}

std::string ReadSource(const std::string& fileNameOrText, bool isText) {
  return isText ? fileNameOrText : LoadFileToString(fileNameOrText);
}

// The DER bytes of the PEM body, or of the bare Base64 text.
std::string PemToDer(const std::string& source, std::string_view begin, std::string_view end, bool acceptBare) {
  // Text that is empty or only whitespace counts as no key. When no PEM block with these markers
  // is found, the whole text is taken as Base64 only if acceptBare is set.
  if (Trim(source).empty()) return {};
  std::string body = ExtractPemBlock(source, begin, end);
  if (body.empty()) {
    if (!acceptBare) return {};
    body = source;
  }
  std::string clean;
  clean.reserve(body.size());
  // Only CR and LF are removed before decoding; every other character reaches Base64Decode as it
  // is.
  for (char c : body)
    if (c != '\r' && c != '\n') clean += c;
  std::string der = Base64Decode(clean);
  Wipe(clean);
  Wipe(body);
  return der;
}

std::string PemText(std::string_view begin, std::string_view end, const std::string& der) {
  const std::string base64 = Base64Encode(der);
  std::string out(begin);
  out += "\r\n";
  // The Base64 text is cut into lines of Base64LineLength characters, each ended by CRLF, and the
  // markers stand on lines of their own.
  for (std::size_t i = 0; i < base64.size(); i += Base64LineLength) {
    out.append(base64, i, Base64LineLength);
    out += "\r\n";
  }
  out.append(end);
  out += "\r\n";
  return out;
}

// The marker text without its dashes, e.g. "BEGIN PUBLIC KEY".
std::string_view MarkerWord(std::string_view marker) {
  while (!marker.empty() && marker.front() == '-') marker.remove_prefix(1);
  while (!marker.empty() && marker.back() == '-') marker.remove_suffix(1);
  return marker;
}

// Builds an EVP key pair from the key fields. The modulus, public exponent and private exponent
// are required, and any empty one gives null.
TPkey PrivateKeyObject(const TRSAKey& key) {
  if (key.Modulus.empty() || key.PublicExponent.empty() || key.PrivateExponent.empty()) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, TParamBldFree> build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  // numbers keeps every pushed BIGNUM alive until the parameters are built and frees them with
  // BN_clear_free when the function returns.
  std::vector<TBn> numbers;
  auto push = [&](const char* name, const std::string& value) {
    numbers.push_back(ToBn(value));
    return numbers.back() && OSSL_PARAM_BLD_push_BN(build.get(), name, numbers.back().get()) == 1;
  };
  bool ok = push(OSSL_PKEY_PARAM_RSA_N, key.Modulus) && push(OSSL_PKEY_PARAM_RSA_E, key.PublicExponent) &&
            push(OSSL_PKEY_PARAM_RSA_D, key.PrivateExponent);
  // The CRT numbers only as a whole set; without them the library works
  // from d alone.
  if (ok && !key.Prime1.empty() && !key.Prime2.empty() && !key.Exponent1.empty() && !key.Exponent2.empty() &&
      !key.Coefficient.empty())
    ok = push(OSSL_PKEY_PARAM_RSA_FACTOR1, key.Prime1) && push(OSSL_PKEY_PARAM_RSA_FACTOR2, key.Prime2) &&
         push(OSSL_PKEY_PARAM_RSA_EXPONENT1, key.Exponent1) && push(OSSL_PKEY_PARAM_RSA_EXPONENT2, key.Exponent2) &&
         push(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key.Coefficient);
  if (!ok) return nullptr;
  std::unique_ptr<OSSL_PARAM, TParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  TPkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) return nullptr;
  return TPkey(raw);
}

}  // namespace

// Destroying a key wipes all of its numbers through ClearRSAKey.
TRSAKey::~TRSAKey() { ClearRSAKey(*this); }

void ClearRSAKey(TRSAKey& key) {
  Wipe(key.Modulus);
  Wipe(key.PublicExponent);
  Wipe(key.PrivateExponent);
  Wipe(key.Prime1);
  Wipe(key.Prime2);
  Wipe(key.Exponent1);
  Wipe(key.Exponent2);
  Wipe(key.Coefficient);
  key.Size = 0;
}

// Markers are matched by their words alone, so the dashes around them do not matter. The body runs
// from the line after the begin marker to the start of the line that holds the end marker, and it
// is then trimmed. An end marker on the first body line therefore gives an empty body.
std::string ExtractPemBlock(std::string_view text, std::string_view beginMarker, std::string_view endMarker) {
  const std::string_view begin = MarkerWord(beginMarker);
  const std::string_view end = MarkerWord(endMarker);
  if (begin.empty() || end.empty()) return {};
  const std::size_t at = text.find(begin);
  if (at == std::string_view::npos) return {};
  const std::size_t lineEnd = text.find('\n', at);
  // A begin marker with no line break after it gives no block.
  if (lineEnd == std::string_view::npos) return {};
  const std::size_t bodyStart = lineEnd + 1;
  const std::size_t endAt = text.find(end, bodyStart);
  if (endAt == std::string_view::npos) return {};
  // The body stops at the start of the line that holds the end marker.
  const std::size_t endLine = text.rfind('\n', endAt);
  const std::size_t bodyEnd = endLine == std::string_view::npos || endLine < bodyStart ? bodyStart : endLine;
  return Trim(text.substr(bodyStart, bodyEnd - bodyStart));
}

bool ReadRSAPrivateKeyDer(std::string_view der, TRSAKey& key) {
  // The key is cleared first, so after any false return it holds no partial numbers.
  ClearRSAKey(key);
  std::string_view outer;
  if (!TDerCursor(der).Next(kTagSequence, outer)) return false;
  TDerCursor in(outer);
  std::string_view version;
  std::array<std::string_view, 8> numbers;
  // The PKCS #1 private key is a version integer followed by n, e, d, p, q, dp, dq and qInv in
  // that order; the version is read and passed over.
  if (!in.Next(kTagInteger, version)) return false;
  for (std::string_view& n : numbers)
    if (!in.Next(kTagInteger, n)) return false;
  // Only a zero modulus is refused here. The other numbers are stored even when they strip down to
  // empty.
  if (StripZeros(numbers[0]).empty()) return false;
  key.Modulus = StripZeros(numbers[0]);
  key.PublicExponent = StripZeros(numbers[1]);
  key.PrivateExponent = StripZeros(numbers[2]);
  key.Prime1 = StripZeros(numbers[3]);
  key.Prime2 = StripZeros(numbers[4]);
  key.Exponent1 = StripZeros(numbers[5]);
  key.Exponent2 = StripZeros(numbers[6]);
  key.Coefficient = StripZeros(numbers[7]);
  key.Size = SizeFromModulusContent(numbers[0]);
  return true;
}

// The expected layout is SEQUENCE { SEQUENCE { OID rsaEncryption, optional NULL }, BIT STRING {
// 00, SEQUENCE { n, e } } }.
bool ReadRSAPublicKeyDer(std::string_view der, TRSAKey& key) {
  ClearRSAKey(key);
  std::string_view outer, algorithm, oid, null, bits, inner, n, e;
  TDerCursor top(der);
  if (!top.Next(kTagSequence, outer)) return false;
  TDerCursor in(outer);
  if (!in.Next(kTagSequence, algorithm) || !in.Next(kTagBitString, bits)) return false;
  TDerCursor alg(algorithm);
  if (!alg.Next(kTagOid, oid) || oid != kRsaEncryptionOid) return false;
  // The parameters are NULL; some writers leave them out.
  if (!alg.AtEnd() && !alg.Next(kTagNull, null)) return false;
  // The first byte of the BIT STRING counts unused bits, and it must be zero for a key made of
  // whole bytes.
  if (bits.empty() || bits[0] != '\0') return false;
  bits.remove_prefix(1);
  if (!TDerCursor(bits).Next(kTagSequence, inner)) return false;
  TDerCursor numbers(inner);
  if (!numbers.Next(kTagInteger, n) || !numbers.Next(kTagInteger, e)) return false;
  if (StripZeros(n).empty() || StripZeros(e).empty()) return false;
  key.Modulus = StripZeros(n);
  key.PublicExponent = StripZeros(e);
  key.Size = SizeFromModulusContent(n);
  return true;
}

// The source text and the DER are both wiped before returning, whatever the outcome.
bool LoadRSAPrivateKey(const std::string& fileNameOrText, TRSAKey& key, bool isText, bool acceptBare) {
  ClearRSAKey(key);
  std::string source = ReadSource(fileNameOrText, isText);
  std::string der = PemToDer(source, kRSAPrivateBegin, kRSAPrivateEnd, acceptBare);
  const bool ok = !der.empty() && ReadRSAPrivateKeyDer(der, key);
  Wipe(der);
  Wipe(source);
  return ok;
}

bool LoadRSAPublicKey(const std::string& fileNameOrText, TRSAKey& key, bool isText, bool acceptBare) {
  ClearRSAKey(key);
  const std::string der = PemToDer(ReadSource(fileNameOrText, isText), kRSAPublicBegin, kRSAPublicEnd, acceptBare);
  return !der.empty() && ReadRSAPublicKeyDer(der, key);
}

std::string RSAPrivateKeyDer(const TRSAKey& key) {
  if (key.Modulus.empty()) return {};
  // DerInteger of an empty string encodes 0, which serves as the version number.
  std::string content = DerInteger("");
  for (const std::string* n : {&key.Modulus, &key.PublicExponent, &key.PrivateExponent, &key.Prime1, &key.Prime2,
                               &key.Exponent1, &key.Exponent2, &key.Coefficient})
    content += DerInteger(*n);
  std::string der = DerItem(kTagSequence, content);
  Wipe(content);
  return der;
}

std::string RSAPublicKeyDer(const TRSAKey& key) {
  if (key.Modulus.empty()) return {};
  // The algorithm identifier is written with explicit NULL parameters. The key SEQUENCE goes into
  // a BIT STRING behind a zero unused-bits byte.
  const std::string algorithm = DerItem(kTagSequence, DerItem(kTagOid, kRsaEncryptionOid) + DerItem(kTagNull, ""));
  const std::string rsaKey = DerItem(kTagSequence, DerInteger(key.Modulus) + DerInteger(key.PublicExponent));
  return DerItem(kTagSequence, algorithm + DerItem(kTagBitString, std::string(1, '\0') + rsaKey));
}

bool SaveRSAPrivateKey(const TRSAKey& key, const std::string& fileName, bool doNotWrite, std::string& pem) {
  std::string der = RSAPrivateKeyDer(key);
  if (der.empty()) {
    pem.clear();
    return false;
  }
  pem = PemText(kRSAPrivateBegin, kRSAPrivateEnd, der);
  Wipe(der);
  // With doNotWrite set, the PEM is only returned in pem; otherwise it is written through
  // SavePrivateStringToFile, while the public form uses SaveStringToFile.
  return doNotWrite || SavePrivateStringToFile(pem, fileName);
}

bool SaveRSAPublicKey(const TRSAKey& key, const std::string& fileName, bool doNotWrite, std::string& pem) {
  const std::string der = RSAPublicKeyDer(key);
  if (der.empty()) {
    pem.clear();
    return false;
  }
  pem = PemText(kRSAPublicBegin, kRSAPublicEnd, der);
  return doNotWrite || SaveStringToFile(pem, fileName);
}

bool GenerateRSAKey(TRSAKey& key, int32_t bits) {
  ClearRSAKey(key);
  // Sizes below kMinRSAKeyBits, or not a multiple of 16, are refused before any generation starts.
  if (bits < kMinRSAKeyBits || bits % 16 != 0) return false;
  TPkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1)
    return false;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &raw) != 1) return false;
  const TPkey pkey(raw);
  struct {
    const char* name;
    std::string* field;
  } const fields[] = {
      {OSSL_PKEY_PARAM_RSA_N, &key.Modulus},           {OSSL_PKEY_PARAM_RSA_E, &key.PublicExponent},
      {OSSL_PKEY_PARAM_RSA_D, &key.PrivateExponent},   {OSSL_PKEY_PARAM_RSA_FACTOR1, &key.Prime1},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, &key.Prime2},      {OSSL_PKEY_PARAM_RSA_EXPONENT1, &key.Exponent1},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, &key.Exponent2}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &key.Coefficient},
  };
  // Each of the eight numbers is read back from the generated key. A failure part of the way
  // through clears the fields that were already filled.
  for (const auto& f : fields) {
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), f.name, &n) != 1) {
      ClearRSAKey(key);
      return false;
    }
    *f.field = FromBn(n);
    BN_clear_free(n);
  }
  // Size records the requested bit count.
  key.Size = bits;
  return true;
}

// Only a 20-byte digest is accepted, and the key must carry n, e and d.
std::string RsaSha1Sign(const TRSAKey& key, std::string_view sha1Digest) {
  if (sha1Digest.size() != 20) return {};
  const TPkey pkey = PrivateKeyObject(key);
  if (!pkey) return {};
  TPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  // With SHA-1 set as the signature digest, EVP_PKEY_sign wraps the given digest in its DigestInfo
  // and applies PKCS #1 v1.5 type 1 padding.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) != 1)
    return {};
  std::size_t length = 0;
  const auto* digest = reinterpret_cast<const unsigned char*>(sha1Digest.data());
  // The first call only reports the length needed. The second call signs, and it may set length to
  // a smaller value.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, sha1Digest.size()) != 1) return {};
  std::string signature(length, '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, digest,
                    sha1Digest.size()) != 1)
    return {};
  signature.resize(length);
  // The signature keeps the modulus's full length: a shorter one (leading
  // zero bytes dropped) is refused by strict verifiers.
  const std::size_t k = StripZeros(key.Modulus).size();
  // For example, with a 128-byte modulus a 127-byte result gets one zero byte in front.
  if (signature.size() < k) signature.insert(signature.begin(), k - signature.size(), '\0');
  return signature;
}

bool RsaSha1Verify(const TRSAKey& key, std::string_view sha1Digest, std::string_view signature) {
  if (sha1Digest.size() != 20) return false;
  const std::string modulus = StripZeros(key.Modulus);
  const std::size_t k = modulus.size();
  const std::size_t tLength = kSha1DigestInfoPrefix.size() + sha1Digest.size();
  // The modulus must leave room for the 35-byte DigestInfo plus at least 11 bytes of padding: 00
  // 01, eight FF bytes and the 00 separator. That makes 46 bytes the smallest modulus accepted.
  if (k < tLength + 11 || key.PublicExponent.empty()) return false;
  // A longer signature is accepted only when its extra bytes are zeros; a
  // shorter one is a number like any other (left padding is implied).
  const std::string s = StripZeros(signature);
  if (s.size() > k) return false;
  const TBn n = ToBn(modulus), e = ToBn(key.PublicExponent), sig = ToBn(s), m(BN_new());
  std::unique_ptr<BN_CTX, TBnCtxFree> ctx(BN_CTX_new());
  // A signature that is not below the modulus is refused before any exponentiation.
  if (!n || !e || !sig || !m || !ctx || BN_cmp(sig.get(), n.get()) >= 0) return false;
  if (BN_mod_exp(m.get(), sig.get(), e.get(), n.get(), ctx.get()) != 1) return false;
  std::string block(k, '\0');
  // BN_bn2binpad left-pads the result with zeros to k bytes, so the block's leading 00 is kept.
  if (BN_bn2binpad(m.get(), reinterpret_cast<unsigned char*>(block.data()), static_cast<int>(k)) < 0) return false;
  // For k = 128 the expected block is 00 01, then FF bytes at 2..91, 00 at 92, the 15-byte prefix
  // at 93..107 and the digest at 108..127. The whole block is compared in constant time.
  std::string expected(k, '\xFF');
  expected[0] = '\0';
  expected[1] = '\x01';
  expected[k - tLength - 1] = '\0';
  expected.replace(k - tLength, kSha1DigestInfoPrefix.size(), kSha1DigestInfoPrefix);
  expected.replace(k - sha1Digest.size(), sha1Digest.size(), sha1Digest);
  return CRYPTO_memcmp(block.data(), expected.data(), k) == 0;
}
