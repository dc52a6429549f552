/*
 * Tests RSA key handling against a single 1024-bit key that is generated once and shared by all
 * tests. Private and public keys are written as PEM with CRLF lines of 72 characters and read back
 * from a file, from text, or from a bare one-line body when that is allowed. OpenSSL's own PEM
 * readers check that what is written is a real key. Broken input must fail and leave the key
 * cleared. RSA-SHA1 signing and verifying are checked, including signatures whose first byte is
 * zero.
 */
#include "foundation/crypto/RSAUnit.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <string>

#include "foundation/StringUnit.h"
#include "foundation/crypto/Digest.h"
#include "support/TempDir.h"

namespace {

// One 1,024-bit key for the whole file: generation is the slow part.
const TRSAKey& SharedKey() {
  // A function-local static lambda runs on first use only, so later tests reuse the key. A
  // generation failure shows up as a failed expectation in whichever test runs first.
  static const TRSAKey key = [] {
    TRSAKey k;
    EXPECT_TRUE(GenerateRSAKey(k, 1024));
    return k;
  }();
  return key;
}

// Compares all eight numeric fields; Size is left out here and checked separately where it
// matters.
void ExpectSameKey(const TRSAKey& a, const TRSAKey& b) {
  EXPECT_EQ(a.Modulus, b.Modulus);
  EXPECT_EQ(a.PublicExponent, b.PublicExponent);
  EXPECT_EQ(a.PrivateExponent, b.PrivateExponent);
  EXPECT_EQ(a.Prime1, b.Prime1);
  EXPECT_EQ(a.Prime2, b.Prime2);
  EXPECT_EQ(a.Exponent1, b.Exponent1);
  EXPECT_EQ(a.Exponent2, b.Exponent2);
  EXPECT_EQ(a.Coefficient, b.Coefficient);
}

// The PEM body on one line, as "domainkey.dat" and DNS key records keep it.
std::string BareBody(const std::string& pem, std::string_view begin, std::string_view end) {
  // The text between the two markers is kept, and every CR and LF is dropped to leave a single
  // line.
  std::string body = ExtractPemBlock(pem, begin, end);
  std::string out;
  for (char c : body)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

TEST(RSAUnitTest, GeneratedKeyHasTheRequestedSizeAndAConsistentPair) {
  const TRSAKey& key = SharedKey();
  // A 128-byte modulus whose first byte is at least 0x80 has its top bit set, so it is neither
  // shorter nor longer than requested.
  ASSERT_EQ(key.Modulus.size(), 128u);
  EXPECT_GE(static_cast<unsigned char>(key.Modulus[0]), 0x80);  // exactly 1,024 bits
  EXPECT_EQ(key.PublicExponent, std::string("\x01\x00\x01", 3));
  EXPECT_EQ(key.Size, 1024);
  // The library's own reader accepts the private key we write and agrees on
  // the modulus: the numbers form one real key.
  std::string pem;
  ASSERT_TRUE(SaveRSAPrivateKey(key, "", true, pem));
  // The memory BIO only reads over pem and is freed right after parsing. EVP_PKEY_get_bits reports
  // the modulus size of the parsed key.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(pkey, nullptr);
  EXPECT_EQ(EVP_PKEY_get_bits(pkey), 1024);
  EVP_PKEY_free(pkey);
}

TEST(RSAUnitTest, GenerationRefusesSmallAndOddSizes) {
  // Every size in this list is refused, and the stale modulus is cleared, so a failed call does
  // not leave old numbers in the key.
  for (int bits : {-16, 0, 16, 512, 1008, 1023, 1030}) {
    SCOPED_TRACE(bits);
    TRSAKey key;
    key.Modulus = "stale";
    EXPECT_FALSE(GenerateRSAKey(key, bits));
    EXPECT_TRUE(key.Modulus.empty());
  }
}

TEST(RSAUnitTest, PemWritesSeventyTwoCharacterLinesAndReadsBack) {
  const TRSAKey& key = SharedKey();
  testsupport::TempDir dir;
  const std::string file = dir.file("private.pem");
  std::string pem;
  ASSERT_TRUE(SaveRSAPrivateKey(key, file, false, pem));
  EXPECT_EQ(testsupport::TempDir::read(file), pem);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The written key file carries mode 0600, read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Every LF must be preceded by a CR. Reading pem[at - 1] is valid because the text begins with
  // the marker line, so the first LF is never at position 0.
  for (std::size_t at = pem.find('\n'); at != std::string::npos; at = pem.find('\n', at + 1))
    EXPECT_EQ(pem[at - 1], '\r') << at;  // CR LF line ends
  const std::vector<std::string> lines = SplitLines(pem);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), kRSAPrivateBegin);
  EXPECT_EQ(lines.back(), kRSAPrivateEnd);
  // All body lines except the last must be exactly 72 characters; the last may be shorter.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 72u) << i;
  EXPECT_LE(lines[lines.size() - 2].size(), 72u);

