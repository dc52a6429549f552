#pragma once
// Message text for tests, written line by line.
#include <string>
#include <vector>

namespace testsupport {

// Lines joined with CR LF, ending with CR LF.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testsupport
