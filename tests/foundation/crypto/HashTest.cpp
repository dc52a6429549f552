/*
 * Tests the hash classes MD4, RIPEMD-160, SHA-0 and SHA-1, each made through a THashClass factory.
 * Digests of fixed texts are compared with known answers. RIPEMD-160 and SHA-1 are also checked
 * against the OpenSSL EVP digests at every length from 0 to 300 bytes, with the input fed in
 * uneven pieces. Further tests cover the self-test digest, Reset after Finish, and HashBuffer's
 * copy into a caller buffer.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "foundation/crypto/Hash.h"

namespace {

// This form takes a pointer and a size so it can print both a hash object's digest buffer and the
// EVP output array.
std::string HashHex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string HashHex(const std::string& raw) {
  return HashHex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

// Passing nullptr as the output buffer makes HashBuffer only return the raw digest, which is then
// turned into hex.
std::string HashOf(THashClass cls, const std::string& data) {
  return HashHex(THash::HashBuffer(cls, nullptr, data.data(), data.size()));
}

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct KnownAnswer {
  const char* algorithm;
  THashClass cls;
  std::string input;
  const char* hex;
};

// The million-byte inputs run through many blocks, so they test the carry of state across blocks
// and not just the final padding.
TEST(THash, EachClassMatchesPublishedDigests) {
  const KnownAnswer cases[] = {
      {"MD4", &NewHash<THash_MD4>, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"MD4", &NewHash<THash_MD4>, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"MD4", &NewHash<THash_MD4>, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"MD4", &NewHash<THash_MD4>, "message digest", "d9130a8164549fe818874806e1c7014b"},
      {"MD4", &NewHash<THash_MD4>, kAlphabet, "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"MD4", &NewHash<THash_MD4>, kAlnum, "043f8582f241db351ce627e153e7f0e4"},
      {"MD4", &NewHash<THash_MD4>, kDigits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, "message digest",
       "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, kAlphabet,
       "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, k448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, kAlnum, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, kDigits80,
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {"RIPEMD-160", &NewHash<THash_RipeMD160>, std::string(1000000, 'a'),
       "52783243c1697bdbe16d37f97f68f08325dc1528"},
      {"SHA-0", &NewHash<THash_SHA>, "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      {"SHA-0", &NewHash<THash_SHA>, k448, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
      {"SHA-0", &NewHash<THash_SHA>, std::string(1000000, 'a'),
       "3232affa48628a26653b5aaa44541fd90d690603"},
      {"SHA-1", &NewHash<THash_SHA1>, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1", &NewHash<THash_SHA1>, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1", &NewHash<THash_SHA1>, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-1", &NewHash<THash_SHA1>, std::string(1000000, 'a'),
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const KnownAnswer& c : cases) {
    // Only the first 40 input characters go into the trace label, so the million-byte cases do not
    // flood the failure output.
    SCOPED_TRACE(std::string(c.algorithm) + " of " + c.input.substr(0, 40));
    EXPECT_EQ(HashOf(c.cls, c.input), c.hex);
  }
}

// RIPEMD-160 and SHA-1 are in the crypto library's default provider; compare
// every length around the padding boundaries, fed whole and in odd pieces.
TEST(THash, AgreesWithCryptoLibraryAtEveryLengthAndSplit) {
  struct Pair {
    THashClass cls;
    const char* name;
  };
  const Pair pairs[] = {{&NewHash<THash_RipeMD160>, "RIPEMD160"}, {&NewHash<THash_SHA1>, "SHA1"}};
  std::string data;
  // Fills 300 fixed pseudo-random bytes as (i*131+7)&0xFF; for example, i=0 gives 7, i=1 gives 138
  // and i=2 gives 269&255=13.
  for (int i = 0; i < 300; ++i) data += char((i * 131 + 7) & 0xFF);
  for (const Pair& p : pairs) {
    // With a null library context and null properties, EVP_MD_fetch looks the digest up by name in
    // the default provider. The fetched object has to be released with EVP_MD_free.
    EVP_MD* md = EVP_MD_fetch(nullptr, p.name, nullptr);
    ASSERT_NE(md, nullptr) << p.name;
    // Lengths run from 0 to 300 inclusive, so every padding boundary within the first few blocks
    // is hit.
    for (size_t length = 0; length <= data.size(); ++length) {
      unsigned char expected[EVP_MAX_MD_SIZE];
      unsigned int expectedSize = 0;
      ASSERT_EQ(EVP_Digest(data.data(), length, expected, &expectedSize, md, nullptr), 1);
      std::unique_ptr<THash> hash = p.cls();
      // Pieces of 1, 2, 3 ... bytes cross the block buffer at every offset.
      for (size_t at = 0, piece = 1; at < length; at += piece, ++piece)
        hash->Update(data.data() + at, std::min(piece, length - at));
      // Finish must come before DigestPointer is read. For length 10, the pieces are 1, 2, 3 and 4
      // bytes at offsets 0, 1, 3 and 6; for length 7, the last piece is cut to 1 byte.
      hash->Finish();
      ASSERT_EQ(HashHex(hash->DigestPointer(), hash->DigestSize()), HashHex(expected, expectedSize))
          << p.name << " length " << length;
    }
    EVP_MD_free(md);
  }
}

// SHA-0 and SHA-1 share their structure but must give different digests for the same input.
TEST(THash, ShaWithoutRotationDiffersFromSha1) {
  EXPECT_NE(HashOf(&NewHash<THash_SHA>, "abc"), HashOf(&NewHash<THash_SHA1>, "abc"));
}

// For every class, SelfTestData must hold the digest of "abc", and its length must match
// DigestSize.
TEST(THash, SelfTestDataIsTheDigestOfAbc) {
  const THashClass classes[] = {&NewHash<THash_MD4>, &NewHash<THash_RipeMD160>, &NewHash<THash_SHA>,
                                &NewHash<THash_SHA1>};
  for (THashClass cls : classes) {
    std::unique_ptr<THash> hash = cls();
    EXPECT_EQ(THash::HashBuffer(cls, nullptr, "abc", 3), std::string(hash->SelfTestData()));
    EXPECT_EQ(hash->SelfTestData().size(), hash->DigestSize());
  }
}

// Reset after Finish must drop both the earlier input and the finished state, so the result equals
// a fresh SHA-1 of "abc".
TEST(THash, ResetStartsAFreshDigestAfterFinish) {
  THash_SHA1 hash;
  hash.Update("something else", 14);
  hash.Finish();
  hash.Reset();
  hash.Update("abc", 3);
  hash.Finish();
  EXPECT_EQ(HashHex(hash.DigestPointer(), hash.DigestSize()),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// With a buffer given, the 16-byte MD4 digest is copied into it and also returned. A null class
// yields an empty string and computes nothing.
TEST(THash, HashBufferCopiesTheDigestOut) {
  uint8_t out[16] = {};
  const std::string raw = THash::HashBuffer(&NewHash<THash_MD4>, out, "abc", 3);
  EXPECT_EQ(HashHex(out, sizeof out), "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(HashHex(raw), "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(THash::HashBuffer(nullptr, out, "abc", 3), "");
}

}  // namespace
