#pragma once
// The welcome message a new account finds in its mailbox.
//
// "messages.dat" (config folder): one entry per line, a domain, "=" and the
// name of a message file (a blank may stand for the "="); comments ("#",
// "// ", "/* ... */") are removed and empty lines skipped; the domain "*"
// matches every domain, and the first entry that matches counts. A relative
// file name is taken below the config folder (a name that would leave it is
// not used). The file is a complete message that may use the template
// language; its variables are expanded for a message from the account's
// own address to itself.
//
// The message is written to the account's mailbox folder ("inbox" below it
// for an IMAP account) as "welcome.tmp" (POP3 layout) or "welcome.imap".
// A missing list, no matching entry or an account without a mailbox writes
// nothing; a message file that is missing gives an empty welcome message.
// Runs on the caller's thread; nothing throws.
#include <string>

#include "store/accounts/TAccountRecord.h"

void CreateWelcomeMessage(const std::string& messagesFile, const std::string& domain, const TAccountRecord& account);
