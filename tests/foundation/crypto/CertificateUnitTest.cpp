#include "foundation/crypto/CertificateUnit.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/TempDir.h"

namespace {

// Count pairs of upper-case hexadecimal digits joined by ":".
bool IsHexPairs(const std::string& text, std::size_t count) {
  if (text.size() != count * 3 - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool ok = i % 3 == 2 ? c == ':' : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

struct BignumFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};

// One certificate made by the generator, with every subject entry filled,
// shared by the suite because key generation takes a while.
class Certificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    file_ = dir_->file("cert.pem");
    // A file left by someone else: the new one must replace it, private.
    dir_->write("cert.pem", "old");
    chmod(file_.c_str(), 0644);
    ASSERT_TRUE(CreateSelfSignedCertificate(file_, 1024, 365, "postmaster@example.org", "mail.example.org",
                                            "Mail Unit", "Example Org", "Springfield", "Some State", "DE"));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::string Contents() { return testsupport::TempDir::read(file_); }

  static std::unique_ptr<testsupport::TempDir> dir_;
  static std::string file_;
};

std::unique_ptr<testsupport::TempDir> Certificates::dir_;
std::string Certificates::file_;

TEST_F(Certificates, GeneratedFileHoldsKeyThenCertificateAndIsPrivate) {
  struct stat facts {};
  ASSERT_EQ(stat(file_.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  const std::string contents = Contents();
  const std::size_t keyEnd = contents.find("-----END PRIVATE KEY-----\n\r\n");
  const std::size_t certificateStart = contents.find("-----BEGIN CERTIFICATE-----");
  ASSERT_EQ(contents.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  ASSERT_NE(keyEnd, std::string::npos);
  EXPECT_EQ(certificateStart, keyEnd + 28);
  EXPECT_TRUE(contents.ends_with("-----END CERTIFICATE-----\n\r\n"));

  // The key is the one the certificate carries.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(contents.data(), static_cast<int>(contents.size())),
                                               BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  const TX509Certificate certificate = LoadCertificate(file_, false);
  ASSERT_TRUE(key);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
}

TEST_F(Certificates, GeneratedCertificateIsStrongVersion3WithARandomSerial) {
  const TX509Certificate certificate = LoadCertificate(file_, false);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_version(certificate.get()), 2);
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);
  // 1,024 bits were asked for; nothing below 2,048 is made.
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(certificate.get())), 2048);
  EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);

  std::unique_ptr<BIGNUM, BignumFree> serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
  ASSERT_TRUE(serial);
  EXPECT_FALSE(BN_is_negative(serial.get()));
  EXPECT_LE(BN_num_bits(serial.get()), 128);
  EXPECT_GT(BN_num_bits(serial.get()), 64);  // fails for one certificate in 2^64

  int days = 0, seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()),
                           X509_get0_notAfter(certificate.get())),
            1);
  EXPECT_EQ(days * 86400 + seconds, 31536000);
}

TEST_F(Certificates, InfoOfTheSubjectOrTheIssuerFromFileOrText) {
  for (const bool isText : {false, true}) {
    for (const bool issuer : {false, true}) {
      SCOPED_TRACE(std::string(isText ? "text" : "file") + (issuer ? " issuer" : " subject"));
      TCertificateInfo info;
      ReadCertificateInfo(isText ? Contents() : file_, info, issuer, isText);
      EXPECT_EQ(info.SubjectLine,
                "/C=DE/ST=Some State/L=Springfield/O=Example Org/OU=Mail Unit/CN=mail.example.org"
                "/emailAddress=postmaster@example.org");
      EXPECT_EQ(info.IssuerLine, info.SubjectLine);  // self-signed
      EXPECT_EQ(info.Organization, "Example Org");
      EXPECT_EQ(info.OrganizationalUnit, "Mail Unit");
      EXPECT_EQ(info.Country, "DE");
      EXPECT_EQ(info.CommonName, "mail.example.org");
      EXPECT_NE(info.SubjectHash, 0u);
      EXPECT_EQ(info.IssuerHash, info.SubjectHash);
      EXPECT_EQ(info.KeyBits, 2048u);
      EXPECT_TRUE(IsHexPairs(info.Fingerprint, 16)) << info.Fingerprint;
    }
  }
}

TEST_F(Certificates, FingerprintsAreDigestsOfTheDerForm) {
  const TX509Certificate certificate = LoadCertificate(file_, false);
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  ASSERT_GT(length, 0);
  auto hexPairs = [&](const EVP_MD* digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(der, static_cast<size_t>(length), bytes, &size, digest, nullptr);
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < size; ++i) {
      snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", bytes[i]);
      text += pair;
    }
    return text;
  };
  EXPECT_EQ(CertificateFingerprint(certificate.get()), hexPairs(EVP_md5()));
  EXPECT_EQ(CertificateSHA256Fingerprint(certificate.get()), hexPairs(EVP_sha256()));
  OPENSSL_free(der);
  EXPECT_EQ(CertificateFingerprint(nullptr), "");
}

TEST_F(Certificates, ASourceWithoutACertificateGivesAZeroedRecord) {
  const std::string contents = Contents();
  const std::string keyOnly = contents.substr(0, contents.find("-----BEGIN CERTIFICATE-----"));
  const struct {
    std::string source;
    bool isText;
  } cases[] = {
      {dir_->write("junk.pem", "not a certificate\n"), false},
      {dir_->file("missing.pem"), false},
      {"", false},
      {"", true},
      {keyOnly, true},
      {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", true},
  };
  for (const auto& c : cases) {
    TCertificateInfo info;
    info.CommonName = "stale";
    info.KeyBits = 7;
    ReadCertificateInfo(c.source, info, false, c.isText);
    EXPECT_EQ(info.SubjectLine, "") << c.source;
    EXPECT_EQ(info.CommonName, "") << c.source;
    EXPECT_EQ(info.Fingerprint, "") << c.source;
    EXPECT_EQ(info.SubjectHash, 0u) << c.source;
    EXPECT_EQ(info.KeyBits, 0u) << c.source;
  }
}

TEST(CertificateGenerator, LongNamesAreCutAndAFolderThatIsMissingFails) {
  testsupport::TempDir dir;
  EXPECT_FALSE(CreateSelfSignedCertificate(dir.file("no/such/folder/cert.pem"), 2048, 30, "", "x", "", "", "", "",
                                           ""));

  // Subject entries at their longest, and a country the library refuses,
  // which is left out.
  const std::string file = dir.file("long.pem");
  ASSERT_TRUE(CreateSelfSignedCertificate(file, 2048, 30, std::string(120, 'e') + "@x.org", "h\xC3\xA9te.example",
                                          std::string(64, 'u'), std::string(64, 'o'), std::string(128, 'l'),
                                          std::string(128, 's'), "Germany"));
  TCertificateInfo info;
  ReadCertificateInfo(file, info, false, false);
  EXPECT_EQ(info.SubjectLine.size(), 255u);
  EXPECT_EQ(info.SubjectLine.rfind("/ST=", 0), 0u);
  EXPECT_EQ(info.CommonName, "h\xC3\xA9te.example");
  EXPECT_EQ(info.Country, "");
  EXPECT_EQ(info.Organization, std::string(64, 'o'));
}

}  // namespace
