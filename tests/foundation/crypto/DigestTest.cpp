/*
 * Checks the digest helpers against known answers. MD5 and SHA-1 of text are checked in hex form
 * (flag true) and in raw form (flag false), and the raw bytes are run through a local hex
 * converter so both forms meet the same expected string. HMAC-MD5 is checked with keys shorter
 * than, equal to and longer than the 64-byte block. HTTP digest-authentication responses are
 * checked across algorithm and qop variants on fixed inputs, and the challenge digest is checked
 * in its raw and base64 outputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/crypto/Digest.h"

namespace {

// Writes two lower-case hex digits per byte, high nibble first; for example, byte 0xA5 gives "a5".
// Iterating as unsigned char keeps bytes at or above 0x80 from turning negative before the shift.
std::string Hex(const std::string& raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Bytes(size_t count, char value) { return std::string(count, value); }

TEST(Md5OfString, MatchesPublishedDigestsInBothForms) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Md5OfString(c.text, true), c.hex);
    // In raw form the result is always the 16 digest bytes, whatever the input length, including
    // the empty string.
    const std::string raw = Md5OfString(c.text, false);
    EXPECT_EQ(raw.size(), 16u);
    EXPECT_EQ(Hex(raw), c.hex);
  }
}

// The buffer form takes an explicit size, so the embedded NUL is hashed. Its digest equals that of
// the 3-byte string and differs from the digest of "ab".
TEST(Md5OfString, BufferFormDigestsEveryByteIncludingNul) {
  const char data[] = {'a', '\0', 'b'};
  EXPECT_EQ(Md5OfString(data, sizeof data, true), Md5OfString(std::string(data, 3), true));
  EXPECT_NE(Md5OfString(data, sizeof data, true), Md5OfString("ab", true));
}

TEST(Sha1OfString, MatchesPublishedDigestsInBothForms) {
  EXPECT_EQ(Sha1OfString("abc", true), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1OfString("", true), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  const std::string raw = Sha1OfString("abc", false);
  EXPECT_EQ(raw.size(), 20u);
  EXPECT_EQ(Hex(raw), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HmacMd5, MatchesPublishedTestCases) {
  struct Case {
    std::string key;
    std::string message;
    const char* hex;
  };
  std::string counting;
  // Builds a 25-byte key holding the byte values 1 through 25 in order.
  for (int i = 1; i <= 25; ++i) counting += char(i);
  // The keys are 16, 4, 25 and 80 bytes long. The 80-byte keys are longer than the 64-byte block
  // and so exercise the path that hashes the key first.
  const Case cases[] = {
      {Bytes(16, 0x0b), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {Bytes(16, char(0xaa)), Bytes(50, char(0xdd)), "56be34521d144c88dbb8c733f0e8b3f6"},
      {counting, Bytes(50, char(0xcd)), "697eaf0aca3a3aea3a75164746ffaa79"},
      {Bytes(16, 0x0c), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {Bytes(80, char(0xaa)), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {Bytes(80, char(0xaa)),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(HmacMd5(c.key, c.message), c.hex);
  }
}

// A 100-byte key must give the same MAC as its raw 16-byte MD5, because an over-long key is
// replaced by its digest. A key of exactly 64 bytes must not be replaced.
TEST(HmacMd5, KeyLongerThanBlockActsAsItsMd5) {
  std::string key;
  for (int i = 0; i < 100; ++i) key += char('A' + i % 26);
  EXPECT_EQ(HmacMd5(key, "payload"), HmacMd5(Md5OfString(key, false), "payload"));
  // A key of exactly one block is used as it is.
  const std::string block = key.substr(0, 64);
  EXPECT_NE(HmacMd5(block, "payload"), HmacMd5(Md5OfString(block, false), "payload"));
}

// All variants share one fixed user, realm, password, method, URI, nonce, nonce count and client
// nonce. An empty algorithm must behave like MD5, an empty qop gives a different answer, and the
// md5-sess name is matched in either case.
TEST(DigestAuthResponse, ReproducesTheWorkedExampleAndItsVariants) {
  struct Case {
    const char* name;
    const char* algorithm;
    const char* qop;
    const char* expected;
  };
  // The qop-less and md5-sess answers were computed independently from the
  // same inputs.
  const Case cases[] = {
      {"qop auth", "MD5", "auth", "6629fae49393a05397450978507c4ef1"},
      {"empty algorithm", "", "auth", "6629fae49393a05397450978507c4ef1"},
      {"no qop", "MD5", "", "670fd8c2df070c60b045671b8b24ff02"},
      // The session key starts with the raw 16 bytes, not their hex form.
      {"md5-sess", "MD5-sess", "auth", "68c13aa36c0e5ab2e1e1e684dacc873b"},
      {"md5-sess lower case", "md5-sess", "auth", "68c13aa36c0e5ab2e1e1e684dacc873b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DigestAuthResponse("Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                                 "/dir/index.html", c.algorithm, c.qop,
                                 "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"),
              c.expected);
  }
}

// The raw result is the 16 digest bytes; passing true returns those same bytes in base64, 24
// characters with padding.
TEST(Md5ChallengeDigest, HashesBase64OfUserDigestWithChallenge) {
  const std::string raw =
      Md5ChallengeDigest("admin", "<1896.697170952@mail.example>", "secret", false);
  EXPECT_EQ(Hex(raw), "7158818a7a300faa6740ecbbba3214f0");
  EXPECT_EQ(Md5ChallengeDigest("admin", "<1896.697170952@mail.example>", "secret", true),
            "cViBinowD6pnQOy7ujIU8A==");
}

}  // namespace
