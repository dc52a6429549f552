// The message floor.
#include "store/Account.h"
