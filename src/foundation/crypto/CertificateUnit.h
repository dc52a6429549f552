#pragma once
// Certificate files: reading a PEM certificate into the facts the
// certificate pages show, fingerprints, and creating a self-signed
// certificate with its key.
//
// Sources are a file name (server or native path) or, with the text flag,
// the PEM text itself, which is parsed in memory. Only the first certificate
// of a source is read.
// Nothing throws: an unreadable source gives a null handle or a zeroed
// record, a failed creation gives false.
//
// Created certificates are X.509 version 3, signed with SHA-256, with a
// random 128-bit serial number and an RSA key (exponent 65537) of at least
// 2,048 bits. The file holds the private key (not enciphered, as the
// services read it unattended) and the certificate, and is created with
// mode 0600 by an atomic replace.
#include <cstdint>
#include <string>

#include "foundation/net/SSLUnit.h"

// Facts of one certificate. Texts are UTF-8 and at most 255 bytes (longer
// ones are cut on a character boundary).
struct TCertificateInfo {
  std::string SubjectLine;         // the subject name in one-line form ("/C=../CN=..")
  std::string IssuerLine;          // the issuer name in the same form
  std::string Organization;        // O of the chosen name
  std::string OrganizationalUnit;  // OU of the chosen name
  std::string Country;             // C of the chosen name
  std::string CommonName;          // CN of the chosen name
  uint32_t IssuerHash = 0;         // the library's name hash of the issuer
  uint32_t SubjectHash = 0;        // and of the subject
  std::string Fingerprint;         // CertificateFingerprint: 47 characters
  uint32_t KeyBits = 0;            // public key size in bits
};

// The smallest RSA key CreateSelfSignedCertificate makes; smaller requests
// get this size.
constexpr int MinimumCertificateKeyBits = 2048;

// The first PEM certificate of the file or text; null when there is none.
TX509Certificate LoadCertificate(const std::string& source, bool isText);

// The MD5 digest of the certificate as 16 pairs of upper-case hexadecimal
// digits joined by ":" (47 characters), the form the certificate pages show.
// Empty for a null certificate.
std::string CertificateFingerprint(const x509_st* certificate);

// The SHA-256 digest in the same form (32 pairs, 95 characters): the
// fingerprint by which a user accepts a peer's certificate.
std::string CertificateSHA256Fingerprint(const x509_st* certificate);

// Fills info from the source; the organisation, unit, country and common
// name come from the issuer when issuer is set, else from the subject. An
// unreadable source leaves every field zero or empty; callers test the
// record.
void ReadCertificateInfo(const std::string& source, TCertificateInfo& info, bool issuer, bool isText);

// Creates a self-signed certificate valid from now for days days, with the
// subject entries C, ST, L, O, OU, CN and e-mail address in that order
// (empty texts are left out), and writes the key PEM, CR LF, the
// certificate PEM and CR LF to fileName (a server or native path). True when the file
// was written.
bool CreateSelfSignedCertificate(const std::string& fileName, int keyBits, int days, const std::string& email,
                                 const std::string& commonName, const std::string& organizationalUnit,
                                 const std::string& organization, const std::string& locality,
                                 const std::string& state, const std::string& country);
