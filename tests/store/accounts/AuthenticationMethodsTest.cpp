// The nine login proofs, pinned by the published vectors of their standards
// where those have them.
#include "store/accounts/AuthenticationMethods.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crypto/Digest.h"

namespace {

// Each byte becomes two lowercase hex digits, high half first. For byte 0xA7 (167), 167 >> 4 = 10
// gives 'a' and 167 & 15 = 7 gives '7'. Reading through unsigned char keeps bytes above 127 from
// going negative before the shift.
std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reads the text two digits at a time as base 16. The i + 1 < size test drops an odd trailing
// digit, so "abc" yields the single byte 0xab. std::stoi throws on a pair with no hex digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The response repeats the challenge's realm and nonce and adds its own cnonce, nc and digest-uri,
// and the check must hash all of these with the password.
const std::string kDigestMD5Challenge =
    "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,charset=utf-8";
const std::string kDigestMD5Response =
    "charset=utf-8,username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",nc=00000001,"
    "cnonce=\"OA6MHXh6VqTrRk\",digest-uri=\"imap/elwood.innosoft.com\","
    "response=d388dad90d4bbd760a152321f2143af7,qop=auth";
// An 8-byte challenge; the two responses below are 24 bytes each, 48 hex digits apiece.
const std::string kNtlmChallenge = Unhex("0123456789abcdef");
const std::string kNtlmLM = Unhex("98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
const std::string kNtlmNT = Unhex("67c43011f30298a2ad35ece64f16331c44bdbed927841f94");

// One row per method: the method number given to CheckMethodProof, a proof that must pass, and a
// proof that differs from it in one character or one part.
struct MethodCase {
  const char* name;
  std::uint8_t method;
  std::string login;
  std::string challenge;
  std::string password;
  std::string rightProof;
  std::string wrongProof;
};

// The NTLM rows show that a two-part proof needs its NT half to match too: an LM response repeated
// twice is refused.
TEST(AuthenticationMethodsTest, EveryMethodAcceptsTheRightProofAndRefusesAWrongOne) {
  const MethodCase cases[] = {
      {"plain", 0, "john", "", "secret", "secret", "Secret"},
      {"APOP", 1, "mrose", "<1896.697170952@dbc.mtview.ca.us>", "tanstaaf", "c4c9334bac560ecc979e58001b3e22fb",
       "c4c9334bac560ecc979e58001b3e22fc"},
      {"CRAM-MD5", 2, "tim", "<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf",
       "b913a602c7eda7a495b4e6e7334d3890", "b913a602c7eda7a495b4e6e7334d3891"},
      {"NTLM LM only", 3, "user", kNtlmChallenge, "Password", kNtlmLM, kNtlmNT},
      {"NTLM LM and NT", 3, "user", kNtlmChallenge, "Password", kNtlmLM + kNtlmNT, kNtlmLM + kNtlmLM},
      {"DIGEST-MD5", 4, "chris", kDigestMD5Challenge, "secret", kDigestMD5Response,
       std::string(kDigestMD5Response).replace(kDigestMD5Response.find("d388"), 4, "d389")},
      {"SHA-1", 5, "john", "<123.456@host>", "secret", "2e7481fd94a45b292e6168366b5d7034801e4e80",
       "2eb6e5cbc47d3d49f6054e4ac9f8cc2b6f6ec53b"},
      {"OTP words", 6, "john", "TeSt 99", "This is a test.", "BAIL TUFT BITS GANG CHEF THY",
       "BAIL TUFT BITS GANG CHEF THEY"},
      {"OTP hex", 6, "john", "TeSt  1", "This is a test.", "7965E05436F5029F", "7965E05436F5029E"},
      {"MD5 challenge", 8, "john@example.com", "abcd1234", "secret", "cm80OSIsANVqV59neUy+8B==",
       "cm37MHEdDBBlU85guGf+9B=="},
  };
  // Each row runs four checks: the right proof passes, the wrong one fails, the right proof fails
  // once "x" is appended to the password, and an empty proof fails.
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CheckMethodProof(c.method, c.login, c.rightProof, c.challenge, c.password));
    EXPECT_FALSE(CheckMethodProof(c.method, c.login, c.wrongProof, c.challenge, c.password));
    EXPECT_FALSE(CheckMethodProof(c.method, c.login, c.rightProof, c.challenge, c.password + "x"));
    EXPECT_FALSE(CheckMethodProof(c.method, c.login, "", c.challenge, c.password));
  }
  // Methods past the last are never accepted.
  EXPECT_FALSE(CheckMethodProof(9, "john", "secret", "", "secret"));
  // 255 is the largest value a std::uint8_t method can take.
  EXPECT_FALSE(CheckMethodProof(255, "john", "", "", ""));
}

