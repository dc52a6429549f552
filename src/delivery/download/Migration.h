#pragma once
// Migration of mailboxes from another mail server: the job file, the error
// file, the migration log, the status counters and the work at the end of a
// download pass.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>

struct TPOP3ClientConnection;

// One more message fetched in a first migration pass (the status counters
// of this process).
void CountMigratedMessage();

// End of a migration pass (run modes 2 and 3); true when an account was
// created.
bool FinishMigratedMailbox(TPOP3ClientConnection& connection, std::uint8_t runMode);
