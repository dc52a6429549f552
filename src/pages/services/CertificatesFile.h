#pragma once
// The server's TLS certificate files, as the certificates page reads and
// writes them.
//
// "cert.dat" (config folder): which certificate file the server presents
// for a local IP address, one line each: name (the address), "=", file name
// (absolute, or relative to the config folder), CR LF after every line. The
// name is the text before the first "=" and the file name everything after
// it, both trimmed and cut to 255 bytes, so a file name may hold "=". The
// page's first row, "[Default]" for "cert.pem", is never in the file.
//
// "secure.dat" (config folder): remote hosts with the subject, issuer and
// fingerprint their certificate must have: four fields joined by "|", CR LF
// after every line. A line is split at "|"; the first four fields, each
// trimmed and cut to 255 bytes, are read (a missing one is empty, further
// ones are ignored).
//
// The CA folder ("config\certs\" under the install folder) holds one PEM
// certificate per file, named as the TLS library's CA-folder lookup opens
// them: the subject-name hash as eight lower-case hexadecimal digits, ".",
// and the smallest number not taken yet.
//
// Lines are split as every data file's (DataFileLines). Nothing here throws.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/crypto/CertificateUnit.h"

struct TCertBinding {
  std::string Name;      // the IP address, or "[Default]"
  std::string FileName;  // as written in "cert.dat"
  TCertificateInfo Info;  // read from the file; shown, never stored
};

struct TSecureDestination {
  std::string Host;
  std::string Subject;
  std::string Issuer;
  std::string Fingerprint;
  bool operator==(const TSecureDestination&) const = default;
};

// One line of "cert.dat" into its two fields (Info is left empty).
TCertBinding ParseCertLine(const std::string& line);
std::string CertLine(const TCertBinding& row);
TSecureDestination ParseSecureLine(const std::string& line);
std::string SecureLine(const TSecureDestination& row);

// The first free CA file name for `subjectHash`: "%08x.n" with the smallest
// n for which `taken` says no.
std::string CAFileName(std::uint32_t subjectHash, const std::function<bool(const std::string&)>& taken);