// The seed "TeSt" and one passphrase are run at counts 0, 1 and 99. Each 8-byte value must match
// its hex form, its six words, and the value read back from those words.
TEST(AuthenticationMethodsTest, OneTimePasswordsFollowThePublishedValues) {
  struct Vector {
    int count;
    const char* hex;
    const char* words;
  };
  const Vector vectors[] = {{0, "9e876134d90499dd", "INCH SEA ANNE LONG AHEM TOUR"},
                            {1, "7965e05436f5029f", "EASE OIL FUM CURE AWRY AVIS"},
                            {99, "50fe1962c4965880", "BAIL TUFT BITS GANG CHEF THY"}};
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.count);
    const auto value = ComputeOneTimePassword("This is a test.", "TeSt", v.count);
    // Only the first 8 bytes are shown, so Hex yields 16 digits.
    EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(value.data()), 8)), v.hex);
    EXPECT_EQ(OneTimePasswordWords(value), v.words);
    bool checksumOk = false;
    EXPECT_EQ(ParseOneTimePassword(v.words, checksumOk), value);
    EXPECT_TRUE(checksumOk);
    // Lower case and repeated blanks read the same.
    EXPECT_EQ(ParseOneTimePassword("  inch  sea anne long ahem tour ", checksumOk),
              ComputeOneTimePassword("This is a test.", "TeSt", 0));
  }
  // A wrong last word breaks the checksum; a short or unknown response reads
  // its missing words as 0 and is not the value.
  bool checksumOk = true;
  // Only the last word differs, "TOUT" for "TOUR", and this alone breaks the checksum.
  ParseOneTimePassword("INCH SEA ANNE LONG AHEM TOUT", checksumOk);
  EXPECT_FALSE(checksumOk);
  EXPECT_FALSE(VerifyOneTimePassword("INCH SEA", "This is a test.", "TeSt", 0));
  EXPECT_FALSE(VerifyOneTimePassword("", "This is a test.", "TeSt", 0));
  // The method-6 rows above pass the seed followed by the count in the challenge. "TeSt" carries
  // no count, so the words for count 0 are refused.
  EXPECT_FALSE(CheckMethodProof(6, "john", "INCH SEA ANNE LONG AHEM TOUR", "TeSt", "This is a test."));
}

// false asks for the LM response and true for the NT response, each checked against the fixed
// bytes above.
TEST(AuthenticationMethodsTest, NTLMResponsesMatchThePublishedExample) {
  EXPECT_EQ(Hex(NTLMv1Response(kNtlmChallenge, "Password", false)), Hex(kNtlmLM));
  EXPECT_EQ(Hex(NTLMv1Response(kNtlmChallenge, "Password", true)), Hex(kNtlmNT));
  // The LM hash ignores case, the NT hash does not.
  EXPECT_TRUE(CheckNTLMResponse(kNtlmLM, kNtlmChallenge, "PASSWORD"));
  // The LM part would pass with "PASSWORD", but the NT part added here must match the exact case.
  EXPECT_FALSE(CheckNTLMResponse(kNtlmLM + kNtlmNT, kNtlmChallenge, "PASSWORD"));
  // A challenge shorter than 8 bytes fails.
  EXPECT_FALSE(CheckNTLMResponse(kNtlmLM, kNtlmChallenge.substr(0, 7), "Password"));
}

TEST(AuthenticationMethodsTest, DigestResponsesAndTheirFields) {
  // The HTTP example (method GET, the response's algorithm, default md5).
  const std::string challenge =
      "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  const std::string response =
      "username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
      "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  // The request method "GET" goes into the hash, so the same response fails with another method on
  // the next line.
  EXPECT_TRUE(CheckDigestResponse(response, challenge, "Circle Of Life", "", "GET"));
  EXPECT_FALSE(CheckDigestResponse(response, challenge, "Circle Of Life", "", "REGISTER"));
  EXPECT_FALSE(CheckDigestResponse(response, challenge, "circle of life", "", "GET"));
  // The nonce must be the challenge's; the response must carry a response.
  std::string otherNonce = challenge;
  // Changing one digit of the nonce is enough to refuse the response.
  otherNonce.replace(otherNonce.find("dcd98"), 5, "dcd99");
  EXPECT_FALSE(CheckDigestResponse(response, otherNonce, "Circle Of Life", "", "GET"));
  EXPECT_FALSE(CheckDigestResponse("username=\"Mufasa\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"", challenge,
                                   "Circle Of Life", "", "GET"));
  EXPECT_FALSE(CheckDigestResponse("", "", "", "", "GET"));

  // The name "QOP" finds "qop", and the quotes around the value are removed.
  EXPECT_EQ(GetDigestField("QOP", challenge), "auth,auth-int");
  EXPECT_EQ(GetDigestField("nc", response), "00000001");
  EXPECT_EQ(GetDigestField("missing", response), "");
  // Inside quotes a backslash escapes the next character, giving x"y.
  EXPECT_EQ(GetDigestField("a", "a=\"x\\\"y\",b=2"), "x\"y");
  // The value of a never closes its quote, so b is never reached and the result is empty.
  EXPECT_EQ(GetDigestField("b", "a=\"unterminated"), "");
}

TEST(AuthenticationMethodsTest, ConstantTimeEqualsComparesBytes) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  // The embedded NUL is compared as data, so the third byte still decides the result.
  EXPECT_TRUE(ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
  // Strings of different lengths are unequal even though one is a prefix of the other.
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
}

}  // namespace
