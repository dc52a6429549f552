/*
 * Returns the standard anti-virus test file, built at run time from reversed string pieces.
 */
#include "antispam/EicarTestFile.h"

#include <algorithm>

std::string EicarTestFile() {
  // Each piece reversed; together they are the file.
  static const char* const kPieces[] = {"[PA@%P!O5X", "(45XZP\\4", "$}7)CC7)^P", "-DRADNATS-RACIE",
                                        "-TSET-SURIVITNA", "*H+H$!ELIF"};
  std::string text;
  for (const char* piece : kPieces) {
    std::string part(piece);
    // Each piece is reversed in place before it is appended, in array order.
    std::reverse(part.begin(), part.end());
    text += part;
  }
  return text;
}