  TRSAKey fromFile, fromText, fromLf;
  // The third argument says whether the source is text (true) or a file path (false). The fourth,
  // as the bare-body test shows, allows a body without markers.
  ASSERT_TRUE(LoadRSAPrivateKey(file, fromFile, false, false));
  ExpectSameKey(fromFile, key);
  EXPECT_EQ(fromFile.Size, 1024);
  // Text before the begin marker is skipped, and plain LF line ends are read as well as CRLF.
  ASSERT_TRUE(LoadRSAPrivateKey("some words before\r\n" + pem, fromText, true, false));
  ExpectSameKey(fromText, key);
  std::string lf = pem;
  // Erases the CR of each CRLF pair, leaving LF-only line ends.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  ASSERT_TRUE(LoadRSAPrivateKey(lf, fromLf, true, false));
  ExpectSameKey(fromLf, key);

  // The public key: written, read by us and by the library.
  std::string publicPem;
  ASSERT_TRUE(SaveRSAPublicKey(key, dir.file("public.pem"), false, publicPem));
  TRSAKey pub;
  // Loading a public key fills only the modulus and the exponent. The private exponent stays
  // empty, and Size is still taken from the modulus.
  ASSERT_TRUE(LoadRSAPublicKey(publicPem, pub, true, false));
  EXPECT_EQ(pub.Modulus, key.Modulus);
  EXPECT_EQ(pub.PublicExponent, key.PublicExponent);
  EXPECT_TRUE(pub.PrivateExponent.empty());
  EXPECT_EQ(pub.Size, 1024);
  BIO* bio = BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size()));
  // OpenSSL's public-key reader must accept the written key. Its result is only checked for
  // non-null before being freed.
  EVP_PKEY* pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(pkey, nullptr);
  EVP_PKEY_free(pkey);
}

// A marker-less body is refused unless the fourth argument allows it, for private and public keys
// alike.
TEST(RSAUnitTest, BareBodyReadsOnlyWhenAccepted) {
  const TRSAKey& key = SharedKey();
  std::string pem, publicPem;
  ASSERT_TRUE(SaveRSAPrivateKey(key, "", true, pem));
  ASSERT_TRUE(SaveRSAPublicKey(key, "", true, publicPem));
  const std::string bare = BareBody(pem, kRSAPrivateBegin, kRSAPrivateEnd);
  TRSAKey read;
  EXPECT_FALSE(LoadRSAPrivateKey(bare, read, true, false));
  ASSERT_TRUE(LoadRSAPrivateKey(bare, read, true, true));
  ExpectSameKey(read, key);
  const std::string barePublic = BareBody(publicPem, kRSAPublicBegin, kRSAPublicEnd);
  EXPECT_FALSE(LoadRSAPublicKey(barePublic, read, true, false));
  ASSERT_TRUE(LoadRSAPublicKey(barePublic, read, true, true));
  EXPECT_EQ(read.Modulus, key.Modulus);
}

