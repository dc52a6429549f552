/*
 * Converts single lines of "cert.dat" and "secure.dat" into rows and back, and picks the first
 * free CA file name. Parsing trims and cuts each field; formatting joins the fields as they are.
 */
#include "pages/services/CertificatesFile.h"

#include <cstdio>

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

TCertBinding ParseCertLine(const std::string& line) {
  TCertBinding row;
  const std::size_t equals = line.find('=');
  // With no "=", substr(0, npos) makes the whole line the name, and FileName stays empty.
  row.Name = CutField(Trim(line.substr(0, equals)));
  if (equals != std::string::npos) row.FileName = CutField(Trim(line.substr(equals + 1)));
  return row;
}

std::string CertLine(const TCertBinding& row) { return row.Name + "=" + row.FileName; }

TSecureDestination ParseSecureLine(const std::string& line) {
  std::string fields[4];
  std::size_t start = 0;
  for (std::string& field : fields) {
    // Once past the end, start is size()+1, so the remaining fields stay empty. "a|" gives "a" and
    // one empty field.
    if (start > line.size()) break;
    std::size_t end = line.find('|', start);
    if (end == std::string::npos) end = line.size();
    field = CutField(Trim(line.substr(start, end - start)));
    start = end + 1;
  }
  return {fields[0], fields[1], fields[2], fields[3]};
}

std::string SecureLine(const TSecureDestination& row) {
  return row.Host + "|" + row.Subject + "|" + row.Issuer + "|" + row.Fingerprint;
}

std::string CAFileName(std::uint32_t subjectHash, const std::function<bool(const std::string&)>& taken) {
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(subjectHash));
  // The loop ends only when taken says no. If "1a2b3c4d.0" is taken, the result is "1a2b3c4d.1".
  for (unsigned n = 0;; ++n) {
    std::string name = std::string(hash) + "." + std::to_string(n);
    if (!taken(name)) return name;
  }
}
