#pragma once
// RSA keys for DomainKeys: the numbers of a key, reading and writing them
// in PEM (a PKCS#1 RSAPrivateKey, a SubjectPublicKeyInfo public key), key
// generation, and the RSA-SHA1 signature (RSASSA-PKCS1-v1_5) over a SHA-1
// digest.
//
// Numbers are held as unsigned big-endian bytes without leading zero
// bytes (an empty text is 0 or "not read"). Size is the key size in bits as
// the reader reports it: the count of content bytes of the modulus INTEGER
// divided by 8, times 64, so 1,024-bit keys say 1024 with or without the
// DER sign byte (keys whose size is not a multiple of 64 bits are reported
// rounded down; nothing but display uses it).
//
// Reading. The source is the text itself (isText) or the whole file. The
// PEM body is found by its begin marker without the dashes ("BEGIN RSA
// PRIVATE KEY", "BEGIN PUBLIC KEY"), anywhere in the text: the body runs
// from the line after it up to the line holding the end marker. Without
// such a body the whole text is the body when acceptBare is set (the form
// "domainkey.dat" and DNS key records keep), otherwise reading fails. CR
// and LF are removed, the rest is Base64-decoded (other characters are
// skipped) and read as DER through a bounds-checked cursor: definite
// lengths of at most four length bytes, every item inside its parent. A
// structure that does not read whole (missing INTEGERs, a wrong tag, a
// length past the end) clears the key and gives false. Extra bytes after
// the last INTEGER are ignored. INTEGERs are read as their raw content
// bytes (a leading 0 byte does not change the value; a negative number is
// read as its bytes, as the format's writers never make one).
//
// Writing. DER as above (INTEGERs positive, a 0 byte in front when the
// first byte is 128 or more), Base64 in lines of 72 characters, the
// marker lines, every line ended by CR LF. Files are replaced atomically;
// a private key file is created with mode 0600.
//
// Generation is OpenSSL's own (EVP) with the public exponent 65537; it
// refuses sizes below kMinRSAKeyBits and sizes that are not a multiple of
// 16 bits. Keys of any size are still read, and verified.
//
// Signatures. RsaSha1Sign gives a signature of exactly the modulus's byte
// length (leading zero bytes kept, as strict verifiers need). RsaSha1Verify
// accepts a signature shorter than the modulus (left-padded with zero
// bytes, as a signer that drops them makes), raises it to e modulo n and
// accepts only the exact PKCS#1 v1.5 block for the SHA-1 digest: 0, 1, at
// least eight 255 bytes, 0, the DigestInfo, nothing after it.
//
// Nothing throws; failures are false or empty texts. No state; any thread.
// ClearRSAKey wipes the private numbers before releasing them.
#include <cstdint>
#include <string>
#include <string_view>

struct TRSAKey {
  std::string Modulus;          // n
  std::string PublicExponent;   // e
  std::string PrivateExponent;  // d
  std::string Prime1;           // p
  std::string Prime2;           // q
  std::string Exponent1;        // d mod (p - 1)
  std::string Exponent2;        // d mod (q - 1)
  std::string Coefficient;      // q^-1 mod p
  int32_t Size = 0;             // bits, as the reader computes it

  TRSAKey() = default;
  TRSAKey(const TRSAKey&) = default;
  TRSAKey& operator=(const TRSAKey&) = default;
  ~TRSAKey();
};

inline constexpr int32_t kMinRSAKeyBits = 1024;

inline constexpr std::string_view kRSAPrivateBegin = "-----BEGIN RSA PRIVATE KEY-----";
inline constexpr std::string_view kRSAPrivateEnd = "-----END RSA PRIVATE KEY-----";
inline constexpr std::string_view kRSAPublicBegin = "-----BEGIN PUBLIC KEY-----";
inline constexpr std::string_view kRSAPublicEnd = "-----END PUBLIC KEY-----";

void ClearRSAKey(TRSAKey& key);

// The Base64 body between the begin marker's line and the line holding the
// end marker (markers compared without their dashes), trimmed; empty when
// there is no begin marker or no end marker after it.
std::string ExtractPemBlock(std::string_view text, std::string_view beginMarker, std::string_view endMarker);

// True when a whole key was read (see Reading); false and a cleared key
// otherwise.
bool LoadRSAPrivateKey(const std::string& fileNameOrText, TRSAKey& key, bool isText, bool acceptBare);
bool LoadRSAPublicKey(const std::string& fileNameOrText, TRSAKey& key, bool isText, bool acceptBare);

// The DER forms read directly (no Base64); what the loaders use.
bool ReadRSAPrivateKeyDer(std::string_view der, TRSAKey& key);
bool ReadRSAPublicKeyDer(std::string_view der, TRSAKey& key);
std::string RSAPrivateKeyDer(const TRSAKey& key);
std::string RSAPublicKeyDer(const TRSAKey& key);

// Build the PEM text; unless doNotWrite, also write it to fileName. True
// when the text was built (the key has a modulus) and, when asked, written.
bool SaveRSAPrivateKey(const TRSAKey& key, const std::string& fileName, bool doNotWrite, std::string& pem);
bool SaveRSAPublicKey(const TRSAKey& key, const std::string& fileName, bool doNotWrite, std::string& pem);

// A new key pair of `bits` bits (see Generation); false, with a cleared
// key, for a refused size or when the library fails.
bool GenerateRSAKey(TRSAKey& key, int32_t bits);

// Signs a 20-byte SHA-1 digest with the private key; empty on failure
// (no private numbers, a digest of another length, a key too small).
std::string RsaSha1Sign(const TRSAKey& key, std::string_view sha1Digest);
// True when signature is the key's signature of the digest.
bool RsaSha1Verify(const TRSAKey& key, std::string_view sha1Digest, std::string_view signature);
