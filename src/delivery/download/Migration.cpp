#include "delivery/download/Migration.h"

// Stand-ins until migration lands.
void CountMigratedMessage() {}
bool FinishMigratedMailbox(TPOP3ClientConnection&, std::uint8_t) { return false; }
