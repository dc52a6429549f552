#pragma once
// A message helper that asks the network: mime stands below net.
#include "foundation/net/Socket.h"
