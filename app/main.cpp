#include <cstdio>

#include "foundation/Product.h"
#include "foundation/SystemUnit.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  std::puts(product::kTitle);
  return 0;
}
