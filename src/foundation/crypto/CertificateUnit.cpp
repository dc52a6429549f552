/*
 * Reads PEM certificates and builds self-signed ones on OpenSSL, using unique_ptr deleters so that
 * library objects are freed on every early return. LoadCertificate is the one way certificates are
 * read: ReadCertificateInfo parses through it, then takes names, name hashes, the MD5 fingerprint
 * and the key size from the parsed object, cutting each text with CutInfoText.
 * CreateSelfSignedCertificate generates the RSA key, fills and signs the certificate, renders key
 * and certificate as PEM in memory BIOs, and writes the joined text only after both renderings
 * succeed, then wipes its copy.
 */
#include "foundation/crypto/CertificateUnit.h"

#include <filesystem>

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"

namespace {

constexpr std::size_t MaxInfoText = 255;

struct TBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using TBio = std::unique_ptr<BIO, TBioFree>;
struct TKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
struct TBignumFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
struct TOpenSSLFree {
  void operator()(char* text) const { OPENSSL_free(text); }
};

std::string CutInfoText(std::string text) {
  text.resize(Utf8CutLength(text, MaxInfoText));
  return text;
}

// Gives upper-case hexadecimal with ':' between bytes, so bytes 0x0A 0xFF give "0A:FF" and a
// 16-byte MD5 digest gives 16*2 + 15 = 47 characters. A null certificate or a failed digest gives
// an empty text.
std::string DigestText(const x509_st* certificate, const EVP_MD* digest) {
  if (certificate == nullptr) return {};
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, digest, bytes, &length) != 1) return {};
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string OneLineName(const X509_NAME* name) {
  if (name == nullptr) return {};
  // With a null buffer the library allocates the line itself, and the deleter releases it with
  // OPENSSL_free on every path.
  std::unique_ptr<char, TOpenSSLFree> line(X509_NAME_oneline(name, nullptr, 0));
  return line ? CutInfoText(Trim(line.get())) : std::string();
}

// The first entry of the kind, converted to UTF-8 whatever string type the
// certificate stored it in.
std::string NameEntry(const X509_NAME* name, int nid) {
  if (name == nullptr) return {};
  // The search starts after index -1, that is, at the first entry. A name with no entry of this
  // kind gives an empty text.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // Returns the byte count of a newly allocated UTF-8 copy, or a negative value when conversion
  // fails. The copy is freed once it is wrapped in the std::string.
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return CutInfoText(text);
}

// A random positive serial of 128 bits, so two certificates made by this
// program never share issuer and serial.
bool SetRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  std::unique_ptr<BIGNUM, TBignumFree> serial;
  do {
    // The 16 bytes make 128 bits. BN_bin2bn reads them as an unsigned number, so the value is
    // never negative and the loop only has to rule out zero.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    serial.reset(BN_bin2bn(bytes, sizeof bytes, nullptr));
    if (!serial) return false;
  } while (BN_is_zero(serial.get()));
  return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // Memory BIO data is not NUL-terminated, so the returned length bounds the copy. An empty BIO
  // gives an empty text.
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

