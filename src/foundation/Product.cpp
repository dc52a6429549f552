#include "foundation/Product.h"
