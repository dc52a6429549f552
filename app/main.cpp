#include <cstdio>

#include "foundation/Product.h"

int main() {
  std::puts(product::kTitle);
  return 0;
}
