#include "foundation/SystemNotice.h"

#include <cstdio>

void WriteSystemNotice(const std::string& text) {
  // fwrite, not a printf family call: the text may hold outside input.
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
