/*
 * Converts "imhosts.dat" lines to and from THostObject, splitting at the first '=' and trimming
 * and cutting each side with CutField.
 */
#include "pages/tools/IMHostFile.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

THostObject ParseIMHostLine(const std::string& line) {
  THostObject host;
  const std::size_t equals = line.find('=');
  host.Domain = CutField(Trim(line.substr(0, equals)));
  if (equals != std::string::npos) host.Host = CutField(Trim(line.substr(equals + 1)));
  return host;
}

std::string IMHostLine(const THostObject& host) { return host.Domain + "=" + host.Host; }
