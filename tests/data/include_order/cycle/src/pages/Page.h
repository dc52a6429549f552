#include "accounts/Frame.h"