TX509Certificate LoadCertificate(const std::string& source, bool isText) {
  if (!LoadSSLLibraries() || source.empty()) return nullptr;
  // BIO_new_mem_buf takes an int length, so text longer than INT_MAX bytes is read only up to that
  // size. A file source is opened read-only through NativePath.
  TBio bio(isText ? BIO_new_mem_buf(source.data(), source.size() > INT_MAX ? INT_MAX : static_cast<int>(source.size()))
                  : BIO_new_file(NativePath(source).c_str(), "r"));
  if (!bio) return nullptr;
  // Parses only the first PEM certificate; a parse failure gives a null handle.
  return TX509Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::string CertificateFingerprint(const x509_st* certificate) { return DigestText(certificate, EVP_md5()); }

std::string CertificateSHA256Fingerprint(const x509_st* certificate) {
  return DigestText(certificate, EVP_sha256());
}

void ReadCertificateInfo(const std::string& source, TCertificateInfo& info, bool issuer, bool isText) {
  // The record is reset first, so every return below leaves either a zeroed record or a filled
  // one, never fields left from an earlier call.
  info = TCertificateInfo{};
  const TX509Certificate certificate = LoadCertificate(source, isText);
  if (!certificate) return;
  const X509_NAME* subjectName = X509_get_subject_name(certificate.get());
  const X509_NAME* issuerName = X509_get_issuer_name(certificate.get());
  // Only the four name entries follow the issuer flag. Both one-line names and both hashes are
  // always taken.
  const X509_NAME* chosen = issuer ? issuerName : subjectName;
  info.SubjectLine = OneLineName(subjectName);
  info.IssuerLine = OneLineName(issuerName);
  info.Organization = NameEntry(chosen, NID_organizationName);
  info.OrganizationalUnit = NameEntry(chosen, NID_organizationalUnitName);
  info.Country = NameEntry(chosen, NID_countryName);
  info.CommonName = NameEntry(chosen, NID_commonName);
  info.IssuerHash = static_cast<uint32_t>(X509_NAME_hash_ex(issuerName, nullptr, nullptr, nullptr));
  info.SubjectHash = static_cast<uint32_t>(X509_NAME_hash_ex(subjectName, nullptr, nullptr, nullptr));
  info.Fingerprint = CertificateFingerprint(certificate.get());
  // Because this is a get0 call, the key stays owned by the certificate and is not freed here. A
  // certificate without a readable key reports 0 bits.
  const EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  info.KeyBits = key != nullptr ? static_cast<uint32_t>(EVP_PKEY_get_bits(key)) : 0;
}

bool CreateSelfSignedCertificate(const std::string& fileName, int keyBits, int days, const std::string& email,
                                 const std::string& commonName, const std::string& organizationalUnit,
                                 const std::string& organization, const std::string& locality,
                                 const std::string& state, const std::string& country) {
  if (!LoadSSLLibraries()) return false;
  // Requests below the minimum are raised, so 1024 becomes 2048 while 4096 stays 4096.
  const unsigned bits = static_cast<unsigned>(keyBits < MinimumCertificateKeyBits ? MinimumCertificateKeyBits : keyBits);
  TKey key(EVP_RSA_gen(bits));
  TX509Certificate certificate(X509_new());
  if (!key || !certificate) return false;
  X509* x = certificate.get();
  // The version field counts from zero, so the value 2 means X.509 version 3.
  if (X509_set_version(x, 2) != 1 || !SetRandomSerial(x)) return false;
  if (X509_gmtime_adj(X509_getm_notBefore(x), 0) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(x), static_cast<long>(days) * 86400L) == nullptr) {
    return false;
  }
  if (X509_set_pubkey(x, key.get()) != 1) return false;

  X509_NAME* name = X509_get_subject_name(x);
  const std::pair<int, const std::string*> entries[] = {
      {NID_countryName, &country},         {NID_stateOrProvinceName, &state},
      {NID_localityName, &locality},       {NID_organizationName, &organization},
      {NID_organizationalUnitName, &organizationalUnit}, {NID_commonName, &commonName},
      {NID_pkcs9_emailAddress, &email}};
  for (const auto& [nid, text] : entries) {
    if (text->empty()) continue;
    // An entry the library refuses (a country that is not two letters) is
    // left out rather than failing the whole certificate.
    X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text->data()),
                               static_cast<int>(text->size()), -1, 0);
  }
  // Setting the issuer to the subject, and signing with the certificate's own key, makes the
  // certificate self-signed. This must come before X509_sign because the signature covers both
  // names.
  if (X509_set_issuer_name(x, name) != 1) return false;
  if (X509_sign(x, key.get(), EVP_sha256()) <= 0) return false;

  TBio keyPem(BIO_new(BIO_s_mem()));
  TBio certificatePem(BIO_new(BIO_s_mem()));
  // Both PEM texts are rendered to memory first, so nothing reaches the file unless both were
  // produced. The null arguments write the private key with no cipher.
  if (!keyPem || !certificatePem ||
      PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certificatePem.get(), x) != 1) {
    return false;
  }
  std::string contents = BioText(keyPem.get());
  contents += "\r\n";
  contents += BioText(certificatePem.get());
  contents += "\r\n";
  // The certificate goes only into a folder that exists: a mistyped folder
  // must fail rather than quietly create a new tree.
  const std::filesystem::path folder = std::filesystem::path(NativePath(fileName)).parent_path();
  // A bare file name has an empty parent, so it skips the folder test.
  const bool written = (folder.empty() || DirExists(folder.string())) && SavePrivateStringToFile(contents, fileName);
  // The joined text holds the private key in PEM form, so it is wiped whether or not the save
  // succeeded.
  OPENSSL_cleanse(contents.data(), contents.size());
  return written;
}