TEST(RSAUnitTest, BrokenSourcesGiveFalseAndAClearedKey) {
  std::string pem;
  ASSERT_TRUE(SaveRSAPrivateKey(SharedKey(), "", true, pem));
  const std::string bare = BareBody(pem, kRSAPrivateBegin, kRSAPrivateEnd);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"blanks", "  \r\n "},
      {"not base64", "!!!!"},
      {"cut short", bare.substr(0, bare.size() / 2)},
      {"begin without end", std::string(kRSAPrivateBegin) + "\r\n" + bare + "\r\n"},
      {"a public key", BareBody([] {
         std::string p;
         SaveRSAPublicKey(SharedKey(), "", true, p);
         return p;
       }(), kRSAPublicBegin, kRSAPublicEnd)},
      {"sequence of nothing", "MAA="},
      {"long length", "MIT/////AgEA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a full copy of the shared key, so the checks below prove that a failed
    // load clears what was already there.
    TRSAKey key = SharedKey();
    EXPECT_FALSE(LoadRSAPrivateKey(c.text, key, true, true));
    EXPECT_TRUE(key.Modulus.empty());
    EXPECT_TRUE(key.PrivateExponent.empty());
    EXPECT_EQ(key.Size, 0);
  }
  TRSAKey key;
  // As a path, a missing file fails; loading a public key from the short body in the list also
  // fails.
  EXPECT_FALSE(LoadRSAPrivateKey("/nonexistent/key.pem", key, false, true));
  EXPECT_FALSE(LoadRSAPublicKey("MAA=", key, true, true));
}

// The signature is always the full 128 bytes, so a leading zero byte is kept. Up to 4000 digests
// are tried to find such a signature.
TEST(RSAUnitTest, SignaturesKeepFullLengthAndShortOnesVerifyLeftPadded) {
  const TRSAKey& key = SharedKey();
  TRSAKey pub;
  pub.Modulus = key.Modulus;
  pub.PublicExponent = key.PublicExponent;
  // About one signature in 256 starts with a zero byte; find one.
  std::string digest, signature;
  for (int i = 0; i < 4000; ++i) {
    digest = Sha1OfString("message " + std::to_string(i), false);
    signature = RsaSha1Sign(key, digest);
    ASSERT_EQ(signature.size(), 128u);
    if (signature[0] == '\0') break;
  }
  ASSERT_EQ(signature[0], '\0') << "no signature with a leading zero byte found";
  EXPECT_TRUE(RsaSha1Verify(pub, digest, signature));
  // Dropping the leading zero gives a 127-byte signature, which the verifier must left-pad and
  // accept.
  EXPECT_TRUE(RsaSha1Verify(pub, digest, signature.substr(1)));  // as a signer that drops it writes it

  const std::string good = RsaSha1Sign(key, Sha1OfString("hello", false));
  EXPECT_TRUE(RsaSha1Verify(pub, Sha1OfString("hello", false), good));
  EXPECT_FALSE(RsaSha1Verify(pub, Sha1OfString("hellO", false), good));
  std::string flipped = good;
  flipped[60] ^= 1;
  EXPECT_FALSE(RsaSha1Verify(pub, Sha1OfString("hello", false), flipped));
  // A 129-byte signature is refused even though its extra leading byte is nonzero.
  EXPECT_FALSE(RsaSha1Verify(pub, Sha1OfString("hello", false), std::string(1, '\x01') + good));
  EXPECT_FALSE(RsaSha1Verify(pub, Sha1OfString("hello", false), key.Modulus));  // not below n
  EXPECT_FALSE(RsaSha1Verify(pub, Sha1OfString("hello", false), ""));
  // Signing needs the private numbers, and a 5-byte input is not a SHA-1 digest; both cases return
  // an empty signature rather than failing loudly.
  EXPECT_TRUE(RsaSha1Sign(pub, Sha1OfString("hello", false)).empty());  // no private numbers
  EXPECT_TRUE(RsaSha1Sign(key, "short").empty());
}
